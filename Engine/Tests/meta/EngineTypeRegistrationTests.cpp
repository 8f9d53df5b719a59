// The engine's type registration: the same registry again after a
// shutdown, every class described with its size, the
// registry against the independent Python tables, and the installation
// rules (first handler stays, prebuilt descriptions keep theirs).
#include "RegistryDump.h"
#include "animation/AnimationTypes.h"
#include "animation/values/VertexSample.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/Color.h"
#include "core/Map.h"
#include "core/Thread.h"
#include "core/runtime/Console.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/model/DlgTypes.h"
#include "meta/Containers.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/Z7EffectBinaryData.h"
#include "resource/io/FileInterface.h"
#include "scene/Rules.h"
#include "scene/Scene.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

class EngineTypeRegistration : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    ConsoleBase::SetInstance(&mConsole);
    MetaClassDescription::ShutdownAll();
  }
  void TearDown() override {
    MetaClassDescription::ShutdownAll();
    ConsoleBase::SetInstance(nullptr);
  }

  static std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.insert(line);
    return out;
  }

  ConsoleBase mConsole;
};

TEST_F(EngineTypeRegistration, ARestartBuildsTheSameRegistry) {
  RegisterEngineTypes();
  const std::string first = DumpRegistryShape();
  // A second call finds everything built and changes nothing.
  RegisterEngineTypes();
  EXPECT_EQ(DumpRegistryShape(), first);
  MetaClassDescription::ShutdownAll();
  EXPECT_EQ(MetaClassDescription::GetFirstDescription(), nullptr);
  RegisterEngineTypes();
  EXPECT_EQ(DumpRegistryShape(), first);
  EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 500);
}

// A script loads a resource by its name alone: each resource type must be
// found by its extension right after start-up, before anything used it.
TEST_F(EngineTypeRegistration, EveryResourceTypeIsFoundByItsExtension) {
  RegisterEngineTypes();
  for (const char* extension :
       {"aam",     "anm", "chore", "d3dmesh", "d3dtx",  "dss",   "font", "imap",  "landb", "lang", "langdb",
        "langres", "llm", "note",  "prop",    "ptable", "rules", "save", "scene", "skl",   "wbox", "z7fxb"})
    EXPECT_NE(MetaClassDescription::FindByExtension(extension), nullptr) << extension;
}

TEST_F(EngineTypeRegistration, NoTypeCarriesAnOperationIdTwice) {
  RegisterEngineTypes();
  ResolveAllMemberTypes();
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription) {
    std::set<int> ids;
    for (MetaOperationDescription* o = d->mpOperations; o; o = o->mpNext)
      EXPECT_TRUE(ids.insert(o->mId).second) << d->mpRawTypeName << " op " << o->mId;
  }
}

TEST_F(EngineTypeRegistration, EveryRegisteredClassHasItsSize) {
  RegisterEngineTypes();
  ResolveAllMemberTypes();
  // A class described by name only (size 0) could be named by a stream but
  // never made.
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription)
    if (d->mInstanceSize == 0) ADD_FAILURE() << "described without a class: " << d->GetTypeName().c_str();
}

TEST_F(EngineTypeRegistration, IntegersShareToStringAndCharHasNone) {
  RegisterEngineTypes();
  MetaOperation intText = GetMetaClassDescription<int>()->GetOperation(eMetaOperation_ToString);
  ASSERT_NE(intText, nullptr);
  EXPECT_EQ(GetMetaClassDescription<unsigned int>()->GetOperation(eMetaOperation_ToString), intText);
  EXPECT_EQ(GetMetaClassDescription<Long32>()->GetOperation(eMetaOperation_ToString),
            GetMetaClassDescription<ULong32>()->GetOperation(eMetaOperation_ToString));
  EXPECT_EQ(GetMetaClassDescription<char>()->GetOperation(eMetaOperation_ToString), nullptr);
  EXPECT_EQ(GetMetaClassDescription<double>()->GetOperation(eMetaOperation_ToString), nullptr);
  EXPECT_EQ(GetMetaClassDescription<unsigned int>()->GetOperation(eMetaOperation_Equivalence), nullptr);
  EXPECT_EQ(GetMetaClassDescription<uint64_t>()->GetOperation(eMetaOperation_Equivalence), nullptr);
  // int and long share their comparison and arithmetic.
  EXPECT_EQ(GetMetaClassDescription<int>()->GetOperation(eMetaOperation_Comparison),
            GetMetaClassDescription<Long32>()->GetOperation(eMetaOperation_Comparison));
  EXPECT_EQ(GetMetaClassDescription<int>()->GetOperation(eMetaOperation_Arithmetic),
            GetMetaClassDescription<Long32>()->GetOperation(eMetaOperation_Arithmetic));
}

int OtherHandler(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpNotHandled; }

TEST_F(EngineTypeRegistration, TheFirstHandlerOfAnIdStays) {
  RegisterEngineTypes();
  MetaClassDescription* type = GetMetaClassDescription<int>();
  MetaOperation before = type->GetOperation(eMetaOperation_ToString);
  static MetaOperationDescription node{};
  node = {eMetaOperation_ToString, OtherHandler, nullptr};
  type->InstallOperation(&node);
  EXPECT_EQ(type->GetOperation(eMetaOperation_ToString), before);
}

TEST_F(EngineTypeRegistration, ADescriptionBuiltEarlierKeepsWhatItHas) {
  RegisterEngineTypes();
  const std::string fresh = DumpRegistryShape();
  MetaClassDescription::ShutdownAll();
  // Colour's getter runs before registration (as a static initialiser's
  // would); registration adds its mixer and computed-value nodes once.
  MetaClassDescription* color = GetMetaClassDescription<Color>();
  const MetaMemberDescription* members = color->mpMembers;
  RegisterEngineTypes();
  EXPECT_EQ(color->mpMembers, members);
  std::set<int> ids;
  for (MetaOperationDescription* o = color->mpOperations; o; o = o->mpNext) EXPECT_TRUE(ids.insert(o->mId).second);
  EXPECT_TRUE(ids.count(eMetaOperation_CreateAnimMixer) && ids.count(eMetaOperation_CreateComputedValue));
  // The same set of descriptions, only Colour's place differs.
  EXPECT_EQ(Lines(DumpRegistryShape()), Lines(fresh));
}

// A count of stored elements is checked against the bytes left with the
// element's smallest stored form, so every type that can be stored must
// have one; a handle takes at least its name's length.
TEST_F(EngineTypeRegistration, EveryStoredTypeHasASmallestForm) {
  RegisterEngineTypes();
  ResolveAllMemberTypes();
  MetaStream stream;
  int checked = 0;
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription)
    if (d->GetOperation(eMetaOperation_Serialize)) {
      EXPECT_TRUE(MetaMinSerializedBytesKnown(d, stream)) << d->mpRawTypeName;
      ++checked;
    }
  EXPECT_GT(checked, 100);
  EXPECT_EQ(MetaMinSerializedBytes(GetMetaClassDescription<Handle<Chore>>(), stream), 4u);
  EXPECT_EQ(MetaMinSerializedBytes(GetMetaClassDescription<HandleLock<Scene>>(), stream), 4u);
  EXPECT_EQ(MetaMinSerializedBytes(GetMetaClassDescription<List<Handle<PropertySet>>>(), stream), 4u);

  // 2^24 - 1 handles claimed by three bytes: refused at once.
  const std::string bytes = std::string("ERTM\0\0\0\0", 8) + std::string("\xff\xff\xff\0\0\0\0", 7);
  FileInterface_MemBuffer file;
  file.SetBuffer(const_cast<char*>(bytes.data()), int32_t(bytes.size()), 0, false);
  MetaStream in;
  ASSERT_TRUE(in.ReadHeader(&file, eMetaStreamMode_Read));
  DCArray<Handle<Chore>> handles;
  EXPECT_EQ(PerformMetaOperation(&handles, GetMetaClassDescription<DCArray<Handle<Chore>>>(), nullptr,
                                 eMetaOperation_Serialize, &in),
            eMetaOpFailed);
  EXPECT_TRUE(in.HasError());
  EXPECT_EQ(handles.mSize, 0);
}

// The registry oracle: an independent Python script with its own member
// tables computes every type's hash and version CRC.
TEST_F(EngineTypeRegistration, HashesAndVersionsAgreeWithTheOracle) {
  RegisterEngineTypes();
  // Types described here that registration reaches only on use.
  GetMetaClassDescription<DCArray<SkeletonPoseValue::BoneEntry>>();
  GetMetaClassDescription<DCArray<SkeletonPoseValue::ValueEntry>>();
  GetMetaClassDescription<DCArray<Transform>>();
  GetMetaClassDescription<DCArray<Z7EffectBinaryDataCg::SamplerState>>();
  GetMetaClassDescription<DCArray<Z7EffectBinaryDataCg::Pass>>();
  GetMetaClassDescription<Z7EffectBinaryDataCg::Pass>();
  GetMetaClassDescription<DlgNodeCriteria>();
  GetMetaClassDescription<Map<Symbol, bool>>();
  GetMetaClassDescription<Map<Symbol, int>>();
  GetMetaClassDescription<KeyframedValue<Z7PositionSample>>();
  GetMetaClassDescription<LogicGroup::LogicItem>();
  GetMetaClassDescription<Rule*>();
  GetMetaClassDescription<DlgNodeExchange::Entry>();
  GetMetaClassDescription<PhonemeTable::PhonemeEntry>();
  GetMetaClassDescription<SkeletonPoseValue::Sample>();
  GetMetaClassDescription<KeyframedValueSample<Handle<Chore>>>();
  const std::string dump = DumpRegistryVersions();
  auto result = testsupport::RunPython({"Engine/Tests/oracles/registry_oracle.py", "--check"}, {}, dump);
  EXPECT_EQ(result.exitCode, 0) << result.out;
}

} // namespace
