// Both lip-sync modules on an agent whose properties carry the module's
// keys: LipSync's key envelopes against a python float32 transcription,
// its instances, priorities, tables and switch; LipSync2's generated
// phoneme chores, their cache and the tables' cross-fades.
#include "ChoreTestKit.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/KeyframedValue.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "chore/lipsync/LipSync.h"
#include "chore/lipsync/LipSync2.h"
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every Update in these tests advances by this step, and the Python script uses the same value as
// dt, so both sides move time by the same float32 amount. For example, 0.2 + 0.3 + 0.25 = 0.75 s
// of key ends at update index 14, because t = (i + 1) * 0.05 reaches 0.75 there.
constexpr float kLipSyncStep = 0.05f;

// Builds a PhonemeKey from a phoneme name, fade-in, hold and fade-out times in seconds, and a
// target contribution k that defaults to 1. Every key in both fixtures is built here.
PhonemeKey LipSyncKey(const char* phoneme, float fadeIn, float hold, float fadeOut, float k = 1.0f) {
  PhonemeKey key;
  key.mPhoneme = Symbol(phoneme);
  key.mFadeInTime = fadeIn;
  key.mHoldTime = hold;
  key.mFadeOutTime = fadeOut;
  key.mTargetContribution = k;
  return key;
}

// Gives each test an agent "sam" whose properties inherit the LipSync template's keys. It also
// caches three one-track mouth animations and two phoneme tables. No lip-sync module is attached
// until a test calls Attach.
class LipSyncFixture : public choretest::ChoreFixture {
protected:
  LipSyncFixture() {
    InstallPlaybackControllerHooks();
    InstallAnimationAgentHooks();
    // Starts each test with an empty default agent remap, so a remap set by an earlier test does
    // not carry over.
    ChoreInst::SetDefaultAgentRemap({});
    // The template is created and given the module's keys before the agent's properties take it as
    // parent, so the agent sees those keys from then on.
    mhTemplate = PropertySet::FindOrCreate(LipSync::kTemplateName);
    LipSync::CreateModuleProps(*mhTemplate.GetObject());
    mAgent = Agent::Create("sam", nullptr);
    Handle<PropertySet> props = Agent::SetupAgent("sam");
    // The agent keeps its property set through a HandleLock built from the handle info that
    // SetupAgent returned.
    mAgent->mhAgentProps = HandleLock<PropertySet>(props.GetHandleObjectInfo());
    Props()->AddParent(mhTemplate, false);
    MakeMouthAnimation("aa.anm", 0.5f);
    MakeMouthAnimation("mm.anm", 0.7f);
    MakeMouthAnimation("rest.anm", 1.0f);
    // In mouth.ptable, AA, MM and Default each map to a different animation. In other.ptable, AA
    // maps to mm.anm, so switching tables changes what the same key shows.
    MakeTable("mouth.ptable", {{"AA", "aa.anm"}, {"MM", "mm.anm"}, {"Default", "rest.anm"}});
    MakeTable("other.ptable", {{"AA", "mm.anm"}, {"Default", "rest.anm"}});
  }
  // Deletes the node's object data before the agent itself. It then drops the template handle and
  // purges unreferenced playback controllers, so no instance made by one test is still there for
  // the next.
  ~LipSyncFixture() override {
    if (Node* node = mAgent->GetNode()) node->DeleteAllObjData();
    Agent::Delete(mAgent);
    mhTemplate.Clear();
    PlaybackController::PurgeUnreferenced();
  }

  PropertySet* Props() const { return mAgent->mhAgentProps.GetObject(); }
  // Writes a module key on the agent's properties and then flushes pending callbacks. The modules'
  // change handlers have therefore run before the test reads their state straight afterwards.
  template <class T>
  void SetLipSyncKey(const char* key, const T& value) {
    Props()->SetKeyValue(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
  // A name that is not in the cache yields no table entry (see the last check of the table-switch
  // test).
  void UseTable(const char* name) { SetLipSyncKey("Phoneme Table", Handle<PhonemeTable>(String(name))); }

  // An animation of one float track "jaw" (an agent-property value) in the
  // cache.
  void MakeMouthAnimation(const char* name, float length) {
    auto* animation = new Animation();
    animation->mName = Symbol(name);
    animation->mLength = length;
    // The single float track is named "jaw" in every mouth animation, so every table entry mixes
    // just one value (checked through mMixAnimation).
    auto* jaw = new KeyframedValue<float>();
    jaw->mName = Symbol("jaw");
    jaw->SetValueKind(5);
    jaw->AddKey(0.0f, 1.0f, 0);
    animation->mValues.Append(Ptr<AnimationValueInterfaceBase>(jaw));
    // The animation is cached under its own name, which is the name the tables'
    // Handle<Animation>(String(name)) looks up.
    mCache().AddCachedObject(name, animation);
  }
  void MakeTable(const char* name, std::initializer_list<std::pair<const char*, const char*>> entries) {
    auto* table = new PhonemeTable();
    table->mName = name;
    // Each phoneme maps to an animation handle given by cache name. A phoneme the table does not
    // list, such as EE in mouth.ptable, has no animation.
    for (const auto& [phoneme, animation] : entries)
      table->SetAnimation(Symbol(phoneme), Handle<Animation>(String(animation)));
    mCache().AddCachedObject(name, table);
  }

  // Attaches both modules with the same template. Only the LipSync one is returned; LipSync2 tests
  // fetch theirs with LipSync2::FromAgent.
  LipSync* Attach() {
    LipSync::AttachToAgent(mAgent, mhTemplate);
    LipSync2::AttachToAgent(mAgent, mhTemplate);
    return LipSync::FromAgent(mAgent.Get());
  }

  Handle<PropertySet> mhTemplate;
  Ptr<Agent> mAgent;
};

// python float32 transcription of the per-frame step: each line is the
// contribution set in that update (or "-" when none was set) and whether
// the instance still plays after it.
std::vector<std::string> PythonEnvelope(float fadeIn, float hold, float fadeOut, float k, int updates) {
  // The script mirrors the module's per-update step. f() rounds every intermediate to float32, so
  // each printed repr can be compared exactly with the controller's contribution.
  std::ostringstream script;
  // Segments use control points (0,0,K,K) to fade in, (0,K,K,0) to hold and (K,K,0,0) to fade out,
  // in Catmull-Rom cubic form at u. A zero hold never divides by H, because t < F + H then equals
  // t < F. Each line prints the value set (or "-") and 1 or 0 for still active.
  script << "import struct\n"
            "f = lambda x: struct.unpack('f', struct.pack('f', x))[0]\n"
            "F, H, O, K, dt = f("
         << fadeIn << "), f(" << hold << "), f(" << fadeOut << "), f(" << k << "), f(" << kLipSyncStep
         << ")\n"
            "t, active = f(0.0), True\n"
            "for _ in range("
         << updates
         << "):\n"
            "    if not active:\n"
            "        print('- 0'); continue\n"
            "    total = f(f(F + H) + O)\n"
            "    shown = '-'\n"
            "    if t < total:\n"
            "        if t < F: P, u = (0.0, 0.0, K, K), f(t / F)\n"
            "        elif t < f(F + H): P, u = (0.0, K, K, 0.0), f(f(t - F) / H)\n"
            "        else: P, u = (K, K, 0.0, 0.0), f(f(f(t - F) - H) / O)\n"
            "        u = min(max(u, 0.0), 1.0)\n"
            "        p0, p1, p2, p3 = P\n"
            "        k3 = f(f(f(f(-0.5 * p0) + f(1.5 * p1)) - f(1.5 * p2)) + f(0.5 * p3))\n"
            "        k2 = f(f(f(p0 - f(2.5 * p1)) + f(2.0 * p2)) - f(0.5 * p3))\n"
            "        k1 = f(f(-0.5 * p0) + f(0.5 * p2))\n"
            "        v = f(f(f(f(f(f(k3 * u) + k2) * u) + k1) * u) + p1)\n"
            "        shown = repr(v)\n"
            "        t = f(t + dt)\n"
            "    if t >= total: active = False\n"
            "    print(shown, 1 if active else 0)\n";
  // The script runs as python -c. A failed run shows as a nonzero exit code, and the caller also
  // checks that one line came back per update.
  auto r = testsupport::RunPython({"-c", script.str()});
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

TEST_F(LipSyncFixture, KeyEnvelopesFollowTheFloat32Transcription) {
  LipSync* lipSync = Attach();
  ASSERT_NE(lipSync, nullptr);
  UseTable("mouth.ptable");
  // Each case traces one key on the same table entry. Every case ends before its update count runs
  // out, so the next case again starts with exactly one active instance.
  struct Case {
    const char* what;
    PhonemeKey key;
    int updates;
    float peak;
    // The all-zero case ends at index 0: total is 0, so t < total is never true, nothing is shown,
    // and the instance is returned in its first update.
    int stoppedAt; // the update (from 0) that returned the instance
  } cases[] = {
      {"fade, hold, fade", LipSyncKey("AA", 0.2f, 0.3f, 0.25f, 0.8f), 20, 0.9f, 14},
      {"all three times 0 play nothing", LipSyncKey("AA", 0.0f, 0.0f, 0.0f), 3, 0.0f, 0},
      {"0.1, 0, 0.1 reaches 1 at 0.1 s", LipSyncKey("MM", 0.1f, 0.0f, 0.1f), 8, 1.0f, 3},
  };
  for (const Case& c : cases) {
    SetLipSyncKey("Phoneme", c.key);
    // The Phoneme key was set through SetLipSyncKey, so the instance already started on
    // mouth.ptable's entry and mpNewest is the one being traced.
    LipSync::TableEntry* entry = lipSync->mCurrentTable;
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->mActiveCount, 1) << c.what;
    PlaybackController* controller = entry->mpNewest->mpController.Get();
    const std::vector<std::string> expected =
        PythonEnvelope(c.key.mFadeInTime, c.key.mHoldTime, c.key.mFadeOutTime, c.key.mTargetContribution, c.updates);
    ASSERT_EQ(int(expected.size()), c.updates) << c.what;
    float peak = 0.0f;
    int stoppedAt = -1;
    for (int i = 0; i < c.updates; ++i) {
      // The active count is taken before Update, so the update that returns the instance shows up
      // as a change from playing to not playing.
      const bool wasPlaying = entry->mActiveCount == 1;
      lipSync->Update(kLipSyncStep);
      std::istringstream line(expected[size_t(i)]);
      std::string shown;
      int active = 0;
      line >> shown >> active;
      EXPECT_EQ(entry->mActiveCount, active) << c.what << " update " << i;
      if (wasPlaying && !active) stoppedAt = i;
      // A returned instance is silent again, whatever the update set.
      if (!active) {
        EXPECT_EQ(controller->mContribution, 0.0f) << c.what << " update " << i;
      } else {
        ASSERT_NE(shown, "-") << c.what << " update " << i;
        EXPECT_EQ(controller->mContribution, std::stof(shown)) << c.what << " update " << i;
      }
      // The peak counts every value set, including one set in the update that returned the
      // instance.
      if (shown != "-") peak = std::max(peak, std::stof(shown));
    }
    // Case 1 peaks in the middle of its hold: at t = 0.35, u = (0.35 - 0.2) / 0.3 = 0.5 with P =
    // (0,K,K,0). That gives k3 = 0, k2 = -0.5K and k1 = 0.5K, so v = 1.125K = 0.9 for K = 0.8.
    // Case 3 peaks at 1 at t = 0.1, where fade-out starts at u = 0 and v = p1 = K.
    EXPECT_NEAR(peak, c.peak, 1e-6f) << c.what;
    EXPECT_EQ(stoppedAt, c.stoppedAt) << c.what;
    // While it played, the instance ran at a counted priority (see the next test). Once returned,
    // its controller is back at the table priority.
    EXPECT_EQ(controller->mPriority, LipSync::kTablePriority) << c.what;
  }
  // The hold rises to 1.125 K at its middle.
  EXPECT_FLOAT_EQ(LipSync::Envelope(0.0f, 0.8f, 0.8f, 0.0f, 0.5f), 0.9f);
}

TEST_F(LipSyncFixture, KeysRecycleInstancesAndCountPrioritiesUp) {
  LipSync* lipSync = Attach();
  // The default key at set-up found no table and no "Neutral": nothing.
  EXPECT_EQ(lipSync->mCurrentTable, nullptr);
  // "Neutral" is the key stored at set-up, even though no table was found to play it.
  EXPECT_EQ(lipSync->mCurrentKey.mPhoneme, Symbol("Neutral"));
  UseTable("mouth.ptable");
  LipSync::TableEntry* entry = lipSync->mCurrentTable;
  ASSERT_NE(entry, nullptr);
  // One idle instance per animated phoneme, built with the entry.
  EXPECT_EQ(entry->mIdle.size(), 3u);
  // The entry's own controller starts playing at the table priority. It mixes all instances, and
  // the Phoneme Enable key mutes it.
  EXPECT_EQ(entry->mpController->mPriority, LipSync::kTablePriority);
  EXPECT_TRUE(entry->mpController->IsPlaying());
  EXPECT_EQ(entry->mMixAnimation.mValues.size(), 1);

  // "Phoneme" and "Phoneme Override" each start an instance on the same entry. Priorities count up
  // by 100 from 11100 for each instance started while others play.
  SetLipSyncKey("Phoneme", LipSyncKey("AA", 0.1f, 0.1f, 0.1f));
  LipSync::PhonemeInstance* first = entry->mpNewest;
  SetLipSyncKey("Phoneme Override", LipSyncKey("AA", 0.1f, 0.1f, 0.1f));
  LipSync::PhonemeInstance* second = entry->mpNewest;
  ASSERT_NE(first, second);
  EXPECT_EQ(entry->mActiveCount, 2);
  EXPECT_EQ(entry->mpOldest, first);
  EXPECT_EQ(first->mpController->mPriority, 11100);
  EXPECT_EQ(second->mpController->mPriority, 11200);
  // The entry began with one idle AA, one idle MM and one idle Default (3). The first key took the
  // idle AA. The second found no idle AA and made a new instance, so the idle count stays at 2.
  EXPECT_EQ(entry->mIdle.size(), 2u);
  // The second instance is new and mixed into the same mixer.
  EXPECT_EQ(entry->mMixAnimation.mValues.size(), 1);
  // A phoneme without an animation is ignored; the key is kept.
  SetLipSyncKey("Phoneme", LipSyncKey("EE", 0.1f, 0.1f, 0.1f));
  EXPECT_EQ(entry->mActiveCount, 2);
  EXPECT_EQ(lipSync->mCurrentKey.mPhoneme, Symbol("EE"));
  // Each key lasts 0.3 s, which is six steps, so eight updates return both AA instances. That
  // gives 4 idle instances: two AA, MM and Default. With nothing playing, the next priority falls
  // back to 11100.
  for (int i = 0; i < 8; ++i) lipSync->Update(kLipSyncStep);
  EXPECT_EQ(entry->mActiveCount, 0);
  EXPECT_EQ(entry->mIdle.size(), 4u);
  EXPECT_EQ(lipSync->mNextPriority, 11100);
  // Recycled: the same instance plays again.
  SetLipSyncKey("Phoneme", LipSyncKey("AA", 0.1f, 0.1f, 0.1f));
  // Either AA instance may be taken from the idle pool. What matters is that it is reused, not
  // new, and starts again at 11100.
  EXPECT_TRUE(entry->mpNewest == first || entry->mpNewest == second);
  EXPECT_EQ(entry->mpNewest->mpController->mPriority, 11100);
}

TEST_F(LipSyncFixture, TablesSwitchAndTheEnableKeyMutesEveryEntry) {
  LipSync* lipSync = Attach();
  UseTable("mouth.ptable");
  LipSync::TableEntry* mouth = lipSync->mCurrentTable;
  ASSERT_NE(mouth, nullptr);
  // The table keeps a lock while its entry lives.
  HandleObjectInfo* mouthInfo = mCache().FindCachedObject("mouth.ptable");
  // While its entry lives, the table's cache object is locked once. The lock is released only when
  // the entry is removed.
  EXPECT_EQ(mouthInfo->mLockCount, 1);
  // This MM key, at 0.3 s, is the instance still playing when the table is later cleared.
  SetLipSyncKey("Phoneme", LipSyncKey("MM", 0.1f, 0.1f, 0.1f));
  // The same table again changes nothing.
  UseTable("mouth.ptable");
  EXPECT_EQ(lipSync->mCurrentTable, mouth);
  EXPECT_EQ(lipSync->mTables.size(), 1u);
  // An empty handle stops new keys; the playing phoneme finishes.
  SetLipSyncKey("Phoneme Table", Handle<PhonemeTable>());
  EXPECT_EQ(lipSync->mCurrentTable, nullptr);
  // With no current table, this AA key starts nothing. The 1 counted next is the MM instance from
  // before.
  SetLipSyncKey("Phoneme", LipSyncKey("AA", 0.1f, 0.1f, 0.1f));
  EXPECT_EQ(mouth->mActiveCount, 1);
  lipSync->Update(kLipSyncStep);
  EXPECT_EQ(lipSync->mTables.size(), 1u);
  for (int i = 0; i < 8; ++i) lipSync->Update(kLipSyncStep);
  // After nine updates of 0.05 s the MM instance has ended. The entry, quiet and no longer
  // current, is then removed and its table lock released.
  EXPECT_EQ(lipSync->mTables.size(), 0u) << "a quiet entry that is not current goes";
  EXPECT_EQ(mouthInfo->mLockCount, 0);

  UseTable("mouth.ptable");
  mouth = lipSync->mCurrentTable;
  SetLipSyncKey("Phoneme Enable", false);
  // Disabling sets the contribution of each table entry's controller to 0. The instances under it
  // keep their own state.
  EXPECT_EQ(mouth->mpController->mContribution, 0.0f);
  SetLipSyncKey("Phoneme", LipSyncKey("AA", 0.1f, 0.1f, 0.1f));
  EXPECT_EQ(mouth->mActiveCount, 1) << "instances keep running";
  // The mouth entry survives the switch because its AA instance is still playing.
  UseTable("other.ptable");
  LipSync::TableEntry* other = lipSync->mCurrentTable;
  ASSERT_NE(other, mouth);
  EXPECT_EQ(other->mpController->mContribution, 0.0f) << "made while disabled";
  SetLipSyncKey("Phoneme Enable", true);
  EXPECT_EQ(mouth->mpController->mContribution, 1.0f);
  EXPECT_EQ(other->mpController->mContribution, 1.0f);
  // A missing table makes no entry.
  UseTable("missing.ptable");
  // mouth.ptable's entry still exists, but the current pointer is cleared instead of staying on
  // the last table.
  EXPECT_EQ(lipSync->mCurrentTable, nullptr);
}

// A phoneme whose chore has no part for the speaker (nor a "default" one)
// shows nothing and keeps an empty slot. The controller made for it is
// ended at once, so its chore instance ends with it (here resetting the
// navigation cameras): merely let go, the two would hold each other for
// the rest of the run, one more pair at every entry made for the table.
TEST_F(LipSyncFixture, APhonemeChoreWithoutTheSpeakerIsEndedNotKept) {
  // The chore's only agent is "bob" and it has no "default" agent, so nothing in it plays for
  // "sam". The nav-camera reset flag makes each ended instance print one line that the test
  // counts.
  auto* chore = new Chore();
  chore->mName = "stranger.chore";
  chore->AddAgent(String("bob"));
  chore->mFlags.mFlags |= Chore::kResetNavCamsOnEnd;
  mCache().AddCachedObject("stranger.chore", chore);
  auto* table = new PhonemeTable();
  table->mName = "strange.ptable";
  table->SetChore(Symbol("EE"), Handle<Chore>(String("stranger.chore")));
  mCache().AddCachedObject("strange.ptable", table);
  LipSync* lipSync = Attach();
  // The count is taken after Attach, so only chore instances made by the rounds below would raise
  // it.
  const int32_t playing = ChoreInst::GetInstances().GetCount();
  // Cleared so that the final count covers only the lines logged by the two rounds.
  ClearLines();
  for (int round = 0; round < 2; ++round) {
    // Each round makes a new entry for strange.ptable. Building it tries EE's chore, ends the
    // controller at once, and leaves a null slot.
    UseTable("strange.ptable");
    ASSERT_NE(lipSync->mCurrentTable, nullptr);
    const auto slots = lipSync->mCurrentTable->mIdle.equal_range(Symbol("EE"));
    ASSERT_EQ(std::distance(slots.first, slots.second), 1);
    EXPECT_EQ(slots.first->second, nullptr);
    EXPECT_EQ(ChoreInst::GetInstances().GetCount(), playing) << round;
    // Another table, and the quiet entry goes; coming back makes a new one.
    UseTable("mouth.ptable");
    // One update removes the quiet, non-current strange.ptable entry, so the next round builds a
    // fresh one and logs again.
    lipSync->Update(kLipSyncStep);
  }
  // One line per entry built proves that each chore instance was ended instead of lingering.
  EXPECT_EQ(CountStarting("ChoreInst::PlaybackCompleted: \"stranger.chore\" is reseting nav cameras...\n"), 2)
      << Lines();
}

TEST_F(LipSyncFixture, TheModuleRowsGiveBothGenerationsToDescendantsOnly) {
  // The module rows are set up here and torn down at the end, so the hooks do not outlive this
  // test.
  AgentModules::Initialize();
  InstallLipSyncModules();
  Ptr<Agent> plain = Agent::Create("pat", nullptr);
  // "pat" gets agent properties but is never given the template as parent.
  plain->mhAgentProps = HandleLock<PropertySet>(Agent::SetupAgent("pat").GetHandleObjectInfo());
  // Only "sam", whose properties descend from the template, receives LipSync and LipSync2.
  AgentModules::SetupAgentModules(mAgent);
  AgentModules::SetupAgentModules(plain);
  EXPECT_NE(LipSync::FromAgent(mAgent.Get()), nullptr);
  EXPECT_NE(LipSync2::FromAgent(mAgent.Get()), nullptr);
  EXPECT_EQ(LipSync::FromAgent(plain.Get()), nullptr);
  EXPECT_EQ(LipSync2::FromAgent(plain.Get()), nullptr);
  // Clears every row's hook before Shutdown, so no later test creates modules through them.
  for (int row = 0; row < AgentModules::kRowCount; ++row) AgentModules::RegisterHook(AgentModules::Row(row), nullptr);
  AgentModules::Shutdown();
  Agent::Delete(plain);
}

// ---------------------------------------------------------------- LipSync2

class LipSync2Fixture : public LipSyncFixture {
protected:
  // "line.anm": a "Phoneme" track of these keys at these times.
  void MakeLine(const char* name, const std::vector<std::pair<float, PhonemeKey>>& keys) {
    // The line animation is always 2 s long. This length becomes the generated chore's length and
    // the end that late keys are squeezed to.
    auto* animation = new Animation();
    animation->mName = Symbol(name);
    animation->mLength = 2.0f;
    auto* track = new KeyframedValue<PhonemeKey>();
    track->mName = Symbol("Phoneme");
    // Samples are appended in the given order. The tests list key times in non-decreasing order.
    for (const auto& [t, key] : keys) {
      KeyframedValue<PhonemeKey>::Sample s;
      s.mTime = t;
      s.mValue = key;
      track->mSamples.Append(s);
    }
    animation->mValues.Append(Ptr<AnimationValueInterfaceBase>(track));
    mCache().AddCachedObject(name, animation);
  }
  Ptr<PlaybackController> Line(float length = 2.0f) {
    // A playing controller for one spoken line, kept in mLines so the fixture can kill it at
    // teardown.
    Ptr<PlaybackController> line(new PlaybackController);
    line->SetLength(length);
    line->Play();
    mLines.push_back(line);
    return line;
  }
  ~LipSync2Fixture() override {
    // Killing each line releases the chores that LipSync2 hung under it, before the base fixture
    // deletes the agent.
    for (Ptr<PlaybackController>& line : mLines) line->Kill();
  }
  static std::vector<float> Samples(ChoreResource* resource) {
    std::vector<float> out;
    // Reads the times of a resource's "contribution" float track. It returns an empty list when no
    // such track exists, so a missing track fails the size check.
    auto* value = dynamic_cast<KeyframedValue<float>*>(resource->FindAnimatedValue(Symbol("contribution"), nullptr));
    if (value)
      for (int i = 0; i < value->mSamples.size(); ++i) out.push_back(value->mSamples[i].mTime);
    return out;
  }

  std::vector<Ptr<PlaybackController>> mLines;
};

TEST_F(LipSync2Fixture, GeneratedChoresTraceEveryKeyAndRestUnderneath) {
  Attach();
  LipSync2* lipSync = LipSync2::FromAgent(mAgent.Get());
  ASSERT_NE(lipSync, nullptr);
  UseTable("mouth.ptable");
  // The keys come in three time groups (0, 0.3 and 1.8), which test equal-time priorities, a
  // zero-time key, a Default key and squeezing at the line's end.
  MakeLine("squeeze.anm", {{0.0f, LipSyncKey("AA", 0.1f, 0.2f, 0.1f)},
                           {0.0f, LipSyncKey("MM", 0.1f, 0.1f, 0.1f)},
                           {0.3f, LipSyncKey("Default", 0.1f, 0.1f, 0.1f)},
                           {0.3f, LipSyncKey("AA", 0.0f, 0.0f, 0.0f)},
                           {0.3f, LipSyncKey("MM", 0.1f, 0.1f, 0.1f)},
                           {1.8f, LipSyncKey("AA", 0.1f, 0.2f, 0.2f, 0.6f)}});
  MakeLine("restonly.anm", {{0.5f, LipSyncKey("Default", 0.1f, 0.1f, 0.1f)}});
  struct Case {
    const char* what;
    int resource;
    int priority;
    std::vector<float> times;
    const char* animation;
  };
  // Priorities count up with each later key time ("Default" keys are
  // skipped before they count).
  const float s = (2.0f - 1.8f) / 0.5f;
  // The AA key at 1.8 lasts 0.1 + 0.2 + 0.2 = 0.5 s but only 0.2 s of line remains. Its times are
  // scaled by s = 0.4, giving 1.8, 1.84, 1.92 and 2.0. Its hold end, 1.92, bounds the rest shape.
  const float holdEnd = 1.8f + (0.1f + 0.2f) * s;
  // Each ordinary resource has four sample times: the key time, +fade-in, +fade-in+hold and
  // +total. The rest shape ramps over 0.25 s, from 0 to holdEnd, at priority 0 under every key.
  const std::vector<Case> squeezed = {
      {"first key", 0, 1, {0.0f, 0.1f, 0.3f, 0.4f}, "aa.anm"},
      {"same time, same priority", 1, 1, {0.0f, 0.1f, 0.2f, 0.3f}, "mm.anm"},
      {"later time; zero times put four samples at the key", 2, 2, {0.3f, 0.3f, 0.3f, 0.3f}, "aa.anm"},
      {"same later time", 3, 2, {0.3f, 0.4f, 0.5f, 0.6f}, "mm.anm"},
      {"squeezed to end with the line",
       4,
       3,
       {1.8f, 1.8f + 0.1f * s, 1.8f + (0.1f + 0.2f) * s, 1.8f + 0.5f * s},
       "aa.anm"},
      {"rest shape up to the last hold end", 5, 0, {0.0f, 0.25f, holdEnd - 0.25f, holdEnd}, "rest.anm"},
  };
  Ptr<PlaybackController> line = Line();
  // The generated chore is cached under the animation's name, then the table's name, then
  // ".chore", as the next lookup shows.
  lipSync->AddAnimation(Handle<Animation>(String("squeeze.anm")), line);
  Chore* chore = Handle<Chore>(String("squeeze.anmmouth.ptable.chore")).GetObject();
  ASSERT_NE(chore, nullptr);
  EXPECT_FLOAT_EQ(chore->mLength, 2.0f);
  ASSERT_EQ(chore->GetNumAgents(), 1);
  // The chore's single agent is "default", not the speaker's name.
  EXPECT_EQ(chore->GetAgent(0)->GetAgentName(), "default");
  // The "Default" key makes no resource.
  ASSERT_EQ(chore->GetNumResources(), int(squeezed.size()));
  // The agent lists every resource, so all of them play for the speaker.
  EXPECT_EQ(chore->GetAgent(0)->GetResourceCount(), int(squeezed.size()));
  for (const Case& c : squeezed) {
    ChoreResource* resource = chore->GetResource(c.resource);
    EXPECT_EQ(resource->mPriority, c.priority) << c.what;
    EXPECT_EQ(resource->mResName, c.animation) << c.what;
    const std::vector<float> got = Samples(resource);
    ASSERT_EQ(got.size(), c.times.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.times[i], 1e-6f) << c.what << " sample " << i;
  }
  // The chore plays under a child of the line controller, following it.
  LipSync2::PhonemeAnimationData& data = lipSync->mLines[line.Get()];
  // Each line record maps one table handle to the controller playing that table's chore.
  ASSERT_EQ(data.mTableControllers.size(), 1u);
  PlaybackController* played = data.mTableControllers.begin()->second.Get();
  EXPECT_EQ(played->GetParent().Get(), line.Get());
  EXPECT_TRUE(played->HasFlag(PlaybackController::kTimeSync));
  EXPECT_EQ(played->mPriority, LipSync2::kChorePriority);
  EXPECT_NE(ChoreInst::FromController(*played), nullptr);

  // A track of "Default" keys alone still makes a chore: its rest shape
  // ends at 0.
  Ptr<PlaybackController> restLine = Line();
  // The rest-only line still yields a chore with exactly one resource, the rest shape.
  lipSync->AddAnimation(Handle<Animation>(String("restonly.anm")), restLine);
  Chore* rest = Handle<Chore>(String("restonly.anmmouth.ptable.chore")).GetObject();
  ASSERT_NE(rest, nullptr);
  ASSERT_EQ(rest->GetNumResources(), 1);
  const std::vector<float> restTimes = Samples(rest->GetResource(0));
  // With no non-Default key there is no hold end, so the rest ramp's four times sit around 0.
  EXPECT_EQ(restTimes, (std::vector<float>{-0.25f, 0.0f, 0.0f, 0.25f}));
}

// The line's end: a key exactly at it still gets its resource, squeezed
// to nothing there, and the rest shape holds until it; a key after it
// would run its samples backwards and makes none.
TEST_F(LipSync2Fixture, AKeyAtTheLinesEndCountsAndOneAfterItDoesNot) {
  Attach();
  LipSync2* lipSync = LipSync2::FromAgent(mAgent.Get());
  ASSERT_NE(lipSync, nullptr);
  UseTable("mouth.ptable");
  // Against a 2 s line: the key at 1.0 fits, the key at 2.0 has zero room left, and the key at 2.5
  // lies past the end.
  MakeLine("edge.anm", {{1.0f, LipSyncKey("AA", 0.1f, 0.2f, 0.1f)},
                        {2.0f, LipSyncKey("MM", 0.1f, 0.1f, 0.1f)},
                        {2.5f, LipSyncKey("AA", 0.1f, 0.1f, 0.1f)}});
  struct Case {
    const char* animation;
    int priority;
    std::vector<float> times;
  };
  // As the expected values show, priorities step up at each key time later than the last, counting
  // from 0. The first key at 1.0 therefore already gets 2, and the key at 2.0 gets 3.
  const std::vector<Case> expected = {
      {"aa.anm", 2, {1.0f, 1.1f, 1.3f, 1.4f}},
      {"mm.anm", 3, {2.0f, 2.0f, 2.0f, 2.0f}},
      {"rest.anm", 0, {0.0f, 0.25f, 1.75f, 2.0f}},
  };
  // The length of 2 s is passed explicitly because the line's end is the edge being tested.
  Ptr<PlaybackController> line = Line(2.0f);
  lipSync->AddAnimation(Handle<Animation>(String("edge.anm")), line);
  Chore* chore = Handle<Chore>(String("edge.anmmouth.ptable.chore")).GetObject();
  ASSERT_NE(chore, nullptr);
  // There is no resource for the key at 2.5 s, so three remain: two keys and the rest shape.
  ASSERT_EQ(chore->GetNumResources(), int(expected.size()));
  EXPECT_EQ(chore->GetAgent(0)->GetResourceCount(), int(expected.size()));
  for (int i = 0; i < int(expected.size()); ++i) {
    const Case& c = expected[size_t(i)];
    ChoreResource* resource = chore->GetResource(i);
    EXPECT_EQ(resource->mResName, c.animation) << i;
    EXPECT_EQ(resource->mPriority, c.priority) << i;
    const std::vector<float> got = Samples(resource);
    ASSERT_EQ(got.size(), c.times.size()) << i;
    for (size_t j = 0; j < got.size(); ++j) EXPECT_NEAR(got[j], c.times[j], 1e-6f) << i << " sample " << j;
  }
}

TEST_F(LipSync2Fixture, TablesCrossFadeAndChoresComeFromTheCache) {
  Attach();
  LipSync2* lipSync = LipSync2::FromAgent(mAgent.Get());
  UseTable("mouth.ptable");
  MakeLine("hello.anm", {{0.0f, LipSyncKey("AA", 0.1f, 0.2f, 0.1f)}});
  // Two lines play the same animation, so both should share one generated chore.
  Ptr<PlaybackController> one = Line(), two = Line();
  lipSync->AddAnimation(Handle<Animation>(String("hello.anm")), one);
  lipSync->AddAnimation(Handle<Animation>(String("hello.anm")), two);
  ASSERT_EQ(lipSync->mLines.size(), 2u);
  // The chore is looked up by its cache name so the handle info can be compared with the chore
  // each instance holds.
  HandleObjectInfo* mouthChore = mCache().FindCachedObject("hello.anmmouth.ptable.chore");
  ASSERT_NE(mouthChore->GetObject(), nullptr);
  auto tableController = [&](const Ptr<PlaybackController>& line, const char* table) -> PlaybackController* {
    auto& controllers = lipSync->mLines[line.Get()].mTableControllers;
    auto it = controllers.find(Handle<PhonemeTable>(String(table)));
    return it == controllers.end() ? nullptr : it->second.Get();
  };
  // Both lines play the one cached chore.
  EXPECT_EQ(ChoreInst::FromController(*tableController(one, "mouth.ptable"))->mhChore.GetHandleObjectInfo(),
            mouthChore);
  EXPECT_EQ(ChoreInst::FromController(*tableController(two, "mouth.ptable"))->mhChore.GetHandleObjectInfo(),
            mouthChore);

  // Switching tables gives each line a controller for other.ptable's chore and starts fading
  // mouth's out to 0.
  UseTable("other.ptable");
  for (const Ptr<PlaybackController>& line : {one, two}) {
    PlaybackController* mouth = tableController(line, "mouth.ptable");
    PlaybackController* other = tableController(line, "other.ptable");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(mouth->HasFlag(PlaybackController::kFading));
    EXPECT_EQ(mouth->mFadeTo, 0.0f);
    EXPECT_FLOAT_EQ(mouth->mFadeDuration, LipSync2::kTableFadeTime);
  }
  // Controllers are advanced before each Update, so the fade can finish within 0.3 s and its flag
  // clear.
  for (int i = 0; i < 6; ++i) {
    PlaybackController::AdvanceAll(kLipSyncStep, kLipSyncStep);
    lipSync->Update(kLipSyncStep);
  }
  PlaybackController* mouth = tableController(one, "mouth.ptable");
  EXPECT_EQ(mouth->mContribution, 0.0f);
  EXPECT_FALSE(mouth->HasFlag(PlaybackController::kFading));
  // Back to a table already used in the line: its chore fades in again,
  // no new controller.
  UseTable("mouth.ptable");
  EXPECT_EQ(tableController(one, "mouth.ptable"), mouth);
  EXPECT_EQ(mouth->mFadeTo, 1.0f);
  EXPECT_TRUE(tableController(one, "other.ptable")->HasFlag(PlaybackController::kFading));
  EXPECT_EQ(lipSync->mLines[one.Get()].mTableControllers.size(), 2u);

  // The line's end releases its chores; the next update drops the record.
  one->Kill();
  EXPECT_EQ(lipSync->mLines[one.Get()].mpLineController, nullptr);
  EXPECT_TRUE(lipSync->mLines[one.Get()].mTableControllers.empty());
  EXPECT_EQ(ChoreInst::FromController(*mouth), nullptr);
  lipSync->Update(kLipSyncStep);
  EXPECT_EQ(lipSync->mLines.size(), 1u);
  // The same line again finds its chore in the cache.
  Ptr<PlaybackController> again = Line();
  // The line replays hello.anm with mouth.ptable current, and gets the same cached chore as
  // before.
  lipSync->AddAnimation(Handle<Animation>(String("hello.anm")), again);
  EXPECT_EQ(ChoreInst::FromController(*tableController(again, "mouth.ptable"))->mhChore.GetHandleObjectInfo(),
            mouthChore);
}

TEST_F(LipSync2Fixture, AnEndedRecordIsNotInheritedByAControllerAtItsAddress) {
  Attach();
  LipSync2* lipSync = LipSync2::FromAgent(mAgent.Get());
  UseTable("mouth.ptable");
  MakeLine("first.anm", {{0.0f, LipSyncKey("AA", 0.1f, 0.2f, 0.1f)}});
  MakeLine("second.anm", {{0.0f, LipSyncKey("MM", 0.1f, 0.2f, 0.1f)}});
  // A single controller serves twice: killed after the first animation, then given the second in
  // the same frame.
  Ptr<PlaybackController> line = Line();
  lipSync->AddAnimation(Handle<Animation>(String("first.anm")), line);
  line->Kill();
  // Same frame, same address: the old record is still in the map.
  lipSync->AddAnimation(Handle<Animation>(String("second.anm")), line);
  // The record at that address now belongs to second.anm and holds one controller playing
  // second.anm's chore.
  LipSync2::PhonemeAnimationData& data = lipSync->mLines[line.Get()];
  EXPECT_EQ(data.mhLipSyncAnimation.GetObjectName(), "second.anm");
  ASSERT_EQ(data.mTableControllers.size(), 1u);
  EXPECT_EQ(ChoreInst::FromController(*data.mTableControllers.begin()->second)->mhChore.GetObjectName(),
            "second.anmmouth.ptable.chore");
  // A second animation for a live line keeps the first and registers no
  // second end callback.
  lipSync->AddAnimation(Handle<Animation>(String("first.anm")), line);
  EXPECT_EQ(data.mhLipSyncAnimation.GetObjectName(), "second.anm");
  int callbacks = 0;
  // Counts the completion callbacks on the line that target this record. Exactly one shows that a
  // repeated AddAnimation does not register another.
  for (FunctionBase* f = line->mCompletionCallbacks.GetHead(); f; f = f->mpNext) callbacks += f->GetTarget() == &data;
  EXPECT_EQ(callbacks, 1);
  // Without a "Phoneme" track, or with a missing animation, nothing plays.
  auto* silent = new Animation();
  silent->mName = Symbol("silent.anm");
  mCache().AddCachedObject("silent.anm", silent);
  Ptr<PlaybackController> quiet = Line();
  // An animation without a "Phoneme" track still gets a line record, but no chore is generated or
  // cached for it.
  lipSync->AddAnimation(Handle<Animation>(String("silent.anm")), quiet);
  EXPECT_TRUE(lipSync->mLines[quiet.Get()].mTableControllers.empty());
  EXPECT_FALSE(mCache().IsCached("silent.anmmouth.ptable.chore"));
  const size_t lines = lipSync->mLines.size();
  // An animation that is not in the cache adds no record at all.
  lipSync->AddAnimation(Handle<Animation>(String("nowhere.anm")), Line());
  EXPECT_EQ(lipSync->mLines.size(), lines);
}

} // namespace
