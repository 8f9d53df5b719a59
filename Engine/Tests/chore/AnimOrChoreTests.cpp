// Animation-or-chore values: naming by extension, the empty value, exact
// names, locks that stay balanced through copies, assignments and
// destruction, conversion, text forms and the dependent load's message.
#include "ChoreTestKit.h"

#include <gtest/gtest.h>

namespace {

class AnimOrChoreValues : public choretest::ChoreFixture {};

TEST_F(AnimOrChoreValues, NamesChooseTheHandleByTheExactExtension) {
  struct Case {
    const char* name;
    bool chore, anim;
  } cases[] = {{"walk.chore", true, false},
               {"walk.anm", false, true},
               {"walk.CHORE", false, false},
               {"walk.wav", false, false},
               {"walk", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnimOrChore value;
    value.SetByName(String("old.anm"));
    value.SetByName(String(c.name));
    EXPECT_EQ(!value.mhChore.IsEmpty(), c.chore);
    EXPECT_EQ(!value.mhAnim.IsEmpty(), c.anim);
    EXPECT_EQ(value.GetName(), c.chore || c.anim ? String(c.name) : String());
  }
  // The empty value.
  AnimOrChore empty;
  EXPECT_EQ(empty.GetName(), "");
  EXPECT_EQ(empty.GetLength(), 0.0f);
  EXPECT_TRUE(empty.IsNull());
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.GetObject(), nullptr);
  EXPECT_EQ(empty.GetTypeDescription(), GetMetaClassDescription<Chore>());
  // A chore that loads gives its length and object; a missing one nothing.
  Put("sub.chore", choretest::ChoreFile("empty"));
  AnimOrChore sub;
  sub.SetByName(String("sub.chore"));
  EXPECT_TRUE(sub.IsValid());
  EXPECT_EQ(sub.GetLength(), 1.0f);
  ASSERT_NE(sub.GetObject(), nullptr);
  EXPECT_EQ(static_cast<Chore*>(sub.GetObject())->mName, "empty");
  // A missing file is not available: asking loads (and fails), whichever
  // handle names it.
  for (const char* name : {"gone.anm", "gone.chore"}) {
    SCOPED_TRACE(name);
    AnimOrChore missing;
    missing.SetByName(String(name));
    EXPECT_TRUE(missing.IsNull());
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.GetObject(), nullptr);
    EXPECT_EQ(missing.GetLength(), 0.0f);
  }
}

TEST_F(AnimOrChoreValues, EqualityComparesTheNamesExactly) {
  // Records outside the cache keep their names' letter case.
  auto* upper = new HandleObjectInfo("Walk.anm", GetMetaClassDescription<Animation>(), nullptr);
  auto* lower = new HandleObjectInfo("walk.anm", GetMetaClassDescription<Animation>(), nullptr);
  {
    AnimOrChore a, b, c;
    a.SetAnimation(HandleBase(upper));
    b.SetAnimation(HandleBase(lower));
    c.SetChore(HandleBase(lower));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(b == c); // the name is all that counts
    EquivalenceRecord record;
    record.mpOther = &c;
    PerformMetaOperation(&b, GetMetaClassDescription<AnimOrChore>(), nullptr, eMetaOperation_Equivalence, &record);
    EXPECT_TRUE(record.mbEqual);
  }
  delete upper;
  delete lower;
  AnimOrChore x, y;
  x.SetByName(String("dance.chore"));
  y.SetByName(String("dance.chore"));
  EXPECT_TRUE(x == y);
}

// Every lock a value takes is given back: locking twice locks once; copies
// and assignments of a locked value take their own; setters and Clear give
// back what the value holds.
TEST_F(AnimOrChoreValues, LocksStayBalanced) {
  AnimOrChore value;
  value.SetByName(String("dance.chore"));
  HandleObjectInfo* dance = value.mhChore.GetHandleObjectInfo();
  ASSERT_NE(dance, nullptr);
  const int32_t start = dance->mLockCount;
  value.LockResources();
  value.LockResources();
  EXPECT_EQ(dance->mLockCount, start + 1);
  {
    AnimOrChore copy(value);
    EXPECT_EQ(dance->mLockCount, start + 2);
    AnimOrChore assigned;
    assigned.SetByName(String("other.anm"));
    HandleObjectInfo* other = assigned.mhAnim.GetHandleObjectInfo();
    assigned.LockResources();
    EXPECT_EQ(other->mLockCount, 1);
    assigned = value;
    EXPECT_EQ(other->mLockCount, 0);
    EXPECT_EQ(dance->mLockCount, start + 3);
    assigned.SetByName(String("walk.anm")); // gives back its lock first
    EXPECT_EQ(dance->mLockCount, start + 2);
    EXPECT_FALSE(assigned.mbLocked);
  }
  EXPECT_EQ(dance->mLockCount, start + 1);
  value.Clear();
  EXPECT_EQ(dance->mLockCount, start);
  EXPECT_TRUE(value.mhChore.IsEmpty());
  value.Clear();
  EXPECT_EQ(dance->mLockCount, start);
}

TEST_F(AnimOrChoreValues, ConversionTextAndDependentLoad) {
  MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();
  AnimOrChore value;
  value.SetByName(String("walk.anm"));
  Handle<Chore> chore{String("dance.chore")};
  ConvertFromRecord from{&chore, GetMetaClassDescription<Handle<Chore>>()};
  EXPECT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOperation_ConvertFrom, &from), eMetaOpDone);
  EXPECT_TRUE(value.mhAnim.IsEmpty());
  EXPECT_EQ(value.mhChore.GetHandleObjectInfo(), chore.GetHandleObjectInfo());

  String text;
  PerformMetaOperation(&value, type, nullptr, eMetaOperation_ToString, &text);
  EXPECT_EQ(text, "dance.chore");
  String walk("walk.anm");
  PerformMetaOperation(&value, type, nullptr, eMetaOperation_FromString, &walk);
  EXPECT_EQ(value.GetName(), "walk.anm");
  EXPECT_TRUE(value.mhChore.IsEmpty());

  // Nothing named: success, silently; a missing resource: failure and
  // its line.
  AnimOrChore empty;
  EXPECT_EQ(PerformMetaOperation(&empty, type, nullptr, eMetaOperation_LoadDependentResources, nullptr), eMetaOpDone);
  ClearLines();
  EXPECT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOperation_LoadDependentResources, nullptr), eMetaOpFailed);
  EXPECT_EQ(LinesStarting("\""), "\"walk.anm\": Failed to load all dependant resources.\n");
  Put("sub.chore", choretest::ChoreFile("empty"));
  value.SetByName(String("sub.chore"));
  EXPECT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOperation_LoadDependentResources, nullptr), eMetaOpDone);
}

// Operation 54 takes the first available handle, so the resource it names
// is loaded afterwards; the answer is 0 either way.
TEST_F(AnimOrChoreValues, ThePassToHandlesLoadsTheFirstAvailableResource) {
  MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();
  Put("sub.chore", choretest::ChoreFile("empty"));
  AnimOrChore value;
  value.SetByName(String("sub.chore"));
  HandleObjectInfo* info = value.mhChore.GetHandleObjectInfo();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->mpObject, nullptr);
  float weight = 1.0f;
  EXPECT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOperation_PassToHandles, &weight), eMetaOpFailed);
  EXPECT_NE(info->mpObject, nullptr);
  AnimOrChore missing;
  missing.SetByName(String("gone.anm"));
  EXPECT_EQ(PerformMetaOperation(&missing, type, nullptr, eMetaOperation_PassToHandles, &weight), eMetaOpFailed);
}

} // namespace
