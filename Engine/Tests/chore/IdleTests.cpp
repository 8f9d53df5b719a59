// Idles: slot defaults from the preferences and their fallbacks, the idle
// manager and groups, idle instances switching and stopping idles with real
// controllers stepped at a fixed delta.
#include "ChoreTestKit.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/Idle.h"
#include "chore/IdleBindings.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVMAux.h"

#include <gtest/gtest.h>

namespace {

// Fixed step of 0.05 s per frame, so five frames make the 0.25 s default fade.
constexpr float kIdleStep = 0.05f;

class IdleFixture : public choretest::ChoreFixture {
protected:
  // Caches a 2 s chore under "breathe.chore" and points mhIdle at it by name, so Play gets a chore
  // without touching disk.
  IdleFixture() {
    InstallPlaybackControllerHooks();
    ChoreInst::SetDefaultAgentRemap({});
    auto* chore = new Chore();
    chore->mName = "breathe.chore";
    chore->mLength = 2.0f;
    mCache().AddCachedObject("breathe.chore", chore);
    mhIdle.SetObjectByName("breathe.chore", GetMetaClassDescription<Chore>());
  }
  // Purging runs last, after the manager and the handle have been cleared.
  ~IdleFixture() override {
    IdleManager::Get().Clear();
    mhIdle.Clear();
    PlaybackController::PurgeUnreferenced();
  }

  // One frame: controllers advance, then the idle manager's step.
  static void IdleFrames(int n) {
    for (int i = 0; i < n; ++i) {
      PlaybackController::AdvanceAll(kIdleStep, kIdleStep);
      IdleManager::Get().PeriodicCall();
    }
  }
  static bool Killed(const Ptr<PlaybackController>& c) { return c->HasFlag(PlaybackController::kCompleted); }
  static bool HasIdleCallback(const Ptr<PlaybackController>& c) { return c->mFadeEndCallbacks.GetHead() != nullptr; }

  void PutSlot(PropertySet* set, const char* key, const IdleSlotDefaults& value) {
    set->SetKeyValue<IdleSlotDefaults>(Symbol(key), &value, true);
  }

  Handle<Chore> mhIdle;
};

// Starts from SetUnset, so only the in time, in style and priority are set and every other field
// falls back.
IdleSlotDefaults IdleSlot(float inTime, int32_t inStyle, int32_t priority) {
  IdleSlotDefaults d;
  d.SetUnset();
  d.mTransitionInDefault.mTransitionTime = inTime;
  d.mTransitionInDefault.mTransitionStyle = inStyle;
  d.mBasePriority = priority;
  return d;
}

TEST_F(IdleFixture, SettingsResolveOverrideThenPreferenceThenFallback) {
  IdleSlotDefaults fresh;
  // A fresh value holds priority 100, a 0.25 s out time and style 4; these are also the fallbacks
  // seen below.
  EXPECT_EQ(fresh.mBasePriority, 100);
  EXPECT_FLOAT_EQ(fresh.mTransitionOutDefault.mTransitionTime, 0.25f);
  EXPECT_EQ(fresh.mTransitionOutDefault.mTransitionStyle, 4);

  // Slot 2's key sets the transition-in time and style and the priority;
  // its other settings are unset and fall back.
  PutSlot(mEngine.Prefs(), "Idle Defaults: Idle Slot 1", IdleSlot(0.5f, 3, 7));
  // The key "Idle Slot 1" belongs to slot 2: ForSlot(2) returns it. Slot 3 has no key, so it reads
  // 0.25, 4 and 100.
  IdleInstance slot2(2), slot3(3);
  struct Case {
    const char* what;
    float got, expected;
  } cases[] = {
      {"in time from the preference", slot2.GetTransitionInTime(), 0.5f},
      {"in style from the preference", float(slot2.GetTransitionInStyle()), 3.0f},
      {"priority from the preference", float(slot2.GetBasePriority()), 7.0f},
      {"next priority starts at the base", float(slot2.mNextPriority), 7.0f},
      {"unset time falls back", slot2.GetTransitionTime(), 0.25f},
      {"unset style falls back", float(slot2.GetTransitionOutStyle()), 4.0f},
      {"slot without a key: time", slot3.GetTransitionInTime(), 0.25f},
      {"slot without a key: style", float(slot3.GetTransitionStyle()), 4.0f},
      {"slot without a key: priority", float(slot3.GetBasePriority()), 100.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.got, c.expected) << c.what;

  // Overrides win only for the fields they set; the in style of 3 still comes from the preference.
  slot2.mOverrides.mTransitionInDefault.mTransitionTime = 2.0f;
  slot2.mOverrides.mBasePriority = 40;
  EXPECT_FLOAT_EQ(slot2.GetTransitionInTime(), 2.0f);
  EXPECT_EQ(slot2.GetBasePriority(), 40);
  EXPECT_EQ(slot2.GetTransitionInStyle(), 3);

  // Slots 0 and 12 have no key and give null; slot 2 gives the value put above.
  EXPECT_EQ(IdleSlotDefaults::ForSlot(0), nullptr);
  EXPECT_EQ(IdleSlotDefaults::ForSlot(12), nullptr);
  EXPECT_EQ(IdleSlotDefaults::ForSlot(2)->mBasePriority, 7);
}

TEST_F(IdleFixture, SlotKeyIsFoundInParentsAndHiddenByAnotherType) {
  auto* parent = new PropertySet;
  HandleObjectInfo* info = mCache().AddCachedObject("prefs_idle.prop", parent, GetMetaClassDescription<PropertySet>());
  // Slot 1's key is "Background Slot", stored only in a parent set.
  PutSlot(parent, "Idle Defaults: Background Slot", IdleSlot(1.5f, 2, 55));
  ASSERT_TRUE(mEngine.Prefs()->AddParent(Handle<PropertySet>(info), false));
  IdleSlotDefaults* found = IdleSlotDefaults::ForSlot(1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->mBasePriority, 55);
  // The address is the parent's value: a change through it is the
  // preference's.
  found->mBasePriority = 56;
  EXPECT_EQ(IdleInstance(1).GetBasePriority(), 56);
  // With parent lookup turned off, the key is not found in the preferences themselves.
  EXPECT_EQ(GetIdleSlotDefaults(*mEngine.Prefs(), Symbol("Idle Defaults: Background Slot"), false), nullptr);

  // A key of another type in the preferences hides the parent's value.
  const int32_t number = 3;
  // A same-named int32 key in the child is found first. ForSlot then gives null and the priority
  // falls back to 100.
  mEngine.Prefs()->SetKeyValue<int32_t>(Symbol("Idle Defaults: Background Slot"), &number, true);
  EXPECT_EQ(IdleSlotDefaults::ForSlot(1), nullptr);
  EXPECT_EQ(IdleInstance(1).GetBasePriority(), 100);
}

TEST_F(IdleFixture, ManagerGroupsAndQuietGroupsGo) {
  IdleManager& manager = IdleManager::Get();
  IdleGroup* group = manager.AddGroup(Symbol("dlg"));
  ASSERT_NE(group, nullptr);
  // AddGroup refuses a duplicate name and returns null; GetGroup with true returns the existing
  // group.
  EXPECT_EQ(manager.AddGroup(Symbol("dlg")), nullptr);
  EXPECT_EQ(manager.GetGroup(Symbol("dlg"), true), group);
  EXPECT_EQ(manager.GetGroup(Symbol("other"), false), nullptr);
  EXPECT_EQ(group->GetOrAdd(2), group->GetOrAdd(2));
  EXPECT_EQ(group->FindInstance(3), nullptr);

  group->GetOrAdd(2)->Play(mhIdle, 2, -1.0f);
  IdleGroup* quiet = manager.GetGroup(Symbol("quiet"), true);
  // A group whose one instance never played is dropped at the next PeriodicCall, while a group
  // with an active idle stays.
  quiet->GetOrAdd(1);
  EXPECT_EQ(group->CountActive(), 1);
  IdleFrames(1);
  EXPECT_EQ(manager.Find(Symbol("quiet")), nullptr);
  ASSERT_EQ(manager.Find(Symbol("dlg")), group);

  // Fading out over the default 0.25 s: the group goes on the frame after.
  group->TransitionOutAll(1, -1.0f);
  IdleInstance* slot = group->FindInstance(2);
  ASSERT_EQ(slot->mFadingOut.size(), 1);
  EXPECT_EQ(slot->mFadingOut[0]->mFadeCurve, PlaybackController::eFadeEased);
  EXPECT_FLOAT_EQ(slot->mFadingOut[0]->mFadeDuration, 0.25f);
  int steps = 0;
  for (; steps < 10 && slot->IsPlaying(); ++steps) PlaybackController::AdvanceAll(kIdleStep, kIdleStep);
  EXPECT_GE(steps, 5);
  EXPECT_LE(steps, 6);
  ASSERT_NE(manager.Find(Symbol("dlg")), nullptr);
  // The empty group stays until the manager's next PeriodicCall, and Remove then finds nothing and
  // returns false.
  manager.PeriodicCall();
  EXPECT_EQ(manager.Find(Symbol("dlg")), nullptr);
  EXPECT_TRUE(manager.Remove(Symbol("dlg")) == false);
}

TEST_F(IdleFixture, PlaySwitchesIdlesByStyleAndTime) {
  IdleInstance slot(2);
  // Time 0 cuts whatever the style says.
  slot.Play(mhIdle, 4, 0.0f);
  Ptr<PlaybackController> a = slot.mpCurrentIdle;
  ASSERT_TRUE(a);
  // The first idle plays looping at the base priority, 100, and the next priority moves on to 101.
  EXPECT_EQ(a->mPriority, 100);
  EXPECT_EQ(slot.mNextPriority, 101);
  EXPECT_TRUE(a->HasFlag(PlaybackController::kLooping));
  EXPECT_EQ(slot.mFadingIn.size(), 0);

  // Two fades in a row: the second cancels the first one's take-over and
  // plays above it; its end kills both older idles.
  slot.Play(mhIdle, 3, 0.5f);
  ASSERT_EQ(slot.mFadingIn.size(), 1);
  Ptr<PlaybackController> b = slot.mFadingIn[0];
  EXPECT_EQ(b->mPriority, 101);
  EXPECT_TRUE(HasIdleCallback(b));
  // Style 1 while an idle plays uses the transition style; here that is the default 4, eased.
  slot.Play(mhIdle, 1, 0.2f); // style 1 while playing: the transition style (ease)
  ASSERT_EQ(slot.mFadingIn.size(), 2);
  Ptr<PlaybackController> c = slot.mFadingIn[1];
  EXPECT_FALSE(HasIdleCallback(b));
  EXPECT_EQ(c->mPriority, 102);
  EXPECT_EQ(c->mFadeCurve, PlaybackController::eFadeEased);

  // A style outside the four changes nothing, not even the take-over,
  // unless the time cuts (below).
  slot.Play(mhIdle, 7, 0.3f);
  slot.TransitionOut(7, 0.3f);
  EXPECT_EQ(slot.mFadingIn.size(), 2);
  EXPECT_TRUE(HasIdleCallback(c));
  EXPECT_EQ(slot.mpCurrentIdle, a);

  // 3 frames are 0.15 s, short of c's 0.2 s fade; after 2 more frames (0.25 s) c takes over and
  // its end completes a and b.
  IdleFrames(3);
  EXPECT_EQ(slot.mpCurrentIdle, a);
  IdleFrames(2); // 0.25 s: c's 0.2 s fade-in has ended
  EXPECT_EQ(slot.mpCurrentIdle, c);
  EXPECT_TRUE(Killed(a));
  EXPECT_TRUE(Killed(b));
  EXPECT_FALSE(Killed(c));
  EXPECT_EQ(slot.mFadingIn.size(), 0);
  // Once c takes the slot its priority drops back to the base, 100, and the next priority restarts
  // at 101.
  EXPECT_EQ(c->mPriority, 100);
  EXPECT_EQ(slot.mNextPriority, 101);

  // -1 takes the slot's times: here the preference's transition time.
  IdleSlotDefaults d = IdleSlot(-1.0f, 1, 100);
  // Slot 2's transition default becomes 0.6 s with style 3; as the script cases below show, 3 is
  // linear.
  d.mTransitionDefault.mTransitionTime = 0.6f;
  d.mTransitionDefault.mTransitionStyle = 3;
  PutSlot(mEngine.Prefs(), "Idle Defaults: Idle Slot 1", d);
  slot.Play(mhIdle, 1, -1.0f);
  ASSERT_EQ(slot.mFadingIn.size(), 1);
  EXPECT_FLOAT_EQ(slot.mFadingIn[0]->mFadeDuration, 0.6f);
  EXPECT_EQ(slot.mFadingIn[0]->mFadeCurve, PlaybackController::eFadeLinear);

  // An empty chore stops the slot: time 0 cuts everything at once,
  // whatever the style.
  Ptr<PlaybackController> d1 = slot.mFadingIn[0];
  // An empty handle with time 0 stops both the current idle and the fading one.
  slot.Play(Handle<Chore>(), 7, 0.0f);
  EXPECT_FALSE(slot.IsPlaying());
  EXPECT_TRUE(Killed(c));
  EXPECT_TRUE(Killed(d1));
}

// A fade that has nothing to do never reports its end: the idle takes the
// slot at once, whether the slot's own time is 0 or the time given is
// negative.
TEST_F(IdleFixture, AFadeOfNoTimeTakesTheSlotAtOnce) {
  // Stored under "Idle Slot 2", so slot 3 gets a transition time of 0; slot 5 has no key and is
  // given -0.5 directly.
  IdleSlotDefaults cut = IdleSlot(0.0f, 4, 100);
  cut.mTransitionDefault.mTransitionTime = 0.0f;
  cut.mTransitionDefault.mTransitionStyle = 4;
  PutSlot(mEngine.Prefs(), "Idle Defaults: Idle Slot 2", cut);
  struct Case {
    const char* what;
    int32_t slot;
    float time;
  } cases[] = {{"the slot's time of 0", 3, -1.0f}, {"a negative time", 5, -0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdleInstance slot(c.slot);
    // An initial cut so that an idle is already current before the second Play.
    slot.Play(mhIdle, 2, 0.0f);
    Ptr<PlaybackController> old = slot.mpCurrentIdle;
    slot.Play(mhIdle, 1, c.time);
    EXPECT_EQ(slot.mFadingIn.size(), 0);
    ASSERT_TRUE(slot.mpCurrentIdle);
    EXPECT_NE(slot.mpCurrentIdle, old);
    EXPECT_TRUE(Killed(old));
    // Taking the slot at once leaves no fade-end callback, and the new idle plays looping at
    // priority 100.
    EXPECT_FALSE(HasIdleCallback(slot.mpCurrentIdle));
    EXPECT_TRUE(slot.mpCurrentIdle->HasFlag(PlaybackController::kLooping));
    EXPECT_EQ(slot.mpCurrentIdle->mPriority, 100);
    EXPECT_EQ(slot.mNextPriority, 101);
  }
}

TEST_F(IdleFixture, FadingOutBeforeTheFadeInBeganLeavesTheSlotQuiet) {
  IdleInstance slot(4);
  slot.Play(mhIdle, 4, 0.5f);
  ASSERT_EQ(slot.mFadingIn.size(), 1);
  Ptr<PlaybackController> a = slot.mFadingIn[0];
  // The fade-in has not stepped yet: nothing to fade, so the idle ends at
  // once instead of waiting for a fade end that never comes.
  slot.TransitionOut(3, 0.5f);
  EXPECT_FALSE(slot.IsPlaying());
  EXPECT_TRUE(a->HasFlag(PlaybackController::kCompleted));

  // Slot 4 has no key, so -1 uses the 0.25 s fallback; one frame lets the fade start.
  slot.Play(mhIdle, 2, -1.0f);
  IdleFrames(1);
  slot.TransitionOut(3, 0.1f);
  ASSERT_EQ(slot.mFadingOut.size(), 1);
  EXPECT_EQ(slot.mFadingOut[0]->mFadeCurve, PlaybackController::eFadeLinear);
  // 3 frames are 0.15 s, past the 0.1 s linear fade-out, so the slot is quiet.
  IdleFrames(3);
  EXPECT_FALSE(slot.IsPlaying());
}

} // namespace

// ---------------------------------------------------------------- script functions

namespace {

class IdleScripts : public IdleFixture {
protected:
  // Registers the idle functions and starts from a fresh Lua state with no boot script. Slot 2's
  // key gets a fresh default value, and lines printed during setup are cleared.
  IdleScripts() {
    RegisterIdleScriptFunctions();
    ScriptManager::SetBootScript(String(), false);
    ScriptManager::DestroyState();
    EXPECT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    PutSlot(mEngine.Prefs(), "Idle Defaults: Idle Slot 1", IdleSlotDefaults());
    ClearLines();
  }
  ~IdleScripts() override { ScriptManager::DestroyState(); }

  // Returns the Lua error text, or empty on success, and restores the stack top so error messages
  // do not pile up between calls.
  std::string IdleRun(const std::string& code) {
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
      error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, top);
    return error;
  }
  // Reads the "Idle Slot 1" key through slot 2.
  static IdleSlotDefaults& Slot1() { return *IdleSlotDefaults::ForSlot(2); }

  lua_State* L = nullptr;
};

TEST_F(IdleScripts, SettersChangeThePreferenceValueInPlace) {
  ASSERT_EQ(IdleRun("d = IdleGetSlotDefaults('Idle Defaults: Idle Slot 1')"), "");
  // Scripts see the engine's value type, and the value itself.
  lua_getglobal(L, "d");
  Ptr<ScriptObject> d = ScriptManager::GetObjectArg(L, -1);
  lua_pop(L, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(std::string(d->GetTypeName().c_str()), "IdleSlotDefaults");
  EXPECT_EQ(d->GetObjectDescription(), GetMetaClassDescription<IdleSlotDefaults>());
  EXPECT_EQ(d->GetObject(), &Slot1());
  // Drops the C++ reference so only the Lua global keeps the object.
  d = nullptr;
  struct Case {
    const char* code;
    float inTime, outTime;
    int32_t inStyle, transitionStyle, outStyle, priority;
  } cases[] = {
      {"IdleSetSlotDefaultsBasePriority(d, 99.6)", 0.25f, 0.25f, 4, 4, 4, 100},
      {"IdleSetSlotDefaultsBasePriority(d, 7.2)", 0.25f, 0.25f, 4, 4, 4, 7},
      {"IdleSetSlotDefaultsTransitionStyle(d, 'IN', 'linear')", 0.25f, 0.25f, 3, 4, 4, 7},
      {"IdleSetSlotDefaultsTransitionStyle(d, 'transition', 'IMMEDIATE')", 0.25f, 0.25f, 3, 2, 4, 7},
      {"IdleSetSlotDefaultsTransitionStyle(d, 'in', 'EASE')", 0.25f, 0.25f, 4, 2, 4, 7},
      {"IdleSetSlotDefaultsTransitionStyle(d, 'Out', 'bouncy')", 0.25f, 0.25f, 4, 2, 4, 7},
      {"IdleSetSlotDefaultsTransitionStyle(d, 'sideways', 'linear')", 0.25f, 0.25f, 4, 2, 4, 7},
      {"IdleSetSlotDefaultsTransitionTime(d, 'sideways', 3)", 0.25f, 0.25f, 4, 2, 4, 7},
      {"IdleSetSlotDefaultsTransitionTime(d, 'OUT', 1.5)", 0.25f, 1.5f, 4, 2, 4, 7},
      {"IdleSetSlotDefaultsTransitionTime(d, 'in', 0.5)", 0.5f, 1.5f, 4, 2, 4, 7},
      {"IdleSetSlotDefaultsBasePriority(nil, 1) IdleSetSlotDefaultsBasePriority({}, 2)", 0.5f, 1.5f, 4, 2, 4, 7},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(IdleRun(c.code), "") << c.code;
    const IdleSlotDefaults& s = Slot1();
    EXPECT_FLOAT_EQ(s.mTransitionInDefault.mTransitionTime, c.inTime) << c.code;
    EXPECT_FLOAT_EQ(s.mTransitionOutDefault.mTransitionTime, c.outTime) << c.code;
    EXPECT_FLOAT_EQ(s.mTransitionDefault.mTransitionTime, 0.25f) << c.code;
    EXPECT_EQ(s.mTransitionInDefault.mTransitionStyle, c.inStyle) << c.code;
    EXPECT_EQ(s.mTransitionDefault.mTransitionStyle, c.transitionStyle) << c.code;
    EXPECT_EQ(s.mTransitionOutDefault.mTransitionStyle, c.outStyle) << c.code;
    EXPECT_EQ(s.mBasePriority, c.priority) << c.code;
  }
  ASSERT_EQ(IdleRun("IdleSetSlotDefaultsFriendlyName(d, 'Fidget')"), "");
  EXPECT_EQ(Slot1().mSlotFriendlyName, Symbol("Fidget"));
  // An idle instance reads the change at its next transition.
  EXPECT_EQ(IdleInstance(2).GetBasePriority(), 7);
  // The ignored calls above printed nothing at all.
  EXPECT_EQ(CountStarting(""), 0) << Lines();
}

TEST_F(IdleScripts, MissingKeysReportAndReplacedKeysAreFollowed) {
  ASSERT_EQ(IdleRun("m = IdleGetSlotDefaults('Idle Defaults: Idle Slot 9')"), "");
  // A missing key prints this line, and the function returns nil.
  EXPECT_EQ(Lines(), "Unable to find idle slot defaults with name \"Idle Defaults: Idle Slot 9\"\n");
  lua_getglobal(L, "m");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);

  ASSERT_EQ(IdleRun("d = IdleGetSlotDefaults('Idle Defaults: Idle Slot 1')"), "");
  // The key goes and comes back with a new value: the script's object
  // follows the key, never the freed storage.
  ASSERT_TRUE(mEngine.Prefs()->RemoveKey(Symbol("Idle Defaults: Idle Slot 1"), true));
  ASSERT_EQ(IdleRun("IdleSetSlotDefaultsBasePriority(d, 5)"), "");
  PutSlot(mEngine.Prefs(), "Idle Defaults: Idle Slot 1", IdleSlot(0.5f, 3, 60));
  ASSERT_EQ(IdleRun("IdleSetSlotDefaultsBasePriority(d, 61)"), "");
  EXPECT_EQ(Slot1().mBasePriority, 61);
  // Drops the script's object and collects it within the test.
  ASSERT_EQ(IdleRun("d = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(IdleScripts, ResourceArgumentsOfTheirTypeWorkAndOthersAreReported) {
  auto* stored = new IdleSlotDefaults;
  HandleObjectInfo* info = mCache().AddCachedObject("slot.idle", stored, GetMetaClassDescription<IdleSlotDefaults>());
  ScriptManager::PushHandle(L, HandleBase(info));
  lua_setglobal(L, "slotRes");
  ScriptManager::PushHandle(L, mhIdle);
  lua_setglobal(L, "choreRes");
  ClearLines();
  ScriptManager::StartThreadFromString(
      "IdleSetSlotDefaultsBasePriority(slotRes, 12) IdleSetSlotDefaultsBasePriority(choreRes, 13)");
  // A cached handle to an IdleSlotDefaults is accepted as the target. The chore handle is rejected
  // with this line, and the first call's change stays.
  EXPECT_EQ(stored->mBasePriority, 12);
  EXPECT_EQ(Lines(), ": ScriptObject is not of requested type.\n");
}

} // namespace
