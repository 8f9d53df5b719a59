// The movie player on the headless movie library: its keys, the per-frame
// open and decode on a test clock, the plane textures, pausing, volume, the
// temporary-buffer reservation, the idle release and the refused names.
#include "Platform/Direct3D/D3D9.h"
#include "Platform/Movie/Bink.h"
#include "core/TempBuffer.h"
#include "core/Thread.h"
#include "core/runtime/Callbacks.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/RenderViews.h"
#include "render/mesh/D3DMesh.h"
#include "resource/HandleObjectInfo.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "scene/AgentModules.h"
#include "scene/SceneTestKit.h"
#include "sound/MoviePlayer.h"
#include "sound/SoundSystem.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace bink = plat::bink;
using Lines = std::vector<std::string>;

int gFalseSets = 0;
void CountFalse(bool on) {
  if (!on) ++gFalseSets;
}

class MoviePlayers : public scenetest::SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    InitMainThread();
    plat::d3d9::ResetStandIn();
    RenderDeviceTesting::ResetState();
    Z7RenderStateBlock::InitLayout();
    Z7SamplerStateBlock::InitLayout();
    RenderDevice::Hooks() = RenderHooks();
    ASSERT_TRUE(RenderDevice::CreateDevice(7));
    bink::ResetForTests();
    bink::SetClock([this] { return mNow; });
    MoviePlayer::SetBaseFolderForTests(mTemp.Path());
    MoviePlayer::InstallHooks();
    mTemplate = PropertySet::FindOrCreate(MoviePlayer::kTemplateName);
    MoviePlayer::CreateModuleProps(*mTemplate.GetObject());
    GetSoundSettings() = SoundSettings();
    WriteMovie("Movies/Intro.hmov", 3, 10, 8, 6, true);
    WriteMovie("Movies/long.hmov", 100, 10, 4, 4, false);
    mConsole.Clear();
  }
  void TearDown() override {
    for (Ptr<Agent>& agent : mAgents) Agent::Delete(agent);
    mAgents.clear();
    MoviePlayer::RemoveHooks();
    MoviePlayer::SetBaseFolderForTests("");
    bink::ResetForTests();
    RenderDeviceTesting::ResetState();
    RenderDevice::Hooks() = RenderHooks();
    GetSoundSettings() = SoundSettings();
    SceneTest::TearDown();
    EXPECT_EQ(bink::OpenCount(), 0);
    EXPECT_EQ(MoviePlayer::GetTempReservation().mCount, 0);
  }

  void WriteMovie(const std::string& name, uint32_t frames, uint32_t rate, uint32_t w, uint32_t h, bool alpha) {
    std::filesystem::create_directories(std::filesystem::path(mTemp.Path() + "/" + name).parent_path());
    const std::vector<uint8_t> bytes = bink::WriteHeader({frames, rate, w, h, alpha});
    std::ofstream(mTemp.Path() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // An agent whose set descends from the movie template (or not), with its
  // player when it got one.
  MoviePlayer* MakePlayer(const char* name, bool withTemplate = true) {
    Ptr<Agent> agent = Agent::Create(name, nullptr);
    auto* props = new PropertySet;
    const String setName = String(name) + ".prop";
    mCache.AddCachedObject(setName, props);
    agent->mhAgentProps = HandleLock<PropertySet>(mCache.FindCachedObject(setName));
    if (withTemplate) props->AddParent(mTemplate, false);
    mAgents.push_back(agent);
    MoviePlayer::SetupModule(agent, mTemplate);
    PropertySet::FlushPendingCallbacks();
    return agent->GetNode()->GetObjData<MoviePlayer>(Symbol(), false);
  }
  int mMeshes = 0;
  // The agent's mesh object over a mesh naming the given diffuse textures,
  // prepared (its texture instances built).
  RenderObject_Mesh* MeshWith(Agent* agent, std::initializer_list<const char*> textures) {
    auto* mesh = new D3DMesh;
    for (const char* name : textures) {
      D3DMesh::Texture entry;
      entry.mName.SetObjectByName(name, GetMetaClassDescription<Z7Texture>());
      mesh->mDiffuseTextures.Append(entry);
    }
    const String meshName = agent->GetName() + String(int32_t(++mMeshes)) + ".d3dmesh";
    mCache.AddCachedObject(meshName, mesh)->mFlags |= HandleObjectInfo::kLoaded;
    auto* object = new RenderObject_Mesh(nullptr);
    object->SetAgent(agent);
    Handle<D3DMesh> handle(meshName);
    object->SetD3DMesh(handle);
    agent->GetNode()->AddObjData(object, Symbol());
    object->PrepareToDraw();
    return object;
  }
  template <class T>
  static void Set(MoviePlayer* p, const char* key, const T& value) {
    p->mpAgent->mhAgentProps.GetObject()->SetKeyValue(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
  static void SetName(MoviePlayer* p, const char* name) { Set(p, "Movie name", String(name)); }
  static bool Playing(MoviePlayer* p) {
    bool on = true;
    p->mpAgent->mhAgentProps.GetObject()->GetKeyValue(Symbol("Movie playing"), on, 1);
    return on;
  }
  // One frame of the loop: the players' step, then the key callbacks.
  void Step(uint32_t ms = 0) {
    mNow += ms;
    MoviePlayer::UpdateAll();
    PropertySet::FlushPendingCallbacks();
  }
  static Lines CallsStarting(const std::string& prefix) {
    Lines out;
    for (const std::string& call : bink::Calls())
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    return out;
  }
  // The player's console lines so far, then every line forgotten.
  Lines TakeLines() {
    Lines out;
    for (const std::string& line : SceneTest::TakeLines())
      if (line.rfind("Failed", 0) == 0 || line.rfind("Releasing", 0) == 0) out.push_back(line);
    return out;
  }
  std::string Resolved(const char* name) { return mTemp.Path() + "/" + name; }

  testsupport::TempDir mTemp;
  uint32_t mNow = 1000;
  Handle<PropertySet> mTemplate;
  std::vector<Ptr<Agent>> mAgents;
};

TEST_F(MoviePlayers, ModuleDefaultsAndTheTemplateDecide) {
  EXPECT_EQ(MakePlayer("plain", false), nullptr);
  MoviePlayer* p = MakePlayer("screen");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mpAgent->GetName(), "screen");
  EXPECT_FALSE(p->mbPlaying);
  EXPECT_FALSE(p->mbLooping);
  EXPECT_EQ(p->mVolumeScale, 2.0f);
  EXPECT_EQ(MoviePlayer::GetList().GetCount(), 1);
}

TEST_F(MoviePlayers, NamesPlayingAndOpening) {
  MoviePlayer* p = MakePlayer("screen");
  // Playing without a name does nothing; the name later opens on the next
  // update, the resolved path in any letter case.
  Set(p, "Movie playing", true);
  Step();
  EXPECT_EQ(p->mpBink, nullptr);
  SetName(p, "movies\\INTRO.hmov");
  EXPECT_TRUE(p->mbNeedsOpen);
  Step();
  ASSERT_NE(p->mpBink, nullptr);
  EXPECT_EQ(CallsStarting("BinkOpen"), Lines({"BinkOpen " + Resolved("Movies/Intro.hmov") + " 2098176"}));
  EXPECT_TRUE(p->HasFrame());
  // The same path again while it plays: nothing.
  SetName(p, "movies\\INTRO.hmov");
  EXPECT_FALSE(p->mbNeedsOpen);
  Step(100);
  EXPECT_EQ(CallsStarting("BinkOpen").size(), 1u);
  // Refused names log, empty the player and close it: a bare name, a drive,
  // an absolute path, a ".." component.
  for (const char* bad : {"intro.bik", "C:\\movies\\intro.hmov", "\\movies\\intro.hmov", "/tmp/intro.hmov",
                          "movies\\..\\..\\intro.hmov"}) {
    SetName(p, "Movies\\Intro.hmov");
    Step();
    ASSERT_NE(p->mpBink, nullptr) << bad;
    mConsole.Clear();
    SetName(p, bad);
    EXPECT_EQ(TakeLines(), Lines({std::string("Failed to set movie \"") + bad + "\".\n"})) << bad;
    EXPECT_EQ(p->mpBink, nullptr) << bad;
    EXPECT_TRUE(p->mMovieName.empty()) << bad;
    EXPECT_FALSE(p->mbNeedsOpen) << bad;
  }
  // A name that is no file: the open fails, "Movie playing" goes false.
  SetName(p, "Movies\\missing.hmov");
  Set(p, "Movie playing", true);
  mConsole.Clear();
  Step();
  EXPECT_EQ(TakeLines(), Lines({"Failed to open movie \"Movies\\missing.hmov\".\n"}));
  EXPECT_FALSE(Playing(p));
  EXPECT_FALSE(p->mbNeedsOpen);
  EXPECT_EQ(MoviePlayer::GetTempReservation().mCount, 0);
  // Every failed open says so, also the second of the same name.
  MoviePlayer* other = MakePlayer("wall");
  SetName(other, "Movies\\missing.hmov");
  Set(other, "Movie playing", true);
  Step();
  EXPECT_EQ(TakeLines(), Lines({"Failed to open movie \"Movies\\missing.hmov\".\n"}));
  EXPECT_FALSE(Playing(other));
}

TEST_F(MoviePlayers, ABareNameOnTheSearchListPlaysFromItsFolder) {
  testsupport::TempDir searched;
  const std::vector<uint8_t> bytes = bink::WriteHeader({3, 10, 8, 6, false});
  std::ofstream(searched.Path() + "/Trailer.hmov", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  FileSysBase files;
  DirectoryWin32 folder(diskpath::ToEnginePath(searched.Path() + "/"), true);
  files.AddSearchDirectory(&folder, false);

  MoviePlayer* p = MakePlayer("screen");
  Set(p, "Movie playing", true);
  SetName(p, "trailer.hmov");
  Step();
  ASSERT_NE(p->mpBink, nullptr);
  EXPECT_EQ(CallsStarting("BinkOpen"), Lines({"BinkOpen " + searched.Path() + "/Trailer.hmov 2098176"}));
  // The same bare name again changes nothing.
  SetName(p, "trailer.hmov");
  EXPECT_FALSE(p->mbNeedsOpen);
  SetName(p, "");
  files.RemoveDirectoryA(&folder);
}

TEST_F(MoviePlayers, PlanesHoldTheFrameAndTheViewShowsThem) {
  MoviePlayer* p = MakePlayer("screen");
  MovieRenderView view;
  EXPECT_FALSE(RenderDevice::Hooks().mMovieView(p, view));
  SetName(p, "Movies\\Intro.hmov");
  Set(p, "Movie playing", true);
  Step();
  ASSERT_TRUE(p->HasFrame());
  ASSERT_TRUE(RenderDevice::Hooks().mMovieView(p, view));
  EXPECT_EQ(view.mpPlanes[0], p->GetYTexture());
  EXPECT_EQ(view.mpPlanes[2], p->GetCbTexture());
  const struct {
    Z7Texture* texture;
    int plane;
    uint32_t w, h;
  } planes[] = {{p->GetYTexture(), 0, 8, 6}, {p->GetCrTexture(), 1, 4, 3}, {p->GetCbTexture(), 2, 4, 3}};
  for (const auto& c : planes) {
    ASSERT_EQ(c.texture->mWidth, c.w);
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(c.texture->LockLevel(0, &pitch));
    ASSERT_NE(bits, nullptr);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x)
        ASSERT_EQ(bits[y * uint32_t(pitch) + x], bink::FramePattern(c.plane, 1, x, y)) << c.plane << " " << x << y;
    c.texture->UnlockLevel(0);
  }
  // The second frame goes into the other set, which the view then shows.
  Z7Texture* first = p->GetYTexture();
  Step(100);
  EXPECT_NE(p->GetYTexture(), first);
  int32_t pitch = 0;
  auto* bits = static_cast<uint8_t*>(p->GetYTexture()->LockLevel(0, &pitch));
  EXPECT_EQ(bits[pitch + 3], bink::FramePattern(0, 2, 3, 1));
  p->GetYTexture()->UnlockLevel(0);
  // The alpha plane is filled, the description holds no buffer between
  // frames.
  EXPECT_TRUE(p->mFrameTextures[0].mA.HasImage());
  EXPECT_EQ(p->mFrameBuffers.Frames[0].YPlane.Buffer, nullptr);
}

TEST_F(MoviePlayers, TheLastFrameStopsAMovieThatDoesNotLoop) {
  for (const bool looping : {false, true}) {
    MoviePlayer* p = MakePlayer(looping ? "looping" : "once");
    gFalseSets = 0;
    p->mpAgent->mhAgentProps.GetObject()->AddKeyCallback(Symbol("Movie playing"), new Function1<bool>(&CountFalse));
    Set(p, "Movie looping", looping);
    SetName(p, "Movies\\Intro.hmov");
    Set(p, "Movie playing", true);
    Step(); // frame 1
    for (int frame = 2; frame <= 7; ++frame) {
      Step(100);
    }
    if (looping) {
      EXPECT_TRUE(Playing(p));
      EXPECT_EQ(gFalseSets, 0);
      EXPECT_EQ(CallsStarting("BinkDoFrame"), Lines({"BinkDoFrame 1", "BinkDoFrame 2", "BinkDoFrame 3", "BinkDoFrame 1",
                                                     "BinkDoFrame 2", "BinkDoFrame 3", "BinkDoFrame 1"}));
    } else {
      // Frame 3 was the last; the movie stays open and paused there.
      EXPECT_FALSE(Playing(p));
      EXPECT_EQ(CallsStarting("BinkDoFrame"), Lines({"BinkDoFrame 1", "BinkDoFrame 2", "BinkDoFrame 3"}));
      EXPECT_EQ(gFalseSets, 1);
      EXPECT_NE(p->mpBink, nullptr);
      EXPECT_EQ(CallsStarting("BinkPause").back(), "BinkPause 1");
      // Released when idle, reopened from the start when played again.
      mConsole.Clear();
      MoviePlayer::ReleaseIdle();
      EXPECT_EQ(TakeLines(), Lines({"Releasing movie Movies\\Intro.hmov\n"}));
      EXPECT_EQ(p->mpBink, nullptr);
      EXPECT_TRUE(p->mbNeedsOpen);
      EXPECT_FALSE(p->mFrameTextures[0].mY.HasImage());
      bink::ClearCalls();
      Set(p, "Movie playing", true);
      Step();
      EXPECT_EQ(CallsStarting("BinkDoFrame"), Lines({"BinkDoFrame 1"}));
    }
    bink::ClearCalls();
    Agent::Delete(mAgents.back());
    mAgents.pop_back();
  }
}

TEST_F(MoviePlayers, ReleaseIdleKeepsPlayingAndUnfinishedMovies) {
  MoviePlayer* playing = MakePlayer("playing");
  MoviePlayer* paused = MakePlayer("paused");
  for (MoviePlayer* p : {playing, paused}) {
    SetName(p, "Movies\\long.hmov");
    Set(p, "Movie playing", true);
  }
  Step();
  Set(paused, "Movie playing", false);
  MoviePlayer::ReleaseIdle();
  EXPECT_NE(playing->mpBink, nullptr);
  EXPECT_NE(paused->mpBink, nullptr);
  EXPECT_EQ(TakeLines(), Lines({}));
}

TEST_F(MoviePlayers, PauseAllResumesOnlyPlayingMovies) {
  MoviePlayer* on = MakePlayer("on");
  MoviePlayer* off = MakePlayer("off");
  for (MoviePlayer* p : {on, off}) {
    SetName(p, "Movies\\long.hmov");
    Set(p, "Movie playing", true);
  }
  Step();
  Set(off, "Movie playing", false);
  bink::ClearCalls();
  MoviePlayer::PauseAll(true);
  EXPECT_TRUE(on->mpBink->mbPaused);
  EXPECT_TRUE(off->mpBink->mbPaused);
  MoviePlayer::PauseAll(false);
  EXPECT_FALSE(on->mpBink->mbPaused);
  EXPECT_TRUE(off->mpBink->mbPaused);
  EXPECT_EQ(CallsStarting("BinkPause"), Lines({"BinkPause 1", "BinkPause 1", "BinkPause 0", "BinkPause 1"}));
  // A paused movie's clock stands: no frame comes however long it waits.
  const uint32_t frame = off->mpBink->FrameNum;
  Step(5000);
  EXPECT_EQ(off->mpBink->FrameNum, frame);
}

TEST_F(MoviePlayers, VolumeFollowsTheEffectsGroupAndTheScale) {
  MoviePlayer* p = MakePlayer("screen");
  SetName(p, "Movies\\long.hmov");
  Set(p, "Movie playing", true);
  const struct {
    float scale, mix, volume, scene;
    int32_t expected;
  } cases[] = {{2.0f, 1, 1, 1, 65536},       {1.0f, 1, 1, 1, 32768},    {0.0f, 1, 1, 1, 0},  {3.0f, 1, 1, 1, 65536},
               {2.0f, 0.5f, 0.5f, 1, 16384}, {1.0f, 1, 1, 0.25f, 8192}, {-1.0f, 1, 1, 1, 0}, {1e30f, 1, 1, 1, 65536}};
  for (const auto& c : cases) {
    Set(p, "Movie volume scale", c.scale);
    GetSoundSettings().mMix[2] = c.mix;
    GetSoundSettings().mVolume[2] = c.volume;
    GetSoundSettings().mScene[2] = c.scene;
    Step(100);
    EXPECT_EQ(p->mpBink->mVolume, c.expected) << c.scale << " " << c.mix << " " << c.scene;
  }
}

TEST_F(MoviePlayers, AReadErrorWhileSkippingAbandonsTheFrame) {
  bink::SetReadErrorAtFrame(3);
  MoviePlayer* p = MakePlayer("screen");
  SetName(p, "Movies\\long.hmov");
  Set(p, "Movie playing", true);
  Step();
  bink::ClearCalls();
  // Half a second late: frame 2 is decoded, found late and skipped, and
  // reading frame 3 fails; the frame is abandoned with the planes unlocked.
  Step(500);
  EXPECT_EQ(CallsStarting("Bink"), Lines({"BinkSetVolume 0 65536", "BinkDoFrame 2", "BinkNextFrame"}));
  EXPECT_EQ(p->mpBink->FrameNum, 3u);
  for (const auto& set : p->mFrameBuffers.Frames) EXPECT_EQ(set.YPlane.Buffer, nullptr);
  EXPECT_TRUE(Playing(p));
}

TEST_F(MoviePlayers, OpenMoviesShareOneTemporaryBufferReservation) {
  const MoviePlayer::TempReservation& r = MoviePlayer::GetTempReservation();
  MoviePlayer* a = MakePlayer("a");
  MoviePlayer* b = MakePlayer("b");
  SetName(a, "Movies\\long.hmov");
  SetName(b, "Movies\\Intro.hmov");
  Set(a, "Movie playing", true);
  Step();
  EXPECT_EQ(r.mCount, 1);
  EXPECT_EQ(r.mCapacity, uint32_t(ThreadTempBuffer::kLargeBytes - 65536));
  EXPECT_EQ(r.mLive, 1); // the open movie's work block
  EXPECT_EQ(r.mUsed, (bink::kWorkBytes + 16 + 31) & ~31u);
  Set(b, "Movie playing", true);
  Step();
  EXPECT_EQ(r.mCount, 2);
  EXPECT_EQ(r.mLive, 2);
  const int32_t end = ThreadTempBuffer::GetMark();
  SetName(a, "");
  EXPECT_EQ(r.mCount, 1);
  EXPECT_EQ(ThreadTempBuffer::GetMark(), end);
  EXPECT_EQ(r.mLive, 1);
  SetName(b, "");
  EXPECT_EQ(r.mCount, 0);
  EXPECT_EQ(r.mLive, 0);
  EXPECT_EQ(ThreadTempBuffer::GetMark(), 0);
  // A scratch buffer in use or with an offset: the movie memory comes from
  // the heap.
  for (const bool holdWhole : {true, false}) {
    void* held = holdWhole ? ThreadTempBuffer::Begin() : ThreadTempBuffer::Allocate(64);
    ASSERT_NE(held, nullptr);
    SetName(a, "Movies\\long.hmov");
    Step();
    EXPECT_EQ(r.mCount, 0) << holdWhole;
    EXPECT_EQ(r.mpBase, nullptr);
    EXPECT_NE(a->mpBink, nullptr);
    SetName(a, "");
    if (holdWhole) ThreadTempBuffer::End();
    else ThreadTempBuffer::SetMark(0);
  }
  // Another user allocating above the reservation keeps its block: the
  // offset goes back only when it is still the reservation's end.
  SetName(a, "Movies\\long.hmov");
  Step();
  ASSERT_EQ(r.mCount, 1);
  void* above = ThreadTempBuffer::Allocate(1024);
  ASSERT_NE(above, nullptr);
  const int32_t mark = ThreadTempBuffer::GetMark();
  SetName(a, "");
  EXPECT_EQ(ThreadTempBuffer::GetMark(), mark);
  ThreadTempBuffer::SetMark(0);
}

TEST_F(MoviePlayers, MemoryFunctionsServeTheReservationThenTheHeap) {
  // Without a reservation every block is the heap's.
  void* heap = MoviePlayer::BinkAlloc(10);
  ASSERT_NE(heap, nullptr);
  MoviePlayer::BinkFree(heap);
  MoviePlayer* p = MakePlayer("screen");
  SetName(p, "Movies\\long.hmov");
  Set(p, "Movie playing", true);
  Step();
  const MoviePlayer::TempReservation& r = MoviePlayer::GetTempReservation();
  const uint32_t used = r.mUsed;
  char* block = static_cast<char*>(MoviePlayer::BinkAlloc(33));
  EXPECT_EQ(block, r.mpBase + used);
  EXPECT_EQ(r.mUsed, used + 64);
  // Too large for what is left: the heap.
  void* big = MoviePlayer::BinkAlloc(r.mCapacity);
  EXPECT_TRUE(big < static_cast<void*>(r.mpBase) || big >= static_cast<void*>(r.mpBase + r.mCapacity));
  MoviePlayer::BinkFree(big);
  // Space is reused only once every temporary block is free.
  MoviePlayer::BinkFree(block);
  EXPECT_EQ(r.mUsed, used + 64);
  SetName(p, "");
  EXPECT_EQ(r.mCount, 0);
}

TEST_F(MoviePlayers, TheTextureNameLinksOneTextureInstance) {
  MoviePlayer* p = MakePlayer("screen");
  RenderObject_Mesh* mesh = MeshWith(p->mpAgent.Get(), {"frame", "glass", "glass"});
  DCArray<RenderObject_Mesh::TextureInstance>& slots = mesh->mBaseMeshInstance.Textures(0);
  Set(p, "Movie texture name", String("glass"));
  EXPECT_EQ(slots[1].mpMoviePlayer, p);
  EXPECT_EQ(slots[2].mpMoviePlayer, nullptr);
  EXPECT_EQ(p->mpTextureInstance, &slots[1]);
  Set(p, "Movie texture name", String("frame"));
  EXPECT_EQ(slots[1].mpMoviePlayer, nullptr);
  EXPECT_EQ(slots[0].mpMoviePlayer, p);
  // No such texture leaves the player unlinked.
  Set(p, "Movie texture name", String("sky"));
  EXPECT_EQ(slots[0].mpMoviePlayer, nullptr);
  EXPECT_EQ(p->mpTextureInstance, nullptr);
  Set(p, "Movie texture name", String("glass"));
  // The player's end unlinks it.
  ASSERT_TRUE(p->mpAgent->GetNode()->RemoveObjData<MoviePlayer>(Symbol()));
  EXPECT_EQ(slots[1].mpMoviePlayer, nullptr);
}

TEST_F(MoviePlayers, AMeshObjectDyingFirstLeavesThePlayerUnlinked) {
  // Either end may go first: the texture instance's end tells the player,
  // whose own end then touches nothing that is gone (ASan watches).
  MoviePlayer* p = MakePlayer("screen");
  MeshWith(p->mpAgent.Get(), {"glass"});
  Set(p, "Movie texture name", String("glass"));
  ASSERT_NE(p->mpTextureInstance, nullptr);
  ASSERT_TRUE(p->mpAgent->GetNode()->RemoveObjData<RenderObject_Mesh>(Symbol()));
  EXPECT_EQ(p->mpTextureInstance, nullptr);
  // A new mesh releases the old instances the same way.
  RenderObject_Mesh* mesh = MeshWith(p->mpAgent.Get(), {"glass"});
  Set(p, "Movie texture name", String("frame"));
  Set(p, "Movie texture name", String("glass"));
  ASSERT_EQ(p->mpTextureInstance, &mesh->mBaseMeshInstance.Textures(0)[0]);
  Handle<D3DMesh> none;
  mesh->SetD3DMesh(none);
  EXPECT_EQ(p->mpTextureInstance, nullptr);
}

TEST_F(MoviePlayers, ACopyOwnsNothingOfTheOriginal) {
  MoviePlayer* p = MakePlayer("screen");
  RenderObject_Mesh* mesh = MeshWith(p->mpAgent.Get(), {"glass"});
  Set(p, "Movie texture name", String("glass"));
  SetName(p, "Movies\\long.hmov");
  Set(p, "Movie playing", true);
  Step();
  ASSERT_NE(p->mpBink, nullptr);
  {
    MoviePlayer copy(*p);
    EXPECT_EQ(copy.mpBink, nullptr);
    EXPECT_EQ(copy.mpTextureInstance, nullptr);
    EXPECT_EQ(MoviePlayer::GetList().GetCount(), 2);
    EXPECT_EQ(copy.mMovieName, p->mMovieName);
  }
  EXPECT_EQ(MoviePlayer::GetList().GetCount(), 1);
  EXPECT_NE(p->mpBink, nullptr);
  EXPECT_EQ(bink::OpenCount(), 1);
  EXPECT_EQ(mesh->mBaseMeshInstance.Textures(0)[0].mpMoviePlayer, p);
  // The copy left the original's key callbacks in place.
  Set(p, "Movie looping", true);
  EXPECT_TRUE(p->mbLooping);
  Agent::Delete(mAgents.back());
  mAgents.pop_back();
}

} // namespace
