// Building and editing chores in memory: agents and resources added and
// removed with counts, owners and the agents' indices kept consistent,
// sub-chore options, lengths, blocking tracks and renames; refused indices.
#include "ChoreTestKit.h"

#include <gtest/gtest.h>

namespace {

class ChoreEditing : public choretest::ChoreFixture {
protected:
  // A chore file with the agents named, no tracks.
  std::string WithAgents(std::initializer_list<const char*> agents, float length = 1.0f) {
    Chore chore;
    chore.mName = "sub";
    chore.mLength = length;
    for (const char* agent : agents) chore.AddAgent(agent);
    return Write(chore);
  }
  static std::vector<int32_t> Indices(const ChoreAgent* agent) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < agent->GetResourceCount(); ++i) out.push_back(agent->GetResourceIndex(i));
    return out;
  }
  static void ExpectConsistent(const Chore& chore) {
    EXPECT_EQ(chore.mNumResources, chore.GetNumResources());
    EXPECT_EQ(chore.mNumAgents, chore.GetNumAgents());
    for (const ChoreResource* track : chore.mChoreResources) EXPECT_EQ(track->GetChore(), &chore);
    for (const ChoreAgent* agent : chore.mChoreAgents) {
      EXPECT_EQ(agent->GetChore(), &chore);
      for (int32_t i = 0; i < agent->GetResourceCount(); ++i)
        EXPECT_NE(chore.GetResource(agent->GetResourceIndex(i)), nullptr);
    }
  }
};

TEST_F(ChoreEditing, AgentsAndResourcesKeepCountsAndIndices) {
  Chore chore;
  EXPECT_EQ(chore.AddAgent("Ann"), 0);
  EXPECT_EQ(chore.AddAgent("ANN"), 0); // letter case ignored
  EXPECT_EQ(chore.AddAgent("Bob"), 1);

  // Options 0 twice: two tracks, two lines; option 8 reuses the first.
  ClearLines();
  EXPECT_EQ(chore.AddResource("a.anm", 0), 0);
  EXPECT_EQ(chore.AddResource("a.anm", 0), 1);
  EXPECT_EQ(chore.AddResource("A.ANM", Chore::kReuseResource), 0);
  EXPECT_EQ(LinesStarting("New Resource "), "New Resource a.anm, id = 0\nNew Resource a.anm, id = 1\n");
  EXPECT_EQ(chore.AddResource("b.anm", 0), 2);
  DCArray<int32_t> found;
  EXPECT_TRUE(chore.FindResourcesByName("A.anm", found));
  EXPECT_EQ(found.mSize, 2);

  // A missing resource keeps the default length and gains its two control
  // values, with no keys.
  ChoreResource* missing = chore.GetResource(2);
  EXPECT_EQ(missing->mResLength, 2.0f);
  EXPECT_NE(missing->FindAnimatedValue(Symbol("time"), nullptr), nullptr);
  EXPECT_NE(missing->FindAnimatedValue(Symbol("contribution"), nullptr), nullptr);
  EXPECT_EQ(missing->GetControlAnimation().mValues.mSize, 2);

  ChoreAgent* ann = chore.GetAgent(0);
  for (int32_t i : {0, 1, 2, 1}) ann->AddResourceIndex(i);
  EXPECT_EQ(Indices(ann), (std::vector<int32_t>{0, 1, 2}));
  // Removing track 1: the old 2 names the same track under index 1.
  ChoreResource* last = chore.GetResource(2);
  EXPECT_TRUE(chore.RemoveResource(1));
  EXPECT_EQ(Indices(ann), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(chore.GetResource(1), last);
  ExpectConsistent(chore);

  // Indices outside the lists are refused and change nothing.
  for (int32_t bad : {-1, 2, 99}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(chore.RemoveAgent(bad));
    EXPECT_FALSE(chore.RemoveResource(bad));
    EXPECT_EQ(chore.GetNumAgents(), 2);
    EXPECT_EQ(chore.GetNumResources(), 2);
  }
  EXPECT_TRUE(chore.RemoveAgent(0));
  EXPECT_EQ(chore.GetAgent(0)->GetAgentName(), "Bob");
  ExpectConsistent(chore);
  chore.RemoveAll();
  EXPECT_EQ(chore.GetNumResources(), 0);
  EXPECT_EQ(chore.GetNumAgents(), 0);
  ExpectConsistent(chore);
}

// Options 1 and 2 with a sub-chore that loads (agents Host and Guest) and
// with one that does not; a loaded resource gives the track its length.
TEST_F(ChoreEditing, SubChoreOptionsAddAgentsAndIndices) {
  Put("sub.chore", WithAgents({"Host", "Guest"}, 3.5f));
  struct Case {
    const char* name;
    int options;
    std::vector<std::string> agents;   // after the call
    std::vector<int32_t> hostIndices;  // of the agent HOST
    std::vector<int32_t> guestIndices; // of Guest, when there
  } cases[] = {
      {"sub.chore", 0, {"HOST"}, {}, {}},
      {"sub.chore", Chore::kAddSubChoreAgents, {"HOST", "Guest"}, {}, {}},
      {"sub.chore", Chore::kAddToSubChoreAgents, {"HOST"}, {0}, {}},
      {"sub.chore", Chore::kAddSubChoreAgents | Chore::kAddToSubChoreAgents, {"HOST", "Guest"}, {0}, {0}},
      {"nope.chore", Chore::kAddSubChoreAgents | Chore::kAddToSubChoreAgents, {"HOST"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.options));
    Chore chore;
    chore.AddAgent("HOST");
    EXPECT_EQ(chore.AddResource(c.name, c.options), 0);
    EXPECT_EQ(chore.GetResource(0)->mResLength, c.name[0] == 's' ? 3.5f : 2.0f);
    std::vector<std::string> agents;
    for (const ChoreAgent* agent : chore.mChoreAgents) agents.push_back(agent->GetAgentName().c_str());
    EXPECT_EQ(agents, c.agents);
    EXPECT_EQ(Indices(chore.GetAgent(0)), c.hostIndices);
    if (chore.GetNumAgents() > 1) {
      EXPECT_EQ(Indices(chore.GetAgent(1)), c.guestIndices);
    }
    ExpectConsistent(chore);
  }
}

TEST_F(ChoreEditing, LengthsFitGrowOrAreSet) {
  struct Case {
    float old, ask, expected;
  } cases[] = {
      {10.0f, 5.0f, 5.0f}, {10.0f, 0.0f, 4.0f}, {10.0f, -2.0f, 10.0f}, {2.0f, -2.0f, 4.0f}, {2.0f, -1.0f, 4.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ask);
    Chore chore;
    ChoreResource* track = chore.GetResource(chore.AddResource("x.anm", 0));
    ChoreResource::Block block;
    block.mEndTime = 4.0f;
    track->mBlocks.Append(block);
    chore.mLength = c.old;
    chore.SetLength(c.ask);
    EXPECT_EQ(chore.mLength, c.expected);
  }
}

TEST_F(ChoreEditing, BlockingTracksAndRenamesFollowTheAgent) {
  Chore chore;
  ChoreAgent* lamp = chore.GetAgent(chore.AddAgent("lamp"));
  chore.AddResource("lamp", 0); // the agent's own track
  EXPECT_EQ(lamp->GetBlockingResource(false), nullptr);
  ChoreResource* blocking = lamp->GetBlockingResource(true);
  ASSERT_NE(blocking, nullptr);
  EXPECT_EQ(blocking->mResName, "lamp blocking");
  EXPECT_TRUE(blocking->mbIsAgentResource);
  EXPECT_EQ(blocking->mPriority, 100000);
  EXPECT_EQ(blocking->mFlags.mFlags & ChoreResource::kBlocking, ChoreResource::kBlocking);
  EXPECT_EQ(blocking->GetControlAnimation().mValues.mSize, 0);
  EXPECT_EQ(Indices(lamp), (std::vector<int32_t>{1}));
  EXPECT_EQ(lamp->GetBlockingResource(true), blocking);
  EXPECT_EQ(chore.GetNumResources(), 2);

  lamp->SetAgentName("Lantern");
  EXPECT_EQ(chore.GetResource(0)->mResName, "Lantern");
  EXPECT_EQ(blocking->mResName, "Lantern blocking");
  EXPECT_EQ(lamp->GetAgentResource(), chore.GetResource(0));
  EXPECT_EQ(lamp->GetBlockingResource(false), blocking);
  ExpectConsistent(chore);
}

} // namespace
