// The "dlg" callback and choice functions over "dlgchoices.dlog" (written
// by dlgtool from data/dlgchoices.txt): a run from "start" offers "ale",
// "later" and "room" at "ask" and holds; "later" has no input condition.
// Exchanges step as a node that is done at once (their playing is not what
// these functions are about).
#include "DlgScriptTestKit.h"
#include "dialog/runtime/DlgChoiceInstance.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "script/LUAFunction.h"

#include <map>
#include <string>
#include <vector>

namespace {

using dlgscripttest::DlgScriptFunctionTest;

std::string DlgChoicesIdText(const char* name) { return dlgscripttest::DlgIdText("dlgchoices", name); }

class DlgChoiceScriptExchange : public DlgNodeInstanceExchange {
public:
  using DlgNodeInstanceExchange::DlgNodeInstanceExchange;
  int32_t Update() override {
    VisitOnce();
    RetireIfStopRequested();
    if (mState != kStateRetired) mState = kStateDone;
    return mState;
  }
};

class DlgChoiceScripts : public DlgScriptFunctionTest {
protected:
  void SetUp() override {
    DlgScriptFunctionTest::SetUp();
    auto& creators = DlgInstanceFactories::Get().mNodeCreators;
    mSavedExchange = creators[GetMetaClassDescription<DlgNodeExchange>()];
    creators[GetMetaClassDescription<DlgNodeExchange>()] = [](Ptr<DlgNodeInstance>& out, DlgNode& node,
                                                              const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
      out = new DlgChoiceScriptExchange(parent, dlg, WeakPtr<DlgNode>(&node));
      out->RefreshVisibilityConditions();
    };
  }
  void TearDown() override {
    DlgInstanceFactories::Get().mNodeCreators[GetMetaClassDescription<DlgNodeExchange>()] = mSavedExchange;
    DlgScriptFunctionTest::TearDown();
  }
  // Starts the run and lets it offer its choices; c holds the choice
  // table. The loading messages go.
  void StartAndList() {
    ASSERT_EQ(Run("id = DlgRun('dlgchoices', 'start')"), "");
    Frame();
    ASSERT_EQ(Run("c = DlgGetChoices(id)"), "");
    TakeLines();
  }

  DlgInstanceFactories::NodeCreator mSavedExchange = nullptr;
};

// Registered callbacks reach the scripts with the instance id, once per
// registration; a name that is no function is reported and stays inert.
TEST_F(DlgChoiceScripts, CallbacksReachTheScriptsWithTheInstanceID) {
  ASSERT_EQ(Run("begins, ends, offers = {}, {}, {}\n"
                "function onBegin(id) begins[#begins + 1] = id end\n"
                "function onEnd(id) ends[#ends + 1] = id end\n"
                "function onOffer(id) offers[#offers + 1] = id end\n"
                "DlgAddCallbackDialogBegin('onBegin') DlgAddCallbackDialogBegin('onBegin')\n"
                "DlgAddCallbackDialogEnd('onEnd') DlgAddCallbackChoicesAvailable('onOffer')\n"
                "DlgAddCallbackChoicesChanged('notDefined')\n"
                "notAFunction = {} DlgAddCallbackChoicesChanged('notAFunction')"),
            "");
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"Lua Function notDefined can not be found!\n",
                                                   "Lua Function notAFunction can not be found!\n"}));
  EXPECT_EQ(GetDlgChoicesChangedCallbacks().GetCount(), 2);
  // Neither holds a reference: the table of that name is never called.
  for (FunctionBase* callback = GetDlgChoicesChangedCallbacks().GetHead(); callback; callback = callback->mpNext) {
    auto* function = dynamic_cast<LUAFunction*>(callback);
    ASSERT_NE(function, nullptr);
    EXPECT_FALSE(function->HasReference());
  }
  StartAndList();
  EXPECT_EQ(Eval("#begins .. ' ' .. tostring(begins[1] == id and begins[2] == id)"), "2 true");
  EXPECT_EQ(Eval("#offers .. ' ' .. tostring(offers[1] == id)"), "1 true");
  // The unbound callbacks are called and do nothing.
  const Ptr<DlgInstance> run = DlgManager::GetManager()->FindInstance(std::stoi(Eval("id")));
  ASSERT_NE(run, nullptr);
  DlgCancelChoices(Ptr<DlgContext>(run.Get()));
  EXPECT_EQ(Eval("#DlgGetChoices(id)"), "0");
  ASSERT_EQ(Run("DlgStop(id)"), "");
  EXPECT_EQ(Eval("#ends .. ' ' .. tostring(ends[1] == id)"), "1 true");
}

// A dialog-end callback added by the last one while it runs is first called
// at the next dialog end.
TEST_F(DlgChoiceScripts, AnEndCallbackAddedDuringTheLastOneWaitsForTheNextEnd) {
  ASSERT_EQ(Run("heard = ''\n"
                "function E2(id) heard = heard .. ' E2' end\n"
                "function E1(id) heard = heard .. ' E1'\n"
                "  if not added then added = true DlgAddCallbackDialogEnd('E2') end end\n"
                "DlgAddCallbackDialogEnd('E1')"),
            "");
  StartAndList();
  ASSERT_EQ(Run("DlgStop(id)"), "");
  EXPECT_EQ(Eval("heard"), " E1");
  EXPECT_EQ(GetDlgDialogEndCallbacks().GetCount(), 2);
  StartAndList();
  ASSERT_EQ(Run("DlgStop(id)"), "");
  EXPECT_EQ(Eval("heard"), " E1 E1 E2");
}

// Node callbacks: "all" in any case is every type, a later name replaces
// an earlier one of the same type, and an unknown type changes nothing.
TEST_F(DlgChoiceScripts, NodeCallbacksAreStoredByType) {
  ASSERT_EQ(Run("DlgSetCallbackNodeBegin('f', 'ALL')\n"
                "DlgSetCallbackNodeBegin('f', 'exchange') DlgSetCallbackNodeBegin('g', 'Exchange')\n"
                "DlgSetCallbackNodeBegin('x', 'nonsense') DlgSetCallbackNodeEnd('x', 'nonsense')\n"
                "DlgSetCallbackNodeEnd('h', 'cancel choices') DlgSetCallbackNodeEnd(1, 2)"),
            "");
  auto texts = [](const DlgNodeCallbackMap& map) {
    std::map<int, std::string> out;
    for (const auto& [type, name] : map) out[type] = name.c_str();
    return out;
  };
  EXPECT_EQ(texts(GetDlgNodeBeginCallbacks()), (std::map<int, std::string>{{4, "g"}, {20, "f"}}));
  EXPECT_EQ(texts(GetDlgNodeEndCallbacks()), (std::map<int, std::string>{{15, "h"}}));
  EXPECT_TRUE(TakeLines().empty());
}

// The choice table lists the choices with an input, in offer order, with
// the first line of each without its mark-up and only the presentation
// keys the presentation set holds; a selection takes effect in the next
// frame, and an id nothing offers is reported.
TEST_F(DlgChoiceScripts, TheChoiceTableAndSelection) {
  const Handle<PropertySet> presentation = PropertySet::FindOrCreate(String("module_dlg_choice_presentation.prop"));
  const String empty;
  presentation.GetObject()->SetKeyValue<String>(Symbol("Choice Display Text"), &empty, true);
  const Handle<Dlg> dlg(String("dlgchoices.dlog"));
  ASSERT_NE(dlg.GetObject(), nullptr);
  const Ptr<DlgChild> room = dlg.GetObject()->FindChild(DlgObjID(Symbol("dlgchoices.dlog/room")));
  ASSERT_NE(room, nullptr);
  const String sleep("Sleep"), bed("bed");
  room->mDlgObjectProps.GetProps(1)->SetKeyValue<String>(Symbol("Choice Display Text"), &sleep, true);
  room->mDlgObjectProps.GetProps(1)->SetKeyValue<String>(Symbol("Choice Icon"), &bed, true);

  StartAndList();
  EXPECT_EQ(Eval("#c"), "2");
  EXPECT_EQ(Eval("c[1]['Choice Object ID']"), DlgChoicesIdText("ale"));
  EXPECT_EQ(Eval("c[2]['Choice Object ID']"), DlgChoicesIdText("room"));
  EXPECT_EQ(Eval("c[1]['First Line']"), "An ale, please.");
  EXPECT_EQ(Eval("c[2]['First Line']"), "A room for the night.");
  EXPECT_EQ(Eval("type(c[1].Dlog) .. ' ' .. type(c[1]['Choice ID'])"), "table number");
  EXPECT_EQ(Eval("tostring(c[1]['Choice Display Text'])"), "nil");
  EXPECT_EQ(Eval("c[2]['Choice Display Text'] .. ' ' .. tostring(c[2]['Choice Icon'])"), "Sleep nil");
  EXPECT_EQ(Eval("#DlgGetChoices(id + 1000)"), "0");
  EXPECT_TRUE(TakeLines().empty());

  ASSERT_EQ(Run("DlgSelectChoice(id, 123456)"), "");
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"Warning, DlgSelectChoice( instance id: " + Eval("id") +
                                                  ", choice id: 123456 ) called, and instance and/or choice not "
                                                  "found\n"});
  ASSERT_EQ(Run("DlgSetCallbackNodeBegin('onNode', 'all') nodes = {}\n"
                "function onNode(d, node) nodes[#nodes + 1] = node end\n"
                "DlgSelectChoice(id, c[2]['Choice ID'])"),
            "");
  EXPECT_TRUE(TakeLines().empty());
  EXPECT_EQ(Eval("DlgIsRunning(id)"), "true");
  Frame();
  EXPECT_EQ(Eval("DlgIsRunning(id)"), "false");
  EXPECT_EQ(Eval("#nodes .. ' ' .. nodes[1]"), "1 " + DlgChoicesIdText("room-say"));
}

// The look-ahead from an offered choice: found within the limit, false
// without a look-ahead for a negative limit or an unknown type, a warning
// for an unknown instance or choice; it calls no node callback.
TEST_F(DlgChoiceScripts, ChoiceLeadsToUnplayedNodeLooksAheadWithoutEffects) {
  StartAndList();
  ASSERT_EQ(Run("nodes = 0 function onNode() nodes = nodes + 1 end DlgSetCallbackNodeBegin('onNode', 'all')"), "");
  const std::string warning = "Warning, DlgChoiceLeadsToUnplayedNode called, and instance and/or choice not found\n";
  struct Case {
    const char* args;
    const char* result;
    bool warns;
  };
  for (const Case& c :
       {Case{"'exchange', id, c[1]['Choice ID'], 0", "true", false},
        Case{"'Exchange', id, c[2]['Choice ID'], -0.4", "true", false},
        // The limit is read as the interpreter reads an integer: a half
        // goes to the even neighbour, and a number past int's range reads
        // as its smallest value.
        Case{"'exchange', id, c[1]['Choice ID'], -0.5", "true", false},
        Case{"'exchange', id, c[1]['Choice ID'], 3e9", "false", false},
        Case{"'exchange', id, c[1]['Choice ID'], -1", "false", false},
        Case{"'marker', id, c[1]['Choice ID'], 3", "false", false},
        Case{"'nonsense', id, c[1]['Choice ID'], 1", "false", false}, Case{"'exchange', id, 123456, 1", "false", true},
        Case{"'nonsense', id + 1000, c[1]['Choice ID'], 1", "false", true}}) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Eval(std::string("DlgChoiceLeadsToUnplayedNode(") + c.args + ")"), c.result);
    EXPECT_EQ(TakeLines(), c.warns ? std::vector<std::string>{warning} : std::vector<std::string>{});
  }
  EXPECT_EQ(Eval("nodes"), "0");
  ASSERT_EQ(Run("DlgStop(id)"), "");
}

// Without a manager the choice functions give their empty results and the
// registrations still work.
TEST_F(DlgChoiceScripts, WithoutAManagerTheChoiceFunctionsAnswerNothing) {
  DlgManager::Shutdown();
  ResetDialogSystemVersionCache();
  EXPECT_EQ(Eval("#DlgGetChoices(1)"), "0");
  EXPECT_EQ(Eval("select('#', DlgSelectChoice(1, 2))"), "0");
  EXPECT_EQ(Eval("select('#', DlgChoiceLeadsToUnplayedNode('exchange', 1, 2, 3))"), "0");
  ASSERT_EQ(Run("function f() end DlgAddCallbackDialogEnd('f') DlgSetCallbackNodeEnd('f', 'all')"), "");
  EXPECT_EQ(GetDlgDialogEndCallbacks().GetCount(), 1);
  EXPECT_EQ(GetDlgNodeEndCallbacks().size(), 1u);
  EXPECT_TRUE(TakeLines().empty());
  DlgClearAllCallbacks();
}

} // namespace

namespace {

// The line-text utilities the dialog runtime names (DlgManager.h brings
// them): what "First Line" and the language playback see of a line.
TEST(DlgLineTextUtilities, StripAndExtractTheMarkUp) {
  struct StripCase {
    const char* text;
    const char* stripped;
  };
  for (const StripCase& c : {StripCase{"[quietly] An ale, please. {nod}", "An ale, please."},
                             StripCase{"  A room.  ", "A room."}, StripCase{"[only a direction]", ""},
                             StripCase{"{cmd}Yes{cmd}", "Yes"}, StripCase{"Unclosed [part", "Unclosed [part"}}) {
    String text(c.text);
    StripBracketedText(text);
    EXPECT_STREQ(text.c_str(), c.stripped) << c.text;
  }
  struct ExtractCase {
    const char* text;
    const char* open;
    const char* close;
    std::vector<std::string> sections;
  };
  for (const ExtractCase& c :
       {ExtractCase{"a {x} b {y}", "{", "}", {"x", "y"}}, ExtractCase{"[one] two [three", "[", "]", {"one"}},
        ExtractCase{"<<A>> and <<b>>", "<<", ">>", {"A", "b"}}, ExtractCase{"none", "{", "}", {}}}) {
    DCArray<String> sections;
    DCArray<Range> ranges;
    ExtractDelimitedText(String(c.text), sections, c.open, c.close, &ranges);
    std::vector<std::string> got;
    for (const String& section : sections) got.push_back(section.c_str());
    EXPECT_EQ(got, c.sections) << c.text;
    EXPECT_EQ(ranges.mSize, sections.mSize) << c.text;
  }
}

} // namespace
