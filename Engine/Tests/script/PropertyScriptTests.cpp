// The property script functions built so far: existence, creation, reads
// and writes through a test state.
#include "ScriptTestKit.h"
#include "core/Vector.h"
#include "meta/propertyset/PropertySet.h"
#include "script/PropertyScriptFunctions.h"

#include <string>

namespace {

class PropertyFunctions : public scripttest::ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    GetMetaClassDescription<Vector3>();
    RegisterPropertyScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eProperty).mpFirst);
    // child -> parent -> grandparent, each a set the cache holds.
    mChild = PropertySet::FindOrCreate("child.prop");
    mParent = PropertySet::FindOrCreate("parent.prop");
    mGrand = PropertySet::FindOrCreate("grand.prop");
    mChild.GetObject()->AddParent(mParent, false);
    mParent.GetObject()->AddParent(mGrand, false);
    const int seven = 7;
    mGrand.GetObject()->SetKeyValue<int>(Symbol("deep"), &seven, true);
  }
  Handle<PropertySet> mChild, mParent, mGrand;
};

TEST_F(PropertyFunctions, ExistsGetCreateAndSet) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  const Case cases[] = {
      {"PropertyExists('child', 'deep')", "true"},
      {"PropertyExists('child', 'deep', false)", "false"},
      {"PropertyExists('grand', 'deep', false)", "true"},
      {"PropertyExists('nothere', 'deep')", "false"},
      {"PropertyGet('child', 'deep')", "7"},
      {"PropertyGet('child', 'missing')", "nil"},
      {"PropertyGet('nothere', 'deep')", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

  // Creation by a case-insensitive type name, with and without a value.
  EXPECT_EQ(Run("PropertyCreate('child', 'count', 'int', 3)"), "");
  EXPECT_EQ(Eval("PropertyGet('child', 'count')"), "3");
  EXPECT_EQ(Run("PropertyCreate('child', 'where', 'vector3')"), "");
  EXPECT_EQ(mChild.GetObject()->GetKeyMetaClassDescription(Symbol("where")), GetMetaClassDescription<Vector3>());
  mConsole.Clear();
  EXPECT_EQ(Run("PropertyCreate('child', 'bad', 'NoSuchType')"), "");
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>{"Type name \"NoSuchType\" is invalid.\n"});
  EXPECT_EQ(Eval("PropertyExists('child', 'bad')"), "false");

  // A write lands in the set itself; the ancestor keeps
  // its value. A key nobody holds is reported, not made.
  EXPECT_EQ(Run("PropertySet('child', 'deep', 9)"), "");
  EXPECT_EQ(Eval("PropertyGet('child', 'deep')"), "9");
  EXPECT_EQ(Eval("PropertyGet('grand', 'deep')"), "7");
  mConsole.Clear();
  EXPECT_EQ(Run("PropertySet('child', 'ghost', 1)"), "");
  EXPECT_EQ(Eval("PropertyExists('child', 'ghost')"), "false");
  EXPECT_EQ(AllTexts().size(), 1u);
}

} // namespace
