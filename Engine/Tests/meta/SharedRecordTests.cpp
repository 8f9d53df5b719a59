// The small records other subsystems build on: the dialog node criteria's
// test over node type numbers and type flags, the chore agent's actor
// binding, the null dialog id and the exchange chore-agent remap.
#include "chore/ActorAgentBinding.h"
#include "dialog/ids/DlgObjID.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeExchange.h"
#include "meta/MetaClassDescription.h"
#include "render/objects/RenderObjectText.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// A node of any type number and type flag word.
class TestNode : public DlgNode {
public:
  // The raw flag word is wrapped in Flags as given, so each case controls exactly which type flag
  // bits the node shows.
  TestNode(int32_t type, int32_t flags) : mType(type), mTypeFlags{flags} {}
  // Only type number and type flags carry case data; the description and class info queries return
  // null.
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return nullptr; }
  const Flags& GetTypeFlags() const override { return mTypeFlags; }
  int32_t GetType() const override { return mType; }
  Ptr<DlgNodeClassInfo> GetClassInfo() const override { return nullptr; }

private:
  int32_t mType;
  Flags mTypeFlags;
};

// One row of the criteria table: the four enum settings, the class flag mask, the ids handed to
// AddClassID, the node's type and flags, and the expected result.
struct CriteriaCase {
  const char* mpWhat;
  int32_t mTest, mFlagsThreshold, mCriteriaThreshold, mDefault;
  int32_t mClassFlags;
  std::initializer_list<int> mIDs;
  int32_t mNodeType, mNodeFlags;
  bool mPasses;
};

// Example: class flags 0xB share bit 0x1 with node flags 0x51, so "any common flag bit" passes,
// while 0x54 shares no bit with 0xB and fails. With eAll flags, mask 0x6 needs both 0x2 and 0x4:
// 0x4 lacks 0x2 and fails, 0x16 has both and passes.
TEST(DlgNodeCriteriaTest, DecidesByTypeNumberFlagsAndThresholds) {
  // Short aliases keep each table row on one line.
  constexpr int32_t R = DlgNodeCriteria::eRequired, F = DlgNodeCriteria::eForbidden;
  constexpr int32_t Any = DlgNodeCriteria::eAny, All = DlgNodeCriteria::eAll;
  constexpr int32_t Pass = DlgNodeCriteria::eDefaultToPass, NotPass = DlgNodeCriteria::eDefaultToNotPass;
  // Rows with no flags and no ids are decided by the default result alone. The rows named unknown
  // put 0, 7 or 3 in a field outside its named constants and record the outcome the code is
  // expected to give.
  const CriteriaCase cases[] = {
      {"nothing in force, default not to pass", R, Any, Any, NotPass, 0, {}, 4, 0x51, false},
      {"nothing in force, default to pass", R, Any, Any, Pass, 0, {}, 4, 0x51, true},
      {"forbidden, nothing in force, not to pass", F, Any, Any, NotPass, 0, {}, 4, 0x51, false},
      {"any common flag bit", R, Any, Any, NotPass, 0xB, {}, 4, 0x51, true},
      {"no common flag bit", R, Any, Any, NotPass, 0xB, {}, 4, 0x54, false},
      {"all criteria met", R, Any, All, NotPass, 0x4, {4, 12}, 12, 0x54, true},
      {"one of two criteria met", R, Any, All, NotPass, 0x4, {4, 12}, 4, 0x51, false},
      {"all flag bits missing one", R, All, Any, NotPass, 0x6, {}, 4, 0x4, false},
      {"all flag bits present", R, All, Any, NotPass, 0x6, {}, 4, 0x16, true},
      {"forbidden type passes others", F, Any, Any, Pass, 0, {4}, 12, 0x54, true},
      {"forbidden type fails itself", F, Any, Any, Pass, 0, {4}, 4, 0x51, false},
      {"unknown flag threshold never met, all", R, 0, All, NotPass, 0x51, {4}, 4, 0x51, false},
      {"unknown flag threshold, any passes by type", R, 0, Any, NotPass, 0x51, {4}, 4, 0x51, true},
      {"unknown flag threshold, any, wrong type", R, 0, Any, NotPass, 0x51, {4}, 12, 0x51, false},
      {"forbidden, all: not all met passes", F, Any, All, NotPass, 0x4, {4, 12}, 4, 0x51, true},
      {"forbidden, all: all met fails", F, Any, All, NotPass, 0x4, {4, 12}, 12, 0x54, false},
      {"unknown criteria threshold, to pass", R, Any, 7, Pass, 0x4, {}, 4, 0, true},
      {"unknown criteria threshold, not to pass", F, Any, 7, NotPass, 0x4, {}, 4, 0, false},
      {"unknown test type", 3, Any, Any, Pass, 0, {}, 4, 0x51, false},
      {"unknown default", R, Any, Any, 0, 0x1, {}, 4, 0x51, false},
  };
  // A fresh criteria per row, so no id or flag carries over from an earlier case.
  for (const CriteriaCase& c : cases) {
    DlgNodeCriteria criteria;
    criteria.mTestType.mVal = c.mTest;
    criteria.mFlagsThreshold.mVal = c.mFlagsThreshold;
    criteria.mCriteriaThreshold.mVal = c.mCriteriaThreshold;
    criteria.mDefaultResult.mVal = c.mDefault;
    criteria.mClassFlags.mFlags = c.mClassFlags;
    for (int id : c.mIDs) criteria.AddClassID(id);
    const TestNode node(c.mNodeType, c.mNodeFlags);
    // The row's description is streamed into the failure message to name the failing case.
    EXPECT_EQ(criteria.Test(&node), c.mPasses) << c.mpWhat;
    // Whatever the settings, even default to pass, a null node never passes.
    EXPECT_FALSE(criteria.Test(nullptr)) << c.mpWhat;
  }
}

TEST(DlgNodeCriteriaTest, StartsAsRequiredAnyAnyNotToPassAndClearsOnlyItsClasses) {
  DlgNodeCriteria criteria;
  EXPECT_EQ(criteria.mTestType.mVal, DlgNodeCriteria::eRequired);
  EXPECT_EQ(criteria.mFlagsThreshold.mVal, DlgNodeCriteria::eAny);
  EXPECT_EQ(criteria.mCriteriaThreshold.mVal, DlgNodeCriteria::eAny);
  EXPECT_EQ(criteria.mDefaultResult.mVal, DlgNodeCriteria::eDefaultToNotPass);

  criteria.mTestType.mVal = DlgNodeCriteria::eForbidden;
  criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToPass;
  criteria.mClassFlags.mFlags = 0x51;
  criteria.AddClassID(4);
  // A repeated id is stored once, as the size of 1 shows.
  criteria.AddClassID(4);
  EXPECT_EQ(criteria.mClassIDs.size(), 1u);
  const TestNode exchange(4, 0x51);
  // Type 4 with flags 0x51 meets both the id and the flag mask, so a forbidden criteria rejects
  // it.
  EXPECT_FALSE(criteria.Test(&exchange));
  // Clear empties only the class flags and ids; the test type and default result set above are
  // kept.
  criteria.Clear();
  EXPECT_EQ(criteria.mClassFlags.mFlags, 0);
  EXPECT_TRUE(criteria.mClassIDs.empty());
  EXPECT_EQ(criteria.mTestType.mVal, DlgNodeCriteria::eForbidden);
  // With nothing in force after Clear, the kept default to pass decides and the same node now
  // passes.
  EXPECT_TRUE(criteria.Test(&exchange));
  // AddClassID still works on a cleared criteria.
  criteria.AddClassID(12);
  EXPECT_EQ(criteria.mClassIDs.count(12), 1u);
}

// A fresh binding's actor name equals the empty Symbol, and Clear returns both names to it.
TEST(ActorAgentBindingTest, ClearLeavesBothNamesEmptySymbols) {
  ActorAgentBinding binding;
  EXPECT_EQ(binding.mActorName, Symbol());
  binding.mActorName = Symbol("Actor");
  binding.mAgentName = Symbol("agent");
  binding.Clear();
  EXPECT_EQ(binding.mActorName, Symbol());
  EXPECT_EQ(binding.mAgentName, Symbol());
}

TEST(DlgObjIDTest, NullIsTheFoldedCrc64OfItsTextInAnyCase) {
  // The oracle hashes the lower-cased text independently of the engine.
  const std::string text = "_*_**_TheEnd_**_*_";
  // Each byte of the text becomes two hex digits, giving the single line the oracle reads.
  std::string hex;
  char byte[3];
  for (unsigned char c : text) {
    std::snprintf(byte, sizeof byte, "%02x", c);
    hex += byte;
  }
  auto py = testsupport::RunPython({"Engine/Tests/oracles/crc64.py"}, {}, hex + "\n");
  ASSERT_EQ(py.exitCode, 0);
  // Each oracle line holds two 16-digit hex values separated by one character; characters 17 to 32
  // are the second value, the one compared with Symbol CRCs in the type identity tests as well.
  const uint64_t expected = std::stoull(py.out.substr(17, 16), nullptr, 16);
  EXPECT_EQ(DlgObjID::kNull.GetCRC(), expected);
  // An upper-case spelling compares equal to the null id, so the comparison ignores letter case.
  EXPECT_EQ(Symbol("_*_**_THEEND_**_*_"), DlgObjID::kNull);
  // A default-built DlgObjID holds the null id.
  EXPECT_EQ(DlgObjID().mID, DlgObjID::kNull);
}

// The remap is static state shared across tests, so this test needs it empty at the start and
// leaves it empty at the end.
TEST(ExchangeChoreAgentRemapTest, StartsEmptyIsReplacedWholeAndCleared) {
  EXPECT_TRUE(DlgNodeExchange::GetChoreAgentRemap().empty());
  Map<String, String> remap;
  remap[String("Actor1")] = String("agentA");
  remap[String("Actor2")] = String("agentB");
  DlgNodeExchange::SetChoreAgentRemap(remap);
  Map<String, String> other;
  other[String("Actor3")] = String("agentC");
  // Setting replaces the whole map instead of merging, so only Actor3 is left out of the three
  // keys.
  DlgNodeExchange::SetChoreAgentRemap(other);
  ASSERT_EQ(DlgNodeExchange::GetChoreAgentRemap().size(), 1u);
  // Set to itself, the remap keeps what it holds.
  DlgNodeExchange::SetChoreAgentRemap(DlgNodeExchange::GetChoreAgentRemap());
  ASSERT_EQ(DlgNodeExchange::GetChoreAgentRemap().size(), 1u);
  // The one entry left comes from the second map.
  EXPECT_EQ(DlgNodeExchange::GetChoreAgentRemap().begin()->second, String("agentC"));
  // The cleared map leaves nothing behind for any later test that reads the remap.
  ClearExchangeChoreAgentRemap();
  EXPECT_TRUE(DlgNodeExchange::GetChoreAgentRemap().empty());
}

TEST(RenderObjectTextTest, DescribesItsTwelveMembersInOrder) {
  std::string listed;
  // The member list is a singly linked chain through mpNext, walked in declaration order and
  // ending at null.
  for (MetaMemberDescription* m = GetMetaClassDescription<RenderObject_Text>()->mpMembers; m; m = m->mpNext)
    listed += std::string(m->mpName) + ":" + m->GetMemberType()->mpRawTypeName + "\n";
  EXPECT_EQ(listed,
            "mFlags:class Flags\n"
            "mpAgent:class Ptr<class Agent>\n"
            "mhFont:class Handle<class Font>\n"
            "mbDraw:bool\n"
            "mText:class String\n"
            "mScale:float\n"
            "mScaleNonProportional:class Vector3\n"
            "mColor:class Color\n"
            "mShadowColor:class Color\n"
            "mbWorldSpaceZ:bool\n"
            "mTextAlphaScale:float\n"
            "mBackgroundAlphaScale:float\n");
  // The renamed members sit on the fields that hold their values.
  RenderObject_Text text(nullptr);
  // The value goes in through the C++ field mAlphaMultiply and comes back out through the
  // description of mTextAlphaScale.
  text.mAlphaMultiply = 0.25f;
  MetaMemberDescription* alpha = GetMetaClassDescription<RenderObject_Text>()->FindMember("mTextAlphaScale");
  ASSERT_NE(alpha, nullptr);
  // The object's address plus the member's mOffset gives that member's storage; finding 0.25 there
  // shows the described offset lands on mAlphaMultiply.
  EXPECT_EQ(*reinterpret_cast<float*>(reinterpret_cast<char*>(&text) + alpha->mOffset), 0.25f);
}

} // namespace
