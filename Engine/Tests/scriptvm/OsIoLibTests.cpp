// The os library (dates in UTC) and the io library on files in a scratch
// folder.

#include "LibraryFixture.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace vmtest;

// Wraps a path in double quotes so Call passes it as a string literal argument.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

using testsupport::ReadFile;

// Runs each test with TZ set to UTC so date results do not depend on the host. TearDown puts back
// the earlier value, or removes TZ if it was absent, and tzset makes the C library read TZ again
// after each change.
class OsLib : public LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    const char* tz = std::getenv("TZ");
    // Whether TZ existed is kept apart from its value, because removing the variable differs from
    // setting it to a saved string.
    mHadTz = tz != nullptr;
    if (tz) mTz = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (mHadTz) setenv("TZ", mTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  bool mHadTz = false;
  std::string mTz;
};

TEST_F(OsLib, DatesAndTimes) {
  // Both globals get year 2011, month 11, day 15. noDay then loses its day so os.time can report
  // the missing field.
  for (const char* name : {"day", "noDay"}) {
    lua_newtable(L);
    for (auto [key, value] : {std::pair{"year", 2011}, {"month", 11}, {"day", 15}}) {
      lua_pushinteger(L, value);
      lua_setfield(L, -2, key);
    }
    lua_setglobal(L, name);
  }
  lua_getglobal(L, "noDay");
  lua_pushnil(L);
  lua_setfield(L, -2, "day");
  lua_pop(L, 1);
  lua_newtable(L);
  lua_setglobal(L, "empty");
  // Noon on that day is 1321358400. Near 2^30 a float steps by 128, and 1321358400 lies exactly
  // halfway between 1321358336 and 1321358464. The even one, 1321358336, is expected. A time of
  // 1e30 gives nil from os.date.
  RunCases({
      // Local noon of that day, rounded to single precision (a multiple of 128).
      {"os.time", {"@day"}, {"1321358336"}},
      {"os.time", {"@noDay"}, {"error: pos: field 'day' missing in date table"}},
      {"os.time", {"@empty"}, {"error: pos: field 'day' missing in date table"}},
      {"os.time", {"#5"}, {"error: pos: bad argument #1 to 'time' (table expected, got number)"}},
      {"os.date", {"\"!%Y\"", "#0"}, {"1970"}},
      {"os.date", {"\"%Y-%m-%d %H:%M:%S\"", "#86400"}, {"1970-01-02 00:00:00"}},
      {"os.date", {"\"!x%\"", "#0"}, {"x%"}}, // a '%' at the end is copied
      {"os.date", {"\"!%Y\"", "#1e30"}, {"nil"}},
      {"os.difftime", {"#10", "#4"}, {"6"}},
      {"os.difftime", {"#10"}, {"10"}},
  });
  // keepAs stores the table in the global t so its fields can be read below. Time 0 in UTC is a
  // Thursday, and wday counts Sunday as 1, so it is 5.
  EXPECT_EQ(Call("os.date", {"\"*t\"", "#0"}, "t"), Values{"<table>"});
  lua_getglobal(L, "t");
  for (auto [key, value] : {std::pair{"year", "1970"},
                            {"month", "1"},
                            {"day", "1"},
                            {"hour", "0"},
                            {"min", "0"},
                            {"sec", "0"},
                            {"wday", "5"},
                            {"yday", "1"},
                            {"isdst", "false"}}) {
    lua_getfield(L, -1, key);
    EXPECT_EQ(Text(Slot(L, -1)), value) << key;
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
  // Now: a whole number of seconds near the runtime's clock.
  Values now = Call("os.time");
  ASSERT_EQ(now.size(), 1u);
  // The time passes through single precision, which steps by 128 seconds between 2^30 and 2^31. A
  // tolerance of 256 allows for that rounding and for the clock moving on.
  EXPECT_NEAR(std::stod(now[0]), static_cast<double>(std::time(nullptr)), 256);
  Values clock = Call("os.clock");
  ASSERT_EQ(clock.size(), 1u);
  EXPECT_GE(std::stod(clock[0]), 0.0);
}

TEST_F(OsLib, ProcessEnvironmentAndFiles) {
  // One variable set and one removed, so getenv meets a known value and a known absence.
  setenv("SVM_TEST_VARIABLE", "value", 1);
  unsetenv("SVM_TEST_UNSET");
  // "exit 3" returns 768, the raw wait status with the exit code in the second byte (3 * 256).
  // setlocale with no arguments answers the current locale, and an unknown locale gives nil.
  RunCases({
      {"os.getenv", {"\"SVM_TEST_VARIABLE\""}, {"value"}},
      {"os.getenv", {"\"SVM_TEST_UNSET\""}, {"nil"}},
      {"os.execute", {"\"exit 3\""}, {"768"}}, // the runtime's raw status
      {"os.setlocale", {}, {"C"}},
      {"os.setlocale", {"\"C\"", "\"numeric\""}, {"C"}},
      {"os.setlocale", {"\"no_SUCH.locale\""}, {"nil"}},
      {"os.setlocale",
       {"nil", "\"sideways\""},
       {"error: pos: bad argument #2 to 'setlocale' (invalid option 'sideways')"}},
  });
  Values shell = Call("os.execute");
  ASSERT_EQ(shell.size(), 1u);
  // With no command the result only has to be nonzero.
  EXPECT_NE(shell[0], "0");

  // os.tmpname must create the file as well as name it; the fopen below fails if it does not
  // exist.
  Values name = Call("os.tmpname");
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0].rfind("/tmp/lua_", 0), 0u);
  std::FILE* made = std::fopen(name[0].c_str(), "r"); // created as it was named
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  testsupport::TempDir dir;
  std::string moved = dir.Path() + "/moved";
  EXPECT_EQ(Call("os.rename", {Quoted(name[0]), Quoted(moved)}), Values{"true"});
  EXPECT_EQ(Call("os.remove", {Quoted(moved)}), Values{"true"});
  // A failed remove returns nil, the path followed by the strerror text, and the errno value.
  EXPECT_EQ(Call("os.remove", {Quoted(moved)}),
            (Values{"nil", moved + ": " + std::strerror(ENOENT), std::to_string(ENOENT)}));
  // A failed rename names the source path in its message.
  EXPECT_EQ(Call("os.rename", {Quoted(moved), Quoted(name[0])}),
            (Values{"nil", moved + ": " + std::strerror(ENOENT), std::to_string(ENOENT)}));
}

// Each test gets a fresh 17-byte file "12 abc\nline2\nlast" in its own folder, which scripts reach
// through the global path.
class IoLib : public LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path = dir.Path() + "/data.txt";
    std::ofstream(path) << "12 abc\nline2\nlast";
    StringGlobal("path", path);
  }
  testsupport::TempDir dir;
  std::string path;
};

TEST_F(IoLib, ReadFormats) {
  ASSERT_EQ(Call("io.open", {"@path"}, "f"), Values{"<userdata>"});
  // "*n" reads 12 and stops at the space, so "*l" gives " abc". A count of 3 gives "lin". A count
  // of 0 gives "" while data is left and nil at the end, while "*a" at the end gives "". Seeking
  // to -1 fails with EINVAL. After a failed "*n", the formats after it return nothing.
  RunCases({
      {"f.read", {"@f", "\"*n\"", "\"*l\""}, {"12", " abc"}},
      {"f.read", {"@f", "#3"}, {"lin"}},
      {"f.read", {"@f", "#0"}, {""}},
      {"f.read", {"@f"}, {"e2"}},
      {"f.read", {"@f", "\"*n\""}, {"nil"}},
      {"f.read", {"@f", "\"*l\"", "\"*l\""}, {"last", "nil"}},
      {"f.read", {"@f", "#0"}, {"nil"}}, // at the end
      {"f.read", {"@f", "\"*a\""}, {""}},
      {"f.read", {"@f", "#5"}, {"nil"}},
      {"f.seek", {"@f", "\"set\"", "#3"}, {"3"}},
      {"f.read", {"@f", "\"*a\""}, {"abc\nline2\nlast"}},
      {"f.seek", {"@f", "\"end\""}, {"17"}},
      {"f.seek", {"@f"}, {"17"}},
      {"f.seek", {"@f", "\"set\"", "#-1"}, {"nil", std::strerror(EINVAL), std::to_string(EINVAL)}},
      {"f.seek", {"@f", "\"set\""}, {"0"}},
      {"f.read", {"@f", "\"*n\"", "\"*n\"", "\"*l\""}, {"12", "nil"}}, // nothing after the failed one
      {"f.seek", {"@f", "\"middle\""}, {"error: pos: bad argument #2 to 'seek' (invalid option 'middle')"}},
      {"f.read", {"@f", "\"x\""}, {"error: pos: bad argument #2 to 'read' (invalid option)"}},
      {"f.read", {"@f", "\"*x\""}, {"error: pos: bad argument #2 to 'read' (invalid format)"}},
      {"f.setvbuf", {"@f", "\"no\""}, {"true"}},
      {"f.setvbuf", {"@f", "\"some\""}, {"error: pos: bad argument #2 to 'setvbuf' (invalid option 'some')"}},
      {"io.type", {"@f"}, {"file"}},
      {"f.close", {"@f"}, {"true"}},
      {"io.type", {"@f"}, {"closed file"}},
      {"tostring", {"@f"}, {"file (closed)"}},
      {"f.close", {"@f"}, {"error: pos: attempt to use a closed file"}},
      {"f.read", {"@f"}, {"error: pos: attempt to use a closed file"}},
      {"io.type", {"#1"}, {"nil"}},
      {"io.type", {"@io"}, {"nil"}},
  });
  std::string missing = dir.Path() + "/missing.txt";
  // io.open reports a missing file as three values instead of raising.
  EXPECT_EQ(Call("io.open", {Quoted(missing)}),
            (Values{"nil", missing + ": " + std::strerror(ENOENT), std::to_string(ENOENT)}));
}

// "*n" reads decimal numbers only: hexadecimal text, "inf" and "nan" are
// not numbers, and the read stops where a decimal number ends.
TEST_F(IoLib, NumberFormatReadsDecimalNumbersOnly) {
  std::ofstream(path) << "0x10\ninf\n  nan\n -2.5e1x\n1e+z\n.5.5\n+.e1\n";
  ASSERT_EQ(Call("io.open", {"@path"}, "f"), Values{"<userdata>"});
  // The rows show where "*n" stops. "0x10" reads 0 and leaves "x10", "-2.5e1x" gives -25 and
  // leaves "x", and "1e+z" gives 1 after consuming "e". ".5.5" gives 0.5 twice. "+.e1" fails after
  // consuming the sign and the point.
  RunCases({
      {"f.read", {"@f", "\"*n\"", "\"*l\""}, {"0", "x10"}},
      {"f.read", {"@f", "\"*n\""}, {"nil"}},
      {"f.read", {"@f", "\"*l\""}, {"inf"}},
      {"f.read", {"@f", "\"*n\""}, {"nil"}},
      {"f.read", {"@f", "\"*l\""}, {"nan"}},
      {"f.read", {"@f", "\"*n\"", "\"*l\""}, {"-25", "x"}},
      {"f.read", {"@f", "\"*n\"", "\"*l\""}, {"1", "z"}}, // the exponent marker is read
      {"f.read", {"@f", "\"*n\"", "\"*n\"", "\"*l\""}, {"0.5", "0.5", ""}},
      {"f.read", {"@f", "\"*n\""}, {"nil"}},
      {"f.read", {"@f", "\"*l\""}, {"e1"}}, // sign and point were read
  });
}

TEST_F(IoLib, WritingAndTheStandardFiles) {
  std::string out = dir.Path() + "/out.txt";
  ASSERT_EQ(Call("io.open", {Quoted(out), "\"w\""}, "w"), Values{"<userdata>"});
  Values shown = Call("tostring", {"@w"});
  ASSERT_EQ(shown.size(), 1u);
  // An open file prints with its address, so only the prefix is fixed.
  EXPECT_EQ(shown[0].rfind("file (0x", 0), 0u);
  RunCases({
      {"w.write", {"@w", "\"a\"", "#1.5", "#0.1", "\"\\n\""}, {"true"}},
      {"w.write", {"@w", "@w"}, {"error: pos: bad argument #2 to 'write' (string expected, got userdata)"}},
      {"w.flush", {"@w"}, {"true"}},
      {"w.close", {"@w"}, {"true"}},
  });
  // The bytes follow the write order. 0.1 comes out as 0.10000000149012, its single-precision
  // value printed to 14 significant digits.
  EXPECT_EQ(ReadFile(out), "a1.50.10000000149012\n");

  // The standard files refuse to close and stay open.
  lua_getglobal(L, "io");
  // io.stdout is copied to a global so "@stdout" can pass it as an argument.
  lua_getfield(L, -1, "stdout");
  lua_setglobal(L, "stdout");
  lua_settop(L, 0);
  RunCases({
      {"stdout.close", {"@stdout"}, {"nil", "cannot close standard file"}},
      {"io.type", {"@stdout"}, {"file"}},
  });

  // The default output: a name opens it, io.close closes it, and the
  // functions on it then refuse.
  EXPECT_EQ(Call("io.output", {Quoted(out)}), Values{"<userdata>"});
  // After io.close, io.write reports the closed default output and io.close fails like any closed
  // file. io.output(stdout) then gives a usable default again.
  RunCases({
      {"io.write", {"\"x\"", "#2"}, {"true"}},
      {"io.flush", {}, {"true"}},
      {"io.close", {}, {"true"}},
      {"io.write", {"\"y\""}, {"error: pos: standard output file is closed"}},
      {"io.close", {}, {"error: pos: attempt to use a closed file"}},
      {"io.output", {"@stdout"}, {"<userdata>"}},
  });
  // Opening by name truncated the earlier "a1.5..." contents, and the refused write of "y" added
  // nothing.
  EXPECT_EQ(ReadFile(out), "x2");
  // io.output raises an argument error for a name it cannot open, where io.open returns nil.
  EXPECT_EQ(Call("io.output", {Quoted(dir.Path() + "/no/such/file")}),
            (Values{"error: pos: bad argument #1 to 'output' (" + dir.Path() +
                    "/no/such/file: " + std::strerror(ENOENT) + ")"}));

  // tmpfile: an update-mode file of its own.
  ASSERT_EQ(Call("io.tmpfile", {}, "tmp"), Values{"<userdata>"});
  // The temporary file is opened for both writing and reading, so seeking to 0 reads back what was
  // written.
  RunCases({
      {"tmp.write", {"@tmp", "\"scratch\""}, {"true"}},
      {"tmp.seek", {"@tmp", "\"set\""}, {"0"}},
      {"tmp.read", {"@tmp", "\"*a\""}, {"scratch"}},
      {"tmp.close", {"@tmp"}, {"true"}},
  });

  // popen: the program's output, closed with pclose.
  ASSERT_EQ(Call("io.popen", {"\"echo piped\""}, "pipe"), Values{"<userdata>"});
  // The pipe yields the command's output line, and closing it returns true.
  RunCases({
      {"pipe.read", {"@pipe"}, {"piped"}},
      {"pipe.close", {"@pipe"}, {"true"}},
  });
}

TEST_F(IoLib, LinesAndTheDefaultInput) {
  // io.lines with a name closes the file at its end.
  ASSERT_EQ(Call("io.lines", {"@path"}, "line"), Values{"<function>"});
  // After the last line the iterator returns nothing and closes the file, so the next call raises.
  RunCases({
      {"line", {}, {"12 abc"}},
      {"line", {}, {"line2"}},
      {"line", {}, {"last"}},
      {"line", {}, {}},
      {"line", {}, {"error: pos: file is already closed"}},
  });
  std::string missing = dir.Path() + "/missing.txt";
  EXPECT_EQ(Call("io.lines", {Quoted(missing)}),
            (Values{"error: pos: bad argument #1 to 'lines' (" + missing + ": " + std::strerror(ENOENT) + ")"}));

  // file:lines leaves the file open.
  ASSERT_EQ(Call("io.open", {"@path"}, "f"), Values{"<userdata>"});
  ASSERT_EQ(Call("f.lines", {"@f"}, "each"), Values{"<function>"});
  // The iterator and f.read share one file position: the iterator's next line follows the one
  // f.read took.
  EXPECT_EQ(Call("each"), Values{"12 abc"});
  EXPECT_EQ(Call("f.read", {"@f"}), Values{"line2"});
  EXPECT_EQ(Call("each"), Values{"last"});
  EXPECT_EQ(Call("each"), Values{});
  EXPECT_EQ(Call("io.type", {"@f"}), Values{"file"});

  // The default input: io.read and io.lines() read it, and it can be closed.
  EXPECT_EQ(Call("io.input", {"@f"}), Values{"<userdata>"});
  // io.input(f) makes the same handle the default input, so seeking f also moves where io.read
  // reads.
  EXPECT_EQ(Call("f.seek", {"@f", "\"set\""}), Values{"0"});
  RunCases({
      {"io.read", {"\"*n\""}, {"12"}},
      {"io.read", {}, {" abc"}},
  });
  // io.lines() with no name reads the default input from where it stands and leaves the file open
  // at the end.
  ASSERT_EQ(Call("io.lines", {}, "rest"), Values{"<function>"});
  EXPECT_EQ(Call("rest"), Values{"line2"});
  EXPECT_EQ(Call("rest"), Values{"last"});
  EXPECT_EQ(Call("rest"), Values{});
  EXPECT_EQ(Call("io.type", {"@f"}), Values{"file"});
  EXPECT_EQ(Call("f.close", {"@f"}), Values{"true"});
  // Closing f through its own handle leaves the default input closed. The number 1 given to
  // io.input is taken as a file name that does not exist.
  RunCases({
      {"io.read", {}, {"error: pos: standard input file is closed"}},
      {"io.lines", {}, {"error: pos: attempt to use a closed file"}},
      {"io.input", {"#1"}, {"error: pos: bad argument #1 to 'input' (1: No such file or directory)"}},
  });
  lua_getglobal(L, "io");
  lua_getfield(L, -1, "stdin");
  lua_setglobal(L, "stdin");
  lua_settop(L, 0);
  // Passing the saved standard input restores a usable default input.
  EXPECT_EQ(Call("io.input", {"@stdin"}), Values{"<userdata>"});
}

} // namespace
