// The movie player: its module hook and keys, the per-frame open, decode
// and advance over the headless movie library, the temporary-buffer
// reservation movie memory comes from, and the idle release.
#include "sound/MoviePlayer.h"

#include "app/linux/Platform_PC.h"
#include "core/ConsolePrint.h"
#include "core/Heap.h"
#include "core/PlatformHooks.h"
#include "core/TempBuffer.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderViews.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "sound/SoundSystem.h"

#include <cstring>
#include <unistd.h>

using namespace plat::bink;

namespace {

// Holds every constructed player: both constructors push, and the destructor removes. UpdateAll,
// PauseAll and ReleaseIdle walk it.
LinkedList<MoviePlayer, 0>& AllOfThem() {
  static LinkedList<MoviePlayer, 0> list;
  return list;
}

// Shared by all players. mCount counts open movies and mLive counts live library blocks. mUsed is
// the bump offset, and mEnd is the scratch mark right after the reservation.
MoviePlayer::TempReservation& Reservation() {
  static MoviePlayer::TempReservation reservation;
  return reservation;
}

// Empty unless SetBaseFolderForTests set it. ResolveMoviePath then falls back to the start folder,
// then the working directory.
std::string& BaseFolder() {
  static std::string folder;
  return folder;
}

// Lets the first constructor alone install the library's allocator and sound system.
bool gLibrarySetUp = false;

// These five keys get default values in CreateModuleProps, and SetAgent registers a callback for
// each.
const Symbol& KeyName() {
  static const Symbol key("Movie name");
  return key;
}
const Symbol& KeyTextureName() {
  static const Symbol key("Movie texture name");
  return key;
}
const Symbol& KeyLooping() {
  static const Symbol key("Movie looping");
  return key;
}
const Symbol& KeyPlaying() {
  static const Symbol key("Movie playing");
  return key;
}
const Symbol& KeyVolumeScale() {
  static const Symbol key("Movie volume scale");
  return key;
}

// Space above the reservation that other scratch users keep.
constexpr int32_t kScratchKept = 65536;

// Before every open: the first open movie takes all but 64 KB of the idle
// scratch buffer; later ones share it.
void ReserveTempBuffer() {
  MoviePlayer::TempReservation& r = Reservation();
  // If the first reservation failed, mCount stayed 0, so each later open tries again.
  if (r.mCount > 0) {
    ++r.mCount;
    return;
  }
  // A reservation is made only while no one holds the scratch buffer and its mark is zero.
  if (ThreadTempBuffer::IsInUse() || ThreadTempBuffer::GetMark() != 0) return;
  const int32_t free = ThreadTempBuffer::GetFreeBytes();
  // For example, 1048576 free bytes give a capacity of 983040.
  if (free <= kScratchKept) return;
  const uint32_t capacity = uint32_t(free - kScratchKept);
  void* base = ThreadTempBuffer::Allocate(capacity);
  // On failure mCount stays 0 and mpBase stays null, so BinkAlloc uses the heap and
  // ReleaseTempBuffer does nothing.
  if (!base) return;
  r.mpBase = static_cast<char*>(base);
  r.mCapacity = capacity;
  r.mUsed = 0;
  r.mCount = 1;
  // ReleaseTempBuffer compares the mark against this value to tell whether anyone allocated after
  // the reservation.
  r.mEnd = ThreadTempBuffer::GetMark();
}

// When the last movie closes the scratch buffer gets its space back, unless
// another user has allocated above the reservation since: resetting the
// offset then would hand that user's block out again.
void ReleaseTempBuffer() {
  MoviePlayer::TempReservation& r = Reservation();
  // With no reservation counted this returns at once, so Close and the failed-open path in Update
  // can both call it freely.
  if (r.mCount <= 0) return;
  if (--r.mCount > 0) return;
  if (ThreadTempBuffer::GetMark() == r.mEnd) ThreadTempBuffer::SetMark(0);
  // With mpBase null, later BinkAlloc calls go to the heap until the next reservation.
  r.mpBase = nullptr;
  r.mUsed = 0;
  r.mCapacity = 0;
  r.mEnd = 0;
}

} // namespace

// Only mpAgent is described to the meta system.
void MoviePlayer::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(MoviePlayer, mpAgent)});
}

MoviePlayer::MoviePlayer() {
  if (!gLibrarySetUp) {
    // The movie path is resolved against the start folder explicitly
    // (ResolveMoviePath), so the working directory stays as it is.
    BinkSetMemory(&MoviePlayer::BinkAlloc, &MoviePlayer::BinkFree);
    BinkSetSoundSystem(&BinkOpenDirectSound, 0);
    gLibrarySetUp = true;
  }
  AllOfThem().PushBack(this);
}

// Copies the agent, the settings and the controller, but not the open movie, frame textures or
// texture instance. A copy with a name sets mbNeedsOpen, so it opens its own movie on an Update
// while playing. It registers no property callbacks.
MoviePlayer::MoviePlayer(const MoviePlayer& other)
    : ListNode<MoviePlayer, 0>(),
      mpAgent(other.mpAgent),
      mMovieName(other.mMovieName),
      mTextureName(other.mTextureName),
      mbLooping(other.mbLooping),
      mbPlaying(other.mbPlaying),
      mbNeedsOpen(!other.mMovieName.empty()),
      mVolumeScale(other.mVolumeScale),
      mpPlaybackController(other.mpPlaybackController) {
  AllOfThem().PushBack(this);
}

// Close runs first to give back the reservation and clear the textures. The texture instance is
// then detached, so it no longer points at this player, and the callbacks SetAgent added are
// removed.
MoviePlayer::~MoviePlayer() {
  Close();
  if (mpTextureInstance) mpTextureInstance->SetMoviePlayer(nullptr);
  mpTextureInstance = nullptr;
  if (Agent* agent = mpAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  AllOfThem().Remove(this);
  mpPlaybackController = nullptr;
  mpAgent = nullptr;
}

const LinkedList<MoviePlayer, 0>& MoviePlayer::GetList() { return AllOfThem(); }

// Only agents that have the module get a player. It is attached to the agent's node, if there is
// one, under an empty symbol.
void MoviePlayer::SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  auto* player = new MoviePlayer();
  player->SetAgent(agent);
  if (Node* node = agent->GetNode()) node->AddObjData(player, Symbol());
}

// The defaults are empty movie and texture names, not looping, not playing, and a volume scale of
// 2.
void MoviePlayer::CreateModuleProps(PropertySet& props) {
  const String empty;
  const bool off = false;
  const float scale = 2.0f;
  props.SetKeyValue(KeyName(), &empty, true);
  props.SetKeyValue(KeyTextureName(), &empty, true);
  props.SetKeyValue(KeyLooping(), &off, true);
  props.SetKeyValue(KeyPlaying(), &off, true);
  props.SetKeyValue(KeyVolumeScale(), &scale, true);
}

bool MoviePlayer::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

// Connects the player to the module table, mesh texture instances, the object cache's idle release
// and the render device. RemoveHooks clears the same four.
void MoviePlayer::InstallHooks() {
  AgentModules::RegisterHook(AgentModules::eRowMoviePlayer, &MoviePlayer::SetupModule);
  // A texture instance dies with its mesh instance; the player forgets it.
  RenderObject_Mesh::MoviePlayerUnlinkHook() = [](MoviePlayer* player, RenderObject_Mesh::TextureInstance* instance) {
    if (player->mpTextureInstance == instance) player->mpTextureInstance = nullptr;
  };
  ObjCacheMgr::Hooks().mReleaseIdleMovies = &MoviePlayer::ReleaseIdle;
  // Supplies the Y, Cr and Cb plane textures, and only when HasFrame is true.
  RenderDevice::Hooks().mMovieView = [](MoviePlayer* player, MovieRenderView& out) {
    if (!player || !player->HasFrame()) return false;
    out.mpPlanes[0] = player->GetYTexture();
    out.mpPlanes[1] = player->GetCrTexture();
    out.mpPlanes[2] = player->GetCbTexture();
    return true;
  };
}

void MoviePlayer::RemoveHooks() {
  AgentModules::RegisterHook(AgentModules::eRowMoviePlayer, nullptr);
  RenderObject_Mesh::MoviePlayerUnlinkHook() = nullptr;
  ObjCacheMgr::Hooks().mReleaseIdleMovies = nullptr;
  RenderDevice::Hooks().mMovieView = nullptr;
}

// After registering the five callbacks, CallAllCallbacks applies the current property values at
// once, such as opening a named movie. Without a property set, only the agent is stored.
void MoviePlayer::SetAgent(const Ptr<Agent>& agent) {
  mpAgent = agent;
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  props->AddKeyCallback(KeyName(),
                        new Method1<MoviePlayer, String, Ptr<MoviePlayer>>(this, &MoviePlayer::OnMovieNameChanged));
  props->AddKeyCallback(KeyTextureName(), new Method1<MoviePlayer, String, Ptr<MoviePlayer>>(
                                              this, &MoviePlayer::OnMovieTextureNameChanged));
  props->AddKeyCallback(KeyLooping(), new Method1<MoviePlayer, bool, Ptr<MoviePlayer>>(this, &MoviePlayer::SetLooping));
  props->AddKeyCallback(KeyPlaying(), new Method1<MoviePlayer, bool, Ptr<MoviePlayer>>(this, &MoviePlayer::SetPlaying));
  props->AddKeyCallback(KeyVolumeScale(),
                        new Method1<MoviePlayer, float, Ptr<MoviePlayer>>(this, &MoviePlayer::SetVolumeScale));
  props->CallAllCallbacks(this);
}

bool MoviePlayer::IsAcceptableName(const String& name) { return StaysInFolder(name); }

void MoviePlayer::SetBaseFolderForTests(const std::string& linuxFolder) { BaseFolder() = linuxFolder; }

// The base folder is tried in order: the test folder, then the start folder converted to a Linux
// path, then the working directory, and a slash is appended. A converted name that starts with '/'
// is used as it is. The result is DiskNameIndex's match for the path, or the path itself when
// there is no match.
std::string MoviePlayer::ResolveMoviePath(const String& name) {
  std::string base = BaseFolder();
  if (base.empty()) {
    const String start = Platform_PC::GetStartDirectoryPath();
    if (!start.empty()) base = diskpath::ToLinuxPath(std::string_view(start.data(), start.size()));
  }
  if (base.empty()) {
    char cwd[4096];
    // If getcwd fails, for example on a path longer than the buffer, base stays empty and becomes
    // "/".
    if (getcwd(cwd, sizeof cwd)) base = cwd;
  }
  if (base.empty() || base.back() != '/') base += '/';
  // Only a name the search list qualified is absolute (an engine path).
  const std::string own = diskpath::ToLinuxPath(std::string_view(name.data(), name.size()));
  const std::string path = !own.empty() && own[0] == '/' ? own : base + own;
  DiskNameIndex::Found found;
  return DiskNameIndex::Resolve(path, found) ? found.Path() : path;
}

void MoviePlayer::OnMovieNameChanged(String name) {
  if (!name.empty()) {
    String qualified = name;
    FileSysBase* files = FileSysBase::Get();
    // Without a file system, a name counts as qualified when it contains a path separator.
    const bool isQualified = files ? files->IsQualifiedPath(qualified) : name.HasPathSeparator();
    if (isQualified && IsAcceptableName(name)) {
      // A bare name that a search-list folder holds comes back as that
      // folder's path: the movie library opens by path, not by search.
      if (qualified != mMovieName) {
        mMovieName = qualified;
        // Opening waits for Update, and happens only while playing. Setting the current name again
        // reopens nothing.
        mbNeedsOpen = true;
        mbFrameReady = false;
      }
      return;
    }
    ConsolePrint("Failed to set movie " + QuotedName(name) + ".\n");
  }
  // An empty or rejected name closes any open movie and clears the name.
  mbNeedsOpen = false;
  mbFrameReady = false;
  mMovieName = String();
  Close();
}

// Detaches the player from the old texture instance and looks the new name up on the agent's mesh.
// mTextureName is stored even when nothing is found, so the same name is not looked up again.
void MoviePlayer::OnMovieTextureNameChanged(String name) {
  if (name == mTextureName) return;
  if (mpTextureInstance) mpTextureInstance->SetMoviePlayer(nullptr);
  mpTextureInstance = nullptr;
  if (RenderObject_Mesh* mesh = RenderObject_Mesh::GetForAgent(mpAgent.Get()))
    if (RenderObject_Mesh::TextureInstance* instance = mesh->FindTextureInstanceByName(Symbol(name))) {
      instance->SetMoviePlayer(this);
      mpTextureInstance = instance;
    }
  mTextureName = name;
}

void MoviePlayer::SetPlaying(bool on) {
  mbPlaying = on;
  if (mpBink) BinkPause(mpBink, on ? 0 : 1);
}

void MoviePlayer::UpdateAll() {
  for (MoviePlayer* p = AllOfThem().GetHead(); p; p = LinkedList<MoviePlayer, 0>::Next(p)) p->Update();
}

// The global pause leaves each player's mbPlaying alone. Unpausing resumes only the movies that
// are set to play.
void MoviePlayer::PauseAll(bool paused) {
  for (MoviePlayer* p = AllOfThem().GetHead(); p; p = LinkedList<MoviePlayer, 0>::Next(p))
    if (p->mpBink) BinkPause(p->mpBink, (paused || !p->mbPlaying) ? 1 : 0);
}

// Closes movies that are stopped and either at frame 0 or finished without looping, then sets
// mbNeedsOpen so a later play opens them afresh. For example, a movie stopped at frame 120 of 300
// stays open.
void MoviePlayer::ReleaseIdle() {
  for (MoviePlayer* p = AllOfThem().GetHead(); p; p = LinkedList<MoviePlayer, 0>::Next(p)) {
    if (!p->mpBink || p->mbPlaying) continue;
    const uint32_t frame = p->mpBink->FrameNum;
    if (frame != 0 && !(frame == p->mpBink->Frames && !p->mbLooping)) continue;
    ConsolePrint("Releasing movie " + p->mMovieName + "\n");
    p->Close();
    p->mbNeedsOpen = true;
  }
}

// Writing the key runs the SetPlaying callback and keeps the property in step. With no property
// set, nothing changes.
void MoviePlayer::ForceNotPlaying() {
  Agent* agent = mpAgent.Get();
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  const bool off = false;
  if (props) props->SetKeyValue(KeyPlaying(), &off, true);
}

void MoviePlayer::Update() {
  if (mbNeedsOpen && mbPlaying) {
    const String name = mMovieName;
    // The flag is cleared before the open, so a failed open is not retried every frame.
    mbNeedsOpen = false;
    // Close runs before ReserveTempBuffer, so any earlier count is given back first and each open
    // movie counts once.
    Close();
    ReserveTempBuffer();
    mpBink = BinkOpen(ResolveMoviePath(name).c_str(), kOpenFlags);
    if (!mpBink) {
      // Only Close gives the reservation back, and no movie is open to close.
      ReleaseTempBuffer();
      ConsolePrint("Failed to open movie " + QuotedName(name) + ".\n");
      ForceNotPlaying();
      return;
    }
    // The library reports its plane layout, textures are created to back the planes, and the
    // planes are then registered with the library.
    BinkGetFrameBuffersInfo(mpBink, &mFrameBuffers);
    CreatePlaneTextures();
    BinkRegisterFrameBuffers(mpBink, &mFrameBuffers);
    // Applies the current pause state to the new movie.
    SetPlaying(mbPlaying);
  }
  if (!mpBink) return;
  const SoundSettings& s = GetSoundSettings();
  const float v = s.mMix[2] * s.mVolume[2] * s.mScene[2] * mVolumeScale;
  const float scaled = v * 32768.0f;
  // Clamped before the conversion: a huge or NaN product must not overflow.
  const int32_t n = !(scaled > 0.0f) ? 0 : scaled >= 65536.0f ? 65536 : int32_t(scaled);
  BinkSetVolume(mpBink, 0, n);
  DecodeFrame();
}

int32_t MoviePlayer::SetsInUse() const {
  const int32_t sets = mFrameBuffers.TotalFrames;
  // At most two plane sets are used.
  return sets < 0 ? 0 : sets > 2 ? 2 : sets;
}

// Only planes the library marks for allocation get an alpha-only texture. Y and A take the Y/A
// size, and Cr and Cb take the chroma size. Each plane is pointed at its texture's bits.
void MoviePlayer::CreatePlaneTextures() {
  const int32_t sets = SetsInUse();
  const uint32_t yw = mFrameBuffers.YABufferWidth, yh = mFrameBuffers.YABufferHeight;
  const uint32_t cw = mFrameBuffers.cRcBBufferWidth, ch = mFrameBuffers.cRcBBufferHeight;
  for (int32_t k = 0; k < sets; ++k) {
    BINKFRAMEPLANESET& set = mFrameBuffers.Frames[k];
    FrameTextures& t = mFrameTextures[k];
    const struct {
      BINKPLANE& plane;
      Z7Texture& texture;
      uint32_t w, h;
    } planes[] = {{set.YPlane, t.mY, yw, yh},
                  {set.cRPlane, t.mCr, cw, ch},
                  {set.cBPlane, t.mCb, cw, ch},
                  {set.APlane, t.mA, yw, yh}};
    for (const auto& p : planes) {
      if (!p.plane.Allocate) continue;
      uint8_t* bits = nullptr;
      int32_t pitch = 0;
      p.texture.CreateAlphaOnly(p.w, p.h, &bits, &pitch);
      p.plane.Buffer = bits;
      p.plane.BufferPitch = uint32_t(pitch);
    }
  }
}

void MoviePlayer::DecodeFrame() {
  // Returns early while BinkWait reports nonzero, and locks nothing in that case.
  if (BinkWait(mpBink)) return;
  const int32_t sets = SetsInUse();
  struct Locked {
    Z7Texture* texture;
    BINKPLANE* plane;
  };
  // Two sets of four planes give at most eight locks. The A plane is locked only when its texture
  // has an image.
  Locked locked[8];
  int count = 0;
  for (int32_t k = 0; k < sets; ++k) {
    BINKFRAMEPLANESET& set = mFrameBuffers.Frames[k];
    FrameTextures& t = mFrameTextures[k];
    Locked wanted[] = {{&t.mY, &set.YPlane}, {&t.mCr, &set.cRPlane}, {&t.mCb, &set.cBPlane}, {&t.mA, &set.APlane}};
    for (int i = 0; i < 4; ++i) {
      if (i == 3 && !t.mA.HasImage()) continue;
      int32_t pitch = 0;
      void* bits = wanted[i].texture->LockLevel(0, &pitch);
      if (!bits) continue;
      wanted[i].plane->Buffer = bits;
      wanted[i].plane->BufferPitch = uint32_t(pitch);
      locked[count++] = wanted[i];
    }
  }
  auto unlock = [&] {
    for (int i = 0; i < count; ++i) {
      locked[i].texture->UnlockLevel(0);
      locked[i].plane->Buffer = nullptr;
    }
  };
  // Frames the library says to skip are decoded and passed over. A read error unlocks the textures
  // and leaves mbFrameReady as it was.
  for (;;) {
    BinkDoFrame(mpBink);
    if (!BinkShouldSkip(mpBink)) break;
    BinkNextFrame(mpBink);
    if (mpBink->ReadError) {
      unlock();
      return;
    }
  }
  unlock();
  // On the last frame of a non-looping movie, playing is switched off through the property.
  if (mpBink->FrameNum == mpBink->Frames && !mbLooping) ForceNotPlaying();
  BinkNextFrame(mpBink);
  if (!mpBink->ReadError) mbFrameReady = true;
}

void MoviePlayer::Close() {
  // Returns early when nothing is open, so the reservation count drops only once per open movie.
  if (!mpBink) return;
  BinkClose(mpBink);
  mpBink = nullptr;
  for (FrameTextures& t : mFrameTextures)
    for (Z7Texture* texture : {&t.mY, &t.mCr, &t.mCb, &t.mA}) texture->Clear();
  ReleaseTempBuffer();
}

const MoviePlayer::TempReservation& MoviePlayer::GetTempReservation() { return Reservation(); }

void* MoviePlayer::BinkAlloc(uint32_t size) {
  TempReservation& r = Reservation();
  // Sizes are rounded up to 32, so 33 becomes 64. The rounded >= size check catches a wrap:
  // 0xFFFFFFF0 rounds to 0 and goes to the heap. The 64-bit sum keeps mUsed plus rounded from
  // overflowing.
  const uint32_t rounded = (size + 31u) & ~31u;
  if (r.mpBase && rounded >= size && uint64_t(r.mUsed) + rounded <= r.mCapacity) {
    void* block = r.mpBase + r.mUsed;
    r.mUsed += rounded;
    ++r.mLive;
    PlatformPrintFormatted("Bink Alloc %u from TempBuffer\n", rounded);
    return block;
  }
  PlatformPrintFormatted("Bink Alloc %u from Heap\n", rounded);
  return Heap::Alloc(rounded);
}

void MoviePlayer::BinkFree(void* block) {
  TempReservation& r = Reservation();
  auto* p = static_cast<char*>(block);
  // The address decides where a block came from: anything outside the reservation goes back to the
  // heap.
  if (!r.mpBase || p < r.mpBase || p >= r.mpBase + r.mCapacity) {
    PlatformPrintFormatted("Bink Free to Heap\n");
    Heap::Free(block);
    return;
  }
  PlatformPrintFormatted("Bink Free to TempBuffer\n");
  // Reserved blocks are not freed one by one. When the last live one is freed, the bump offset
  // returns to 0 and the whole reservation is reused.
  if (--r.mLive == 0) {
    PlatformPrintFormatted("  TempBuffer is empty\n");
    r.mUsed = 0;
  }
}
