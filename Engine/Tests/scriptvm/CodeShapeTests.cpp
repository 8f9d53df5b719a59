// The compiler's code against the reference compiler's (luac5.1 -l -l, read
// by Engine/Tests/oracles/luac_listing.py): instructions with their operands
// and lines, constants, local ranges and upvalue names of every function, or
// the same syntax error. The scripts are the hand-written ones in codeshape/
// and random programs from Engine/Tests/oracles/lua_program_gen.py; both keep
// their numbers exact in single precision, where the two compilers agree.

#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vmtest;

using testsupport::ReadFile;

// The reference listing of each script, by path.
std::map<std::string, std::string> ReferenceListings(const std::vector<std::string>& scripts) {
  std::vector<std::string> args = {"Engine/Tests/oracles/luac_listing.py"};
  args.insert(args.end(), scripts.begin(), scripts.end());
  testsupport::ProcessResult run = testsupport::RunPython(args);
  EXPECT_EQ(run.exitCode, 0) << "luac5.1 (package lua5.1) is needed";
  std::map<std::string, std::string> listings;
  std::string* current = nullptr;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("== ", 0) == 0) current = &listings[line.substr(3)];
    else if (current) *current += line + "\n";
  }
  return listings;
}

std::string OurListing(const std::string& path) {
  TestState s;
  std::string name = "@" + path;
  if (Compile(s.L, ReadFile(path), name.c_str()) != 0) return "error: " + Text(Slot(s.L, -1)) + "\n";
  return PlainListing(TopPrototype(s.L));
}

void ExpectSameCode(const std::vector<std::string>& scripts) {
  ASSERT_FALSE(scripts.empty());
  std::map<std::string, std::string> reference = ReferenceListings(scripts);
  for (const std::string& script : scripts) {
    auto it = reference.find(script);
    ASSERT_NE(it, reference.end()) << script;
    EXPECT_EQ(OurListing(script), it->second) << script;
  }
}

TEST(CodeShape, HandWrittenScripts) {
  std::vector<std::string> scripts;
  for (const auto& entry :
       std::filesystem::directory_iterator(testsupport::SourcePath("Engine/Tests/scriptvm/codeshape")))
    scripts.push_back(entry.path().string());
  std::sort(scripts.begin(), scripts.end());
  ExpectSameCode(scripts);
}

TEST(CodeShape, GeneratedPrograms) {
  testsupport::TempDir dir;
  constexpr int kPrograms = 60;
  testsupport::ProcessResult gen =
      testsupport::RunPython({"Engine/Tests/oracles/lua_program_gen.py", dir.Path(), "1", std::to_string(kPrograms)});
  ASSERT_EQ(gen.exitCode, 0);
  std::vector<std::string> scripts;
  for (int seed = 1; seed <= kPrograms; ++seed) scripts.push_back(dir.Path() + "/p" + std::to_string(seed) + ".lua");
  ExpectSameCode(scripts);
}

} // namespace
