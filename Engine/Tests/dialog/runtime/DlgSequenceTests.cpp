// Sequence nodes under the dialog manager: the play and lifetime modes as
// one table of visits, shuffled cycles against a python model of the
// shuffle fed by the runtime generator, the state that survives runs (and
// what throws it away), look-aheads that move without consuming, the state
// keys against the CRC oracle, and the nested run an element plays in.
#include "DlgRunKit.h"
#include "dialog/runtime/DlgNodeInstanceConditional.h"
#include "scriptvm/ScriptVMLibs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRunTest;
using dlgrttest::ScriptedInstance;
using SeqElem = DlgNodeSequence::Element;

// One element of a test sequence: its chain is one Text node "t<n>".
struct DlgSeqElemSpec {
  int32_t mPosition = SeqElem::eUnspecified;
  int32_t mRepeat = SeqElem::eOne;
  bool mbHidden = false;
  bool mbDiesOff = false;
};

class DlgSequences : public DlgRunTest {
protected:
  // "start" -> "seq" -> "end"; element n (from 1, in the given child
  // order) is "e<n>" and heads the chain of the Text node "t<n>".
  DlgNodeSequence* MakeSequence(const Handle<Dlg>& dlg, int32_t playback, int32_t lifetime,
                                const std::vector<DlgSeqElemSpec>& elems) {
    Add<DlgNodeStart>(dlg, "start");
    auto* sequence = Add<DlgNodeSequence>(dlg, "seq");
    Add<DlgNodeMarker>(dlg, "end");
    Chain(dlg, {"start", "seq", "end"});
    sequence->mPlaybackMode = playback;
    sequence->mLifetimeMode = lifetime;
    for (const DlgSeqElemSpec& spec : elems) AddElement(dlg, sequence, spec);
    return sequence;
  }
  SeqElem* AddElement(const Handle<Dlg>& dlg, DlgNodeSequence* sequence, const DlgSeqElemSpec& spec) {
    const std::string n = std::to_string(sequence->mElements.mChildren.GetSize() + 1);
    Add<DlgNodeText>(dlg, "t" + n);
    auto* element = new SeqElem();
    element->mDlgObjID = Id("e" + n);
    element->mLink.mDlgObjID = Id("t" + n);
    element->mPlayPosition = spec.mPosition;
    element->mRepeat = spec.mRepeat;
    if (spec.mbHidden) element->mVisCond.mScriptVisCond = "false";
    element->mVisCond.mbDiesOff = spec.mbDiesOff;
    sequence->mElements.Add(element);
    return element;
  }
  // Runs the dialog count times from "start", each run to its end within
  // a frame; per run the element text played, or "-" for none.
  std::string Visits(const Handle<Dlg>& dlg, int count, int32_t mode = DlgContext::kModeRun,
                     PropertySet* state = nullptr) {
    std::vector<std::string> names;
    for (int i = 1; i <= 12; ++i) names.push_back("t" + std::to_string(i));
    std::string out;
    for (int visit = 0; visit < count; ++visit) {
      const Ptr<DlgContext> root = new DlgContext(dlg, mode, nullptr, state ? state : &mState);
      const int32_t id = mManager->Run(root, Id("start"), false);
      EXPECT_GT(id, 0);
      mManager->PeriodicCall();
      EXPECT_EQ(mManager->FindInstance(id), nullptr);
      std::string played = "-";
      for (const std::string& name : Begins(names))
        if (name != "?") played = name;
      out += (out.empty() ? "" : " ") + played;
    }
    return out;
  }
  Symbol SeqKey(const char* suffix) { return MakeDlgStateKey(Id("seq"), suffix); }
  int SeqInt(const char* suffix) {
    int value = -100;
    mState.GetKeyValue<int32_t>(SeqKey(suffix), value, 1);
    return value;
  }
  DCArray<DlgNodeInstanceSequence::ElemInstanceData> SeqData() {
    auto* data = mState.GetKeyValuePtr<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>(SeqKey("elem data"), true);
    return data ? *data : DCArray<DlgNodeInstanceSequence::ElemInstanceData>();
  }
};

// The play and lifetime modes, visit by visit.
TEST_F(DlgSequences, VisitsPlayOneElementEach) {
  using S = DlgSeqElemSpec;
  const S first{SeqElem::eFirst}, last{SeqElem::eLast}, plain{};
  S three = plain;
  three.mRepeat = SeqElem::eThree;
  S forever = plain;
  forever.mRepeat = SeqElem::eIndefinitely;
  S hidden = plain;
  hidden.mbHidden = true;
  S noRepeat = plain;
  noRepeat.mRepeat = 0;
  S pastRepeat = plain;
  pastRepeat.mRepeat = SeqElem::eMaxPlusOne;
  S diesOff = plain;
  diesOff.mbDiesOff = true;
  struct Case {
    const char* name;
    int32_t lifetime;
    std::vector<S> elems;
    int visits;
    const char* played;
    int completeCycles;
  } cases[] = {
      // Child order t1 (middle), t2 (last), t3 (first), t4 (middle).
      {"positions", DlgNodeSequence::eLooping, {plain, last, first, plain}, 9, "t3 t1 t4 t2 t3 t1 t4 t2 t3", 2},
      {"three uses in a row", DlgNodeSequence::eLooping, {plain, three, plain}, 7, "t1 t2 t2 t2 t3 t1 t2", 1},
      {"single sequence", DlgNodeSequence::eSingleSequence, {plain, plain, plain}, 5, "t1 t2 t3 - -", 1},
      {"repeat final", DlgNodeSequence::eSingleSequenceRepeatFinal, {plain, plain, plain}, 5, "t1 t2 t3 t3 t3", 0},
      {"indefinitely", DlgNodeSequence::eLooping, {plain, forever, plain}, 5, "t1 t2 t2 t2 t2", 0},
      {"hidden element", DlgNodeSequence::eLooping, {plain, hidden, plain}, 4, "t1 t3 t1 t3", 2},
      {"repeat out of range", DlgNodeSequence::eLooping, {plain, noRepeat, pastRepeat, plain}, 4, "t1 t4 t1 t4", 2},
      {"dies off", DlgNodeSequence::eLooping, {plain, diesOff, plain}, 7, "t1 t2 t3 t1 t3 t1 t3", 3},
      {"no elements", DlgNodeSequence::eLooping, {}, 2, "- -", 0},
      {"nothing playable", DlgNodeSequence::eLooping, {hidden, hidden}, 2, "- -", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mState.ClearKeys(true);
    const std::string name = std::string(c.name) + ".dlog";
    Handle<Dlg> dlg = MakeDlg(name.c_str());
    MakeSequence(dlg, DlgNodeSequence::eSequential, c.lifetime, c.elems);
    EXPECT_EQ(Visits(dlg, c.visits), c.played);
    EXPECT_EQ(SeqInt("complete cycles"), c.completeCycles);
  }
}

// Shuffled cycles keep their first and last elements in place and draw
// the middle from the runtime generator; the order matches the python
// model of the shuffle over five cycles, avoidance included.
TEST_F(DlgSequences, ShuffledCyclesMatchTheModel) {
  struct Case {
    const char* name;
    std::vector<DlgSeqElemSpec> elems;
    const char* json;
  } cases[] = {
      {"four in the middle",
       {{SeqElem::eFirst}, {}, {}, {}, {}, {SeqElem::eLast}},
       R"({"cycles": 5, "first": ["t1"], "middle": ["t2", "t3", "t4", "t5"], "last": ["t6"]})"},
      {"one in the middle",
       {{SeqElem::eFirst}, {}, {SeqElem::eLast}},
       R"({"cycles": 5, "first": ["t1"], "middle": ["t2"], "last": ["t3"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mState.ClearKeys(true);
    svm::RuntimeRandomSeed(1);
    const std::string name = std::string(c.name) + ".dlog";
    Handle<Dlg> dlg = MakeDlg(name.c_str());
    MakeSequence(dlg, DlgNodeSequence::eShuffle, DlgNodeSequence::eLooping, c.elems);
    auto py = testsupport::RunPython({"Engine/Tests/oracles/dlg_sequence_shuffle.py"}, {}, c.json);
    ASSERT_EQ(py.exitCode, 0) << py.out;
    std::istringstream lines(py.out);
    std::string line;
    std::string expected;
    while (std::getline(lines, line)) expected += (expected.empty() ? "" : " ") + line;
    const int visits = int(c.elems.size()) * 5;
    EXPECT_EQ(Visits(dlg, visits), expected);
  }
  // A middle of one: that element ended the latest shuffle.
  DlgObjID final;
  mState.GetKeyValue<DlgObjID>(SeqKey("final shuffle"), final, 1);
  EXPECT_EQ(final, Id("e2"));
}

// A bad file whose middle elements all carry the id that ended the
// previous shuffle: the avoidance gives up instead of drawing for ever.
TEST_F(DlgSequences, AShuffleOfDuplicateIdsEnds) {
  Handle<Dlg> dlg = MakeDlg("duplicates.dlog");
  DlgNodeSequence* sequence = MakeSequence(dlg, DlgNodeSequence::eShuffle, DlgNodeSequence::eLooping, {{}, {}});
  sequence->mElements.GetChild(1)->mDlgObjID = Id("e1");
  svm::RuntimeRandomSeed(1);
  const std::string played = Visits(dlg, 6);
  EXPECT_EQ(played.size(), std::string("t1 t1 t1 t1 t1 t1").size()) << played;
  EXPECT_EQ(played.find('-'), std::string::npos) << played;
}

// The position survives runs in the state set: a second run goes on, and
// clearing the dialog state starts afresh. Adding an element throws the
// stored state away; so does stored state without the element data, with
// the warning.
TEST_F(DlgSequences, TheStateOutlivesRunsUntilItNoLongerFits) {
  Handle<Dlg> dlg = MakeDlg("persist.dlog");
  DlgNodeSequence* sequence = MakeSequence(dlg, DlgNodeSequence::eSequential, DlgNodeSequence::eLooping, {{}, {}, {}});
  DlgManager::ClearRuntimeState();
  PropertySet* global = DlgManager::GetStateProps().GetObject();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(Visits(dlg, 2, DlgContext::kModeRun, global), "t1 t2");
  EXPECT_EQ(Visits(dlg, 1, DlgContext::kModeRun, global), "t3");
  DlgManager::ClearRuntimeState();
  EXPECT_EQ(Visits(dlg, 1, DlgContext::kModeRun, global), "t1");

  EXPECT_EQ(Visits(dlg, 2), "t1 t2");
  AddElement(dlg, sequence, {});
  EXPECT_EQ(Visits(dlg, 2), "t1 t2");
  Texts();
  mState.RemoveKey(SeqKey("elem data"), true);
  EXPECT_EQ(Visits(dlg, 2), "t1 t2");
  EXPECT_EQ(Texts(), std::vector<std::string>{"Warning, DlgNodeInstanceSequence::AdvanceCurrentElem called when the "
                                              "current element instance is invalid.  Resetting...\n"});
}

// A look-ahead (mode 2) positions the sequence on a playable element and
// saves it, but consumes no use.
TEST_F(DlgSequences, ALookAheadMovesButNeverConsumes) {
  Handle<Dlg> dlg = MakeDlg("lookahead.dlog");
  DlgSeqElemSpec two;
  two.mRepeat = SeqElem::eTwo;
  DlgNodeSequence* sequence = MakeSequence(dlg, DlgNodeSequence::eSequential, DlgNodeSequence::eLooping, {{}, two, {}});
  EXPECT_EQ(Visits(dlg, 1), "t1");
  EXPECT_EQ(Visits(dlg, 2, DlgContext::kModeEvaluate), "- -");
  EXPECT_EQ(SeqInt("cur elem index"), 1);
  EXPECT_EQ(SeqData()[1].miCurNumUsesRemaining, 2);
  sequence->mElements.GetChild(1)->mVisCond.mScriptVisCond = "false";
  EXPECT_EQ(Visits(dlg, 1, DlgContext::kModeEvaluate), "-");
  EXPECT_EQ(SeqInt("cur elem index"), 2);
  EXPECT_EQ(SeqData()[1].miCurNumUsesRemaining, 2);
  EXPECT_EQ(SeqData()[2].miCurNumUsesRemaining, 1);
  sequence->mElements.GetChild(1)->mVisCond.mScriptVisCond = "";
  EXPECT_EQ(Visits(dlg, 1), "t3");
}

// The state keys are the node id's symbol continued over the suffixes.
TEST_F(DlgSequences, StateKeysMatchTheOracle) {
  Handle<Dlg> dlg = MakeDlg("keys.dlog");
  MakeSequence(dlg, DlgNodeSequence::eSequential, DlgNodeSequence::eLooping, {{}});
  Visits(dlg, 1);
  const std::vector<std::string> suffixes = {"complete cycles", "cur elem index", "finished",
                                             "final shuffle",   "elem data",      "elem uses in cycle"};
  std::string input;
  for (const std::string& suffix : suffixes) input += testsupport::Hex("seq" + suffix) + "\n";
  auto py = testsupport::RunPython({"Engine/Tests/oracles/crc64.py"}, {}, input);
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::istringstream lines(py.out);
  int keys = 0;
  for (std::string crc, symbol; lines >> crc >> symbol; ++keys) {
    const Symbol key(std::stoull(symbol, nullptr, 16));
    EXPECT_TRUE(mState.ExistKey(key, false)) << suffixes[size_t(keys)];
    EXPECT_EQ(key, SeqKey(suffixes[size_t(keys)].c_str()));
  }
  EXPECT_EQ(keys, 6);
}

// An element's chain runs as a nested run: the run's active instance is
// the element's node, and stopping the run stops the nested run.
TEST_F(DlgSequences, AnElementPlaysAsANestedRun) {
  Handle<Dlg> dlg = MakeDlg("nested.dlog");
  DlgNodeSequence* sequence = MakeSequence(dlg, DlgNodeSequence::eSequential, DlgNodeSequence::eLooping, {});
  Add<DlgNodeNotes>(dlg, "hold");
  auto* element = new SeqElem();
  element->mDlgObjID = Id("e-hold");
  element->mLink.mDlgObjID = Id("hold");
  sequence->mElements.Add(element);
  ScriptedInstance::Step() = [](ScriptedInstance&) { return DlgNodeInstance::kStateBusy; };
  const int32_t id = Start(dlg, "start");
  mManager->PeriodicCall();
  const Ptr<DlgInstance> run = mManager->FindInstance(id);
  ASSERT_NE(run, nullptr);
  const Ptr<DlgNodeInstance> current = run->GetCurrentNodeInstance();
  auto* node = dynamic_cast<DlgNodeInstanceSequence*>(current.Get());
  ASSERT_NE(node, nullptr);
  Ptr<DlgNodeInstance> active;
  node->GetActiveInstance(active);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->GetNode().Get(), dlg.GetObject()->FindNode(Id("hold")));
  EXPECT_EQ(node->mExecutor.GetInstanceCount(), 1);
  mManager->Stop(id, true, false);
  EXPECT_EQ(node->mExecutor.GetInstanceCount(), 0);
}

} // namespace
