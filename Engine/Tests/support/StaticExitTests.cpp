// A test program that ends with exit code 0 before GoogleTest starts, from
// a static initialiser, as one whose set-up reaches the engine's
// step-aside (_exit(0)) would. ctest must report it failed: none of its
// tests ran.
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

[[maybe_unused]] const int kEndsBeforeTheTests = (_exit(0), 0);

TEST(StaticExit, NeverRuns) { SUCCEED(); }

} // namespace
