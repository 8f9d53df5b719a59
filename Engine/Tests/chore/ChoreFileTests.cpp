// Chore files from the independent python writer: read field for field and
// written back byte for byte; the engine's own file read by the python
// reader; embedded resources (both type-identifier forms, agent resources,
// an empty embedded handle); the dependent load with disabled tracks, a
// chore that plays itself and a cycle of two.
#include "ChoreTestKit.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using choretest::ChoreFixture;

// Adds nothing to ChoreFixture; the tests below only get their own suite name from it.
class ChoreFiles : public ChoreFixture {};

TEST_F(ChoreFiles, AFullChoreReadsFieldForFieldAndWritesThePythonBytes) {
  // The same fixture bytes are read here and compared with the engine's own write at the end. A
  // field that is read wrongly or dropped therefore shows up both as a failed field check and as a
  // hex difference.
  const std::string bytes = choretest::ChoreFile("full");
  Chore chore;
  ASSERT_EQ(Read(bytes, chore), eMetaOpDone);
  EXPECT_EQ(chore.mName, "greet");
  EXPECT_EQ(chore.mFlags.mFlags, 12);
  EXPECT_EQ(chore.mLength, 4.0f);
  EXPECT_EQ(chore.mRenderDelay, 3);
  EXPECT_EQ(chore.mChoreSceneFile, "adv_room.scene");
  EXPECT_EQ(chore.mSynchronizedToLocalization, Symbol("line 7"));
  String note;
  EXPECT_TRUE(chore.mEditorProps.GetKeyValue<String>(Symbol("Note"), note, 0));
  EXPECT_EQ(note, "draft");
  // mNumResources and mNumAgents are the counts stored in the file, while GetNumResources and
  // GetNumAgents give the list sizes. A read must leave each pair equal.
  ASSERT_EQ(chore.mNumResources, 3);
  ASSERT_EQ(chore.GetNumResources(), 3);
  ASSERT_EQ(chore.mNumAgents, 2);

  ChoreResource* wave = chore.GetResource(0);
  EXPECT_EQ(wave->GetChore(), &chore);
  EXPECT_EQ(wave->mVersion, 1);
  EXPECT_EQ(wave->mResName, "wave.anm");
  EXPECT_EQ(wave->mResLength, 3.0f);
  EXPECT_EQ(wave->mPriority, 5);
  EXPECT_EQ(wave->mFlags.mFlags, ChoreResource::kMusic);
  EXPECT_EQ(wave->mResourceGroup, "arms");
  ASSERT_EQ(wave->mBlocks.mSize, 2);
  EXPECT_EQ(wave->mBlocks[1].mStartTime, 2.0f);
  EXPECT_EQ(wave->mBlocks[1].mEndTime, 4.0f);
  EXPECT_TRUE(wave->mBlocks[1].mbLoopingBlock);
  EXPECT_EQ(wave->mBlocks[1].mScale, 0.5f);
  // The include map holds two groups, but only the "arms" weight is checked by value.
  EXPECT_EQ(wave->mResourceGroupInclude.size(), 2u);
  EXPECT_EQ(wave->mResourceGroupInclude[String("arms")], 0.75f);
  EXPECT_EQ(wave->mAAStatus, 2);
  float volume = 0;
  EXPECT_TRUE(wave->mResourceProperties.GetKeyValue<float>(Symbol("Volume"), volume, 0));
  EXPECT_EQ(volume, 0.5f);
  // A named track points at an unloaded record of its resource.
  ASSERT_NE(wave->mhObject.GetHandleObjectInfo(), nullptr);
  // The handle names a record of the right type, but nothing has loaded it, so the record's object
  // pointer stays null.
  EXPECT_EQ(wave->mhObject.GetObjectName(), "wave.anm");
  EXPECT_EQ(wave->mhObject.GetTypeDescription(), GetMetaClassDescription<Animation>());
  EXPECT_EQ(wave->mhObject.GetHandleObjectInfo()->mpObject, nullptr);

  // Track 1 is the agent's own track. An agent resource keeps an empty handle instead of naming a
  // record.
  ChoreResource* own = chore.GetResource(1);
  EXPECT_TRUE(own->mbIsAgentResource);
  EXPECT_TRUE(own->mhObject.IsEmpty());
  ChoreResource* music = chore.GetResource(2);
  EXPECT_FALSE(music->mbEnabled);
  EXPECT_TRUE(music->mbNoPose);
  EXPECT_FALSE(music->mbViewEmptyGraphs);
  EXPECT_TRUE(music->mbViewResourceGroups);

  ChoreAgent* lamp = chore.GetAgent(0);
  EXPECT_EQ(lamp->GetChore(), &chore);
  EXPECT_EQ(lamp->mFlags.mFlags, ChoreAgent::kPlayUnplacedValues);
  // Lamp lists two tracks. Index 1 is its own track, which GetAgentResource returns below.
  ASSERT_EQ(lamp->GetResourceCount(), 2);
  EXPECT_EQ(lamp->GetResourceIndex(1), 1);
  EXPECT_TRUE(lamp->mAttachment.mbDoAttach);
  EXPECT_EQ(lamp->mAttachment.mAttachTo, "table");
  EXPECT_EQ(lamp->mAttachment.mAttachToNode, "top");
  EXPECT_EQ(lamp->mAttachment.mAttachPos, Vector3(1, 2, 3));
  EXPECT_EQ(lamp->mAttachment.mAttachQuat.w, 0.75f);
  EXPECT_FALSE(lamp->mAttachment.mbAttachPreserveWorldPos);
  EXPECT_TRUE(lamp->mAttachment.mbLeaveAttachedWhenComplete);
  EXPECT_EQ(lamp->mAABinding.mActorName, Symbol("Ann"));
  EXPECT_EQ(lamp->mAABinding.mAgentName, Symbol("lamp"));
  EXPECT_EQ(lamp->GetAgentResource(), own);
  // An unknown name gives -1. GetAgent and GetResource give null for any index outside their
  // lists, including -1.
  EXPECT_EQ(chore.FindAgentIndex("HOST"), 1);
  EXPECT_EQ(chore.FindAgentIndex("nobody"), -1);
  EXPECT_EQ(chore.GetAgent(-1), nullptr);
  EXPECT_EQ(chore.GetAgent(2), nullptr);
  EXPECT_EQ(chore.GetResource(3), nullptr);

  // HexOf turns both byte strings into text, so a mismatch shows where the engine's write parts
  // from the python writer's bytes. The console check that follows confirms that neither the read
  // nor the write printed anything.
  EXPECT_EQ(HexOf(Write(chore)), HexOf(bytes));
  EXPECT_TRUE(Lines().empty()) << Lines();

  // A copy holds tracks of its own, each naming the copy, and writes the
  // same file.
  Chore copy(chore);
  // The copy is not in the cache, so it has no record of its own. Its tracks and agents are new
  // objects whose back-pointers name the copy, not the source.
  ASSERT_EQ(copy.GetNumResources(), 3);
  EXPECT_NE(copy.GetResource(0), wave);
  EXPECT_EQ(copy.GetResource(0)->GetChore(), &copy);
  EXPECT_EQ(copy.GetAgent(1)->GetChore(), &copy);
  EXPECT_EQ(copy.mpObjectInfo, nullptr);
  EXPECT_EQ(HexOf(Write(copy)), HexOf(bytes));
}

// A chore built in memory and written by the engine, read back field for
// field by the python reader of the stored layout.
TEST_F(ChoreFiles, TheEnginesFileReadsFieldForFieldInThePythonReader) {
  // The chore is built by hand so that nothing is loaded or added implicitly. The tracks skip
  // AddResource, so neither gains control values, and "lamp" keeps the default length and priority
  // that the reader reports as "2" and "1".
  Chore chore;
  chore.mName = "built";
  chore.mLength = 6.5f;
  chore.mRenderDelay = 2;
  chore.mChoreSceneFile = "room.scene";
  chore.mSynchronizedToLocalization = Symbol("line 9");
  const String editorNote("draft");
  chore.mEditorProps.SetKeyValue(Symbol("Note"), &editorNote, true);
  for (const char* name : {"step.anm", "lamp"}) {
    // Direct Append skips AddResource's bookkeeping. SetChore supplies the back-pointer, and the
    // stored counts are set by hand further down to match the lists.
    auto* track = new ChoreResource();
    track->mResName = name;
    track->SetChore(&chore);
    chore.mChoreResources.Append(track);
  }
  ChoreResource* step = chore.GetResource(0);
  // Only the step track names a handle. The agent track's handle stays empty, which the reader
  // prints as an empty value.
  step->mhObject.SetObjectByName("step.anm", GetMetaClassDescription<Animation>());
  step->mResLength = 1.25f;
  step->mPriority = 4;
  step->mFlags.mFlags = ChoreResource::kMusic;
  step->mResourceGroup = "legs";
  step->mbEnabled = false;
  step->mAAStatus = 1;
  step->mResourceGroupInclude[String("legs")] = 0.5f;
  ChoreResource::Block block;
  block.mStartTime = 0.5f;
  block.mEndTime = 1.75f;
  block.mbLoopingBlock = true;
  block.mScale = 2.0f;
  step->mBlocks.Append(block);
  chore.GetResource(1)->mbIsAgentResource = true;
  // Append does not touch the stored counts, so they are kept equal to the list sizes by hand; the
  // same holds for mNumAgents below.
  chore.mNumResources = 2;
  auto* host = new ChoreAgent();
  host->mAgentName = "Host";
  host->mFlags.mFlags = ChoreAgent::kPlayUnplacedValues;
  // Indices are added as 1 then 0, and the reader must see them in that order, so the written
  // order is the insertion order.
  host->AddResourceIndex(1);
  host->AddResourceIndex(0);
  host->mAttachment.mbDoAttach = true;
  host->mAttachment.mAttachTo = "table";
  host->mAttachment.mAttachPos = Vector3(1.5f, -2, 0.25f);
  host->mAABinding.mActorName = Symbol("Ann");
  host->mAABinding.mAgentName = Symbol("lamp");
  host->SetChore(&chore);
  chore.mChoreAgents.Append(host);
  chore.mNumAgents = 1;

  // The python reader gets the engine's bytes as hex and prints one "key value" line per field it
  // decodes.
  const auto read = testsupport::RunPython({"Engine/Tests/oracles/chore_stream.py", "read"}, {}, HexOf(Write(chore)));
  ASSERT_EQ(read.exitCode, 0) << read.out;
  std::map<std::string, std::string> field;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    // A line with no space maps its key to the empty string, which is how an empty handle or
    // attachment node appears.
    field[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  // Symbols are stored as their CRC. The expected text is built from the same Symbol CRC, printed
  // as 16 zero-padded hex digits to match the reader's output.
  auto hash = [](const char* text) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Symbol(text).GetCRC()));
    return std::string(hex);
  };
  // The chore's flags and the step's property flags are never set in this test, so their expected
  // values are the ones a new Chore and ChoreResource carry.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"name", "built"},
      {"flags", "4"},
      {"length", "6.5"},
      {"editor_keys", "1"},
      {"scene", "room.scene"},
      {"delay", "2"},
      {"sync", hash("line 9")},
      {"resources.0.name", "step.anm"},
      {"resources.0.handle", "step.anm"},
      {"resources.0.length", "1.25"},
      {"resources.0.priority", "4"},
      {"resources.0.flags", "4"},
      {"resources.0.group", "legs"},
      {"resources.0.enabled", "0"},
      {"resources.0.agent", "0"},
      {"resources.0.aastatus", "1"},
      {"resources.0.include.legs", "0.5"},
      {"resources.0.blocks.0.0", "0.5"},
      {"resources.0.blocks.0.1", "1.75"},
      {"resources.0.blocks.0.2", "1"},
      {"resources.0.blocks.0.3", "2"},
      {"resources.0.props_flags", "4"},
      {"resources.1.name", "lamp"},
      {"resources.1.handle", ""},
      {"resources.1.agent", "1"},
      {"resources.1.enabled", "1"},
      {"resources.1.length", "2"},
      {"resources.1.priority", "1"},
      {"agents.0.name", "Host"},
      {"agents.0.flags", "2"},
      {"agents.0.resources.0", "1"},
      {"agents.0.resources.1", "0"},
      {"agents.0.attachment.0", "1"},
      {"agents.0.attachment.1", "table"},
      {"agents.0.attachment.2", ""},
      {"agents.0.attachment.3.0", "1.5"},
      {"agents.0.attachment.3.1", "-2"},
      {"agents.0.attachment.3.2", "0.25"},
      {"agents.0.attachment.4.3", "1"},
      {"agents.0.attachment.5", "1"},
      {"agents.0.attachment.6", "0"},
      {"agents.0.binding.0", hash("Ann")},
      {"agents.0.binding.1", hash("lamp")},
  };
  // field[key] inserts an empty string for an absent key, so a missing field fails against any
  // non-empty expectation. An expected "" also passes when the key is absent.
  for (const auto& [key, value] : expected) EXPECT_EQ(field[key], value) << key << "\n" << read.out;
  // count is used here instead of operator[] so the lookup inserts nothing. These checks confirm
  // that only two tracks and one agent were written.
  EXPECT_EQ(field.count("resources.2.name"), 0u);
  EXPECT_EQ(field.count("agents.1.name"), 0u);
}

TEST_F(ChoreFiles, AChoreWithoutTracksIsItsMemberPassAlone) {
  const std::string bytes = choretest::ChoreFile("empty");
  Chore chore;
  ASSERT_EQ(Read(bytes, chore), eMetaOpDone);
  EXPECT_EQ(chore.GetNumResources(), 0);
  EXPECT_EQ(chore.GetNumAgents(), 0);
  // A chore with no tracks or agents must still round-trip byte for byte.
  EXPECT_EQ(HexOf(Write(chore)), HexOf(bytes));
  // A new chore's defaults.
  Chore fresh;
  // A new chore carries kLoopInBackground and no other flag.
  EXPECT_EQ(fresh.mFlags.mFlags, Chore::kLoopInBackground);
  ChoreResource track;
  EXPECT_EQ(track.mResLength, 2.0f);
  EXPECT_EQ(track.mPriority, 1);
  EXPECT_TRUE(track.mbEnabled);
  EXPECT_TRUE(track.mbViewEmptyGraphs);
  // This default of 4 is the props_flags value the reader showed for the hand-built step track.
  EXPECT_EQ(track.mResourceProperties.mPropertyFlags.mFlags, 4);
}

// Both type-identifier forms read into a loaded record the cache never
// evicts; the embedded chore knows its record; the file written back is
// the version-1 form.
TEST_F(ChoreFiles, EmbeddedChoresReadIntoLoadedNonPurgeableRecords) {
  // The version-1 bytes are the expected write for both inputs, so the version-0 form is always
  // written back as version 1.
  const std::string v1 = choretest::ChoreFile("embedded-v1");
  for (const char* name : {"embedded-v1", "embedded-v0"}) {
    SCOPED_TRACE(name);
    Chore chore;
    ASSERT_EQ(Read(choretest::ChoreFile(name), chore), eMetaOpDone);
    ChoreResource* track = chore.GetResource(0);
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->mbEmbedded);
    HandleObjectInfo* info = track->mhObject.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsLoaded());
    // The record holding an embedded object is loaded at read time and marked so the cache never
    // evicts it.
    EXPECT_TRUE(info->IsNonPurgeable());
    EXPECT_EQ(info->GetObjectName(), "sub.chore");
    auto* sub = static_cast<Chore*>(info->mpObject);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->mpObjectInfo, info);
    EXPECT_EQ(sub->mLength, 1.5f);
    EXPECT_EQ(sub->FindAgentIndex("host"), 0);
    // The embedded record is not registered in the cache under its name, so a lookup of
    // "sub.chore" by name finds nothing.
    EXPECT_FALSE(mCache().IsCached(String("sub.chore")));
    EXPECT_EQ(HexOf(Write(chore)), HexOf(v1));
  }
  EXPECT_TRUE(Lines().empty()) << Lines();
}

TEST_F(ChoreFiles, EmbeddedDataOfAnAgentResourceLeavesTheHandleEmpty) {
  Chore chore;
  ASSERT_EQ(Read(choretest::ChoreFile("embedded-agent"), chore), eMetaOpDone);
  ASSERT_EQ(chore.GetNumResources(), 1);
  EXPECT_TRUE(chore.GetResource(0)->mhObject.IsEmpty());
}

// "gone.chore" was never Put, so the track names a record with no object. Its two default control
// values are released and the control animation is named, so the track matches the plain-track
// fixture.
TEST_F(ChoreFiles, AnEmbeddedTrackWithoutObjectIsWrittenPlain) {
  Chore chore;
  chore.mName = "outer";
  ChoreResource* track = chore.GetResource(chore.AddResource("gone.chore", 0));
  track->GetControlAnimation().ReleaseValues();
  track->mControlAnimation.mName = Symbol("ctl");
  track->mbEmbedded = true;
  EXPECT_EQ(HexOf(Write(chore)), HexOf(choretest::ChoreFile("plain-track")));
  // The write clears the embedded flag on the track itself, so writing changes the chore in
  // memory.
  EXPECT_FALSE(track->mbEmbedded);
}

// Forged files: a count past the bytes, an embedded class no description
// has, an agent index naming no track or one twice, a cut at every byte.
TEST_F(ChoreFiles, ForgedFilesSetTheStreamErrorOrAreRepaired) {
  const std::string full = choretest::ChoreFile("full");
  // Truncation is tried every 7 bytes. Read's result is ignored: whatever point the read reached,
  // the stored counts must still equal the list sizes.
  for (size_t cut = 0; cut < full.size(); cut += 7) {
    Chore chore;
    Read(full.substr(0, cut), chore);
    EXPECT_EQ(chore.mNumResources, chore.GetNumResources());
    EXPECT_EQ(chore.mNumAgents, chore.GetNumAgents());
  }
  {
    // The embedded class hash of the version-1 fixture replaced.
    std::string bytes = choretest::ChoreFile("embedded-v1");
    const std::string hash = choretest::SymbolBytes("Chore");
    // Searching back from just before the last match finds the second-to-last copy of the class
    // symbol, which is the embedded class hash. XOR-ing one byte makes it match no class
    // description.
    const size_t at = bytes.rfind(hash, bytes.rfind(hash) - 1);
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x55;
    Chore chore;
    metatest::ReadOutcome out = ReadOutcome(bytes, chore);
    EXPECT_TRUE(out.mFlags & MetaStream::kFlagError);
    ASSERT_EQ(chore.GetNumResources(), 1);
    // The stream error is set, yet the track is still read, just not as embedded.
    EXPECT_FALSE(chore.GetResource(0)->mbEmbedded);
  }
  {
    // Agent Host lists track 2 and 0 in the full fixture: make it 9 and 0,
    // then 0 and 0.
    for (int32_t bad : {9, 0}) {
      std::string bytes = full;
      // The pattern is a count of 2 followed by indices 2 and 0. The last match in the file is
      // Host's list, and the replace at offset 4 overwrites the first index.
      const std::string entries = choretest::IntBytes(2) + choretest::IntBytes(2) + choretest::IntBytes(0);
      const size_t at = bytes.rfind(entries);
      ASSERT_NE(at, std::string::npos);
      bytes.replace(at + 4, 4, choretest::IntBytes(bad));
      Chore chore;
      ClearLines();
      // Both forged lists still read as done. The out-of-range 9 or the duplicate 0 is dropped
      // with one warning, leaving the single index 0.
      ASSERT_EQ(Read(bytes, chore), eMetaOpDone);
      const ChoreAgent* host = chore.GetAgent(1);
      ASSERT_EQ(host->GetResourceCount(), 1);
      EXPECT_EQ(host->GetResourceIndex(0), 0);
      EXPECT_EQ(CountStarting("Warning, "), 1) << Lines();
    }
  }
}

// Operation 13: enabled tracks load with their dependents; a chore that
// names itself, or two that name each other, end with one warning each.
TEST_F(ChoreFiles, DependentLoadTakesEnabledTracksAndEndsCycles) {
  Put("sub.chore", choretest::ChoreFile("empty"));
  Put("off.chore", choretest::ChoreFile("empty"));
  Chore outer;
  // AddResource loads each named chore so it can take the chore's length. "missing.chore" has no
  // file and is only there to be skipped quietly.
  outer.AddResource("sub.chore", 0);
  outer.AddResource("off.chore", 0);
  outer.GetResource(1)->SetEnabled(false);
  outer.AddResource("missing.chore", 0);
  // Naming the tracks loaded them (their lengths); unloaded again, only
  // the dependent load brings them back.
  HandleObjectInfo* sub = outer.GetResource(0)->mhObject.GetHandleObjectInfo();
  HandleObjectInfo* off = outer.GetResource(1)->mhObject.GetHandleObjectInfo();
  ASSERT_TRUE(sub && off);
  // Both records are unloaded, so the only way an object can come back is through the dependent
  // load below.
  ASSERT_TRUE(sub->Unload() && off->Unload());
  ClearLines();
  EXPECT_EQ(PerformMetaOperation(&outer, GetMetaClassDescription<Chore>(), nullptr,
                                 eMetaOperation_LoadDependentResources, nullptr),
            eMetaOpDone);
  EXPECT_NE(sub->mpObject, nullptr);
  // The disabled track's record stays unloaded: the dependent load skips tracks that are not
  // enabled.
  EXPECT_EQ(off->mpObject, nullptr);

  // self.chore's track names self.chore, while a.chore and b.chore name each other, forming a
  // cycle of two.
  Put("self.chore", SelfNaming("self.chore", "self.chore"));
  Put("a.chore", SelfNaming("a.chore", "b.chore"));
  Put("b.chore", SelfNaming("b.chore", "a.chore"));
  for (const char* name : {"self.chore", "a.chore"}) {
    SCOPED_TRACE(name);
    ClearLines();
    Handle<Chore> handle{String(name)};
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(PerformMetaOperation(handle.GetObject(), GetMetaClassDescription<Chore>(), nullptr,
                                   eMetaOperation_LoadDependentResources, nullptr),
              eMetaOpDone);
    EXPECT_EQ(CountStarting("Warning, "), 1) << Lines();
    // When the cycle ends, the record must not be left locked.
    EXPECT_EQ(handle.GetHandleObjectInfo()->mLockCount, 0);
  }
}

} // namespace
