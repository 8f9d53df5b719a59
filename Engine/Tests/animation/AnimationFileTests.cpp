// Animation files from the independent python writer: versions 4 to 0,
// the value block and key data, flag words, plain and dictionary-coded
// names, the name fix; refused files (one per limit, and a cut at every
// byte) leave no values and print one warning.
#include "animation/AnimationTypes.h"
#include "animation/values/AnimatedValueClasses.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/ConsoleHook.h"
#include "core/Thread.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"
#include "resource/io/RefusedFiles.h"
#include "resource/io/SymbolCodeTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gLines;
void Capture(int, const char*, const char* text) { gLines.emplace_back(text); }
// Every file here is "dict.anm", and a run names a refused file only once:
// each load that should be heard starts as a fresh run.
void ListenAfresh() {
  gLines.clear();
  refusedfiles::Forget();
}

class AnimationFiles : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
    ListenAfresh();
    SetConsoleHook(Capture);
  }
  void TearDown() override { SetConsoleHook(nullptr); }
};

std::string Fixture(const std::string& name) {
  auto r = testsupport::RunPython({"Engine/Tests/oracles/animation_stream.py", name});
  EXPECT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  std::string word, hex;
  lines >> word >> hex;
  return metatest::FromHex(hex);
}

// A file served with a name dictionary, as an archive serves it.
class DictionaryFile : public metatest::OptionFile {
public:
  DictionaryFile(const std::string& bytes, SymbolCodeTable* table) : OptionFile(bytes), mpTable(table) {
    SetName("folder/dict.anm");
  }
  SymbolCodeTable* GetSymbolTable() override { return mpTable; }

private:
  SymbolCodeTable* mpTable;
};

int Load(Animation& animation, const std::string& bytes, SymbolCodeTable* table = nullptr) {
  DictionaryFile file(bytes, table);
  MetaStream stream;
  EXPECT_TRUE(stream.ReadHeader(&file, eMetaStreamMode_Read));
  return PerformMetaOperation(&animation, GetMetaClassDescription<Animation>(), nullptr, eMetaOperation_Serialize,
                              &stream);
}

std::string Said() { return gLines.empty() ? std::string() : gLines[0]; }

std::string ClassName(AnimationValueInterfaceBase* v) {
  return v->GetConcreteMetaClassDescription()->GetTypeName().c_str();
}

TEST_F(AnimationFiles, VersionFourLoadsEveryValueForm) {
  Animation a;
  ASSERT_EQ(Load(a, Fixture("v4")), eMetaOpDone) << Said();
  ASSERT_EQ(a.mValues.mSize, 6);
  EXPECT_EQ(a.mVersion, 4);
  EXPECT_EQ(a.mLength, 2.0f);
  const char* classes[6] = {"CompressedKeys<float>",  "CompressedKeys<float>",     "CompressedKeys<bool>",
                            "CompressedVector3Keys2", "CompressedQuaternionKeys2", "CompressedTransformKeys"};
  const char* names[6] = {"a", "b", "c", "d", "e", "f"};
  // The flag words, 0x4000, 0x8000 and 0x20000 cleared, kind and the rest
  // kept (the file sets 0x4000 on b, 0x28000 on c and 0x20000 on e).
  const uint32_t flags[6] = {0x05000000, 0x05000000, 0x05000000, 0x03010000, 0x03000000, 0x04000001};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ClassName(a.mValues[i].Get()), classes[i]);
    EXPECT_EQ(a.mValues[i]->mName, Symbol(names[i]));
    EXPECT_EQ(a.mValues[i]->mFlags, flags[i]);
  }
  // The compact float: keys (0, 0), (1, 10) knots; its bool steps.
  ComputedValue<float> f;
  a.mValues[0]->ComputeValue(&f, 0.25f, &kDefaultContributions[0]);
  EXPECT_EQ(f.mValue, 2.5f);
  ComputedValue<bool> b;
  a.mValues[2]->ComputeValue(&b, 1.5f, &kDefaultContributions[0]);
  EXPECT_FALSE(b.mValue);
  // The Vector3 track's first key is (1, 0, 1) (python decoder); its flag
  // word makes it additive.
  ComputedValue<Vector3> v;
  a.mValues[3]->ComputeValue(&v, 0.0f, &kDefaultContributions[0]);
  EXPECT_EQ(v.mAdditiveValue, Vector3(1, 0, 1));
  EXPECT_EQ(v.mContribution, 0.0f);
  // FindAnimatedValue: any type and kind, then kind filtering.
  EXPECT_EQ(a.FindAnimatedValue(Symbol("d"), nullptr, 0), a.mValues[3].Get());
  EXPECT_EQ(a.FindAnimatedValue(Symbol("d"), nullptr, 4), nullptr);
  EXPECT_EQ(a.FindAnimatedValue(Symbol("f"), GetMetaClassDescription<Transform>(), 4), a.mValues[5].Get());
  EXPECT_EQ(a.FindAnimatedValue(Symbol("f"), GetMetaClassDescription<Vector3>(), 0), nullptr);
  // The transferring copy takes values, block and key data.
  Animation moved(a);
  EXPECT_EQ(a.mValues.mSize, 0);
  ASSERT_EQ(moved.mValues.mSize, 6);
  moved.mValues[0]->ComputeValue(&f, 0.5f, &kDefaultContributions[0]);
  EXPECT_EQ(f.mValue, 5.0f);
  EXPECT_TRUE(gLines.empty());
}

// The single vector and rotation values read their one-word forms inside
// a file: the escaped vector's full form is passed, and the value after it
// reads its own data.
TEST_F(AnimationFiles, SingleValuesReadTheirWordsInAFile) {
  Animation a;
  ASSERT_EQ(Load(a, Fixture("single-words")), eMetaOpDone) << Said();
  ASSERT_EQ(a.mValues.mSize, 4);
  ComputedValue<Vector3> v;
  a.mValues[0]->ComputeValue(&v, 0.0f, &kDefaultContributions[0]);
  EXPECT_EQ(v.mValue, Vector3(1.5f, 1.5f, 1.5f));
  a.mValues[1]->ComputeValue(&v, 0.0f, &kDefaultContributions[0]);
  EXPECT_EQ(v.mValue, Vector3(3.5f, -7.25f, 100.0f));
  ComputedValue<Quaternion> q;
  a.mValues[2]->ComputeValue(&q, 0.0f, &kDefaultContributions[0]);
  EXPECT_NEAR(q.mValue.x, 1.0f, 1e-6f);
  EXPECT_NEAR(q.mValue.w, 0.0f, 1e-6f);
  ComputedValue<float> f;
  a.mValues[3]->ComputeValue(&f, 0.0f, &kDefaultContributions[0]);
  EXPECT_EQ(f.mValue, 9.0f);
  EXPECT_EQ(a.mValues[3]->mName, Symbol("after"));
}

TEST_F(AnimationFiles, ValuesOfTwoClassesShareOneBlock) {
  Animation a;
  ASSERT_EQ(Load(a, Fixture("v4-classes")), eMetaOpDone) << Said();
  ASSERT_EQ(a.mValues.mSize, 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ClassName(a.mValues[i].Get()), i < 3 ? "SingleValue<float>" : "CompressedKeys<float>");
  // In file order, one after the other, ascending within one block.
  for (int i = 1; i < 5; ++i) EXPECT_GT(a.mValues[i].Get(), a.mValues[i - 1].Get());
  ComputedValue<float> f;
  a.mValues[4]->ComputeValue(&f, 3.0f, &kDefaultContributions[0]);
  EXPECT_EQ(f.mValue, 6.0f);
  // A value flagged not owned survives removal and release; others go.
  Ptr<AnimationValueInterfaceBase> kept = a.mValues[1];
  kept->mFlags |= Animation::kValueNotOwned;
  SingleValue<float> survivor;
  survivor.mValue = 7.0f;
  survivor.mFlags = Animation::kValueNotOwned;
  a.mValues.Append(Ptr<AnimationValueInterfaceBase>(&survivor));
  Ptr<AnimationValueInterfaceBase> gone = a.mValues[0];
  a.RemoveAnimatedValue(gone);
  EXPECT_EQ(gone.Get(), nullptr);
  EXPECT_EQ(a.mValues.mSize, 5);
  Ptr<AnimationValueInterfaceBase> absent(&survivor);
  Animation other;
  other.RemoveAnimatedValue(absent);
  EXPECT_EQ(absent.Get(), &survivor);
  kept = nullptr;
  a.ReleaseValues();
  EXPECT_EQ(a.mValues.mSize, 0);
  EXPECT_EQ(survivor.mValue, 7.0f);
}

TEST_F(AnimationFiles, OlderVersions) {
  // Version 3: flag words and names; 2: names only; 1 and 0: the values'
  // own (a string class name in 0).
  const std::map<std::string, std::pair<std::vector<uint32_t>, std::vector<const char*>>> expect = {
      {"v3", {{0x05000007, 0x04000000}, {"n0", "n1"}}},
      {"v2", {{0x05000000, 0x05000000}, {"n0", "n1"}}},
      {"v1", {{0x05000000, 0x05000000}, {"kept0", "kept1"}}},
      {"v0", {{0x05000000, 0x05000000}, {"kept0", "kept1"}}},
  };
  for (const auto& [name, e] : expect) {
    SCOPED_TRACE(name);
    Animation a;
    ASSERT_EQ(Load(a, Fixture(name)), eMetaOpDone) << Said();
    ASSERT_EQ(a.mValues.mSize, 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(ClassName(a.mValues[i].Get()), "KeyframedValue<float>");
      EXPECT_EQ(a.mValues[i]->mFlags, e.first[size_t(i)]);
      EXPECT_EQ(a.mValues[i]->mName, Symbol(e.second[size_t(i)]));
    }
    ComputedValue<float> f;
    a.mValues[0]->ComputeValue(&f, 0.5f, &kDefaultContributions[0]);
    EXPECT_EQ(f.mValue, 2.0f);
  }
  // A value whose own data claims it is not owned is owned all the same.
  Animation owned;
  ASSERT_EQ(Load(owned, Fixture("v1-not-owned")), eMetaOpDone) << Said();
  ASSERT_EQ(owned.mValues.mSize, 1);
  EXPECT_EQ(owned.mValues[0]->mFlags, 0x05000000u);
  EXPECT_TRUE(gLines.empty());
}

TEST_F(AnimationFiles, DictionaryCodedNamesAndTheNameFix) {
  SymbolCodeTable table;
  for (auto [key, count] : {std::pair<const char*, uint32_t>{"alpha", 5}, {"beta", 3}, {"gamma", 1}, {"delta", 1}})
    table.AddSymbol(Symbol(key), count);
  table.BuildTree();
  Animation a;
  ASSERT_EQ(Load(a, Fixture("coded"), &table), eMetaOpDone) << Said();
  ASSERT_EQ(a.mValues.mSize, 4);
  const char* names[4] = {"gamma", "alpha", "delta", "beta"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.mValues[i]->mName, Symbol(names[i])) << i;
  // A root without child 0: every name is the root's, no bit read.
  SymbolCodeTable one;
  one.AddSymbol(Symbol("only"), 4);
  one.BuildTree();
  Animation b;
  ASSERT_EQ(Load(b, Fixture("coded-one"), &one), eMetaOpDone) << Said();
  ASSERT_EQ(b.mValues.mSize, 2);
  EXPECT_EQ(b.mValues[1]->mName, Symbol("only"));
  // No name stored: the file's name without its folders.
  Animation c;
  ASSERT_EQ(Load(c, Fixture("unnamed")), eMetaOpDone) << Said();
  EXPECT_EQ(c.mName, Symbol("dict.anm"));
}

// The declared key data may take every byte the block has left after the
// class count; one byte more is refused before anything is made of it.
TEST_F(AnimationFiles, KeyDataUpToTheBlocksEndLoadsAndOneBytePastIsRefused) {
  Animation atLimit;
  EXPECT_EQ(Load(atLimit, Fixture("key-data-at-the-limit")), eMetaOpDone);
  EXPECT_EQ(atLimit.mValues.mSize, 6);
  EXPECT_EQ(Said(), "");
  ListenAfresh();
  Animation past;
  EXPECT_EQ(Load(past, Fixture("key-data-past-the-limit")), eMetaOpFailed);
  EXPECT_EQ(past.mValues.mSize, 0);
  EXPECT_EQ(Said(), "Warning, animation \"dict.anm\" refused: key data larger than the file\n");
}

TEST_F(AnimationFiles, MalformedFilesAreRefused) {
  auto r = testsupport::RunPython({"Engine/Tests/oracles/animation_stream.py", "refused"});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  std::string name, hex;
  int count = 0;
  while (lines >> name >> hex) {
    SCOPED_TRACE(name);
    ++count;
    ListenAfresh();
    Animation a;
    EXPECT_EQ(Load(a, metatest::FromHex(hex)), eMetaOpFailed);
    EXPECT_EQ(a.mValues.mSize, 0);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].rfind("Warning, animation \"dict.anm\" refused: ", 0), 0u) << gLines[0];
  }
  EXPECT_EQ(count, 9);
  // A cut at every byte of a good file: refused or loaded, never a crash.
  const std::string good = Fixture("v4");
  for (size_t n = 0; n < good.size(); ++n) {
    Animation a;
    DictionaryFile file(good.substr(0, n), nullptr);
    MetaStream stream;
    if (!stream.ReadHeader(&file, eMetaStreamMode_Read)) continue;
    PerformMetaOperation(&a, GetMetaClassDescription<Animation>(), nullptr, eMetaOperation_Serialize, &stream);
    for (auto& v : a.mValues) {
      MetaClassDescription* type = v->GetValueDescription();
      (void)type;
    }
  }
}

} // namespace
