// Input mapping through a real script state: dispatch to global functions
// and handler tables, the mapper lists, the queue, code names and the input
// script functions.
#include "../script/ScriptTestKit.h"
#include "app/input/InputMapper.h"
#include "app/input/InputScriptFunctions.h"
#include "app/input/PlatformInputMapper.h"
#include "meta/MetaStream.h"
#include "scene/agent/Agent.h"
#include "script/ScriptFunctionRegistration.h"

#include <string>
#include <vector>

namespace {

using scripttest::ScriptHostTest;

// Each test runs on a real script host with the input script functions registered, a default
// platform mapper and input enabled. The Lua helpers defined in SetUp record every call in the
// global log.
class InputMapping : public ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    RegisterInputScriptFunctions();
    // The eInput group's functions become callable from the scripts passed to Run.
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eInput).mpFirst);
    // The host's release of mapper references is routed to ReleaseAllHandlers, and the hook is
    // cleared only after the host's own teardown.
    ScriptManager::Hooks().mReleaseInputMapperReferences = [] { InputMapper::ReleaseAllHandlers(); };
    PlatformInputMapper::CreateDefault();
    InputMapper::SetInputEnabled(true);
    InputMapper::ClearQueue();
    // Every call appends "name code type x y controller agentName" to log.
    ASSERT_EQ(Run("log = {}\n"
                  "function Note(name, e) log[#log + 1] = table.concat({name, e.code, e.type, e.x, e.y,"
                  " e.controller, e.agentName}, ' ') end\n"
                  "function OnDown(e) Note('OnDown', e) end\n"
                  "function OnUp(e) Note('OnUp', e) end\n"
                  "function Second(e) Note('Second', e) end\n"),
              "");
  }
  void TearDown() override {
    // Deactivating and clearing first keeps one test's mappers and events out of the next. The
    // pick hook is reset so later tests get no agent from it.
    InputMapper::DeactivateAll();
    InputMapper::ClearQueue();
    InputMapper::SetInputEnabled(false);
    InputMapper::Hooks().mPickAtCursor0 = nullptr;
    ScriptHostTest::TearDown();
    ScriptManager::Hooks().mReleaseInputMapperReferences = nullptr;
  }
  // Reads log[1], log[2] and onward until the first nil, then pops both the nil and the table so
  // the stack ends where it began.
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    lua_getglobal(L, "log");
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return out;
      }
      out.push_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  }
  // A mapper the cache holds under name, as scripts find it.
  InputMapper* Cached(const std::string& name) {
    auto* mapper = new InputMapper;
    mapper->mName = name.c_str(); // as loading names it
    // The scripts below pass the name without ".imap", such as 'handlers', and still reach the
    // cached mapper.
    ObjCacheMgr::GetInstance()->AddCachedObject(String(name.c_str()), mapper);
    return mapper;
  }
  static void Step() { InputMapper::ProcessEvents(); }
};

TEST_F(InputMapping, GlobalFunctionsFireInMappingAndActivationOrder) {
  InputMapper first, second, late;
  first.AddMapping(65, 0, "OnDown", -1);
  first.AddMapping(65, 1, "OnUp", -1);
  first.AddMapping(65, 0, "Second", 2); // a second match fires too; override 2
  second.AddMapping(65, 0, "Second", -1);
  late.AddMapping(65, 0, "OnDown", -1);
  first.SetActive(true);
  second.SetActive(true);
  // Two events are queued before the step: the first with controller -1, the second with 3.
  InputMapper::QueueRawEvent(65, 0, 0.25f, 0.5f, nullptr, -1);
  InputMapper::QueueRawEvent(65, 1, 0.0f, 0.0f, nullptr, 3);
  // A mapper activated by a callback starts with the next step.
  first.AddCallbackMapping(
      65, 1, [&](const InputMapper::RawEvent&) { late.SetActive(true); }, -1);
  Step();
  // first's mappings fire in the order added, then second's. Override 2 replaces the event's -1,
  // and the trailing space is the empty agentName.
  EXPECT_EQ(Log(), (std::vector<std::string>{"OnDown 65 0 0.25 0.5 -1 ", "Second 65 0 0.25 0.5 2 ",
                                             "Second 65 0 0.25 0.5 -1 ", "OnUp 65 1 0 0 3 "}));
  // After the step, late has been set active but is not yet counted in the active list, which
  // holds first and second.
  EXPECT_EQ(InputMapper::ActiveList().GetCount(), 2);
  ASSERT_EQ(Run("log = {}"), "");
  InputMapper::QueueRawEvent(65, 0, 0.0f, 0.0f, nullptr, -1);
  Step();
  EXPECT_EQ(Log().size(), 4u); // OnDown, Second, Second, and the late mapper's OnDown
  // An event whose filter names only an inactive mapper reaches nobody;
  // events queued while input is off are dropped at once.
  InputMapper idle;
  idle.AddMapping(65, 0, "OnDown", -1);
  ASSERT_EQ(Run("log = {}"), "");
  // The last argument limits the event to idle, which is not active.
  InputMapper::QueueRawEvent(65, 0, 0.0f, 0.0f, nullptr, -1, &idle);
  InputMapper::SetInputEnabled(false);
  InputMapper::QueueRawEvent(65, 0, 0.0f, 0.0f, nullptr, -1);
  InputMapper::SetInputEnabled(true);
  Step();
  EXPECT_TRUE(Log().empty());
}

TEST_F(InputMapping, HandlerTablesAreCalledInReferenceOrderWithSelf) {
  Cached("handlers.imap");
  ASSERT_EQ(Run("A = {name = 'A'}; B = {name = 'B'}\n"
                "function A.Press(self, e) log[#log + 1] = self.name .. ' ' .. e.code end\n"
                "B.Press = A.Press\n"
                "InputMapperAddEvent('handlers', 32, 0, 'Press(with, args)')\n"
                "InputMapperAddHandler('handlers', A)\n"
                "InputMapperAddHandler('handlers', 'not a table')\n"
                "InputMapperAddHandler('handlers', B)\n"
                "assert(InputMapperIsActive('handlers'))"),
            "");
  Step();
  InputMapper::QueueRawEvent(32, 0, 0.0f, 0.0f, nullptr, -1);
  Step();
  // AddEvent keeps the name as given: nothing is called under "Press(with, args)".
  EXPECT_TRUE(Log().empty());
  // SetCallback stores the name cut at "(", so "Press" now resolves in each handler table.
  ASSERT_EQ(Run("InputMapperSetCallback('handlers', 0, 'Press(with, args)')"), "");
  InputMapper::QueueRawEvent(32, 0, 0.0f, 0.0f, nullptr, -1);
  Step();
  // The string handler fails only its own call.
  EXPECT_EQ(Log(), (std::vector<std::string>{"A 32", "B 32"}));
  // Removing the handlers one by one: the last switches the mapper off.
  ASSERT_EQ(Run("InputMapperRemoveHandler('handlers', A)\n"
                "InputMapperRemoveHandler('handlers', 'not a table')\n"
                "assert(InputMapperIsActive('handlers'))\n"
                "InputMapperRemoveHandler('handlers', B)\n"
                "assert(not InputMapperIsActive('handlers'))"),
            "");
}

TEST_F(InputMapping, RolloverFollowsTheAgentUnderCursorZero) {
  Ptr<Agent> pine = Agent::Create("Pine Tree", nullptr);
  Ptr<Agent> quay = Agent::Create("quay", nullptr);
  Ptr<Agent> under = pine;
  // The hook reports the agent under cursor 0 through under, so changing under between steps moves
  // the rollover.
  InputMapper::Hooks().mPickAtCursor0 = [&](float& x, float& y, Ptr<Agent>& agent) {
    x = 0.5f;
    y = 0.25f;
    agent = under;
    return true;
  };
  std::vector<std::string> seen;
  auto note = [&](const char* who) {
    return [&seen, who](const InputMapper::RawEvent& e) {
      seen.push_back(std::string(who) + " " + std::to_string(e.mType) + " " +
                     (e.mAgent.Get() ? e.mAgent.Get()->GetName().c_str() : "-"));
    };
  };
  InputMapper first, second;
  // Both mappers listen to code 800 with types 0 and 1. The log shows 0 when an agent comes under
  // the cursor and 1 when it leaves.
  for (int kind : {0, 1}) {
    first.AddCallbackMapping(800, kind, note("first"), -1);
    second.AddCallbackMapping(800, kind, note("second"), -1);
  }
  first.SetActive(true);
  InputMapper::ProcessEvents();
  EXPECT_EQ(seen, (std::vector<std::string>{"first 0 Pine Tree"}));
  // A mapper joining later learns the agent; nobody else hears it again.
  seen.clear();
  second.SetActive(true);
  InputMapper::ProcessEvents();
  EXPECT_EQ(seen, (std::vector<std::string>{"second 0 Pine Tree"}));
  seen.clear();
  // One step leaves Pine Tree (type 1) and enters quay (type 0), each to first and then second.
  // With no agent, the next step only leaves quay.
  under = quay;
  InputMapper::ProcessEvents();
  under = nullptr;
  InputMapper::ProcessEvents();
  EXPECT_EQ(seen, (std::vector<std::string>{"first 1 Pine Tree", "second 1 Pine Tree", "first 0 quay", "second 0 quay",
                                            "first 1 quay", "second 1 quay"}));

  // "<AGENT>" takes the agent's name, blanks made underscores; without an
  // agent the name stays as it is.
  Cached("roll.imap");
  ASSERT_EQ(Run("H = {}\n"
                "H['OnPine_Tree'] = function(self, e) log[#log + 1] = 'pine ' .. e.agentName end\n"
                "H['On<AGENT>'] = function(self, e) log[#log + 1] = 'none ' .. e.agentName end\n"
                "InputMapperAddEvent('roll', 9, 0, 'On<AGENT>')\n"
                "InputMapperAddHandler('roll', H)"),
            "");
  InputMapper::ProcessEvents();
  // Pine Tree turns "On<AGENT>" into "OnPine_Tree", which calls the H entry of that name. The
  // agent-less event calls "On<AGENT>" itself, with an empty agentName.
  InputMapper::QueueRawEvent(9, 0, 0.0f, 0.0f, pine.Get(), -1);
  InputMapper::QueueRawEvent(9, 0, 0.0f, 0.0f, nullptr, -1);
  InputMapper::ProcessEvents();
  EXPECT_EQ(Log(), (std::vector<std::string>{"pine Pine Tree", "none "}));
}

TEST_F(InputMapping, CallbacksMayQueueDeactivateAndRemoveDuringDispatch) {
  InputMapper a, b, c;
  int bSeen = 0, cSeen = 0, queued = 0;
  a.AddCallbackMapping(
      1, 0,
      [&](const InputMapper::RawEvent& e) {
        // The event on offer stays intact while the queue grows under it.
        if (e.mKey == 1 && queued == 0)
          for (; queued < 100; ++queued) InputMapper::QueueRawEvent(2, 0, float(queued), 0.0f, nullptr, -1);
        b.SetActive(false);
      },
      -1);
  b.AddCallbackMapping(
      1, 0, [&](const InputMapper::RawEvent&) { ++bSeen; }, -1);
  c.AddCallbackMapping(
      2, 0, [&](const InputMapper::RawEvent& e) { cSeen += int(e.mX) + 1; }, -1);
  // c removes its own mapping at index 1, the code-1 one, while it runs. The code-2 mapping at
  // index 0 is kept.
  c.AddCallbackMapping(
      1, 0, [&](const InputMapper::RawEvent&) { c.RemoveMapping(1); }, -1);
  for (InputMapper* m : {&a, &b, &c}) m->SetActive(true);
  InputMapper::QueueRawEvent(1, 0, 0.0f, 0.0f, nullptr, -1);
  Step();
  EXPECT_EQ(bSeen, 0);    // switched off before its turn
  EXPECT_EQ(cSeen, 5050); // the mapper after it still saw all, this step
  EXPECT_EQ(c.mMappedEvents.mSize, 1);
  // b stays off, leaving a and c active.
  EXPECT_EQ(InputMapper::ActiveList().GetCount(), 2);

  // A handler that removes itself while it is called.
  Cached("selfremove.imap");
  ASSERT_EQ(Run("H = {}\n"
                "function H.Go(self, e) log[#log + 1] = 'go'; InputMapperRemoveHandler('selfremove', H) end\n"
                "InputMapperAddEvent('selfremove', 5, 0, 'Go')\n"
                "InputMapperAddHandler('selfremove', H)\n"
                "InputMapperAddHandler('selfremove', {Go = function() log[#log + 1] = 'other' end})"),
            "");
  Step();
  InputMapper::QueueRawEvent(5, 0, 0.0f, 0.0f, nullptr, -1);
  InputMapper::QueueRawEvent(5, 0, 0.0f, 0.0f, nullptr, -1);
  Step();
  // Go removes H during its own call. The other table still runs for that event, and the second
  // event reaches only it.
  EXPECT_EQ(Log(), (std::vector<std::string>{"go", "other", "other"}));
}

TEST_F(InputMapping, MappingEditsKeepOrIgnoreAsTheIndexSays) {
  InputMapper m;
  m.RemoveMapping(0); // empty: nothing
  for (int code : {1, 2, 3}) m.AddMapping(code, 0, "OnDown", -1);
  m.SetActive(true);
  Step();
  for (int code : {1, 2, 3}) InputMapper::QueueRawEvent(code, 0, 0.0f, 0.0f, nullptr, -1);
  Step(); // resolves the three functions
  std::vector<int> refs;
  for (int i = 0; i < 3; ++i) refs.push_back(m.mMappedEvents[i].mScriptFunctionRef);
  for (int ref : refs) EXPECT_GT(ref, 0);
  // Removing index 0 shifts the later mappings down together with their resolved references.
  m.RemoveMapping(0);
  EXPECT_EQ(m.mMappedEvents[0].mScriptFunctionRef, refs[1]);
  EXPECT_EQ(m.mMappedEvents[1].mScriptFunctionRef, refs[2]);
  m.RemoveMapping(7); // past the last: the last
  ASSERT_EQ(m.mMappedEvents.mSize, 1);
  EXPECT_EQ(m.mMappedEvents[0].mInputCode, 2);
  // -1 removes nothing, so one mapping remains.
  m.RemoveMapping(-1);
  // Indexes -1, 1 and 100 all lie outside the single remaining mapping, so every edit in the loop
  // is ignored.
  for (int bad : {-1, 1, 100}) {
    m.SetMappingInputCode(bad, 9);
    m.SetMappingEvent(bad, 9);
    m.SetMappingControllerOverride(bad, 9);
    m.SetMappingFunction(bad, "X");
    m.AddCallback(bad, [](const InputMapper::RawEvent&) {});
  }
  ASSERT_EQ(m.mMappedEvents.mSize, 1);
  EXPECT_EQ(m.mMappedEvents[0].mInputCode, 2);
  EXPECT_EQ(m.mMappedEvents[0].mEvent, 0);
  EXPECT_EQ(m.mMappedEvents[0].mControllerIndexOverride, -1);
  EXPECT_EQ(m.mMappedEvents[0].mScriptFunction, "OnDown");
  EXPECT_TRUE(m.mMappedEvents[0].mCallbacks.empty());
  // The name is cut at "(", and the reference goes back to 0, the value it had before a step
  // resolved it.
  m.SetMappingFunction(0, "Named(1, 2)");
  EXPECT_EQ(m.mMappedEvents[0].mScriptFunction, "Named");
  EXPECT_EQ(m.mMappedEvents[0].mScriptFunctionRef, 0);
  // The cut takes the "(" and at most 999 characters after it.
  m.SetMappingFunction(0, String(("Long(" + std::string(998, 'a') + ")").c_str()));
  EXPECT_EQ(m.mMappedEvents[0].mScriptFunction, "Long");
  // Here "(" is followed by 999 a's: the cut takes "(" and those 999 characters, leaving "Long"
  // followed by ")Tail".
  m.SetMappingFunction(0, String(("Long(" + std::string(999, 'a') + ")Tail").c_str()));
  EXPECT_EQ(m.mMappedEvents[0].mScriptFunction, "Long)Tail");
}

// The agent argument goes through the agent reader: a name (a number
// included) finds the agent, anything else is read as a script object,
// with the reader's line when it is none.
TEST_F(InputMapping, QueueEventReadsItsAgentWithTheAgentReader) {
  Ptr<Agent> seven = Agent::Create("7", nullptr);
  // All three events are queued even when the agent read fails; only the table row leaves a null
  // agent.
  ASSERT_EQ(Run("InputMapperQueueEvent(65, 0, 7)\n"
                "InputMapperQueueEvent(65, 1, {})\n"
                "InputMapperQueueEvent(65, 0, '7')"),
            "");
  const auto& queue = InputMapper::GetQueuedEvents();
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].mAgent.Get(), seven.Get());
  EXPECT_EQ(queue[1].mAgent.Get(), nullptr);
  EXPECT_EQ(queue[2].mAgent.Get(), seven.Get());
  EXPECT_EQ(Lines("ScriptError"),
            (std::vector<std::string>{": Parameter at index 3 is not a valid Z7 object! (no script object)\n"}));
  InputMapper::ClearQueue();
}

TEST_F(InputMapping, CodeNamesCarryTheirPlatformButtons) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {0, "None"},
      {1, " - UNKNOWN - "},
      {32, "Space Bar"},
      {48, "0"},
      {65, "A"},
      {90, "Z"},
      {105, "NumberPad 9"},
      {123, "F12"},
      {512, "Button 0 (Xbox A, PS3 Cross)"},
      {518, "Button 6 (Xbox Back, Wii Home, PS3 Select)"},
      {523, "Button 11 (Xbox Right Stick, PS3 R3)"},
      {524, "D-Pad Up (Xbox Up, Wii Up, PS3 Up)"},
      {768, "Mouse Left Button (Xbox A, Wii A, PS3 Cross)"},
      {772, "Mouse Double Left Button (IPhone Double Tap)"},
      {784, "Mouse Move"},
      {1305, " 3-Touches Down"},
      {1306, " - UNKNOWN - "},
  };
  // 1306 lies just past the last named touch code and reads as unknown, like 1.
  for (const auto& c : cases) EXPECT_EQ(InputMapper::GetInputCodeName(c.code), c.name) << c.code;
  // The mapper created in SetUp holds 50 mappings, which supply the platform buttons in the names
  // above.
  EXPECT_EQ(PlatformInputMapper::Get()->mMappings.mSize, 50);
  // The A button raises "Button 0", then "Mouse Left Button".
  PlatformInputMapper::QueuePlatformEvent(0x1100, 1, 0.5f, 0.25f, nullptr, -1);
  const auto& queue = InputMapper::GetQueuedEvents();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].mKey, 512);
  EXPECT_EQ(queue[1].mKey, 768);
  EXPECT_EQ(queue[1].mType, 1);
  EXPECT_EQ(queue[1].mY, 0.25f);
  EXPECT_EQ(Run("assert(InputGetInputCodeName(32) == 'Space Bar')"), "");
  // Once the global platform mapper is released, code names lose their parenthesised platform
  // buttons.
  PlatformInputMapper::ReleaseGlobal();
  EXPECT_EQ(InputMapper::GetInputCodeName(512), "Button 0");
}

TEST_F(InputMapping, ScriptFunctionsReadTheirArgumentsAsDocumented) {
  InputMapper* m = Cached("edit.imap");
  ASSERT_EQ(Run("local names = InputMapperGetActiveMapperNames(); assert(#names == 0)\n"
                "InputMapperAddEvent('edit', 32)\n"
                "InputMapperAddEvent('edit', 33, 1, {}, -7)\n"
                "InputMapperAddEvent('edit', 34, nil, 'Go', nil)\n"
                "InputMapperSetControllerOverride('edit', 1, -5)\n"
                "InputMapperSetInput('edit', 0, 40); InputMapperSetEvent('edit', 0, 3)\n"
                "InputMapperSetInput('edit', 9, 41)\n"
                "InputMapperActivate('edit')\n"
                "InputMapperAddEvent('missing', 1)\n"
                "InputMapperAddHandler('missing', {})\n"
                "assert(InputPCMouseButtonsAreSwapped() == false)\n"
                "assert(IsJoystickXbox() == false)"),
            "");
  // Of the two calls on 'missing', only AddHandler logs a script error.
  EXPECT_EQ(Lines("ScriptError"), (std::vector<std::string>{"Invalid table or input mapper\n"}));
  // The three AddEvent calls succeed. SetInput with index 9 is outside them and changes nothing.
  ASSERT_EQ(m->mMappedEvents.mSize, 3);
  // nil reads as a missing argument: event 0, no override.
  EXPECT_EQ(m->mMappedEvents[2].mEvent, 0);
  EXPECT_EQ(m->mMappedEvents[2].mControllerIndexOverride, -1);
  EXPECT_EQ(m->mMappedEvents[0].mInputCode, 40);
  EXPECT_EQ(m->mMappedEvents[0].mEvent, 3);
  // A mapping added with no function argument has an empty name.
  EXPECT_EQ(m->mMappedEvents[0].mScriptFunction, "");
  EXPECT_EQ(m->mMappedEvents[0].mControllerIndexOverride, -1);
  EXPECT_EQ(m->mMappedEvents[1].mScriptFunction, "");          // a table is no name
  EXPECT_EQ(m->mMappedEvents[1].mControllerIndexOverride, -5); // stored as given
  Step();
  ASSERT_EQ(Run("local names = InputMapperGetActiveMapperNames(); assert(#names == 1 and names[1] == 'edit.imap')\n"
                "InputMapperQueueEvent(1027, 0); InputMapperQueueEvent(0, 0); InputMapperQueueEvent(784, 1)\n"
                "InputMapperDeleteEvent('edit', 0)\n"
                "InputMapperActivate('edit', false)\n"
                "assert(not InputMapperIsActive('edit'))"),
            "");
  const auto& queue = InputMapper::GetQueuedEvents();
  // Of the three codes queued by the script, only 784 remains; 1027 and 0 are not queued.
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].mKey, 784);
  EXPECT_EQ(queue[0].mType, 1);
  // The controller reads 4 although the script passed none.
  EXPECT_EQ(queue[0].mController, 4);
  ASSERT_EQ(m->mMappedEvents.mSize, 2);
  // Deleting index 0 drops the code-40 mapping, so 33 moves to the front.
  EXPECT_EQ(m->mMappedEvents[0].mInputCode, 33);
  ASSERT_EQ(Run("InputMapperClear('edit')"), "");
  EXPECT_EQ(m->mMappedEvents.mSize, 0);
}

TEST_F(InputMapping, InputMapsReadAndWriteAsTheOracleDoes) {
  // The oracle script prints, as its first output line, the hex of a stream it wrote.
  auto py = testsupport::RunPython({"Engine/Tests/oracles/imap_stream.py", "write"});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  InputMapper read;
  // Only the text up to the first newline is decoded and read as the root object.
  metatest::ReadOutcome outcome = metatest::ReadRoot(metatest::FromHex(py.out.substr(0, py.out.find('\n'))), read);
  ASSERT_TRUE(outcome.mHeader);
  EXPECT_EQ(outcome.mResult, eMetaOpDone);
  EXPECT_EQ(read.mName, "oracle.imap");
  ASSERT_EQ(read.mMappedEvents.mSize, 3);
  EXPECT_EQ(read.mMappedEvents[1].mInputCode, 768);
  EXPECT_EQ(read.mMappedEvents[1].mEvent, 1);
  EXPECT_EQ(read.mMappedEvents[1].mScriptFunction, "OnClick(x, y)");
  EXPECT_EQ(read.mMappedEvents[1].mControllerIndexOverride, 2);
  EXPECT_EQ(read.mMappedEvents[2].mInputCode, 0x1100);
  // Reading a mapper does not activate it.
  EXPECT_FALSE(read.IsActive());

  // Writing back what was read must produce bytes the oracle's check mode accepts.
  const std::string bytes = WriteRootToBytes(&read, GetMetaClassDescription<InputMapper>());
  auto check =
      testsupport::RunPython({"Engine/Tests/oracles/imap_stream.py", "check"}, {},
                             testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  ASSERT_EQ(check.exitCode, 0) << check.out;
  // The check prints one line per mapping: code, event, function and override. 0x1100 prints as
  // 4352, and the double space is an empty function name.
  EXPECT_EQ(check.out, "oracle.imap\n32 0 OnSpace -1\n768 1 OnClick(x, y) 2\n4352 7  -1\n");
}

} // namespace
