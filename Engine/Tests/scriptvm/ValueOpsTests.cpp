// Value operations and metamethods, run through the execution loop.

#include "kit/VMTestKit.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_valueops.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vmtest;

// Native that ignores its arguments and returns one number; SetUp installs it as the strings'
// "__len" so the length case can show it is never called.
int Ninety(lua_State* L) {
  PushNumber(L, 99);
  return 1;
}

// Returns its first argument, so as "__concat" the result is whichever operand came first: "s" ..
// t gives "s", and t .. "s" gives the table.
int First(lua_State* L) {
  PushValue(L, Slot(L, 1));
  return 1;
}

// Returns no values; used as a function "__newindex" so an assignment stores nothing.
int Nothing(lua_State*) { return 0; }

// r := (b op c) as a boolean; op "eq", "lt" or "le", A = 1 (or 0 to negate).
std::string Compare(const char* op, int a, const char* b, const char* c, int r) {
  // The counter keeps every label distinct (cmp1, cmp2, ...), so several fragments can be joined
  // into one program without clashing.
  static int label = 0;
  std::string l = "cmp" + std::to_string(++label);
  // The true path goes through the jmp to the labelled loadbool of 1. The other path stops at the
  // loadbool of 0, whose last operand 1 steps over the labelled line so r keeps false.
  return std::string(op) + " " + std::to_string(a) + " " + b + " " + c + "\njmp @" + l + "\nloadbool " +
         std::to_string(r) + " 0 1\n" + l + ": loadbool " + std::to_string(r) + " 1 0\n";
}

// Sets metatable r(mt) on r(t) through the global native.
std::string Meta(int t, int mt, int scratch) {
  // Uses registers scratch to scratch+2 and overwrites them, so scratch must lie above any
  // register still needed; Meta(0, 1, 2) uses 2, 3 and 4. The call's B of 3 passes two arguments
  // and its C of 1 keeps no result.
  std::string s = std::to_string(scratch);
  return "getglobal " + s + " \"setmetatable\"\nmove " + std::to_string(scratch + 1) + " " + std::to_string(t) +
         "\nmove " + std::to_string(scratch + 2) + " " + std::to_string(mt) + "\ncall " + s + " 3 1\n";
}

// A chain of n tables, each delegating to the next through a table-valued
// event field; the last has no metatable.
void PushChain(lua_State* L, int n, svm::Event event) {
  svm::TableObject* head = svm::NewTable(L, 0, 0);
  svm::TableObject* t = head;
  // Each pass hangs a fresh table off the current one through mt[event name] and moves on, so n
  // passes give n metatables and n + 1 tables.
  for (int i = 0; i < n; ++i) {
    svm::TableObject* next = svm::NewTable(L, 0, 0);
    // One hash slot is enough for the single event-name key.
    svm::TableObject* mt = svm::NewTable(L, 0, 1);
    svm::TaggedValue name;
    svm::SetString(&name, svm::G(L)->tmname[event]);
    svm::SetTable(svm::TableSet(L, mt, &name), next); // the general set clears the absent flags
    // Written directly, so no "__metatable" check or native runs.
    t->metatable = mt;
    t = next;
  }
  // The head is pushed by writing the stack top directly; every table built here is reachable only
  // through it.
  svm::SetTable(L->top, head);
  ++L->top;
}

class ValueOps : public ::testing::Test {
protected:
  void SetUp() override {
    PushNative(L, SetMetatable);
    SetGlobal(L, "setmetatable");
    PushNative(L, First);
    SetGlobal(L, "first");
    PushNative(L, Nothing);
    SetGlobal(L, "nothing");
    // Per the cases below, a chain of 99 still resolves to nil while one of 100 raises the loop
    // error, so the VM's lookup limit lies between them.
    PushChain(L, 99, svm::TMIndex);
    SetGlobal(L, "chain99");
    PushChain(L, 100, svm::TMIndex);
    SetGlobal(L, "chain100");
    PushChain(L, 100, svm::TMNewIndex);
    SetGlobal(L, "setchain100");
    lua_newthread(L);
    SetGlobal(L, "thread");
    // Strings get a "__len" that the length operator must not use.
    svm::TableObject* smt = svm::NewTable(L, 0, 1);
    PushNative(L, Ninety);
    *svm::TableSetStr(L, smt, svm::G(L)->tmname[svm::TMLen]) = *Slot(L, -1);
    Pop(L, 1);
    // From here on every string value shares smt as its metatable.
    svm::G(L)->mt[svm::TString] = smt;
  }
  TestState s;
  lua_State* L = s.L;
};

// One assembly program with either its expected results, as Results renders them, or the runtime
// error it must raise.
struct ValueOpCase {
  const char* name;
  std::string text;
  std::vector<std::string> results; // empty when an error is expected
  std::string error;                // the message after "asm:N: "
};

TEST_F(ValueOps, Table) {
  // The closure adds one to the global calls on each run and always answers true; eq-left-table
  // returns that count as its fourth value.
  const std::string eqmm = R"(
    .function eqmm
      .params 2
      getglobal 2 "calls"
      add 2 2 #1
      setglobal 2 "calls"
      loadbool 2 1 0
      return 2 2
    .end
  )";
  // In eq-left-table the count ends at 2: "__eq" runs for the two comparisons with the table on
  // the left (the negated one yields false) but not with the string on the left. `return A B`
  // yields B-1 registers. Numbers are single precision, and mod rounds the quotient down: 5 % -3
  // is -1 and -5 % 3 is 1. The strings "10" and "2" are coerced to numbers.
  const ValueOpCase cases[] = {
      {"eq-left-table",
       eqmm +
           "loadk 0 #0\nsetglobal 0 \"calls\"\nnewtable 0 0 0\nnewtable 1 0 0\nclosure 2 eqmm\nsettable 1 \"__eq\" "
           "2\n" +
           Meta(0, 1, 2) + Compare("eq", 1, "0", "\"x\"", 5) + Compare("eq", 1, "\"x\"", "0", 6) +
           Compare("eq", 0, "0", "\"x\"", 7) + "getglobal 8 \"calls\"\nreturn 5 5\n",
       {"true", "false", "false", "2"},
       ""},
      {"string-order",
       Compare("lt", 1, "\"Z\"", "\"a\"", 0) + Compare("lt", 1, "\"a\\0b\"", "\"a\\0c\"", 1) +
           Compare("lt", 1, "\"a\\0c\"", "\"a\\0b\"", 2) + Compare("lt", 1, "\"ab\"", "\"abc\"", 3) +
           Compare("le", 1, "\"abc\"", "\"ab\"", 4) + "return 0 6\n",
       {"true", "true", "false", "true", "false"},
       ""},
      {"arithmetic",
       "mod 0 #5 #-3\nmod 1 #-5 #3\npow 2 #2 #0.5\nadd 3 \"10\" #1\ndiv 4 #1 #3\nloadk 5 \"2\"\nunm 5 5\nreturn 0 7\n",
       {"-1", "1", "1.4142135381699", "11", "0.33333334326744", "-2"},
       ""},
      {"index-chains", "getglobal 0 \"chain99\"\ngettable 0 0 \"missing\"\nreturn 0 2\n", {"nil"}, ""},
      {"gettable-loop", "\ngetglobal 0 \"chain100\"\ngettable 0 0 \"missing\"\nreturn 0 2\n", {}, "loop in gettable"},
      {"settable-loop", "\ngetglobal 0 \"setchain100\"\nsettable 0 \"k\" #1\nreturn 0 1\n", {}, "loop in settable"},
      {"length-ignores-string-len", "loadk 0 \"abc\"\nlen 0 0\nloadk 1 \"\"\nlen 1 1\nreturn 0 3\n", {"3", "0"}, ""},
      {"compare-string-thread",
       "\ngetglobal 0 \"thread\"\n" + Compare("lt", 1, "\"a\"", "0", 1) + "return 1 2\n",
       {},
       "attempt to compare string with thread"},
      {"compare-tables",
       "\nnewtable 0 0 0\n" + Compare("le", 1, "0", "0", 1) + "return 1 2\n",
       {},
       "attempt to compare two table values"},
      {"concat-numbers",
       "loadk 0 #1\nloadk 1 #2\nconcat 4 0 1\nloadk 0 \"x\"\nloadk 1 #1.5\nloadk 2 \"\"\nconcat 5 0 2\nreturn 4 3\n",
       {"12", "x1.5"},
       ""},
      {"concat-metamethod",
       "newtable 0 0 0\nnewtable 1 0 0\ngetglobal 2 \"first\"\nsettable 1 \"__concat\" 2\n" + Meta(0, 1, 2) +
           "loadk 2 \"s\"\nmove 3 0\nconcat 4 2 3\nmove 5 0\nloadk 6 \"s\"\nconcat 5 5 6\nreturn 4 3\n",
       {"s", "<table>"},
       ""},
      {"arith-error", "\nloadnil 0 0\nadd 1 #1 0\nreturn 1 2\n", {}, "attempt to perform arithmetic on a nil value"},
      {"concat-error",
       "\nloadk 0 \"a\"\nnewtable 1 0 0\nconcat 2 0 1\nreturn 2 2\n",
       {},
       "attempt to concatenate a table value"},
      {"index-error", "\nloadk 0 #1\ngettable 1 0 \"x\"\nreturn 1 2\n", {}, "attempt to index a number value"},
  };
  // Each case records the stack height first and pops back to it afterwards, so results and error
  // messages never leak into the next case.
  for (const ValueOpCase& c : cases) {
    int top = Top(L);
    int status = RunAssembly(L, c.text);
    if (c.results.empty()) {
      EXPECT_EQ(status, LUA_ERRRUN) << c.name;
      std::string message = Text(Slot(L, -1));
      // Everything up to and including the first ": " (the "asm:N" position) is dropped, so only
      // the message text is compared.
      EXPECT_EQ(message.substr(message.find(": ") + 2), c.error) << c.name << ": " << message;
    } else {
      EXPECT_EQ(status, 0) << c.name << ": " << Text(Slot(L, -1));
      EXPECT_EQ(Results(L, top), c.results) << c.name;
    }
    Pop(L, Top(L) - top);
  }
}

// A function "__newindex" that stores nothing still leaves a hash node behind for the key. The
// node holds nil, so reads return nil and iteration must skip it.
TEST_F(ValueOps, NewIndexFunctionLeavesAnInvisibleKey) {
  ASSERT_EQ(RunAssembly(L, "newtable 0 0 0\nnewtable 1 0 0\ngetglobal 2 \"nothing\"\nsettable 1 \"__newindex\" 2\n" +
                               Meta(0, 1, 2) + "settable 0 \"k\" #1\ngettable 1 0 \"k\"\nreturn 0 3\n"),
            0);
  EXPECT_EQ(Text(Slot(L, 2)), "nil");
  svm::TableObject* t = svm::TableValue(Slot(L, 1));
  ASSERT_FALSE(svm::HashPartEmpty(t));
  // The key is there, with nil (a collection may have made it a dead key).
  EXPECT_TRUE(t->node[0].keyTag == svm::TString || t->node[0].keyTag == svm::TDeadKey);
  EXPECT_EQ(t->node[0].val.tt, svm::TNil);
  // Reserves two stack slots starting at a nil start key, because TableNext works on that stack
  // address. A false result means the table looks empty to iteration.
  svm::TaggedValue* slot = L->top;
  svm::SetNil(slot);
  L->top += 2;
  ASSERT_EQ(Protected(L, [&] { EXPECT_FALSE(svm::TableNext(L, t, slot)); }), 0);
}

// The modulo's definition, a - floor(a / b) * b in double precision rounded
// to float, against every form the VM may pick: whole dividends around
// zero and near 2^24, random bit patterns, and values a hair off multiples
// of the divisor, where a single-precision quotient rounds up to the next
// whole number.
TEST(Modulo, EveryFormMatchesTheDoubleDefinition) {
  // The reference result is computed in double and rounded once to float; the forms under test
  // must match it bit for bit.
  auto definition = [](float a, float b) {
    double x = a, y = b;
    return static_cast<float>(x - std::floor(x / y) * y);
  };
  // The SIMD variants join the list only when the running CPU reports the feature, so every
  // selectable form is checked on this machine.
  std::vector<float (*)(float, float)> forms = {svm::ModNumbers, svm::ModNumbersPlain};
#if defined(__x86_64__) && defined(__GNUC__)
  if (svm::kHasSse41) forms.push_back(svm::ModNumbersSse41);
  if (svm::kHasFma) forms.push_back(svm::ModNumbersFma);
#endif
  int mismatches = 0;
  auto check = [&](float a, float b) {
    float want = definition(a, b);
    for (auto form : forms) {
      float got = form(a, b);
      // Bitwise comparison tells +0 from -0. NaNs count as equal whatever their bits. Mismatches
      // are all counted, but only the first nine are reported.
      if (std::memcmp(&got, &want, sizeof got) != 0 && !(std::isnan(got) && std::isnan(want)) && ++mismatches < 10)
        ADD_FAILURE() << a << " % " << b << ": " << got << ", want " << want;
    }
  };
  // Zero, negative zero, infinity and NaN are included as divisors so the special-value results
  // are checked too.
  const float divisors[] = {1, 2, 3, 7, 0.5f, 2.5f, -7, 65521, 16777215, 16777216, 16777218, 0, -0.0f, INFINITY, NAN};
  for (float b : divisors) {
    for (int a = -3000; a <= 3000; ++a) check(static_cast<float>(a), b);
    // Past 2^24 a float cannot hold every integer, so these casts round odd values. Both signs are
    // checked.
    for (int a = 16777216 - 3000; a <= 16777216 + 3000; ++a) {
      check(static_cast<float>(a), b);
      check(-static_cast<float>(a), b);
    }
    check(INFINITY, b);
    check(NAN, b);
  }
  // A fixed seed makes the 300000 random cases the same on every run.
  std::mt19937 rng(24);
  for (int i = 0; i < 300000; ++i) {
    // Raw bit patterns also give NaNs, infinities and subnormals as dividends.
    uint32_t bits = rng();
    float a;
    std::memcpy(&a, &bits, sizeof a);
    // Odd iterations draw divisors up to 2^24 and even ones up to 70000.
    float b = static_cast<float>(1 + rng() % (i % 2 ? 16777216u : 70000u));
    check(a, b);
    // A multiple of b, nudged by a small power of two and by one ulp.
    float m = static_cast<float>((static_cast<int>(rng() % 40000) - 20000) * static_cast<double>(b)) +
              std::ldexp(static_cast<float>(static_cast<int>(rng() % 9) - 4), -static_cast<int>(rng() % 30));
    check(m, b);
    // One ulp toward zero and one toward +infinity around m, where the single-precision quotient
    // is most likely to round to the next whole number.
    check(std::nextafter(m, 0.0f), b);
    check(std::nextafter(m, INFINITY), b);
  }
  EXPECT_EQ(mismatches, 0);
}

} // namespace
