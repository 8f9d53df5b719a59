// The stored list of resources a file loads with itself.
#include "CacheTestKit.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaTestSupport.h"
#include "resource/DependencyLoader.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace {

using cachetest::CacheTest;
using cachetest::Counted;
using Loader = DependencyLoader<1>;

DCArray<String>* Names(std::initializer_list<const char*> names) {
  auto* list = new DCArray<String>();
  for (const char* n : names) list->Append(String(n));
  return list;
}

std::string Word(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Hash(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
std::string Text(const std::string& s) { return Word(uint32_t(s.size())) + s; }

// A stream of a loader holding the names, and where its body starts.
struct Stream {
  std::string mHeader, mBody;
  std::string With(const std::string& body) const { return mHeader + body; }
};
Stream Write(std::initializer_list<const char*> names) {
  Loader loader;
  loader.SetNames(Names(names));
  std::string bytes = metatest::WriteRoot(loader);
  // Written by hand from the stored form: the flag character, the hash of
  // the list type's name, the count and each name.
  std::string body = "1" + Hash(Symbol("DCArray<String>").GetCRC()) + Word(uint32_t(names.size()));
  for (const char* n : names) body += Text(n);
  EXPECT_GE(bytes.size(), body.size());
  EXPECT_EQ(bytes.substr(bytes.size() - body.size()), body);
  return {bytes.substr(0, bytes.size() - body.size()), body};
}

// A resource type whose load reads a dependency list of its own.
struct Listing {
  static constexpr char kMetaTypeName[] = "class DependencyTestListing";
  static inline int sLoads = 0;
  static inline std::string sStream;
  static int Load(void*, MetaClassDescription* type, MetaMemberDescription*, void* userData) {
    ++sLoads;
    Loader inner;
    metatest::ReadRoot(sStream, inner);
    auto* load = static_cast<MetaLoadRecord*>(userData);
    load->mpObject = type->New();
    load->mbLoaded = true;
    return eMetaOpDone;
  }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaOperationDescription op{eMetaOperation_Load, Load, nullptr};
    d.mpFileExtension = "tdep";
    d.InstallOperation(&op);
  }
};

using DependencyLoaderTest = CacheTest;

TEST_F(DependencyLoaderTest, ListedResourcesLoadOnceAndOnlyNamesThatLeaveTheFoldersAreSkipped) {
  Stream s = Write({"one.tres", "one.tres", "../up.tres", "sub/deep.tres", "sub\\..\\..\\up.tres", "c:drive.tres",
                    "/root.tres", "idle..v2.tres", "none.unknownext", "missing.tres"});
  Loader loader;
  auto outcome = metatest::ReadRoot(s.With(s.mBody), loader);
  EXPECT_EQ(outcome.mResult, eMetaOpDone);
  ASSERT_NE(loader.GetNames(), nullptr);
  EXPECT_EQ(loader.GetNames()->size(), 10);
  // "one.tres" once (the second finds it loaded); a folder part or dots
  // that stay inside are looked up as they stand; "missing.tres" tried.
  // The names that could leave the folders are skipped without a word.
  EXPECT_EQ(Counted::sLoads, 4);
  EXPECT_TRUE(cache.FindCachedObject("one.tres")->IsLoaded());
  EXPECT_TRUE(cache.FindCachedObject("sub/deep.tres")->IsLoaded());
  EXPECT_TRUE(cache.FindCachedObject("idle..v2.tres")->IsLoaded());
  for (const char* outside : {"../up.tres", "sub\\..\\..\\up.tres", "c:drive.tres", "/root.tres"}) {
    EXPECT_EQ(cache.FindCachedObject(outside), cache.GetNullRecord()) << outside;
    EXPECT_EQ(cachetest::CountLines(console, outside), 0) << outside;
  }
  // The cache's own line is the only one a listed name gets.
  for (const char* inside : {"sub/deep.tres", "idle..v2.tres"}) {
    EXPECT_EQ(cachetest::CountLines(console, inside), 1) << inside;
    EXPECT_EQ(cachetest::CountLines(console, std::string("Loaded: ") + inside), 1) << inside;
  }

  // A name with a NUL inside never comes from a file (strings stop there);
  // a list made in memory is checked the same way.
  Loader made;
  auto* list = Names({});
  list->Append(String("one2.tres\0x.tres", 16));
  made.SetNames(list);
  const size_t lines = console.Lines().size();
  made.LoadDependentResources();
  EXPECT_EQ(Counted::sLoads, 4);
  EXPECT_EQ(console.Lines().size(), lines);
}

TEST_F(DependencyLoaderTest, AFileThatListsItselfLoadsOnce) {
  Stream self = Write({"self.tdep", "one.tres"});
  Listing::sStream = self.With(self.mBody);
  Listing::sLoads = 0;
  GetMetaClassDescription<Listing>();
  Loader loader;
  metatest::ReadRoot(self.With(self.mBody), loader);
  EXPECT_EQ(Listing::sLoads, 1);
  EXPECT_EQ(Counted::sLoads, 1);
}

TEST_F(DependencyLoaderTest, FlagForms) {
  Stream s = Write({"one.tres"});
  const std::string list = s.mBody.substr(1);
  struct Case {
    const char* mName;
    std::string mBody;
    bool mHasList;
  };
  const Case cases[] = {
      {"character 0", "0", false},
      {"old boolean set", std::string("\x01\x00\x00\x00", 4) + list, true},
      {"old boolean set in a later byte", std::string("\x00\x00\x01\x00", 4) + list, true},
      {"old boolean clear", std::string("\x00\x00\x00\x00", 4), false},
  };
  for (const Case& c : cases) {
    cache.UnloadAll();
    Counted::Reset();
    Loader loader;
    loader.SetNames(Names({"held.tres"}));
    auto outcome = metatest::ReadRoot(s.With(c.mBody), loader);
    EXPECT_EQ(outcome.mResult, eMetaOpDone) << c.mName;
    EXPECT_EQ(outcome.mFlags & MetaStream::kFlagError, 0u) << c.mName;
    EXPECT_EQ(loader.GetNames() != nullptr, c.mHasList) << c.mName;
    EXPECT_EQ(Counted::sLoads, c.mHasList ? 1 : 0) << c.mName;
  }
}

TEST_F(DependencyLoaderTest, ListsOfOtherTypesAndCutStreamsHoldNoList) {
  Stream s = Write({"one.tres"});
  const std::string numberList = "1" + Hash(GetMetaClassDescription<DCArray<int32_t>>()->mTypeHash) + Word(1) + Word(7);
  struct Case {
    const char* mName;
    std::string mBody;
    bool mFails;
  };
  const Case cases[] = {
      {"unknown type", "1" + Hash(0x1234567890ull) + Word(0), true},  {"a list of numbers", numberList, false},
      {"cut in the flag", std::string("\x01\x00", 2), true},          {"cut in the hash", s.mBody.substr(0, 5), true},
      {"cut in a name", s.mBody.substr(0, s.mBody.size() - 2), true},
  };
  for (const Case& c : cases) {
    Counted::Reset();
    Loader loader;
    loader.SetNames(Names({"held.tres"}));
    auto outcome = metatest::ReadRoot(s.With(c.mBody), loader);
    EXPECT_EQ((outcome.mFlags & MetaStream::kFlagError) != 0, c.mFails) << c.mName;
    EXPECT_EQ(loader.GetNames(), nullptr) << c.mName;
    EXPECT_EQ(Counted::sLoads, 0) << c.mName;
  }
}

TEST_F(DependencyLoaderTest, ACopyHoldsNoListAndOperation17DropsIt) {
  MetaClassDescription* type = GetMetaClassDescription<Loader>();
  EXPECT_EQ(type->mFlags & Loader::kTypeFlag, Loader::kTypeFlag);
  Loader loader;
  loader.SetNames(Names({"one.tres"}));
  Loader copy(loader);
  EXPECT_EQ(copy.GetNames(), nullptr);
  alignas(Loader) unsigned char memory[sizeof(Loader)];
  type->CopyConstruct(memory, &loader);
  EXPECT_EQ(reinterpret_cast<Loader*>(memory)->GetNames(), nullptr);
  type->Destroy(memory);
  EXPECT_EQ(PerformMetaOperation(&loader, type, nullptr, 17, nullptr), eMetaOpDone);
  EXPECT_EQ(loader.GetNames(), nullptr);
}

} // namespace
