// The dialog UI's nine callback lists (each notification calls its own list
// only, head to tail, with the instance id) and its script side: callbacks
// bound by name, and the dialog test function's reference.
#include "core/runtime/Callbacks.h"
#include "dialog/legacy/DialogUI.h"
#include "script/LUAFunction.h"
#include "script/ScriptTestKit.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> gDialogUICalls;

template <int kList>
void DialogUIRecord(int id) {
  gDialogUICalls.push_back(std::to_string(kList) + ":" + std::to_string(id));
}

// A callback that takes itself off its list (and deletes itself) while it
// is called.
class DialogUISelfRemoving : public Function1<int> {
public:
  explicit DialogUISelfRemoving(DialogUI::Event event) : Function1<int>(&DialogUIRecord<99>), mEvent(event) {}
  void Call(void* value, MetaClassDescription* type) override {
    Function1<int>::Call(value, type);
    DialogUI::Callbacks(mEvent).Remove(this);
    delete this;
  }
  DialogUI::Event mEvent;
};

class DialogUICallbackTest : public ::testing::Test {
protected:
  DialogUICallbackTest() { gDialogUICalls.clear(); }
  ~DialogUICallbackTest() override {
    for (int i = 0; i < DialogUI::kEventCount; ++i) DialogUI::Callbacks(DialogUI::Event(i)).Clear();
  }
};

TEST_F(DialogUICallbackTest, EachNotificationCallsItsOwnListWithTheID) {
  using Notify = void (*)(int);
  const Notify notifications[DialogUI::kEventCount] = {
      &DialogUI::OnNewChoice,   &DialogUI::OnDlgBegin,      &DialogUI::OnDlgEnd,
      &DialogUI::OnBranchBegin, &DialogUI::OnBranchEnd,     &DialogUI::OnItemBegin,
      &DialogUI::OnItemEnd,     &DialogUI::OnExchangeBegin, &DialogUI::OnExchangeEnd};
  using Record = void (*)(int);
  const Record records[DialogUI::kEventCount] = {&DialogUIRecord<0>, &DialogUIRecord<1>, &DialogUIRecord<2>,
                                                 &DialogUIRecord<3>, &DialogUIRecord<4>, &DialogUIRecord<5>,
                                                 &DialogUIRecord<6>, &DialogUIRecord<7>, &DialogUIRecord<8>};
  // Empty lists: nothing happens.
  for (Notify notify : notifications) notify(1);
  EXPECT_TRUE(gDialogUICalls.empty());

  for (int i = 0; i < DialogUI::kEventCount; ++i)
    DialogUI::Callbacks(DialogUI::Event(i)).PushBack(new Function1<int>(records[i]));
  for (int i = 0; i < DialogUI::kEventCount; ++i) {
    notifications[i](40 + i);
    EXPECT_EQ(gDialogUICalls, std::vector<std::string>{std::to_string(i) + ":" + std::to_string(40 + i)}) << i;
    gDialogUICalls.clear();
  }
  // The manager's new-choice binding is the same call.
  DialogUINotifyNewChoice(12);
  EXPECT_EQ(gDialogUICalls, std::vector<std::string>{"0:12"});
}

// Head to tail; a callback that leaves its list during its call does not
// stop the walk.
TEST_F(DialogUICallbackTest, ListsAreCalledHeadToTail) {
  CallbackList& list = DialogUI::Callbacks(DialogUI::Event::kItemEnd);
  list.PushBack(new Function1<int>(&DialogUIRecord<1>));
  list.PushBack(new DialogUISelfRemoving(DialogUI::Event::kItemEnd));
  list.PushBack(new Function1<int>(&DialogUIRecord<2>));
  DialogUI::OnItemEnd(5);
  DialogUI::OnItemEnd(6);
  EXPECT_EQ(gDialogUICalls, (std::vector<std::string>{"1:5", "99:5", "2:5", "1:6", "2:6"}));
  EXPECT_EQ(list.GetCount(), 2);
}

class DialogUIScriptTest : public scripttest::ScriptHostTest {
protected:
  void TearDown() override {
    DialogUI::Callbacks(DialogUI::Event::kDlgBegin).Clear();
    DialogUI::SetDlgTestCallback(String());
    scripttest::ScriptHostTest::TearDown();
  }
};

// Script callbacks get the id as a number; one bound to a name that names
// no global calls nothing and says nothing.
TEST_F(DialogUIScriptTest, ScriptCallbacksGetTheInstanceID) {
  ASSERT_EQ(Run("seen = {} function onBegin(id) seen[#seen + 1] = id end"), "");
  CallbackList& list = DialogUI::Callbacks(DialogUI::Event::kDlgBegin);
  list.PushBack(new LUAFunction(String("noSuchFunction")));
  list.PushBack(new LUAFunction(String("onBegin")));
  mConsole.Clear();
  DialogUI::OnDlgBegin(3);
  DialogUI::OnDlgBegin(17);
  EXPECT_EQ(Eval("table.concat(seen, ',')"), "3,17");
  EXPECT_EQ(Eval("type(seen[1])"), "number");
  EXPECT_TRUE(mConsole.Lines().empty());
}

// The test function is only referenced: a missing one is reported and
// leaves no reference; a new one releases the old reference first (so the
// state hands the same slot out again); forgetting drops it unreleased.
TEST_F(DialogUIScriptTest, TheDialogTestFunctionIsHeldByReference) {
  ASSERT_EQ(Run("function test1() end function test2() end"), "");
  DialogUI::SetDlgTestCallback(String("missingTest"));
  EXPECT_EQ(Lines("ScriptOutput"), std::vector<std::string>{"Lua Function missingTest can not be found!\n"});
  EXPECT_EQ(DialogUI::GetDlgTestCallbackRef(), 0);

  DialogUI::SetDlgTestCallback(String("test1"));
  const int first = DialogUI::GetDlgTestCallbackRef();
  EXPECT_GT(first, 0);
  DialogUI::SetDlgTestCallback(String("test2"));
  EXPECT_EQ(DialogUI::GetDlgTestCallbackRef(), first);
  lua_rawgeti(L, LUA_GLOBALSINDEX, first);
  lua_getglobal(L, "test2");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pop(L, 2);

  DialogUI::ForgetDlgTestCallback();
  EXPECT_EQ(DialogUI::GetDlgTestCallbackRef(), 0);
  // The forgotten reference still holds test2's slot: a new reference
  // takes another.
  DialogUI::SetDlgTestCallback(String("test1"));
  EXPECT_NE(DialogUI::GetDlgTestCallbackRef(), first);
}

} // namespace
