// The after-effect pass list: records join it in the order made, leave it
// when destroyed, and clearing it frees every record and the ids' storage
// where it came from (one id in the small size-class pool, more on the
// global heap). Then, on the headless device: the render-target table's
// sizes, targets and double-buffering, the pass table, the frame's pass
// selection and the trees built from its queues.
#include "FakeAfterEffectNodes.h"
#include "RenderDeviceTestKit.h"
#include "core/Heap.h"
#include "core/Pool.h"
#include "core/Thread.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderPassInfo.h"
#include "render/device/RenderResources.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7RenderTarget.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every test begins and ends with the shared pass-record list emptied, so records and their id
// storage made by one test never reach the next test's counts or heap totals.
class AfterEffectList : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    ClearAfterEffectList(List());
  }
  // Clearing here also frees records that a test created and never destroyed itself.
  void TearDown() override { ClearAfterEffectList(List()); }

  // Create links every new record into this one shared list, and the fixture reads the list only
  // through it.
  static RenderPassInfo::List& List() { return RenderPassInfo::GetList(); }
  // Walks from head to tail through mpNext, so the vector keeps the list's order; creating 30, 29
  // and 31 gives {30, 29, 31}, with no sorting by id.
  static std::vector<int32_t> Ids() {
    std::vector<int32_t> out;
    for (RenderPassInfo* r = List().mpHead; r; r = r->mpNext) out.push_back(r->mPassId);
    return out;
  }
};

TEST_F(AfterEffectList, RecordsStartAsTheListExpects) {
  ClearAfterEffectList(List()); // an empty list stays empty
  EXPECT_EQ(List().mCount, 0);
  // On an empty list the new record becomes both head and tail.
  RenderPassInfo* record = RenderPassInfo::Create(36);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(List().mpHead, record);
  EXPECT_EQ(List().mpTail, record);
  EXPECT_TRUE(record->mhEffect.IsEmpty());
  EXPECT_TRUE(record->mInputIds.empty() && record->mOutputIds.empty());
  EXPECT_FALSE(record->mbRequested);
  EXPECT_TRUE(record->mbPingPong);
  EXPECT_FALSE(record->mbWritesMainTarget);
  EXPECT_EQ(record->mCachedEffectQuality, 4);
}

// The allocated-byte total comes back to its value before the three records were made, so clearing
// frees every record together with anything they held.
TEST_F(AfterEffectList, ClearingFreesEveryRecord) {
  const uint64_t before = Heap::GetAllocatedBytes();
  for (int32_t id : {30, 29, 31}) RenderPassInfo::Create(id);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{30, 29, 31}));
  EXPECT_EQ(List().mCount, 3);
  ClearAfterEffectList(List());
  EXPECT_EQ(List().mCount, 0);
  EXPECT_EQ(List().mpHead, nullptr);
  EXPECT_EQ(List().mpTail, nullptr);
  EXPECT_EQ(Heap::GetAllocatedBytes(), before);
  // The device's clean-up empties the same list.
  RenderPassInfo::Create(1);
  // The device's tree clean-up empties the same list, so a record left over from a frame does not
  // outlive it.
  ClearAfterEffectTrees();
  EXPECT_EQ(List().mCount, 0);
}

// A single id lands in the small pool whose block fits one int32_t, so the global heap does not
// move; reserving two ids asks for 8 bytes, which come from the global heap instead.
TEST_F(AfterEffectList, IdStorageGoesBackWhereItCameFrom) {
  Pool* small = Pool::FindForSize(sizeof(int32_t));
  const uint64_t heapBefore = Heap::GetAllocatedBytes();
  RenderPassInfo* record = RenderPassInfo::Create(45);
  // Both baselines are read after Create, so the record's own allocation sits inside them and
  // later differences count only id storage.
  const uint64_t poolBefore = small->GetUsedBytes();
  const uint64_t heapWithRecord = Heap::GetAllocatedBytes();
  record->mInputIds.push_back(0);
  record->mOutputIds.push_back(20);
  // Each one-element vector takes one pool block, so two vectors add two blocks; with a 16-byte
  // block that would be 32 bytes.
  EXPECT_EQ(small->GetUsedBytes(), poolBefore + 2 * uint64_t(small->GetBlockSize()));
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapWithRecord);
  ClearAfterEffectList(List());
  EXPECT_EQ(small->GetUsedBytes(), poolBefore);
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapBefore);

  record = RenderPassInfo::Create(27);
  record->mOutputIds.reserve(2);
  record->mOutputIds.push_back(8);
  record->mOutputIds.push_back(9);
  // reserve(2) asks for 2 * 4 = 8 bytes on the heap, and the pool total stays at its baseline.
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapWithRecord + 2 * sizeof(int32_t));
  EXPECT_EQ(small->GetUsedBytes(), poolBefore);
  // A record destroyed directly unlinks itself, bringing the count back to 0, and frees its id
  // storage along with its own memory.
  delete record;
  EXPECT_EQ(List().mCount, 0);
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapBefore);
}

// Creating an id that already exists drops the old record and appends a fresh one at the tail: 32,
// 33, 34 becomes 32, 34, 33.
TEST_F(AfterEffectList, MakingAPassAgainReplacesItsRecord) {
  for (int32_t id : {32, 33, 34}) RenderPassInfo::Create(id);
  RenderPassInfo* old = RenderPassInfo::Find(33);
  old->mInputIds.push_back(1);
  RenderPassInfo* made = RenderPassInfo::Create(33);
  EXPECT_EQ(List().mCount, 3);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{32, 34, 33}));
  EXPECT_EQ(RenderPassInfo::Find(33), made);
  // The old record's input id is not carried over to the new one.
  EXPECT_TRUE(made->mInputIds.empty());
  // A record destroyed from the middle leaves the list whole.
  delete RenderPassInfo::Find(34);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{32, 33}));
  // Both links are checked so a broken mpPrev is caught as well as a broken mpNext.
  EXPECT_EQ(List().mpHead->mpNext, List().mpTail);
  EXPECT_EQ(List().mpTail->mpPrev, List().mpHead);
}

// ------------------------------------------------------------------ target table

class TargetTable : public rendertest::RenderDeviceTest {
protected:
  // Each test runs on a freshly created headless device with both quality settings at 0.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_TRUE(Create());
    Z7EffectManagerTesting::SetQuality(0, 0);
  }
  // Order matters here: the queues and targets go back before the device shuts down, and the trees
  // are cleared only after that.
  void TearDown() override {
    ClearAfterEffectQueues();
    RenderTargetTable::ReleaseAll();
    // The substitution switches are global and outlive the device, so they are reset to false to
    // keep one test's switches out of the next.
    for (bool& s : std::span(RenderTargetTable::Substitutions(), RenderTargetTable::kSubstitutionCount)) s = false;
    RenderDevice::Shutdown();
    ClearAfterEffectTrees();
    RenderDeviceTest::TearDown();
  }
  static void BackBuffer(int32_t w, int32_t h) {
    DeviceState().mBackbufferWidth = w;
    DeviceState().mBackbufferHeight = h;
    // Reset makes the table recompute every entry's size from the new back buffer.
    RenderTargetTable::Reset();
  }
  static std::pair<uint32_t, uint32_t> Size(int32_t id) {
    const RenderTargetEntry& e = RenderTargetTable::GetEntry(id);
    return {e.mWidth, e.mHeight};
  }
};

// Going by the cases, only the width sets the glow size: below 516 gives 128, 516 to 1027 gives
// 256, and 1028 or more gives 512. So 1028x10 gives 512 while 1027x1027 gives 256.
TEST_F(TargetTable, SizesFollowTheBackBuffer) {
  struct Case {
    int32_t w, h;
    uint32_t glow;
  };
  for (const Case& c : {Case{1024, 768, 256}, Case{800, 450, 256}, Case{1280, 1024, 512}, Case{515, 300, 128},
                        Case{516, 100, 256}, Case{1027, 1027, 256}, Case{1028, 10, 512}}) {
    BackBuffer(c.w, c.h);
    uint32_t gw = 0, gh = 0;
    RenderTargetTable::GetGlowSize(gw, gh);
    EXPECT_EQ(gw, c.glow) << c.w << "x" << c.h;
    EXPECT_EQ(gh, c.glow);
    // Ids 1 to 4 halve the glow size at each step, so a glow of 256 gives 256, 128, 64 and 32.
    for (int32_t id = 1; id <= 4; ++id) EXPECT_EQ(Size(id), std::make_pair(c.glow >> (id - 1), c.glow >> (id - 1)));
    EXPECT_EQ(Size(0), std::make_pair(uint32_t(c.w), uint32_t(c.h)));
    EXPECT_EQ(Size(11), std::make_pair(1024u, 1024u));
    // Id 24 is half the back buffer, for example 1024x768 gives 512x384. Id 11 stays 1024x1024
    // whatever the back buffer is.
    EXPECT_EQ(Size(24), std::make_pair(uint32_t(c.w) >> 1, uint32_t(c.h) >> 1));
    EXPECT_EQ(Size(31), Size(24));
    EXPECT_EQ(Size(33), Size(0));
  }
  // The table has 34 entries, ids 0 to 33. Ids at or past the end return null instead of a
  // texture.
  EXPECT_EQ(RenderTargetTable::Entries().size(), 34u);
  EXPECT_EQ(RenderTargetTable::GetTexture(34), nullptr);
  EXPECT_EQ(RenderTargetTable::GetTexture(35), nullptr);
  EXPECT_EQ(RenderTargetTable::GetInputTexture(35), nullptr);
  // Formats by id.
  const std::vector<std::pair<int32_t, int>> kinds = {{0, 1},  {5, 1},  {11, 2}, {18, 2}, {19, 1}, {23, 5},
                                                      {25, 5}, {28, 4}, {29, 4}, {31, 1}, {32, 6}, {33, 6}};
  for (auto [id, kind] : kinds) EXPECT_EQ(RenderTargetTable::GetKind(id), kind) << id;
}

// At pixel shader level 3 and after-effect quality 0, target 20 is twice the back buffer's width:
// 320 gives 640.
TEST_F(TargetTable, TheOutlineTargetIsDoubledWhereItCanBe) {
  BackBuffer(320, 200);
  ASSERT_EQ(RenderDevice::GetPixelShaderLevel(), 3u);
  ASSERT_NE(RenderTargetTable::GetTexture(20), nullptr);
  EXPECT_EQ(RenderTargetTable::GetTexture(20)->mWidth, 640u);
  // Releasing between steps makes the next GetTexture build the target again under the new
  // quality.
  RenderTargetTable::ReleaseAll();
  // At after-effect quality 2 it is the back buffer's size.
  Z7EffectManagerTesting::SetQuality(0, 2);
  EXPECT_EQ(RenderTargetTable::GetTexture(20)->mWidth, 320u);
  RenderTargetTable::ReleaseAll();
  // When the doubled one cannot be had, the plain size serves.
  Z7EffectManagerTesting::SetQuality(0, 1);
  // Emptying the render-target pool forces a real CreateTexture call, which the script then fails.
  // The fallback texture takes the plain height of 200.
  Z7RenderTarget::DestroyAll();
  d3d::ScriptFailure("CreateTexture", 1, d3d::D3DERR_INVALIDCALL);
  ASSERT_NE(RenderTargetTable::GetTexture(20), nullptr);
  EXPECT_EQ(RenderTargetTable::GetTexture(20)->mHeight, 200u);
  RenderTargetTable::ReleaseAll();
  EXPECT_TRUE(Z7RenderTarget::AreAllReleased());
}

TEST_F(TargetTable, FramesDoubleBufferTheMainTarget) {
  BackBuffer(320, 200);
  // BeginFrame gives the main entry a second target and makes it current. Writes then go to the
  // second target while reads see the first.
  ASSERT_TRUE(RenderTargetTable::BeginFrame());
  RenderTargetEntry& main = RenderTargetTable::GetEntry(0);
  ASSERT_NE(main.mpSecond, nullptr);
  EXPECT_EQ(main.mpCurrent, main.mpSecond);
  EXPECT_EQ(main.mpPrevious, main.mpTarget);
  EXPECT_EQ(RenderTargetTable::GetTexture(0), &main.mpSecond->mTexture);
  EXPECT_EQ(RenderTargetTable::GetInputTexture(0), &main.mpTarget->mTexture);
  // SwapMain(false) leaves the targets as they are, and only true exchanges current and previous.
  RenderTargetTable::SwapMain(false);
  EXPECT_EQ(main.mpCurrent, main.mpSecond);
  RenderTargetTable::SwapMain(true);
  EXPECT_EQ(main.mpCurrent, main.mpTarget);
  EXPECT_EQ(main.mpPrevious, main.mpSecond);
  // The transient targets go back; the scene's layers stay.
  for (int32_t id : {1, 6, 24, 30, 19}) {
    ASSERT_TRUE(RenderTargetTable::EnsureTarget(id));
    RenderTargetTable::GetEntry(id).mbWritten = true;
  }
  // With true, the main entry swaps again, so current goes back to the second target. Ids 1, 24
  // and 30 lose both their target and their written flag, while 6 and 19 keep theirs.
  RenderTargetTable::ReleaseTransient(true);
  EXPECT_EQ(main.mpCurrent, main.mpSecond);
  for (int32_t id : {1, 24, 30}) {
    EXPECT_EQ(RenderTargetTable::GetEntry(id).mpTarget, nullptr) << id;
    EXPECT_FALSE(RenderTargetTable::GetEntry(id).mbWritten) << id;
  }
  for (int32_t id : {6, 19}) {
    EXPECT_NE(RenderTargetTable::GetEntry(id).mpTarget, nullptr) << id;
    EXPECT_TRUE(RenderTargetTable::GetEntry(id).mbWritten) << id;
  }
  // A plain entry has no second target to swap to.
  EXPECT_FALSE(RenderTargetEntry::Swap(RenderTargetTable::GetEntry(6)));
  // Bit 0 of the mode keeps the first target current.
  ASSERT_TRUE(RenderTargetTable::EnsureDoubleBuffered(6, 1));
  EXPECT_EQ(RenderTargetEntry::GetCurrent(RenderTargetTable::GetEntry(6)), RenderTargetTable::GetEntry(6).mpTarget);
  RenderTargetTable::EndDoubleBuffered(6);
  EXPECT_EQ(RenderTargetTable::GetEntry(6).mpSecond, nullptr);
  // This clears the written flag even on entries that ReleaseTransient kept.
  RenderTargetTable::ClearWrittenFlags();
  EXPECT_FALSE(RenderTargetTable::GetEntry(19).mbWritten);
  // EndFrame drops the main entry's second target, and after it every render target is back.
  RenderTargetTable::EndFrame();
  EXPECT_EQ(main.mpSecond, nullptr);
  EXPECT_TRUE(Z7RenderTarget::AreAllReleased());
}

TEST_F(TargetTable, TexelSizesAndInputSubstitution) {
  BackBuffer(320, 200);
  float u = 0, v = 0, before[2];
  RenderTargetTable::GetTexelSize(before[0], before[1]);
  // With no target made for id 0 yet, the texel size keeps its previous values.
  RenderTargetTable::SetTexelSize(0); // no target yet: unchanged
  RenderTargetTable::GetTexelSize(u, v);
  EXPECT_EQ(u, before[0]);
  EXPECT_EQ(v, before[1]);
  ASSERT_TRUE(RenderTargetTable::EnsureTarget(0));
  RenderTargetTable::SetTexelSize(0);
  RenderTargetTable::GetTexelSize(u, v);
  // Once id 0 has its 320x200 target, the texel size is one over each dimension.
  EXPECT_EQ(u, 1.0f / 320);
  EXPECT_EQ(v, 1.0f / 200);
  ASSERT_TRUE(RenderTargetTable::EnsureTarget(2));
  RenderTargetTable::SetTexelSize(2);
  RenderTargetTable::GetTexelSize(u, v);
  // At 320 wide the glow is 128, and id 2 is half of that, 64, so both texel sides are 1/64.
  EXPECT_EQ(u, 1.0f / 64);
  EXPECT_EQ(v, 1.0f / 64);
  // Id 34 is past the table, so the texel size stays at 1/64.
  RenderTargetTable::SetTexelSize(34);
  RenderTargetTable::GetTexelSize(u, v);
  EXPECT_EQ(u, 1.0f / 64);

  Z7Texture shadowMap;
  // Only key 1 yields the shadow map, so case 2 shows that the switch passes 1 to the hook.
  RenderDevice::Hooks().mSceneShadowMap = [&](int k) { return k == 1 ? &shadowMap : nullptr; };
  bool* switches = RenderTargetTable::Substitutions();
  Z7Texture* plain = RenderTargetTable::GetInputTexture(0);
  struct Case {
    int first;
    Z7Texture* expected;
  };
  // For input 0, switch 0 reads target 6, switch 1 reads target 7, switch 2 reads the hook's
  // shadow map and switch 3 reads null. Switch 9 is set in every case too, yet the lowest set
  // switch decides.
  const Case cases[] = {
      {0, RenderTargetTable::GetTexture(6)}, {1, RenderTargetTable::GetTexture(7)}, {2, &shadowMap}, {3, nullptr}};
  for (const Case& c : cases) {
    switches[c.first] = true;
    switches[9] = true; // a later switch never decides
    EXPECT_EQ(RenderTargetTable::GetInputTexture(0), c.expected) << c.first;
    EXPECT_EQ(RenderTargetTable::GetInputTexture(2), RenderTargetTable::GetTexture(2)); // only id 0
    switches[c.first] = switches[9] = false;
  }
  // With every switch off, input 0 falls back to its plain texture.
  EXPECT_EQ(RenderTargetTable::GetInputTexture(0), plain);
  RenderTargetTable::ReleaseAll();
}

// ------------------------------------------------------------------ passes and the frame

TEST_F(TargetTable, ThePassTableAndItsProducers) {
  // BuildTable creates the records in a fixed order that does not follow their ids.
  ASSERT_TRUE(RenderPassInfo::BuildTable());
  std::vector<int32_t> ids;
  for (RenderPassInfo* r = RenderPassInfo::GetList().mpHead; r; r = r->mpNext) ids.push_back(r->mPassId);
  EXPECT_EQ(ids, (std::vector<int32_t>{36, 32, 33, 34, 35, 30, 29, 31, 27, 28, 19, 20, 21, 22, 23, 24, 25,
                                       26, 38, 39, 45, 47, 46, 56, 58, 59, 57, 66, 60, 61, 64, 65, 68, 67}));
  // FindByOutput returns the pass that writes a target. Target 35 has no producer, so the call
  // gives null.
  EXPECT_EQ(RenderPassInfo::FindByOutput(20)->mPassId, 45);
  EXPECT_EQ(RenderPassInfo::FindByOutput(0)->mPassId, 36);
  EXPECT_EQ(RenderPassInfo::FindByOutput(30)->mPassId, 68);
  EXPECT_EQ(RenderPassInfo::FindByOutput(35), nullptr);
  RenderPassInfo* dof = RenderPassInfo::Find(30);
  // Pass 30 reads its inputs in this exact order: 23, 0, 2, 1.
  EXPECT_EQ(std::vector<int32_t>(dof->mInputIds.begin(), dof->mInputIds.end()), (std::vector<int32_t>{23, 0, 2, 1}));
  EXPECT_TRUE(dof->mbWritesMainTarget);
  EXPECT_FALSE(RenderPassInfo::Find(27)->mbWritesMainTarget);
  EXPECT_FALSE(RenderPassInfo::Find(57)->mbPingPong);
  EXPECT_TRUE(RenderPassInfo::Find(66)->mbPingPong);
  // Requesting an id that has no record fails.
  EXPECT_FALSE(RenderPassInfo::Request(99, 0));

  // The trees' roots render in their queues' order, the glow into the main
  // target.
  rendertest::FakeAfterEffectNodes nodes;
  // The second argument picks the queue: 29 goes into queue 0 and 68 into queue 1.
  ASSERT_TRUE(RenderPassInfo::Request(29, 0));
  ASSERT_TRUE(RenderPassInfo::Request(68, 1));
  EXPECT_TRUE(RenderPassInfo::Find(29)->mbRequested);
  ASSERT_TRUE(BuildAfterEffectTrees());
  bool writesMain = false;
  // Tree 0 renders to the screen, reports that it wrote the main target, and leaves 29 as the
  // current pass.
  EXPECT_TRUE(RenderAfterEffectTree(0, true, writesMain));
  EXPECT_TRUE(writesMain);
  EXPECT_EQ(AfterEffects().mCurrentPass, 29);
  // Tree 1 does not render here, but pass 68 does when asked for by id, while asking for 29 that
  // way fails. The log shows 29 drawn once into main and 68 once.
  EXPECT_FALSE(RenderAfterEffectTree(1, true, writesMain));
  EXPECT_TRUE(RenderQueuedPass(68, false));
  EXPECT_FALSE(RenderQueuedPass(29, false));
  EXPECT_EQ(nodes.mRendered, (std::vector<std::string>{"29 main", "68"}));
  // Flags: set, test, clear one bit.
  SetRenderFrameFlags(0x201, true);
  EXPECT_TRUE(TestRenderFrameFlags(0x200));
  EXPECT_EQ(SetRenderFrameFlags(0x200, false), 0x200u);
  EXPECT_FALSE(TestRenderFrameFlags(0x200));
  EXPECT_TRUE(TestRenderFrameFlags(0x1));
  ClearAfterEffectQueues();
  // With the queues cleared, tree 0 has nothing left to render.
  EXPECT_FALSE(RenderAfterEffectTree(0, true, writesMain));
}

TEST_F(TargetTable, AFailedTreeBuildLeavesTheRestQueued) {
  ASSERT_TRUE(RenderPassInfo::BuildTable());
  std::vector<int32_t> made, destroyed;
  struct Node {
    int32_t id;
  };
  // The create hook refuses pass 39, and every node it does make records its id so the destroy
  // hook can report it.
  RenderDevice::Hooks().mCreateAfterEffectNode = [&](RenderPassInfo& pass) -> void* {
    if (pass.mPassId == 39) return nullptr;
    made.push_back(pass.mPassId);
    return new Node{pass.mPassId};
  };
  RenderDevice::Hooks().mDestroyAfterEffectNode = [&](void* node) {
    destroyed.push_back(static_cast<Node*>(node)->id);
    delete static_cast<Node*>(node);
  };
  for (int32_t id : {38, 39, 60}) RenderPassInfo::Request(id, 0);
  RenderPassInfo::Request(68, 1);
  // The build stops at 39. Only 38 was made, so queue 0 counts one tree and keeps only 60, and
  // queue 1 still holds 68 untouched.
  EXPECT_FALSE(BuildAfterEffectTrees());
  EXPECT_EQ(made, std::vector<int32_t>{38});
  EXPECT_EQ(AfterEffects().mTreeCounts[0], 1);
  ASSERT_EQ(AfterEffects().mQueues[0].size(), 1u);
  EXPECT_EQ(AfterEffects().mQueues[0].front()->mPassId, 60);
  EXPECT_EQ(AfterEffects().mQueues[1].size(), 1u); // queue 1 was not reached
  // Clearing the queues destroys the one node that was made, through the destroy hook.
  ClearAfterEffectQueues();
  EXPECT_EQ(destroyed, std::vector<int32_t>{38});
  // The hooks are reset so later tests get the device's default node handling.
  RenderDevice::Hooks().mCreateAfterEffectNode = nullptr;
  RenderDevice::Hooks().mDestroyAfterEffectNode = nullptr;
}

TEST_F(TargetTable, ScenePassSelection) {
  ASSERT_TRUE(RenderPassInfo::BuildTable());
  SceneRenderView sceneView;
  CameraRenderView cameraView;
  // The views' addresses serve only as identities. The hooks check each pointer and copy out the
  // views, which they capture by reference, so each case's edits show through.
  Scene* const scene = reinterpret_cast<Scene*>(&sceneView);
  Camera* const camera = reinterpret_cast<Camera*>(&cameraView);
  RenderDevice::Hooks().mSceneView = [&](Scene* s, SceneRenderView& out) {
    EXPECT_EQ(s, scene);
    out = sceneView;
    return true;
  };
  RenderDevice::Hooks().mCameraView = [&](Camera* c, CameraRenderView& out) {
    EXPECT_EQ(c, camera);
    out = cameraView;
    return true;
  };
  struct Case {
    const char* name;
    int32_t quality, aeQuality;
    float dim;
    bool hasCamera, sortedAlpha, shadow2D, dof, cameraColor, sceneColor, levels, radial, motion, outline, ao, fxaa;
    int32_t aaType;
    std::vector<int32_t> queue0, queue1;
    uint32_t mask;
  };
  // Each row lists the quality index, the after-effect quality, the dim amount, the scene and
  // camera switches in Case order, the AA type, then the expected queues and mask. The rows show
  // that a dim amount of 0.5 keeps pass 29 out, and that without a camera only 29 is queued.
  const std::vector<Case> cases = {
      {"full, nothing on",
       0,
       0,
       0,
       true,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       0,
       {29},
       {},
       0x2},
      {"full, everything",
       0,
       0,
       0.5f,
       true,
       true,
       true,
       true,
       false,
       false,
       true,
       true,
       true,
       true,
       true,
       true,
       0,
       {56, 31, 28, 30, 39, 60, 61, 45, 46, 57},
       {68},
       0x40 | 0x4 | 0x8 | 0x1 | 0x20 | 0x100 | 0x200 | 0x80},
      {"medium index: no full-only pass",
       1,
       0,
       0.5f,
       true,
       true,
       true,
       true,
       false,
       false,
       true,
       true,
       true,
       true,
       true,
       true,
       0,
       {56, 39, 45, 46, 66},
       {},
       0x40 | 0x20 | 0x80},
      {"lowest: colour, no levels, no outline, no AA",
       3,
       0,
       0,
       true,
       false,
       false,
       false,
       true,
       false,
       true,
       false,
       false,
       true,
       false,
       true,
       1,
       {38},
       {},
       0x10},
      {"scene colour at the lowest index",
       3,
       0,
       0,
       true,
       false,
       false,
       false,
       false,
       true,
       false,
       false,
       false,
       false,
       false,
       false,
       0,
       {38},
       {},
       0x10},
      {"colour above the lowest index: nothing",
       2,
       0,
       0,
       true,
       false,
       false,
       false,
       true,
       true,
       false,
       false,
       false,
       false,
       false,
       false,
       0,
       {},
       {},
       0},
      {"outline off at after-effect quality 3",
       1,
       3,
       0,
       true,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       true,
       false,
       false,
       0,
       {},
       {},
       0},
      {"full with AA type 1: FXAA",
       0,
       0,
       0,
       true,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       true,
       1,
       {29, 66},
       {},
       0x2 | 0x80},
      {"no camera: its conditions are skipped",
       0,
       0,
       0,
       false,
       false,
       false,
       true,
       true,
       false,
       true,
       true,
       true,
       false,
       false,
       false,
       0,
       {29},
       {},
       0x2},
  };
  // Both views are rebuilt from their defaults each time, so no switch from an earlier row carries
  // over.
  for (const Case& c : cases) {
    Z7EffectManagerTesting::SetQuality(c.quality, c.aeQuality);
    SetDimAmount(c.dim);
    sceneView = SceneRenderView();
    sceneView.mpViewCamera = c.hasCamera ? camera : nullptr;
    sceneView.mbSortedAlpha = c.sortedAlpha;
    sceneView.mb2DShadow = c.shadow2D;
    sceneView.mbFXColor = c.sceneColor;
    sceneView.mbOutline = c.outline;
    sceneView.mbAmbientOcclusion = c.ao;
    sceneView.mAmbientOcclusionRadius = 2.5f;
    cameraView = CameraRenderView();
    cameraView.mbDOFEnabled = c.dof;
    cameraView.mbFXColorActive = c.cameraColor;
    cameraView.mbFXLevelsActive = c.levels;
    cameraView.mbFXRadialBlurActive = c.radial;
    cameraView.mbFXMotionBlurEnabled = c.motion;
    DeviceState().mbFXAA = c.fxaa;
    DeviceState().mFXAAType = c.aaType;
    ClearAfterEffectQueues();
    SetRenderFrameFlags(0xFFFF, true); // bits whose condition fails are cleared
    SelectScenePasses(scene);
    std::vector<int32_t> queued[2];
    for (int q = 0; q < 2; ++q)
      for (RenderPassInfo* r : AfterEffects().mQueues[q]) queued[q].push_back(r->mPassId);
    EXPECT_EQ(queued[0], c.queue0) << c.name;
    EXPECT_EQ(queued[1], c.queue1) << c.name;
    EXPECT_EQ(AfterEffects().mFeatureMask, c.mask) << c.name;
    CameraRenderView frame;
    // The frame's camera view is available only when the scene has a camera.
    EXPECT_EQ(GetAfterEffectCameraView(frame), c.hasCamera) << c.name;
    // The radius comes through as 2.5 in every row, even when ambient occlusion is off.
    EXPECT_EQ(GetAfterEffectAmbientOcclusionRadius(), 2.5f);
  }
  // The dim amount beats glow.
  SetDimAmount(0.0f);
  DeviceState().mbFXAA = false;
  RenderDevice::Hooks().mSceneView = nullptr;
  RenderDevice::Hooks().mCameraView = nullptr;
}

} // namespace
