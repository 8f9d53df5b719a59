// The style module on an agent that descends from "module_style.prop":
// its keys turned into palette requests in persistent mode, chores'
// keyframed style values through the animation manager outside it (also
// from a chore the tools wrote), the base idle, manual control; and the
// style binding area through the host.
#include "../script/ScriptRunKit.h"
#include "ActingRuntimeKit.h"
#include "animation/values/KeyframedValue.h"
#include "chore/acting/StyleBindings.h"
#include "scene/agent/Node.h"
#include "support/TestSupport.h"

#include <fstream>

using actingtest::PaletteStatus;

namespace {

// A keyframed agent-property value of a style key, one key at 0 s.
void AddStyleKey(Animation& animation, const char* key, const char* text) {
  auto* value = new KeyframedValue<String>();
  value->mName = Symbol(key);
  value->SetValueKind(5);
  value->mFlags |= AnimationManager::kValueStyle;
  value->mSamples.Resize(1);
  value->mSamples[0].mTime = 0.0f;
  value->mSamples[0].mRecipTimeToNextSample = 1.0f;
  value->mSamples[0].mValue = text;
  animation.mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
}

class StyleModuleTest : public actingtest::ActingRuntimeTest {
protected:
  void SetUp() override {
    ActingRuntimeTest::SetUp();
    MakeAnimation("calm.anm", 4.0f);
    MakeAnimation("wave.anm", 2.0f);
    MakeAnimation("base.anm", 3.0f);
    // Names with dots of their own stay inside the game's folders; the
    // cached "..\\" ones show that a name leaving them is refused even
    // where a resource of that name is at hand.
    MakeAnimation("wave..v2.anm", 2.0f);
    MakeAnimation("..\\calm.anm", 4.0f);
    mGuide = MakeGuide("Host.style", {"Happy", "Sad"}, {"Default", "Calm"}, "calm.anm");
    MakeGuide("Host..v2.style", {"Happy"}, {"Default"}, "calm.anm");
    MakeGuide("..\\Host.style", {"Happy"}, {"Default"}, "calm.anm");
    mGuide->FindPaletteClass("Sad")->GetDefaultPaletteGroup()->mIdle.SetByName("wave.anm");
    AnimOrChore base;
    base.SetByName("base.anm");
    mStyleTemplate.GetObject()->SetKeyValue(Symbol("Style Base Idle"), &base, true);
  }
  // The styled agent, its module attached (in the mode set before).
  Agent* Attach(const char* name = "host") {
    Agent* agent = MakeActingAgent(name, true);
    StyleModule::SetupAgent(Ptr<Agent>(agent), mStyleTemplate);
    mpProps = agent->GetAgentProps().GetObject();
    mpStyle = agent->GetNode()->GetStyle(Symbol(), false);
    return agent;
  }
  template <class T>
  void Key(const char* key, const T& value) {
    mpProps->SetKeyValue(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
  void Text(const char* key, const char* value) { Key<String>(key, String(value)); }
  std::string Shown(int slot = 1) {
    PaletteStatus* status = Current(slot, "host");
    if (!status || status->mState == PaletteStatus::eStatusFinished ||
        status->mState == PaletteStatus::eStatusTransitionOut)
      return "-";
    if (status->mMode == PaletteStatus::eStatusModeAnimOrChore) return status->mAnimOrChore.GetName().c_str();
    ActingPaletteGroup* group = status->GetGroup();
    return std::string(status->mpPaletteClass->mName.c_str()) + "/" + (group ? group->mName.c_str() : "?");
  }

  StyleGuide* mGuide = nullptr;
  PropertySet* mpProps = nullptr;
  Style* mpStyle = nullptr;
};

// Persistent mode: each value becomes the slot's request once the switch
// is on; user idles are followed one level and refresh every slot.
TEST_F(StyleModuleTest, PersistentKeysBecomeRequests) {
  StyleModule::sbUsePersistentBehavior = true;
  Attach();
  ASSERT_NE(mpStyle, nullptr);
  Text("Style Guide", "Host");
  Text("Style Idle", "Happy");
  EXPECT_EQ(Shown(), "-"); // "Style Idles On" is off
  Key<bool>("Style Idles On", true);
  EXPECT_EQ(Shown(), "Happy/Default");
  ASSERT_NE(mpStyle->mpBaseIdleController.Get(), nullptr);
  EXPECT_EQ(mpStyle->mpBaseIdleController->mPriority, -999);
  EXPECT_FLOAT_EQ(mpStyle->mpBaseIdleController->mFadeDuration, 0.5f);

  struct Case {
    const char* value;
    const char* shown;
    const char* line;
  } cases[] = {
      {"Sad", "Sad/Default", ""},
      {"Happy (Calm)", "Happy/Calm", ""},
      {"Happy (Excited)", "Happy/Default", "Warning, unable to find group: Excited during mood transition\n"},
      {"Happy (Calm) now", "-", ""}, // the class "Happy  now" is none: the slot ends
      {"wave.anm", "wave.anm", ""},
      {"wave..v2.anm", "wave..v2.anm", ""},
      {"Happy", "Happy/Default", ""},
      {"..\\calm.anm", "-", ""}, // would leave the game's folders: names nothing, the slot ends
      {"Happy", "Happy/Default", ""},
      {"fidget.CHORE", "-", ""}, // taken as a resource that names nothing
      {"User Idle 1", "Sad/Default", ""},
  };
  Text("User Idle 1", "Sad");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    mConsole.Clear();
    Text("Style Idle", c.value);
    EXPECT_EQ(Shown(), c.shown);
    std::string lines;
    for (const std::string& line : TakeLines())
      if (line.rfind("Loaded", 0) != 0) lines += line;
    EXPECT_EQ(lines, c.line);
  }
  Text("User Idle 1", "Happy"); // refreshes every slot
  EXPECT_EQ(Shown(), "Happy/Default");

  // An empty guide name leaves the slot alone; a guide that does not load
  // says so.
  Text("Style Guide2", "");
  Text("Style Idle2", "Happy");
  EXPECT_EQ(Shown(2), "-");
  mConsole.Clear();
  Text("Style Guide2", "Nobody");
  EXPECT_EQ(Shown(2), "-");
  bool said = false;
  for (const std::string& line : TakeLines())
    said |= line == "Style::ProcessIdleVal Error, unable to open style guide: Nobody.style\n";
  EXPECT_TRUE(said);
  Text("Style Guide2", "..\\Host"); // would leave the game's folders: never searched for
  EXPECT_EQ(Shown(2), "-");
  Text("Style Guide2", "Host..v2");
  EXPECT_EQ(Shown(2), "Happy/Default");
  PaletteStatus* second = Current(2, "host");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->mhStyleGuide.GetObjectName().EqualsNoCase("Host..v2.style"));
  Text("Style Guide2", "Host");
  EXPECT_EQ(Shown(2), "Happy/Default");
  Text("Style Guide5", "Host");
  Text("Style Idle5", "Happy");
  EXPECT_EQ(Current(5, "host"), nullptr); // the runtime keeps kinds 1 to 4

  // Off: every slot ends and the base idle fades out over 1.5 s.
  Frame(1.0f);
  Ptr<PlaybackController> base = mpStyle->mpBaseIdleController;
  Key<bool>("Style Idles On", false);
  EXPECT_EQ(Shown(1), "-");
  EXPECT_EQ(Shown(2), "-");
  EXPECT_EQ(mpStyle->mpBaseIdleController.Get(), nullptr);
  EXPECT_FLOAT_EQ(base->mFadeDuration, 1.5f);
  EXPECT_TRUE(base->HasFlag(PlaybackController::kFadingOut));
}

// A chore's keyframed "Style Idle" reaches the module through the
// animation manager: the slot is the first chore's, the key follows the
// chore, and its end switches the idles off and clears the key.
TEST_F(StyleModuleTest, ChoresDriveASlotOutsidePersistentMode) {
  Agent* host = Attach();
  auto* say = new Animation();
  say->mLength = 2.0f;
  AddStyleKey(*say, "Style Idle", "Sad");
  AddStyleKey(*say, "Style Guide", "Host");
  mCache.AddCachedObject("say.anm", say);
  AnimationManager* manager = host->GetNode()->GetAnimationManager(Symbol(), true);
  manager->mpAgent = host;

  Ptr<PlaybackController> first(new PlaybackController);
  first->SetLength(2.0f);
  manager->ApplyAnimation(first, Ptr<Animation>(say), -1);
  EXPECT_EQ(mpStyle->mpStyleIdleControllers[0].Get(), first.Get());
  EXPECT_EQ(mpStyle->mpStyleGuideControllers[0].Get(), first.Get());
  bool on = false;
  EXPECT_TRUE(mpProps->GetKeyValue<bool>(Symbol("Style Idles On"), on, 1));
  EXPECT_TRUE(on);
  PropertySet::FlushPendingCallbacks();
  Text("Style Guide", "Host"); // the guide name the slot pairs with
  Text("Style Idle", "Sad");   // as the manager writes the keyframed value
  EXPECT_EQ(Shown(), "Sad/Default");

  // A second chore on the taken slot is refused.
  mConsole.Clear();
  Ptr<PlaybackController> second(new PlaybackController);
  second->SetLength(2.0f);
  manager->ApplyAnimation(second, Ptr<Animation>(say), -1);
  EXPECT_EQ(mpStyle->mpStyleIdleControllers[0].Get(), first.Get());
  bool refused = false;
  for (const auto& line : mConsole.Lines())
    refused |= line.text ==
                   "Style::AddAnimatedValue Warning, > 1 chore with style idle animation attempted to play "
                   "on agent: host\n" &&
               line.level == 2;
  EXPECT_TRUE(refused);

  // The first chore ends: no dialog owns the slot's status, so the idles
  // go off, the key empties and the slot's idle ends.
  Ptr<PlaybackController> base = mpStyle->mpBaseIdleController;
  ASSERT_NE(base.Get(), nullptr);
  Frame(1.0f);
  first->Stop();
  first->Complete();
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(mpStyle->mpStyleIdleControllers[0].Get(), nullptr);
  String idle = "x";
  EXPECT_TRUE(mpProps->GetKeyValue<String>(Symbol("Style Idle"), idle, 1));
  EXPECT_EQ(idle, "");
  EXPECT_TRUE(mpProps->GetKeyValue<bool>(Symbol("Style Idles On"), on, 1));
  EXPECT_FALSE(on);
  EXPECT_EQ(Shown(), "-");
  EXPECT_FLOAT_EQ(base->mFadeDuration, 1.5f);

  // With manual control the module leaves the switch to scripts.
  StyleModule::sbManualControl = true;
  Ptr<PlaybackController> third(new PlaybackController);
  third->SetLength(2.0f);
  manager->ApplyAnimation(third, Ptr<Animation>(say), -1);
  EXPECT_TRUE(mpProps->GetKeyValue<bool>(Symbol("Style Idles On"), on, 1));
  EXPECT_FALSE(on);
  third->Stop();
  third->Complete();
  second->Stop();
  second->Complete();
}

// A chore the tools wrote whose animation keys "Style Idle" and "Style
// Guide" as style values fills the slots, from the files as the game loads
// them; a value of such a name without the style mark does not.
class StyleChoreFile : public StyleModuleTest {
protected:
  StyleChoreFile() : mpData(new DirectoryWin32(diskpath::ToEnginePath(mFolder.Path() + "/"), true)) {
    mFiles.AddSearchDirectory(mpData, false);
  }
  ~StyleChoreFile() override { delete mpData; }
  void Make(const char* name, const char* description) {
    const std::string text = mFolder.Path() + "/" + name + ".txt";
    std::ofstream(text) << description;
    const auto run = testsupport::Run({PROPTOOL_PATH, text, mFolder.Path() + "/" + name});
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.out;
  }

  testsupport::TempDir mFolder;
  FileSysBase mFiles;
  DirectoryWin32* mpData;
};

TEST_F(StyleChoreFile, AToolWrittenChoreFillsTheSlotsByItsKeys) {
  Make("calming.anm",
       "string style 5 Style Idle\n0 Sad\nstring style 5 Style Guide\n0 Host\nstring 5 Style Guide2\n0 Host\n"
       "float 5 Light Intensity\n0 1\n");
  Make("calming.chore", "length 2\nagent host\nresource calming.anm host\n");
  Agent* host = Attach();
  Chore* chore = Handle<Chore>(String("calming.chore")).GetObject();
  ASSERT_NE(chore, nullptr);
  Ptr<PlaybackController> controller(new PlaybackController);
  chore->CreateInstance(0, nullptr, controller);
  EXPECT_EQ(mpStyle->mpStyleIdleControllers[0].Get(), controller.Get()) << "Style Idle";
  EXPECT_EQ(mpStyle->mpStyleGuideControllers[0].Get(), controller.Get()) << "Style Guide";
  for (int slot = 1; slot < Style::kPairCount; ++slot) {
    EXPECT_EQ(mpStyle->mpStyleIdleControllers[slot].Get(), nullptr) << slot;
    EXPECT_EQ(mpStyle->mpStyleGuideControllers[slot].Get(), nullptr) << slot;
  }
  bool on = false;
  EXPECT_TRUE(host->GetAgentProps().GetObject()->GetKeyValue<bool>(Symbol("Style Idles On"), on, 1));
  EXPECT_TRUE(on);
  controller->Kill();
  EXPECT_EQ(mpStyle->mpStyleIdleControllers[0].Get(), nullptr);
}

// A dialog's statuses outlive the chore; the dialog's end clears them.
TEST_F(StyleModuleTest, ADialogKeepsItsSlotUntilItEnds) {
  UseActingCast("host", "host");
  GetActingHooks().mCurrentDialogID = [] { return 12; };
  Attach();
  Text("Style Guide", "Host");
  Ptr<PlaybackController> chore(new PlaybackController);
  mpStyle->mpStyleIdleControllers[0] = chore; // as a chore's keyframed value would take it
  Key<bool>("Style Idles On", true);
  StyleModule::ProcessIdleVal(*mpStyle, 1, "Host", "Happy", false);
  ASSERT_EQ(Shown(), "Happy/Default");
  EXPECT_EQ(Current(1, "host")->mDialogID, 12);
  StyleModule::RemoveController(*mpStyle, chore.Get());
  EXPECT_EQ(Shown(), "Happy/Default");
  ActingPaletteClass::EndStatusesOfDialog(12);
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(Shown(), "-");
  bool on = true;
  EXPECT_TRUE(mpProps->GetKeyValue<bool>(Symbol("Style Idles On"), on, 1));
  EXPECT_FALSE(on);
  chore->Kill();
}

// A style that goes takes every key callback of its own off the agent's
// set: here the idle-key callback a chore registered before persistent
// mode was turned on, which the chore's end then left in place. A key
// change after the style went must not call it.
TEST_F(StyleModuleTest, AStyleThatGoesLeavesNoCallbackBehind) {
  Agent* host = Attach();
  KeyframedValue<String> value;
  value.mName = Symbol("Style Idle");
  value.SetValueKind(5);
  value.mFlags |= AnimationManager::kValueStyle;
  Ptr<PlaybackController> chore(new PlaybackController);
  ASSERT_TRUE(StyleModule::AddAnimatedValue(*mpStyle, chore.Get(), &value));
  StyleModule::sbUsePersistentBehavior = true;
  StyleModule::RemoveController(*mpStyle, chore.Get());
  StyleModule::sbUsePersistentBehavior = false;
  PropertySet::FlushPendingCallbacks();
  ASSERT_TRUE(host->GetNode()->RemoveObjData<Style>(Symbol()));
  mpStyle = nullptr;
  Text("Style Idle", "Happy"); // with the callback left: a call into the freed style
  chore->Kill();
}

// The style binding area through the host.
class StyleScripts : public StyleModuleTest {
protected:
  void SetUp() override {
    StyleModuleTest::SetUp();
    RegisterStyleScriptFunctions();
    ScriptManager::DestroyState();
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    UseActingCast("Host", "lamp");
    mConsole.Clear();
  }
};

TEST_F(StyleScripts, MapModesAndMoodIdles) {
  EXPECT_EQ(Run("print(ActorToAgent('Host'), ActorToAgent('Nobody') == '', AgentToActor('x', 2))"), "");
  bool warned = false;
  for (const auto& line : mConsole.Lines())
    warned |= line.text == " warning: unable to find agent for actor: Nobody\n" && line.level == 2;
  EXPECT_TRUE(warned);
  EXPECT_EQ(Output(), (std::vector<std::string>{"lamptruex2\n"}));

  EXPECT_EQ(Run("StyleIdleUsePersistentBehavior() StyleIdleSetManualControl(false)"), "");
  EXPECT_TRUE(StyleModule::sbUsePersistentBehavior);
  EXPECT_FALSE(StyleModule::sbManualControl);
  EXPECT_EQ(Run("StyleIdleSetManualControl(true)"), "");
  EXPECT_TRUE(StyleModule::sbManualControl);
  StyleModule::ResetModesForTest();
  EXPECT_EQ(Run("StyleIdleSetManualControl(true)"), "");
  EXPECT_TRUE(StyleModule::sbUsePersistentBehavior);

  ActingPaletteClass* happy = mGuide->FindPaletteClass("Happy");
  struct Case {
    const char* call;
    bool result;
    const char* defaultIdle;
    const char* calmIdle;
  } cases[] = {
      {"StyleGuideSetMoodGroupIdle('Host', 'happy', '', 'wave.anm')", true, "wave.anm", "calm.anm"},
      {"StyleGuideSetMoodGroupIdle('Host.prop', 'Happy', 'CALM', 'wave.anm')", true, "wave.anm", "wave.anm"},
      {"StyleGuideSetMoodGroupIdle('Host', 'Happy', 'Excited', 'calm.anm')", false, "wave.anm", "wave.anm"},
      {"StyleGuideSetMoodGroupIdle('Host', 'Happy', '', 'missing.anm')", false, "wave.anm", "wave.anm"},
      {"StyleGuideSetMoodGroupIdle('..\\\\Host', 'Happy', '', 'calm.anm')", false, "wave.anm", "wave.anm"},
      {"StyleGuideSetMoodGroupIdle('Host', 'Glum', '', 'calm.anm')", false, "wave.anm", "wave.anm"},
      // Dots inside a name keep it inside the game's folders; a ".." folder
      // does not.
      {"StyleGuideSetMoodGroupIdle('Host', 'Happy', '', 'wave..v2.anm')", true, "wave..v2.anm", "wave.anm"},
      {"StyleGuideSetMoodGroupIdle('Host', 'Happy', '', '..\\\\calm.anm')", false, "wave..v2.anm", "wave.anm"},
      {"StyleGuideSetMoodGroupIdle('Host..v2.style', 'Happy', '', 'calm.anm')", true, "wave..v2.anm", "wave.anm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    mConsole.Clear();
    EXPECT_EQ(Run(std::string("print(") + c.call + ")"), "");
    int warnings = 0;
    for (const auto& line : mConsole.Lines()) warnings += line.text == "Warning, error in StyleGuideSetMoodIdle\n";
    EXPECT_EQ(warnings, c.result ? 0 : 1);
    EXPECT_EQ(Output(), (std::vector<std::string>{c.result ? "true\n" : "false\n"}));
    EXPECT_EQ(happy->GetDefaultPaletteGroup()->mIdle.GetName(), c.defaultIdle);
    EXPECT_EQ(happy->FindPaletteGroupByName("Calm")->mIdle.GetName(), c.calmIdle);
  }
}

} // namespace
