// A test program that ends partway with exit code 0, as one whose test
// reaches the engine's step-aside (_exit(0)) does. ctest must report it
// failed: its third test never ran.
#include <gtest/gtest.h>
#include <unistd.h>

TEST(PrematureExit, First) { SUCCEED(); }

TEST(PrematureExit, SecondEndsTheProgram) { _exit(0); }

TEST(PrematureExit, ThirdNeverRuns) { SUCCEED(); }
