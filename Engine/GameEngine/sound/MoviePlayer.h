#pragma once
#include "Platform/Movie/Bink.h"
#include "animation/controller/PlaybackController.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/Z7Texture.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/Handle.h"

#include <cstdint>
#include <string>

class Agent;
struct MetaClassDescription;

// The movie player: the agent module that plays a movie file (through the
// headless movie library, Platform/Movie) into the plane textures of one
// texture of the agent's mesh. The agent's keys "Movie name", "Movie
// texture name", "Movie looping", "Movie playing" and "Movie volume scale"
// drive it; the frame loop opens, decodes and advances every player once a
// frame. Object data of the agent's node under the empty Symbol; every live
// one is on one global list.
class MoviePlayer : public ListNode<MoviePlayer, 0> {
public:
  static constexpr char kMetaTypeName[] = "class MoviePlayer";
  static constexpr const char* kTemplateName = "module_movieplayer.prop";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // One plane texture per plane of a frame-buffer set.
  struct FrameTextures {
    Z7Texture mY, mCr, mCb, mA;
  };
  // Movie memory served from the thread's large scratch buffer while it is
  // otherwise idle (the reservation is shared by every open movie).
  struct TempReservation {
    int32_t mCount = 0;
    char* mpBase = nullptr;
    uint32_t mCapacity = 0;
    uint32_t mUsed = 0;
    int32_t mLive = 0;
    int32_t mEnd = 0; // the scratch offset just past the reservation
  };

  // The first construction in the process hands the movie library its
  // memory functions and sound output. Appended to the list.
  MoviePlayer();
  // A copy starts closed, without texture link or key callbacks, and joins
  // the list itself; it opens its movie when it plays.
  MoviePlayer(const MoviePlayer& other);
  MoviePlayer& operator=(const MoviePlayer&) = delete;
  ~MoviePlayer();

  // The module's dispatcher hook, its template keys and the start-up
  // wiring: the dispatcher row, the cache's release of idle movies and the
  // render side's movie view.
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static void InstallHooks();
  static void RemoveHooks();

  // Stores the agent, binds its five keys and delivers their values.
  void SetAgent(const Ptr<Agent>& agent);
  void OnMovieNameChanged(String name);
  void OnMovieTextureNameChanged(String name);
  void SetLooping(bool on) { mbLooping = on; }
  void SetPlaying(bool on);
  void SetVolumeScale(float value) { mVolumeScale = value; }
  // The root controller of a chore that drives the movie keys (held only).
  void SetPlaybackController(const Ptr<PlaybackController>& controller) { mpPlaybackController = controller; }

  static void UpdateAll();
  static void PauseAll(bool paused);
  static void ReleaseIdle();
  static const LinkedList<MoviePlayer, 0>& GetList();

  void Update();
  void DecodeFrame();
  void Close();

  // A movie is open and a decoded frame is in the textures.
  bool HasFrame() const { return mpBink && mbFrameReady; }
  // The planes of the set the frame-buffer description names.
  Z7Texture* GetYTexture() { return &ShownSet().mY; }
  Z7Texture* GetCrTexture() { return &ShownSet().mCr; }
  Z7Texture* GetCbTexture() { return &ShownSet().mCb; }

  // The movie library's memory functions.
  static void* BinkAlloc(uint32_t size);
  static void BinkFree(void* block);
  static const TempReservation& GetTempReservation();

  // A movie name as the file to open: a relative path below the process's
  // start folder, or the path of the search-list folder that qualified a
  // bare name, resolved in any letter case. False for a name with a drive,
  // an absolute path, a ".." component or a NUL.
  static bool IsAcceptableName(const String& name);
  static std::string ResolveMoviePath(const String& name);
  // The folder names resolve against (the start folder when empty).
  static void SetBaseFolderForTests(const std::string& linuxFolder);

  Ptr<Agent> mpAgent;
  String mMovieName;
  String mTextureName;
  plat::bink::HBINK mpBink = nullptr;
  plat::bink::BINKFRAMEBUFFERS mFrameBuffers{};
  FrameTextures mFrameTextures[2];
  bool mbFrameReady = false;
  bool mbLooping = false;
  bool mbPlaying = false;
  bool mbNeedsOpen = false;
  float mVolumeScale = 2.0f;
  RenderObject_Mesh::TextureInstance* mpTextureInstance = nullptr;
  Ptr<PlaybackController> mpPlaybackController;

private:
  FrameTextures& ShownSet() { return mFrameTextures[mFrameBuffers.FrameNum < 2 ? mFrameBuffers.FrameNum : 0]; }
  // The frame-buffer sets the description says are in use, at most two.
  int32_t SetsInUse() const;
  void CreatePlaneTextures();
  // Sets the agent's "Movie playing" to false, so its callbacks run even
  // when it already is.
  void ForceNotPlaying();
};
