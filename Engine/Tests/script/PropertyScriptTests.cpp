// The property script functions through a test state: keys, values,
// parents, which set holds a key, the save-game marks, key callbacks, and
// the typed read of an animation-or-chore key.
#include "ScriptTestKit.h"
#include "animation/AnimationTypes.h"
#include "animation/controller/AnimOrChore.h"
#include "chore/ChoreTypes.h"
#include "core/Vector.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "script/PropertyScriptFunctions.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace {

// Each test starts from child.prop → parent.prop → grand.prop, with only grand holding "deep" = 7.
// Script calls name these sets without the ".prop" suffix.
class PropertyFunctions : public scripttest::ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    // The result is discarded; the call only makes sure the Vector3 description has been obtained
    // before any script names the type.
    GetMetaClassDescription<Vector3>();
    RegisterPropertyScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eProperty).mpFirst);
    // child -> parent -> grand, each a set the cache holds.
    mChild = PropertySet::FindOrCreate("child.prop");
    mParent = PropertySet::FindOrCreate("parent.prop");
    mGrand = PropertySet::FindOrCreate("grand.prop");
    mChild.GetObject()->AddParent(mParent, false);
    mParent.GetObject()->AddParent(mGrand, false);
    const int seven = 7;
    mGrand.GetObject()->SetKeyValue<int>(Symbol("deep"), &seven, true);
  }
  void TearDown() override {
    // Flushing first runs any key callbacks still queued while the script state exists.
    PropertySet::FlushPendingCallbacks();
    ScriptHostTest::TearDown();
  }

  // A set the cache holds, with int keys of those names (value 1).
  Handle<PropertySet> MakeSet(const char* name, std::initializer_list<const char*> keys) {
    Handle<PropertySet> set = PropertySet::FindOrCreate(name);
    const int one = 1;
    for (const char* key : keys) set.GetObject()->SetKeyValue<int>(Symbol(key), &one, true);
    return set;
  }
  // The values of a script expression that gives a table of 1..n, read by a
  // reader of the host.
  template <class Read>
  auto TableOf(const std::string& expression, Read read) {
    // The element type is whatever the reader returns. Entries 1, 2, … are read with rawgeti until
    // the first nil, so a table with a hole stops there. A result that is not a table fails the
    // expectation and gives an empty vector.
    std::vector<decltype(read(L, 0))> values;
    Push(expression);
    const int table = lua_gettop(L);
    EXPECT_EQ(lua_type(L, table), LUA_TTABLE) << expression;
    for (int i = 1; lua_type(L, table) == LUA_TTABLE; ++i) {
      lua_rawgeti(L, table, i);
      if (lua_isnil(L, -1)) break;
      values.push_back(read(L, lua_gettop(L)));
      lua_pop(L, 1);
    }
    lua_settop(L, 0);
    return values;
  }
  std::vector<std::string> SetNames(const std::string& expression) {
    return TableOf(expression, [](lua_State* state, int index) {
      return std::string(ScriptManager::GetHandle<PropertySet>(state, index).GetObjectName().c_str());
    });
  }
  std::vector<Symbol> Symbols(const std::string& expression) {
    return TableOf(expression, [](lua_State* state, int index) { return ScriptManager::GetSymbol(state, index); });
  }
  // The flags are returned by reference so that tests can set them directly before a script write.
  int32_t& FlagsOf(const Handle<PropertySet>& set) { return set.GetObject()->mPropertyFlags.mFlags; }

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
  // A third argument of false restricts PropertyExists to the set's own keys, so "deep" is false
  // for child but true for grand. A missing set gives false or nil rather than an error.
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

  // Creation by a case-insensitive type name, with and without a value.
  EXPECT_EQ(Run("PropertyCreate('child', 'count', 'int', 3)"), "");
  EXPECT_EQ(Eval("PropertyGet('child', 'count')"), "3");
  EXPECT_EQ(Run("PropertyCreate('child', 'where', 'vector3')"), "");
  // "vector3" resolves to the Vector3 type, which shows that type names are matched
  // case-insensitively.
  EXPECT_EQ(mChild.GetObject()->GetKeyMetaClassDescription(Symbol("where")), GetMetaClassDescription<Vector3>());
  mConsole.Clear();
  EXPECT_EQ(Run("PropertyCreate('child', 'bad', 'NoSuchType')"), "");
  // An unknown type name logs one ScriptError and creates no key.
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
  // Writing a key that no set holds produces exactly one console line.
  EXPECT_EQ(AllTexts().size(), 1u);
}

TEST_F(PropertyFunctions, WritesByTheKeysTypeAndTheSaveGameMarks) {
  ASSERT_EQ(Run("PropertyCreate('child', 'f', 'float', 1)"
                "PropertyCreate('child', 's', 'String', 'x')"
                "PropertyCreate('child', 'v', 'Vector3')"
                "PropertyCreate('child', 'i', 'int', 4)"),
            "");
  mConsole.Clear();
  struct Case {
    const char* write;
    const char* read;
    const char* expected;
  };
  // Each write converts to the key's type: the text "0.5" becomes the float 0.5, and 12 becomes
  // the String "12". A number on a Vector3 key leaves x at 0. A boolean on an int key replaces the
  // key's type with bool.
  const Case cases[] = {
      {"PropertySet('child', 'f', '0.5')", "PropertyGet('child', 'f')", "0.5"},
      {"PropertySet('child', 's', 12)", "PropertyGet('child', 's')", "12"},
      {"PropertySet('child', 'v', 12)", "PropertyGet('child', 'v').x", "0"},
      {"PropertySet('child', 'i', true)", "PropertyGet('child', 'i')", "true"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.write), "") << c.write;
    EXPECT_EQ(Eval(c.read), c.expected) << c.write;
  }
  EXPECT_EQ(AllTexts(), std::vector<std::string>{}); // the number on a Vector3 key is dropped silently
  EXPECT_EQ(mChild.GetObject()->GetKeyMetaClassDescription(Symbol("i")), GetMetaClassDescription<bool>());

  // A script write marks a set changed unless it is a runtime set, an
  // agent's set or one marked never to be saved.
  struct Mark {
    int32_t flags;
    bool dontSave;
    bool marked;
  };
  // Only the first row, a plain set that may be saved, gets the modified mark from a script write.
  const Mark marks[] = {
      {0, false, true},
      {PropertySet::kPropRuntime, false, false},
      {PropertySet::kPropUntracked, false, false},
      {0, true, false},
  };
  for (const Mark& m : marks) {
    // The modified bit is set first, so the DontSave row shows the call replacing the flags with
    // exactly kPropModifiedLocked. The other rows then reset the flags to their value without that
    // bit, so a mark can only come from the write.
    FlagsOf(mChild) = m.flags | PropertySet::kPropModified;
    if (m.dontSave) {
      ASSERT_EQ(Run("PropertyDontSaveInSaveGames('child')"), "");
      EXPECT_EQ(FlagsOf(mChild), PropertySet::kPropModifiedLocked);
    } else {
      FlagsOf(mChild) = m.flags;
    }
    ASSERT_EQ(Run("PropertySet('child', 'deep', 3)"), "");
    EXPECT_EQ((FlagsOf(mChild) & PropertySet::kPropModified) != 0, m.marked) << m.flags << " " << m.dontSave;
  }

  // Runtime or not, answered with the set's handle.
  FlagsOf(mChild) = PropertySet::kPropRuntime;
  // A runtime set is answered with its handle, which reaches the script as a table; a set that is
  // not runtime, or a missing set, gives nil.
  EXPECT_EQ(Eval("type(PropertySetIsRuntime('child'))"), "table");
  EXPECT_EQ(SetNames("{PropertySetIsRuntime('child')}"), std::vector<std::string>{"child.prop"});
  FlagsOf(mChild) = 0;
  EXPECT_EQ(Eval("PropertySetIsRuntime('child')"), "nil");
  EXPECT_EQ(Eval("PropertySetIsRuntime('nothere')"), "nil");
}

TEST_F(PropertyFunctions, KeysInHashOrderAgainstTheOracle) {
  // keys.prop holds b and a, and its parent holds a and c. The three names listed below therefore
  // cover each key once.
  MakeSet("keys.prop", {"b", "a"});
  MakeSet("keysparent.prop", {"a", "c"});
  ASSERT_EQ(Run("PropertyAddGlobal('keys', 'keysparent')"), "");

  // The CRC-64 of each name from the independent oracle, sorted unsigned.
  auto py = testsupport::RunPython({"Engine/Tests/oracles/crc64.py"}, {}, "61\n62\n63\n");
  ASSERT_EQ(py.exitCode, 0);
  std::istringstream out(py.out);
  std::vector<uint64_t> expected;
  // Each output line has two tokens, and the second is parsed as a 64-bit hex value. The values
  // are sorted ascending, which is the order both key functions must return.
  for (std::string crc, symbol; out >> crc >> symbol;) expected.push_back(std::stoull(symbol, nullptr, 16));
  ASSERT_EQ(expected.size(), 3u);
  std::sort(expected.begin(), expected.end());

  for (const char* call : {"PropertyKeys('keys')", "PropertyGetKeys('keys')"}) {
    std::vector<uint64_t> got;
    for (const Symbol& key : Symbols(call)) got.push_back(key.GetCRC());
    // Three keys come back although the set owns two, so the parent's keys are included and the
    // shared "a" appears once.
    EXPECT_EQ(got, expected) << call;
  }
  mConsole.Clear();
  // For a missing set, PropertyGetKeys returns nil silently, while PropertyKeys also logs
  // "Property object is nil.".
  EXPECT_EQ(Eval("PropertyGetKeys('nothere')"), "nil");
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>{});
  EXPECT_EQ(Eval("PropertyKeys('nothere')"), "nil");
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>{"Property object is nil.\n"});

  struct Case {
    const char* expression;
    const char* expected;
  };
  // Own keys count 2. With parents the count is 4: 2 own plus the parent's 2, so the shared "a" is
  // counted twice here, unlike in the key list above.
  const Case cases[] = {
      {"PropertyNumKeys('keys')", "2"},
      {"PropertyNumKeys('keys', false)", "2"},
      {"PropertyNumKeys('keys', true)", "4"},
      {"PropertyNumKeys('nothere')", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

  // The key's type as the Symbol of its normalised name.
  EXPECT_EQ(Symbols("{PropertyGetKeyType('child', 'deep')}"),
            std::vector<Symbol>{GetMetaClassDescription<int>()->GetTypeSymbol()});
  EXPECT_EQ(Eval("PropertyGetKeyType('child', 'missing')"), "nil");
  EXPECT_EQ(Eval("PropertyGetKeyType('nothere', 'deep')"), "nil");

  // Removing one key, then all of them.
  ASSERT_EQ(Run("PropertyRemove('keys', 'b')"), "");
  EXPECT_EQ(Eval("PropertyExists('keys', 'b')"), "false");
  ASSERT_EQ(Run("PropertyClearKeys('keys')"), "");
  EXPECT_EQ(Eval("PropertyNumKeys('keys')"), "0");
  // PropertyClearKeys removes only the set's own keys; c is still found through the parent.
  EXPECT_EQ(Eval("PropertyExists('keys', 'c')"), "true"); // the parent's stays
}

TEST_F(PropertyFunctions, Globals) {
  MakeSet("zeta.prop", {"z"});
  MakeSet("alpha.prop", {"a"});
  MakeSet("kid.prop", {});
  ASSERT_EQ(Run("PropertyAddGlobal('kid', 'zeta') PropertyAddGlobal('kid', 'alpha')"), "");
  // The parents come back as alpha, zeta, though zeta was added first.
  EXPECT_EQ(SetNames("PropertyGetGlobals('kid')"), (std::vector<std::string>{"alpha.prop", "zeta.prop"}));
  EXPECT_EQ(mChild.GetObject()->mParentList.size(), 1u);
  ASSERT_EQ(Run("PropertyAddGlobal('child', 'child') PropertyAddGlobal('child', 'grand')"
                "PropertyAddGlobal('child', 'nothere')"),
            "");
  // Adding the set itself, grand (already reached through parent) or a set that does not load adds
  // nothing, so the list still holds only parent.
  EXPECT_EQ(mChild.GetObject()->mParentList.size(), 1u); // itself, an ancestor, a set that does not load
  mConsole.Clear();
  EXPECT_EQ(Run("result = PropertyGetGlobals('nothere')"), "");
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>{"Property object is nil.\n"});

  struct Case {
    const char* expression;
    const char* expected;
  };
  // PropertyHasGlobal counts the set itself and searches through parents. With false it checks
  // direct parents only, so grand is then false.
  const Case cases[] = {
      {"PropertyHasGlobal('child', 'child')", "true"},
      {"PropertyHasGlobal('child', 'parent')", "true"},
      {"PropertyHasGlobal('child', 'grand')", "true"},
      {"PropertyHasGlobal('child', 'grand', false)", "false"},
      {"PropertyHasGlobal('child', 'nothere')", "false"},
      {"PropertyHasGlobal('nothere', 'grand')", "false"},
      {"PropertyGet('kid', 'z')", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

  // Mode 2 also removes the own keys the parent defines ("SLOW!" each);
  // any other mode only unlinks.
  const int five = 5;
  mChild.GetObject()->SetKeyValue<int>(Symbol("pkey"), &five, true);
  mParent.GetObject()->SetKeyValue<int>(Symbol("pkey"), &five, true);
  ASSERT_EQ(Run("PropertySet('child', 'pkey', 6)"), "");
  // Mode 1 only unlinks, so child keeps its own pkey of 6.
  ASSERT_EQ(Run("PropertyRemoveGlobal('child', 'parent', 1)"), "");
  EXPECT_EQ(Eval("PropertyGet('child', 'pkey')"), "6");
  EXPECT_EQ(Eval("PropertyHasGlobal('child', 'parent')"), "false");
  ASSERT_EQ(Run("PropertyAddGlobal('child', 'parent')"), "");
  mConsole.Clear();
  // Mode 2 removes child's own pkey because parent defines it, and logs one "SLOW!" for that one
  // key. Unlinking parent also cuts child off from grand's "deep".
  ASSERT_EQ(Run("PropertyRemoveGlobal('child', 'parent', 2)"), "");
  EXPECT_EQ(Eval("PropertyExists('child', 'pkey')"), "false");
  EXPECT_EQ(Eval("PropertyExists('child', 'deep')"), "false");
  EXPECT_EQ(AllTexts(), std::vector<std::string>{"SLOW!\n"});

  ASSERT_EQ(Run("PropertyClearGlobals('kid')"), "");
  EXPECT_EQ(SetNames("PropertyGetGlobals('kid')"), std::vector<std::string>{});
}

TEST_F(PropertyFunctions, WhichSetHoldsAKeyAndMakingItLocal) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  const Case before[] = {
      {"PropertyGet('child', 'deep')", "7"},
      {"PropertyIsLocal('child', 'deep')", "false"},
      {"PropertyIsLocal('grand', 'deep')", "true"},
      {"PropertyIsLocal('nothere', 'deep')", "false"},
      {"PropertyMakeLocal('child', 'deep')", "true"},
      {"PropertyIsLocal('child', 'deep')", "true"},
      {"PropertyMakeLocal('child', 'deep')", "false"},
      {"PropertyGet('child', 'deep')", "7"},
      {"PropertyMakeLocal('nothere', 'deep')", "false"},
  };
  // Flags are cleared first, so the modified bit checked below can only come from
  // PropertyMakeLocal.
  FlagsOf(mChild) = 0;
  // PropertyMakeLocal copies the inherited 7 into child and returns true. It returns false once
  // the key is local, and also for a missing set.
  for (const Case& c : before) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  EXPECT_NE(FlagsOf(mChild) & PropertySet::kPropModified, 0);

  mConsole.Clear();
  EXPECT_EQ(Eval("PropertyMakeLocal('child', 'missing')"), "false");
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>{"Key \"\" was not found in property set \"child.prop\".\n"});

  // The nearest holder moves to the child; the defining ancestor does not.
  EXPECT_EQ(SetNames("{PropertyGetValuePropertySet('child', 'deep')}"), std::vector<std::string>{"child.prop"});
  EXPECT_EQ(SetNames("{PropertyGetValuePropertySet('parent', 'deep')}"), std::vector<std::string>{"grand.prop"});
  EXPECT_EQ(SetNames("{PropertyGetKeyPropertySet('child', 'deep')}"), std::vector<std::string>{"grand.prop"});
  EXPECT_EQ(Eval("PropertyGetValuePropertySet('child', 'missing')"), "nil");
  EXPECT_EQ(Eval("PropertyGetKeyPropertySet('child', 'missing')"), "nil");
  EXPECT_EQ(Eval("PropertyGetKeyPropertySet('nothere', 'deep')"), "nil");
}

TEST_F(PropertyFunctions, ImportsWithAndWithoutParents) {
  MakeSet("source.prop", {"own"});
  MakeSet("sourceparent.prop", {"inherited"});
  MakeSet("filter.prop", {"own"});
  ASSERT_EQ(Run("PropertyAddGlobal('source', 'sourceparent')"), "");
  struct Case {
    const char* import;
    bool own, inherited, parentAdded;
  };
  // A plain import copies own and inherited keys and adds the source's parent to the target. The
  // local import copies own keys only. An import with a filter copies own but not inherited keys
  // and leaves the target's parent list empty. A missing source changes nothing.
  const Case cases[] = {
      {"PropertyImportKeyValues('to1', 'source')", true, true, true},
      {"PropertyImportLocalKeyValues('to2', 'source')", true, false, false},
      {"PropertyImportKeyValues('to3', 'source', 'filter')", true, false, false}, // only the filter joins
      {"PropertyImportKeyValues('to4', 'nothere')", false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The target set is made before its import runs, and each iteration uses the next name,
    // to1.prop through to4.prop.
    Handle<PropertySet> to = MakeSet(("to" + std::to_string(++n) + ".prop").c_str(), {});
    ASSERT_EQ(Run(c.import), "") << c.import;
    EXPECT_EQ(to.GetObject()->HasLocalKey(Symbol("own")), c.own) << c.import;
    EXPECT_EQ(to.GetObject()->HasLocalKey(Symbol("inherited")), c.inherited) << c.import;
    EXPECT_EQ(to.GetObject()->mParentList.size(), c.parentAdded ? 1u : 0u) << c.import;
  }
}

TEST_F(PropertyFunctions, KeyCallbacks) {
  ASSERT_EQ(Run("seen = '' "
                "function f(key, value) seen = seen .. tostring(value) .. ';' end "
                "function g(key, value) end"),
            "");
  ASSERT_EQ(Run("PropertyAddKeyCallback('child', 'deep', f)"), "");
  mConsole.Clear();
  // Naming "f" binds the same function already added, so the add is refused as a duplicate.
  ASSERT_EQ(Run("PropertyAddKeyCallback('child', 'deep', 'f')"), ""); // the same function by name
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>{"Callback for key \"\" could not be added.\n"});

  struct Case {
    const char* expression;
    const char* expected;
  };
  // Without a function, PropertyHasKeyCallback asks whether the key has any callback; with one,
  // given as a function or by name, it matches only that callback.
  const Case cases[] = {
      {"PropertyHasKeyCallback('child', 'deep')", "true"},      {"PropertyHasKeyCallback('child', 'deep', f)", "true"},
      {"PropertyHasKeyCallback('child', 'deep', 'f')", "true"}, {"PropertyHasKeyCallback('child', 'deep', g)", "false"},
      {"PropertyHasKeyCallback('child', 'other')", "false"},    {"PropertyHasKeyCallback('nothere', 'deep')", "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

  // A change runs it at the flush, with the value the set sees; an
  // ancestor's change reaches it too. The set-modified notice names no key
  // and runs nothing.
  ASSERT_EQ(Run("PropertySet('child', 'deep', 3)"), "");
  PropertySet::FlushPendingCallbacks();
  ASSERT_EQ(Run("PropertySetModified('child', 'deep') PropertyClearKeyCallbacks('child')"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(Eval("seen"), "3;");
  EXPECT_EQ(Eval("PropertyHasKeyCallback('child', 'deep', f)"), "true");

  // One removal; a second finds nothing.
  mConsole.Clear();
  ASSERT_EQ(Run("PropertyRemoveKeyCallback('child', 'deep', f)"), "");
  EXPECT_EQ(Eval("PropertyHasKeyCallback('child', 'deep')"), "false");
  ASSERT_EQ(Run("PropertyRemoveKeyCallback('child', 'deep', f)"), "");
  // Lines("") matches any prefix; the failed second removal logs this line.
  EXPECT_EQ(Lines(""), std::vector<std::string>{"Failed to remove callback.\n"});

  // A key that does not exist yet takes callbacks; clearing the keys
  // deletes them.
  ASSERT_EQ(Run("PropertyAddKeyCallback('child', 'later', g)"), "");
  EXPECT_EQ(Eval("PropertyHasKeyCallback('child', 'later', g)"), "true");
  ASSERT_EQ(Run("PropertyClearKeys('child')"), "");
  EXPECT_EQ(Eval("PropertyHasKeyCallback('child', 'later')"), "false");
}

TEST_F(PropertyFunctions, MultiKeyCallbacks) {
  MakeSet("five.prop", {"k1", "k2", "k3", "k4", "k5"});
  MakeSet("two.prop", {"k2", "k4"});
  ASSERT_EQ(Run("function f(key, value) end"), "");

  // Callbacks on the keys of another set; a second add refuses each.
  ASSERT_EQ(Run("PropertyAddMultiKeyCallback('five', 'two', f)"), "");
  for (const char* key : {"k1", "k2", "k3", "k4", "k5"})
    EXPECT_EQ(Eval(std::string("PropertyHasKeyCallback('five', '") + key + "', f)"),
              std::string(key) == "k2" || std::string(key) == "k4" ? "true" : "false")
        << key;
  mConsole.Clear();
  ASSERT_EQ(Run("PropertyAddMultiKeyCallback('five', 'two', 'f')"), "");
  // The second add by name is refused once per key of two, which gives two lines.
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>(2, "Callback for property set \"five.prop\" is invalid.\n"));

  // Removing over the set's own five keys: three had none.
  mConsole.Clear();
  // With nil as the key set, removal covers five's own five keys; three of them had no callback,
  // so three failures are logged.
  ASSERT_EQ(Run("PropertyRemoveMultiKeyCallback('five', nil, f)"), "");
  EXPECT_EQ(Lines(""), std::vector<std::string>(3, "Failed to remove callback.\n"));
  EXPECT_EQ(Eval("PropertyHasKeyCallback('five', 'k2')"), "false");

  // With parents, and without.
  ASSERT_EQ(Run("PropertyAddMultiKeyCallback('child', nil, f, false)"), "");
  EXPECT_EQ(Eval("PropertyHasKeyCallback('child', 'deep')"), "false");
  ASSERT_EQ(Run("PropertyAddMultiKeyCallback('child', nil, f)"), "");
  EXPECT_EQ(Eval("PropertyHasKeyCallback('child', 'deep', f)"), "true");
}

TEST_F(PropertyFunctions, TypedReadOfAnAnimationOrChoreKey) {
  AnimOrChore stored;
  stored.SetAnimation(Handle<Animation>("walk.anm"));
  stored.Lock();
  PropertySet* grand = mGrand.GetObject();
  grand->SetKeyValue<AnimOrChore>(Symbol("Style Idle"), &stored, true);
  const float half = 0.5f;
  grand->SetKeyValue<float>(Symbol("Mumble"), &half, true);

  AnimOrChore out;
  // Mumble holds a float, so a typed read as AnimOrChore fails.
  EXPECT_FALSE(grand->GetKeyValue<AnimOrChore>(Symbol("Mumble"), out, 1)); // a float
  EXPECT_FALSE(mChild.GetObject()->GetKeyValue<AnimOrChore>(Symbol("Style Idle"), out, 0));
  EXPECT_FALSE(mChild.GetObject()->GetKeyValue<AnimOrChore>(Symbol("Style Idle"), out, 2)); // exactly 1 searches
  // The read from child finds grand's value through the parents and copies the animation handle
  // and the lock, leaving the chore handle empty.
  ASSERT_TRUE(mChild.GetObject()->GetKeyValue<AnimOrChore>(Symbol("Style Idle"), out, 1));
  EXPECT_EQ(out.mhAnim.GetObjectName(), "walk.anm");
  EXPECT_TRUE(out.mhChore.IsEmpty());
  EXPECT_TRUE(out.mbLocked);
  // The stored value, its copy in the set and the one read each hold a lock.
  EXPECT_EQ(out.mhAnim.GetHandleObjectInfo()->mLockCount, 3);
}

} // namespace
