// The value pushers and property values: engine values of every kind as
// scripts see them, property keys read and written through a set's table,
// and Symbol tables compared with names.
#include "ScriptTestKit.h"
#include "animation/AnimationTypes.h"
#include "animation/controller/AnimOrChore.h"
#include "animation/controller/PlaybackController.h"
#include "chore/ChoreTypes.h"
#include "core/Color.h"
#include "core/Range.h"
#include "core/Vector.h"
#include "dialog/ids/DlgObjID.h"
#include "meta/MetaBuilder.h"
#include "resource/HandleObjectInfo.h"

#include <string>

namespace {

using scripttest::ScriptHostTest;

// A type stored like a String (scripts get its text).
struct TextThing : String {
  // The type's name string, which the meta description is built from.
  static constexpr char kMetaTypeName[] = "class TextThing";
  // MetaFlag_TextValue is the only thing set on the description, and it is enough for PushValue to
  // hand scripts the String's text: the first test reads this value back as 'spoken' rather than
  // as a table.
  static void InitMetaClassDescription(MetaClassDescription& d) { d.mFlags |= MetaFlag_TextValue; }
};

// An engine object whose text form (ToString) is its name.
struct ValueNamedThing {
  static constexpr char kMetaTypeName[] = "class NamedThing";
  // ToString handler: copies mName into the String that userData points at and reports
  // eMetaOpDone. The property test writes `props.name = thing` and then reads "the thing" from the
  // String key, which shows that this conversion supplies the text.
  static int ToText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = static_cast<ValueNamedThing*>(object)->mName;
    return eMetaOpDone;
  }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    // Room for exactly the one operation installed below. It is static so that its storage
    // outlives this call.
    static constinit MetaOperationDescription sOps[1]{};
    InstallMetaOperations(d, sOps, {{eMetaOperation_ToString, ToText}});
  }
  String mName;
};

// Fixture for the pusher tests: every test works on the main state L and expects its stack to
// start empty.
class ScriptValues : public ScriptHostTest {
protected:
  // The text of a script expression's value (tostring), on the main state.
  std::string Eval(const std::string& expression) {
    // The top is saved so that the lua_settop below leaves the stack exactly as it was, on success
    // and on error alike.
    const int top = lua_gettop(L);
    std::string out;
    // For example, Eval("v == -7") runs "return tostring(v == -7)" and gives "true". A load or run
    // error instead gives "error: " followed by Lua's message.
    if (luaL_loadstring(L, ("return tostring(" + expression + ")").c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0)
      out = lua_tostring(L, -1);
    else out = std::string("error: ") + lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
  }
  // Pushes the value and keeps it as the global name; answers PushValue's
  // result.
  Ptr<ScriptObject> PushAs(const char* name, void* value, MetaClassDescription* description) {
    // Precondition: the stack is empty, so the pushed value is the only slot. lua_setglobal pops
    // it again, leaving the stack empty for the next push.
    Ptr<ScriptObject> pushed = ScriptManager::PushValue(L, value, description);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_setglobal(L, name);
    return pushed;
  }
  // Lets tests tell held script objects, which survive collection, from collected ones, which do
  // not.
  void FullCollection() { lua_gc(L, LUA_GCCOLLECT, 0); }
};

TEST_F(ScriptValues, PlainAndMathValuesAsScriptsSeeThem) {
  int i = -7;
  float f = 1.5f;
  bool b = true;
  String s = "abc";
  Vector3 v3(1, 2, 3);
  Vector2 v2(4, 5);
  Color c(0.5f, 0.25f, 1, 0);
  Polar p;
  p.mR = 2;
  p.mTheta = 3;
  p.mPhi = 4;
  TRange<float> r(-1, 9);
  TextThing text;
  static_cast<String&>(text) = "spoken";
  // Each case pushes a value with its description and checks the script's view of it through the
  // global v.
  struct Case {
    void* value;
    MetaClassDescription* description;
    const char* view; // an expression over v that reads "true"
  } cases[] = {
      {&i, GetMetaClassDescription<int>(), "v == -7"},
      {&f, GetMetaClassDescription<float>(), "v == 1.5"},
      {&b, GetMetaClassDescription<bool>(), "v == true"},
      {&s, GetMetaClassDescription<String>(), "v == 'abc'"},
      {&v3, GetMetaClassDescription<Vector3>(), "v.x == 1 and v.y == 2 and v.z == 3"},
      {&v2, GetMetaClassDescription<Vector2>(), "v.x == 4 and v.y == 5 and v.z == nil"},
      {&c, GetMetaClassDescription<Color>(), "v.r == 0.5 and v.g == 0.25 and v.b == 1 and v.a == 0"},
      {&p, GetMetaClassDescription<Polar>(), "v.r == 2 and v.yaw == 3 and v.pitch == 4"},
      {&r, GetMetaClassDescription<TRange<float>>(), "v.min == -1 and v.max == 9"},
      {&text, GetMetaClassDescription<TextThing>(), "v == 'spoken'"},
      {nullptr, GetMetaClassDescription<int>(), "v == nil"},
      {&i, nullptr, "v == nil"},
  };
  // Plain, math and text values push with no ScriptObject, so each result is nullptr. A null value
  // or a null description pushes nil.
  for (const Case& c : cases) {
    EXPECT_EQ(PushAs("v", c.value, c.description), nullptr) << c.view;
    EXPECT_EQ(Eval(c.view), "true") << c.view;
  }
  // Every math push is a new table.
  ScriptManager::PushVector3(L, v3);
  lua_setglobal(L, "a");
  ScriptManager::PushValue(L, &v3, GetMetaClassDescription<Vector3>());
  lua_setglobal(L, "b");
  // Two separate pushes of the same vector give two distinct tables, so rawequal is false.
  EXPECT_EQ(Eval("rawequal(a, b)"), "false");
  ScriptManager::PushQuaternion(L, Quaternion(1, 2, 3, 4));
  lua_setglobal(L, "q");
  // With x, y, z, w = 1, 2, 3, 4, the sum is 1 + 20 + 300 + 4000 = 4321. This confirms that each
  // component lands under its own field.
  EXPECT_EQ(Eval("q.x + q.y * 10 + q.z * 100 + q.w * 1000"), "4321");

  // The text mode pushes each as its text form, the same text the value's
  // own conversion gives, and the mode goes off again.
  EXPECT_FALSE(ScriptManager::SetTextMode(true));
  ScriptManager::PushVector3(L, v3);
  lua_setglobal(L, "tv");
  ScriptManager::PushQuaternion(L, Quaternion(1, 2, 3, 4));
  lua_setglobal(L, "tq");
  EXPECT_TRUE(ScriptManager::SetTextMode(false));
  EXPECT_EQ(Eval("type(tv) .. ' ' .. type(tq)"), "string string");
  EXPECT_EQ(Eval("tv"), std::string(v3.ToString().c_str()));
  EXPECT_EQ(Eval("tq"), std::string(Quaternion(1, 2, 3, 4).ToString().c_str()));
  // Once text mode is off, the same push gives a table again.
  ScriptManager::PushVector3(L, v3);
  EXPECT_TRUE(lua_istable(L, -1));
  lua_pop(L, 1);
}

TEST_F(ScriptValues, DialogIdsGoAsTextAndComeBack) {
  DlgObjID id;
  // UINT64_MAX checks that the id is printed as an unsigned 64-bit decimal, with no sign and no
  // truncation.
  id.mID = Symbol(UINT64_MAX);
  // The answer 1 is the count of values pushed.
  EXPECT_EQ(ScriptManager::PushDlgObjID(L, id), 1);
  EXPECT_STREQ(lua_tostring(L, 1), "dlg_id: 18446744073709551615");
  DlgObjID back;
  Symbol name;
  // Reads the pushed text back into a DlgObjID, which must equal the original.
  ScriptManager::GetDlgObjIDOrName(L, 1, back, name);
  EXPECT_EQ(back, id);
  lua_settop(L, 0);
}

TEST_F(ScriptValues, ObjectsSymbolsAndContainersGetTheirTables) {
  // A controller: its held table, the same on every push.
  PlaybackController controller;
  // A controller's object is held, not collected, and the same table comes back from PushValue and
  // from ScriptPushPlaybackController alike.
  Ptr<ScriptObject> held = PushAs("c1", &controller, GetMetaClassDescription<PlaybackController>());
  ScriptPushPlaybackController(L, &controller);
  lua_setglobal(L, "c2");
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(held->IsGarbageCollected());
  EXPECT_EQ(Eval("rawequal(c1, c2)"), "true");
  held.Clear();

  // Symbols: a collected table per push.
  Symbol door("door");
  // A Symbol gets a fresh, collected table on each push, so s1 and s2 are not rawequal.
  Ptr<ScriptObject> s1 = PushAs("s1", &door, GetMetaClassDescription<Symbol>());
  LuaPushSymbol(L, door);
  lua_setglobal(L, "s2");
  ASSERT_NE(s1, nullptr);
  EXPECT_TRUE(s1->IsGarbageCollected());
  EXPECT_EQ(Eval("rawequal(s1, s2)"), "false");
  s1.Clear();

  // A container: a collected object typed as the container interface.
  DCArray<int> numbers;
  Ptr<ScriptObject> list = PushAs("list", &numbers, GetMetaClassDescription<DCArray<int>>());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->IsGarbageCollected());
  // The script object is typed as the container interface, not as DCArray<int>.
  EXPECT_EQ(list->GetObjectDescription(), GetMetaClassDescription<ContainerInterface>());
  list.Clear();

  // A value without flags or identity: a held object bound to its address.
  IdleSlotDefaults defaults;
  Ptr<ScriptObject> d1 = PushAs("d1", &defaults, GetMetaClassDescription<IdleSlotDefaults>());
  // A second push of the same address finds the existing object, so d1 and d2 are one table.
  PushAs("d2", &defaults, GetMetaClassDescription<IdleSlotDefaults>());
  EXPECT_EQ(Eval("rawequal(d1, d2)"), "true");
  ASSERT_EQ(Run("d1, d2 = nil, nil"), "");
  FullCollection();
  // Even with no globals left and after a full collection, the held object is still found by
  // address.
  EXPECT_EQ(ScriptManager::FindScriptObject(&defaults), d1); // held: not collected
  d1.Clear();
  ASSERT_EQ(Run("s1, s2, list = nil, nil, nil"), "");
  FullCollection();
  // Once s1, s2 and list are dropped, the collection frees every collected object.
  EXPECT_EQ(ScriptObject::CollectedList().GetCount(), 0);
  // Held objects outlive collection, so the test deletes whatever is still found for the two
  // addresses.
  if (ScriptObject* raw = ScriptManager::FindScriptObject(&defaults).Get()) delete raw;
  if (ScriptObject* raw = ScriptManager::FindScriptObject(&controller).Get()) delete raw;
}

TEST_F(ScriptValues, ResourcesPushOneTableWhateverHandleNamesThem) {
  Handle<PropertySet> props = PropertySet::FindOrCreate("kitchen.prop");
  HandleBase plain(props);
  // A typed handle and a plain HandleBase naming the same resource push one table, and that table
  // carries the registry's PropertySetMetaTable.
  PushAs("typed", &props, GetMetaClassDescription<Handle<PropertySet>>());
  PushAs("plain", &plain, GetMetaClassDescription<HandleBase>());
  EXPECT_EQ(Eval("rawequal(typed, plain)"), "true");
  EXPECT_EQ(Eval("getmetatable(typed) == debug.getregistry().PropertySetMetaTable"), "true");
  // A resource that cannot be loaded pushes nil; an empty handle too.
  Handle<PropertySet> missing("nowhere.prop");
  // A handle whose resource cannot be loaded pushes nil and answers no script object.
  EXPECT_EQ(PushAs("gone", &missing, GetMetaClassDescription<Handle<PropertySet>>()), nullptr);
  EXPECT_EQ(Eval("gone"), "nil");
  // An empty handle pushes nothing at all and answers 0, leaving the stack empty rather than
  // holding a nil.
  EXPECT_EQ(ScriptManager::PushHandle(L, HandleBase()), 0);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptValues, AnAnimOrChoreNamingBothPushesTheChore) {
  // Stand-in objects for the two resources: the records only need one.
  int animationObject = 0, choreObject = 0;
  AnimOrChore both;
  both.SetAnimation(Handle<Animation>("walk.anm"));
  both.mhChore = Handle<Chore>("walk.chore");
  ASSERT_FALSE(both.mhAnim.IsEmpty());
  ASSERT_FALSE(both.mhChore.IsEmpty());
  // Both handles are named but neither has an object yet, so the push is nil.
  PushAs("none", &both, GetMetaClassDescription<AnimOrChore>()); // neither is there: nil
  EXPECT_EQ(Eval("none"), "nil");
  // With only the animation's object present, the push binds to the animation's HandleObjectInfo.
  both.mhAnim.GetHandleObjectInfo()->mpObject = &animationObject;
  Ptr<ScriptObject> anim = PushAs("anim", &both, GetMetaClassDescription<AnimOrChore>());
  // Once the chore's object is present too, the chore is chosen over the animation.
  both.mhChore.GetHandleObjectInfo()->mpObject = &choreObject;
  Ptr<ScriptObject> chore = PushAs("chore", &both, GetMetaClassDescription<AnimOrChore>());
  ASSERT_NE(anim, nullptr);
  ASSERT_NE(chore, nullptr);
  EXPECT_EQ(anim->GetObject(), both.mhAnim.GetHandleObjectInfo());
  EXPECT_EQ(chore->GetObject(), both.mhChore.GetHandleObjectInfo());
  anim.Clear();
  chore.Clear();
  // The state is destroyed first. The object pointers are then reset, so the handle infos keep no
  // pointer to these locals after the test returns.
  ScriptManager::DestroyState();
  both.mhAnim.GetHandleObjectInfo()->mpObject = nullptr;
  both.mhChore.GetHandleObjectInfo()->mpObject = nullptr;
}

// ---------------------------------------------------------------- property values

class PropertyValues : public ScriptValues {
protected:
  // Builds child.prop with parent.prop as its parent. The child holds one local key of each kind;
  // "inherited" exists only on the parent. The child is published as the global props, and the
  // console is cleared so that each test sees only its own lines.
  void SetUp() override {
    ScriptValues::SetUp();
    mParent = PropertySet::FindOrCreate("parent.prop");
    mChild = PropertySet::FindOrCreate("child.prop");
    PropertySet* parent = mParent.GetObject();
    PropertySet* child = mChild.GetObject();
    child->AddParent(mParent, false);
    const float speed = 1;
    const int count = 5;
    const bool flag = true;
    const Vector3 zero;
    const Color tint(0.5f, 0.5f, 0.5f, 0.5f);
    const String name = "old";
    const Handle<PropertySet> link;
    child->SetKeyValue(Symbol("speed"), &speed, true);
    child->SetKeyValue(Symbol("count"), &count, true);
    child->SetKeyValue(Symbol("flag"), &flag, true);
    child->SetKeyValue(Symbol("pos"), &zero, true);
    child->SetKeyValue(Symbol("tint"), &tint, true);
    child->SetKeyValue(Symbol("name"), &name, true);
    child->SetKeyValue(Symbol("link"), &link, true);
    parent->SetKeyValue(Symbol("inherited"), &zero, true);
    ScriptManager::PushHandle(L, mChild);
    lua_setglobal(L, "props");
    mConsole.Clear();
  }
  template <class T>
  T Value(const char* key) {
    T out{};
    EXPECT_TRUE(mChild.GetObject()->GetKeyValue(Symbol(key), out, 1)) << key;
    return out;
  }
  Handle<PropertySet> mParent, mChild;
};

TEST_F(PropertyValues, ScriptWritesConvertByTheKeysType) {
  ValueNamedThing thing;
  thing.mName = "the thing";
  ScriptManager::PushValue(L, &thing, GetMetaClassDescription<ValueNamedThing>());
  lua_setglobal(L, "thing");
  ScriptManager::PushHandle(L, mParent);
  lua_setglobal(L, "parent");
  ASSERT_EQ(Run("props.speed = 2 "
                "props.count = 2.7 "
                "props.flag = 1 "
                "props.pos = {x = 1} "
                "props.tint = {r = 1} "
                "props.link = parent "
                "props.name = thing "),
            "");
  // Each write is converted to the key's existing type. 2.7 into an int key stores 2.
  EXPECT_EQ(Value<float>("speed"), 2.0f);
  EXPECT_EQ(Value<int>("count"), 2);
  EXPECT_EQ(Value<bool>("flag"), true); // a number into a bool writes nothing
  // A table writes the whole value: fields it lacks become zero, so {x = 1} gives (1, 0, 0), and
  // the tint's old 0.5 components become 0.
  EXPECT_EQ(Value<Vector3>("pos"), Vector3(1, 0, 0));
  const Color tint = Value<Color>("tint");
  EXPECT_EQ(tint.r, 1);
  EXPECT_EQ(tint.g + tint.b + tint.a, 0);
  EXPECT_EQ(Value<Handle<PropertySet>>("link"), mParent);
  EXPECT_EQ(Value<String>("name"), "the thing");
  // None of the conversions above logs anything.
  EXPECT_TRUE(AllTexts().empty());

  // A boolean makes any key a bool; a function writes nothing.
  ASSERT_EQ(Run("props.count = true props.speed = print"), "");
  // count now reads as a bool: a boolean replaces the key's type instead of converting to it. The
  // function write leaves speed at 2.
  EXPECT_EQ(Value<bool>("count"), true);
  EXPECT_EQ(Value<float>("speed"), 2.0f);

  // A table without an object's text into a String key.
  ASSERT_EQ(Run("props.name = {}"), "");
  // A table with no object text cannot become a String. The write logs two ScriptError lines and
  // leaves the old value in place.
  EXPECT_EQ(Lines("ScriptError"),
            (std::vector<std::string>{": Parameter at index 3 is not a valid Z7 object! (no script object)\n",
                                      " Property value not a supported type!\n"}));
  EXPECT_EQ(Value<String>("name"), "the thing");
  mConsole.Clear();

  // A key no set has: its line, nothing created.
  ASSERT_EQ(Run("props.nothing = 1"), "");
  // Writing a key that neither the set nor its parent has logs one line and creates no key.
  EXPECT_EQ(Lines(""), (std::vector<std::string>{"Key \"\" not found in property set \"child.prop\"\n"}));
  EXPECT_FALSE(mChild.GetObject()->ExistKey(Symbol("nothing"), true));
  // The pushed object is held, so the test deletes it by hand.
  if (ScriptObject* raw = ScriptManager::FindScriptObject(&thing).Get()) delete raw;
}

TEST_F(PropertyValues, TextIntoAnInheritedKeyMakesItLocalAndPendsItsCallbacks) {
  static int calls = 0;
  calls = 0;
  PropertySet* child = mChild.GetObject();
  // The callback is registered on the child, though the key so far exists only on the parent.
  child->AddKeyCallbackFunction<Vector3>(
      Symbol("inherited"), +[](Vector3*) { ++calls; });
  // Clears anything pending from setup, so the count below reflects only the script write.
  PropertySet::FlushPendingCallbacks();
  calls = 0;
  ASSERT_FALSE(child->HasLocalKey(Symbol("inherited")));
  ASSERT_EQ(Run("props.inherited = '1,2,3'"), "");
  EXPECT_TRUE(child->HasLocalKey(Symbol("inherited")));
  // The text '1,2,3' is parsed into the Vector3 and stored as a local key on the child. The parent
  // keeps its zero vector.
  EXPECT_EQ(Value<Vector3>("inherited"), Vector3(1, 2, 3));
  Vector3 parentValue;
  EXPECT_TRUE(mParent.GetObject()->GetKeyValue(Symbol("inherited"), parentValue, 1));
  EXPECT_EQ(parentValue, Vector3());
  // The write queues the callback; it runs only when pending callbacks are flushed.
  EXPECT_EQ(calls, 0); // pending, not called
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(calls, 1);
}

TEST_F(PropertyValues, ReadsAndTheChangedMark) {
  // Each pushed kind, from the set and from its parent.
  const float fraction = 0.25f;
  const int negative = -7;
  mParent.GetObject()->SetKeyValue(Symbol("up_float"), &fraction, true);
  mParent.GetObject()->SetKeyValue(Symbol("up_int"), &negative, true);
  // Reads cover the child's own keys and the parent's keys up_float and up_int. Each expected
  // value is the tostring text.
  const std::pair<const char*, const char*> reads[] = {
      {"props.speed", "1"},       {"props.count", "5"},       {"props.flag", "true"}, {"props.name", "old"},
      {"props.inherited.z", "0"}, {"props.up_float", "0.25"}, {"props.up_int", "-7"}, {"type(props.count)", "number"},
      {"props.tint.a", "0.5"},
  };
  for (const auto& [text, expected] : reads) EXPECT_EQ(Eval(text), expected) << text;
  EXPECT_EQ(Eval("props.missing"), "nil");
  EXPECT_TRUE(AllTexts().empty());
  // A key without a value reads nil with its line.
  mChild.GetObject()->CreateKey(Symbol("bare"), nullptr);
  // A key created with no value reads nil and logs one ScriptOutput line.
  EXPECT_EQ(Eval("props.bare"), "nil");
  EXPECT_EQ(Lines("ScriptOutput"),
            (std::vector<std::string>{":Property Value Key \"\" was not found in \"child.prop\".\n"}));
  // The line names the set read, also when the bare key is its parent's.
  mParent.GetObject()->CreateKey(Symbol("up_bare"), nullptr);
  mConsole.Clear();
  // The line names child.prop, the set that was read, even though the bare key belongs to the
  // parent.
  EXPECT_EQ(Eval("props.up_bare"), "nil");
  EXPECT_EQ(Lines("ScriptOutput"),
            (std::vector<std::string>{":Property Value Key \"\" was not found in \"child.prop\".\n"}));
  // A Symbol table as key; the empty key reads nothing and writes nothing.
  Symbol speed("speed");
  LuaPushSymbol(L, speed);
  lua_setglobal(L, "key");
  // A Symbol table works as a key just like the name text does.
  EXPECT_EQ(Eval("props[key]"), "1");
  EXPECT_EQ(Eval("props['']"), "nil");
  // The empty key's write is silently ignored and raises no error.
  ASSERT_EQ(Run("props[''] = 3"), "");

  // The changed mark: set unless the set carries 0x200, 0x80 or 0x10.
  struct Mark {
    int32_t flags;
    bool marked;
  } marks[] = {{0, true}, {0x200, false}, {0x80, false}, {0x10, false}, {0x1000, true}};
  // Each case sets the child's flags and writes speed. The 0x100 bit must then be set, except when
  // the flags hold 0x200, 0x80 or 0x10; 0x1000 does not block it.
  for (const Mark& mark : marks) {
    mChild.GetObject()->mPropertyFlags.mFlags = mark.flags;
    ASSERT_EQ(Run("props.speed = 4"), "");
    EXPECT_EQ((mChild.GetObject()->mPropertyFlags.mFlags & 0x100) != 0, mark.marked) << mark.flags;
  }
}

TEST_F(PropertyValues, AContainerValueKeepsItsKeyAndLocksItsSet) {
  DCArray<String> names;
  names.Append("a");
  mChild.GetObject()->SetKeyValue(Symbol("names"), &names, true);
  HandleObjectInfo* info = mChild.GetHandleObjectInfo();
  // The count is taken before the read, because other holders may already lock the set.
  const int locks = info->mLockCount;
  ASSERT_EQ(Run("list = props.names"), "");
  PropertySet::KeyInfo* key = nullptr;
  PropertySet* holder = nullptr;
  mChild.GetObject()->GetKeyInfo(Symbol("names"), &key, &holder, PropertySet::kFindOwn);
  ASSERT_NE(key, nullptr);
  // Reading a container value marks its key kKeyKeep and adds one lock on the child's handle info.
  EXPECT_TRUE(key->mFlags & PropertySet::KeyInfo::kKeyKeep);
  EXPECT_EQ(info->mLockCount, locks + 1);
  ASSERT_EQ(Run("list = nil"), "");
  FullCollection();
  // Once list is gone and collected, the lock is released and the count is back to where it
  // started.
  EXPECT_EQ(info->mLockCount, locks);
}

TEST_F(ScriptValues, SymbolTablesCompareWithNames) {
  Symbol door("door"), wall("wall");
  LuaPushSymbol(L, door);
  lua_setglobal(L, "a");
  LuaPushSymbol(L, door);
  lua_setglobal(L, "b");
  LuaPushSymbol(L, wall);
  lua_setglobal(L, "w");
  // A Symbol table on the left equals its name text. With the text on the left the comparison is
  // false, so the order matters.
  EXPECT_EQ(Eval("a == 'door'"), "true");
  EXPECT_EQ(Eval("a == 'wall'"), "false");
  EXPECT_EQ(Eval("'door' == a"), "false");
  // Two pushes of one Symbol compare equal even though they are separate tables; different Symbols
  // do not.
  EXPECT_EQ(Eval("a == b"), "true");
  EXPECT_EQ(Eval("a == w"), "false");
  EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
