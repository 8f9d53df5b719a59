// The dialog system settings ("dss"): files the Python writer made
// (Engine/Tests/oracles/dss_stream.py) load through the cache, the engine's
// own files read back in Python, group ids, upgrades and applicability, and
// the property-group parents that nodes and children take from them.
#include "dialog/model/DlgNodes.h"
#include "dialog/model/DlgSystemSettings.h"
#include "scene/SceneTestKit.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scenetest::SceneFileTest;
using Group = DlgObjectPropsMap::GroupDefinition;

// Runs the Python writer in its fixtures mode and keys each decoded fixture by name. The first
// word of each line is read and dropped. A later line with the same name replaces an earlier one.
// A nonzero exit is recorded as a failure, but the map is still returned and may be empty.
std::map<std::string, std::string> Fixtures() {
  auto py = testsupport::RunPython({"Engine/Tests/oracles/dss_stream.py", "fixtures"});
  EXPECT_EQ(py.exitCode, 0) << py.out;
  std::map<std::string, std::string> out;
  std::istringstream lines(py.out);
  // Reading stops at the first line that does not yield all three words.
  for (std::string kind, name, hex; lines >> kind >> name >> hex;) out[name] = metatest::FromHex(hex);
  return out;
}

// Gives one "id:category:version:setname " entry per group, in mGroups order and each with a
// trailing space, so a map with no groups gives "".
std::string Describe(const DlgObjectPropsMap& map) {
  std::string out;
  for (const Ptr<Group>& g : map.mGroups)
    out += std::to_string(g->miUniqueID) + ":" + std::to_string(g->mGroupCat) + ":" + std::to_string(g->mVer) + ":" +
           g->mhProps.GetObjectName().c_str() + " ";
  return out;
}

class DlgSettings : public SceneFileTest {
protected:
  void SetUp() override {
    SceneFileTest::SetUp();
    // Asks for the settings type's meta description before any test reads or writes a settings
    // stream.
    GetMetaClassDescription<DlgSystemSettings>();
  }
};

TEST_F(DlgSettings, PythonFilesLoadWithTheirIdsAndUpgrades) {
  const std::map<std::string, std::string> fixtures = Fixtures();
  ASSERT_EQ(fixtures.size(), 2u);
  // DlgSystemSettings::Get() below finds this file by its name through the cache.
  WriteFile("dialog_system_settings.dss", fixtures.at("ids"));
  DlgSystemSettings* settings = DlgSystemSettings::Get().GetObject();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(Describe(settings->mPropsMapUser), "1:1001:2:node_defaults.prop 7:12:2:text.prop 2:1002:2:children.prop ");
  // The expected next id is 3 even though one user group holds id 7.
  EXPECT_EQ(settings->mPropsMapUser.GetNextUniqueID(false), 3);
  EXPECT_EQ(Describe(settings->mPropsMapProduction), "3:1001:2:old_nodes.prop ");
  EXPECT_EQ(settings->mPropsMapProduction.GetNextUniqueID(false), 1);
  // Index 4 gives no map, while index 2 gives the production map.
  EXPECT_EQ(settings->GetPropsMap(4), nullptr);
  EXPECT_EQ(DlgSystemSettings::FindPropsMap(2), &settings->mPropsMapProduction);

  // A group count past the bytes left is refused before any group is made.
  std::string inflated = fixtures.at("ids");
  // The version count is read from bytes 4 to 7 of the stream.
  uint32_t versions = 0;
  std::memcpy(&versions, inflated.data() + 4, 4);
  const uint32_t huge = 0x7FFFFFF0;
  // Skips the 8 header bytes, 12 bytes per version entry and the user map's 4-byte block size.
  // With 2 versions the group count sits at byte 8 + 24 + 4 = 36.
  std::memcpy(inflated.data() + 8 + 12 * versions + 4, &huge, 4); // after the user map's block size
  DlgSystemSettings refused;
  EXPECT_NE(metatest::ReadRoot(inflated, refused).mFlags & MetaStream::kFlagError, 0u);
  EXPECT_TRUE(refused.mPropsMapUser.mGroups.empty());

  // Reading an empty file replaces the groups the object held.
  DlgSystemSettings held;
  // The object holds one group first, so the empty result shows that the read replaced it.
  held.mPropsMapUser.AddGroupDefinition();
  EXPECT_EQ(metatest::ReadRoot(fixtures.at("empty"), held).mResult, eMetaOpDone);
  EXPECT_TRUE(held.mPropsMapUser.mGroups.empty());

  // The engine's own file, read back in Python field by field.
  const std::string bytes = metatest::WriteRoot(*settings);
  // The engine's own stream goes to the Python reader's read mode as hex. The reader prints each
  // map's group count followed by its groups, in the same order that Describe uses.
  auto py =
      testsupport::RunPython({"Engine/Tests/oracles/dss_stream.py", "read"}, {},
                             testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  ASSERT_EQ(py.exitCode, 0) << py.out;
  EXPECT_EQ(py.out,
            "MAP 3\nGROUP 1 1001 2 node_defaults.prop\nGROUP 7 12 2 text.prop\nGROUP 2 1002 2 children.prop\n"
            "MAP 1\nGROUP 3 1001 2 old_nodes.prop\n");
}

TEST_F(DlgSettings, GroupsApplyByCategoryAndSurviveRemovalAndAssignment) {
  DlgObjectPropsMap map;
  // Groups get ids 1 to 5 in this order: 1001 is 1, 1002 is 2, 15 is 3, 1000 is 4 and 100 is 5.
  const std::vector<int32_t> categories = {1001, 1002, 15, 1000, 100};
  for (int32_t category : categories) {
    Group* g = map.AddGroupDefinition();
    g->mGroupCat = category;
    g->mhProps = Handle<PropertySet>(String(("g" + std::to_string(category) + ".prop").c_str()));
  }
  struct Case {
    const char* what;
    const DlgNode* node;
    const DlgChild* child;
    std::vector<std::string> sets;
  };
  const DlgNodeText text;
  const DlgNodeCancelChoices cancel;
  const DlgChoice choice;
  const DlgConditionalCase conditionalCase;
  // In this table 1000 applies to all four, 1001 to both nodes, 1002 to both children, 15 only to
  // cancel choices and 100 only to the choice.
  const Case cases[] = {
      {"text node", &text, nullptr, {"g1000.prop", "g1001.prop"}},
      {"cancel choices", &cancel, nullptr, {"g1000.prop", "g1001.prop", "g15.prop"}},
      {"choice", nullptr, &choice, {"g100.prop", "g1000.prop", "g1002.prop"}},
      {"case", nullptr, &conditionalCase, {"g1000.prop", "g1002.prop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set<Handle<PropertySet>> out;
    EXPECT_TRUE(c.node ? map.CollectNodeProps(*c.node, out) : map.CollectChildProps(*c.child, out));
    std::vector<std::string> names;
    // Names are compared in the order the Set yields them.
    for (const Handle<PropertySet>& h : out) names.push_back(h.GetObjectName().c_str());
    EXPECT_EQ(names, c.sets);
  }

  // Removes the category-15 group by its id. Id 42 matches no group and leaves the map as it was.
  map.RemoveGroup(3);
  map.RemoveGroup(42);
  EXPECT_EQ(Describe(map), "1:1001:2:g1001.prop 2:1002:2:g1002.prop 4:1000:2:g1000.prop 5:100:2:g100.prop ");
  DlgObjectPropsMap copy(map);
  EXPECT_EQ(Describe(copy), Describe(map));
  // The copy's next id continues after 5, even though id 3 was removed.
  EXPECT_EQ(copy.GetNextUniqueID(false), 6);
  // The copy holds its own group objects and does not share the original's pointers.
  EXPECT_NE(copy.mGroups[0].Get(), map.mGroups[0].Get());
  DlgObjectPropsMap assigned;
  // The target holds a group before the assignment, so the equal Describe shows that assignment
  // replaced it.
  assigned.AddGroupDefinition();
  assigned = map;
  EXPECT_EQ(Describe(assigned), Describe(map));
  map.Clear();
  // After Clear, id numbering starts again at 1.
  EXPECT_EQ(map.AddGroupDefinition()->miUniqueID, 1);
}

TEST_F(DlgSettings, NodesAndChildrenTakeTheirGroupsAsParents) {
  // Without the file nothing is attached and nothing is said.
  DlgNodeText plain;
  // No settings file has been written yet, so PostLoad attaches no groups and leaves the flags at
  // 0.
  plain.PostLoad();
  EXPECT_EQ(plain.mDlgObjectProps.mFlags.mFlags, 0);
  EXPECT_TRUE(TakeLines().empty());

  WriteFile("dialog_system_settings.dss",
            Fixtures().at("ids")); // user: 1001 nodes, 12 text, 1002 children; production: 1001
  // The groups' own sets, but for the production group's: a group whose set
  // cannot be had gives no parent.
  PropertySet empty;
  for (const char* name : {"node_defaults.prop", "text.prop", "children.prop"})
    WriteFile(name, metatest::WriteRoot(empty));
  DlgNodeText text;
  text.PostLoad();
  // Index 1 is read below through mpUserProps and index 2 through mpProductionProps.
  ASSERT_TRUE(text.mDlgObjectProps.HasProps(1));
  ASSERT_TRUE(text.mDlgObjectProps.HasProps(2));
  std::vector<std::string> parents;
  for (const Handle<PropertySet>& p : text.mDlgObjectProps.mpUserProps->mParentList)
    parents.push_back(p.GetObjectName().c_str());
  // The text node takes the user groups for categories 1001 and 12, in group order. The 1002
  // children group does not apply to it.
  EXPECT_EQ(parents, (std::vector<std::string>{"node_defaults.prop", "text.prop"}));
  EXPECT_TRUE(text.mDlgObjectProps.mpProductionProps->mParentList.empty());

  DlgConditionalCase child;
  child.mDlgObjID = DlgObjID(String("case"));
  // Called with true, PostLoad leaves the child's id empty, as the next check shows.
  child.PostLoad(true);
  EXPECT_EQ(child.mDlgObjID, DlgObjID(String("")));
  ASSERT_TRUE(child.mDlgObjectProps.HasProps(1));
  EXPECT_EQ(child.mDlgObjectProps.mpUserProps->mParentList.size(), 1u);
  // The only production group has category 1001, which the table above applies only to nodes.
  EXPECT_FALSE(child.mDlgObjectProps.HasProps(2));

  DlgSystemSettings::ClearAll();
  // After ClearAll the settings that Get() answers have no user groups.
  EXPECT_TRUE(DlgSystemSettings::Get().GetObject()->mPropsMapUser.mGroups.empty());
}

// The sample's settings, as the build staged them.
class SampleDlgSettings : public DlgSettings {
protected:
  // Reads files from the sample's staged data folder instead of the test's own.
  std::string DataFolder() override { return SAMPLE_DATA_DIR; }
};

TEST_F(SampleDlgSettings, EveryNodeInheritsTheSamplesMood) {
  DlgNodeText text;
  text.PostLoad();
  ASSERT_TRUE(text.mDlgObjectProps.HasProps(1));
  String mood;
  // The Mood key is looked up in the node's index-1 set, which takes it from the sample's groups.
  EXPECT_TRUE(text.mDlgObjectProps.GetProps(1)->GetKeyValue<String>(Symbol("Mood"), mood, 1));
  EXPECT_EQ(mood, "calm");
  DlgConditionalCase child;
  child.PostLoad(false);
  // The sample's settings give this child no index-1 set.
  EXPECT_FALSE(child.mDlgObjectProps.HasProps(1));
}

} // namespace
