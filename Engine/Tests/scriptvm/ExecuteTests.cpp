#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"

#include <gtest/gtest.h>

namespace {

using namespace vmtest;

TEST(Execute, Smoke) {
  TestState s;
  lua_State* L = s.L;
  ASSERT_TRUE(LoadAssembly(L, R"(
    loadk 0 #1
    loadk 1 #2
    add 0 0 1
    return 0 2
  )"));
  ASSERT_EQ(PCall(L, 0, 1), 0);
  EXPECT_EQ(Text(Slot(L, -1)), "3");
}

} // namespace
