#pragma once
// Stream fixtures of the core value types and the small registered types,
// written by Engine/Tests/oracles/core_type_fixtures.py, and the checks
// that run a described type against them.
#include "MetaTestSupport.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace metatest {

using testsupport::Hex;

// name -> the Python writer's stream (plain, debug strings and block sizes on).
inline const std::map<std::string, std::string>& TypeFixtures() {
  static const std::map<std::string, std::string> fixtures = [] {
    auto py = testsupport::RunPython({"Engine/Tests/oracles/core_type_fixtures.py", "write-all"});
    EXPECT_EQ(py.exitCode, 0);
    std::map<std::string, std::string> out;
    std::istringstream lines(py.out);
    std::string name, hex;
    while (lines >> name >> hex) out[name] = FromHex(hex);
    return out;
  }();
  return fixtures;
}

inline std::string TypeFixture(const std::string& name) {
  auto it = TypeFixtures().find(name);
  EXPECT_NE(it, TypeFixtures().end()) << name;
  return it == TypeFixtures().end() ? std::string() : it->second;
}

// sample written through type gives the fixture's bytes; the fixture read
// into fresh (a value unlike sample) reads whole, finds the versions
// matching, and writes back the same bytes.
inline void ExpectStreamFixture(const std::string& name, void* sample, void* fresh, MetaClassDescription* type) {
  SCOPED_TRACE(name);
  const std::string python = TypeFixture(name);
  EXPECT_EQ(Hex(WriteRoot(sample, type)), Hex(python));
  ReadOutcome r = ReadRoot(python, fresh, type);
  EXPECT_TRUE(r.mHeader);
  EXPECT_EQ(r.mResult, eMetaOpDone);
  EXPECT_EQ(r.mFlags, MetaStream::kFlagVersionsMatch);
  EXPECT_EQ(r.mPosition, int64_t(python.size()));
  EXPECT_EQ(Hex(WriteRoot(fresh, type)), Hex(python));
}

template <class T>
void ExpectStreamFixture(const std::string& name, T sample, T fresh = T()) {
  ExpectStreamFixture(name, &sample, &fresh, GetMetaClassDescription<T>());
}

// A description's shape: normalised name, flags (without the initialised
// bit), members in order with their types' names and flags, the ids of its
// operations (sorted: lookups reorder the list).
struct DescriptionShape {
  std::string mName;
  uint32_t mFlags;
  std::vector<std::string> mMembers; // "name:Type" or "name:Type:flags"
  std::vector<int> mOperations;
};

inline DescriptionShape ShapeOf(MetaClassDescription* d) {
  DescriptionShape s{d->GetTypeName().c_str(), d->mFlags & ~MetaFlag_Initialized, {}, {}};
  for (MetaMemberDescription* m = d->mpMembers; m; m = m->mpNext) {
    std::string text = std::string(m->mpName) + ":" + m->GetMemberType()->GetTypeName().c_str();
    if (uint32_t flags = m->mFlags & ~MetaFlag_TypeResolved) text += ":" + std::to_string(flags);
    s.mMembers.push_back(text);
  }
  for (MetaOperationDescription* o = d->mpOperations; o; o = o->mpNext) s.mOperations.push_back(o->mId);
  std::sort(s.mOperations.begin(), s.mOperations.end());
  return s;
}

inline void ExpectShape(MetaClassDescription* d, const DescriptionShape& expected) {
  DescriptionShape got = ShapeOf(d);
  SCOPED_TRACE(expected.mName);
  EXPECT_EQ(got.mName, expected.mName);
  EXPECT_EQ(got.mFlags, expected.mFlags);
  EXPECT_EQ(got.mMembers, expected.mMembers);
  EXPECT_EQ(got.mOperations, expected.mOperations);
}

} // namespace metatest
