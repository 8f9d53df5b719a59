// Engine script functions: the frame clock, the time scale, a stopwatch on
// the time-stamp counter, the heap budget and the random numbers (one
// sequence with math.random).
#include "app/engine/EngineScriptArgs.h"
#include "app/engine/EngineScriptFunctions.h"
#include "core/Heap.h"
#include "core/Timer.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMLibs.h"

#include <algorithm>
#include <ctime>

namespace {

using namespace enginescript;

// The calendar time in whole seconds, cut to 32 bits; this is the seed that RandomSeed uses when a
// script passes 0.
uint32_t SystemCalendarSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

// RandomSeed reads the clock through this pointer. SetCalendarSecondsSource replaces it, and
// passing null puts SystemCalendarSeconds back.
CalendarSecondsSource gCalendarSeconds = SystemCalendarSeconds;

// Set before the program's entry runs, so the stopwatch measures from
// program start until the first PerfReset.
uint64_t gStopwatchStart = CycleTimer::Now();

// r / 32767 in single precision, r drawn from the shared generator.
float DrawUnit() { return static_cast<float>(svm::RuntimeRandom()) / static_cast<float>(svm::kRuntimeRandomMax); }

int ScriptGetFrameNumber(lua_State* L) {
  // Drops the arguments so that the frame count is the only value on the stack.
  lua_settop(L, 0);
  // The count is unsigned; the script sees it through the interpreter's
  // 32-bit integer.
  lua_pushinteger(L, static_cast<lua_Integer>(FrameClock::GetFrameCount()));
  return 1;
}

int ScriptGetFrameTime(lua_State* L) { return PushNumber(L, FrameClock::GetFrameTime()); }

int ScriptGetAverageFrameTime(lua_State* L) { return PushNumber(L, FrameClock::GetAverageFrameTime()); }

int ScriptGetTotalTime(lua_State* L) { return PushNumber(L, FrameClock::GetTotalTime()); }

int ScriptSetTimeScale(lua_State* L) {
  // lua_tonumber gives 0 for a missing or non-numeric argument, so a bare SetTimeScale() sets the
  // scale to 0.
  const float scale = lua_tonumber(L, 1);
  lua_settop(L, 0);
  FrameClock::SetTimeScale(scale);
  return 0;
}

int ScriptPerfReset(lua_State* L) {
  // Leaves the arguments in place and returns how many there are, so the call hands back whatever
  // it was given.
  gStopwatchStart = CycleTimer::Now();
  return lua_gettop(L);
}

// Reads the start before it may move it, so the reset variant reports the interval ending now
// while the next one starts at the same tick. The unsigned difference is read as signed, so a
// start later than now gives a negative time. Example: 3,000,000 cycles at 1e-9 seconds per cycle
// pushes 0.003. The arguments stay below the result.
int PushElapsed(lua_State* L, bool reset) {
  const uint64_t now = CycleTimer::Now();
  const uint64_t start = gStopwatchStart;
  if (reset) gStopwatchStart = now;
  const int64_t cycles = static_cast<int64_t>(now - start);
  lua_pushnumber(L, static_cast<lua_Number>(static_cast<double>(cycles) * CycleTimer::GetSecondsPerCycle()));
  return lua_gettop(L);
}

int ScriptPerfElapsed(lua_State* L) { return PushElapsed(L, false); }
int ScriptPerfElapsedAndReset(lua_State* L) { return PushElapsed(L, true); }

int ScriptRandomSeed(lua_State* L) {
  // Zero means "use the clock". Any other int keeps its bits when passed to the generator, so -1
  // reaches it as 4294967295.
  int seed = TruncatedArg(L, 1);
  lua_settop(L, 0);
  if (seed == 0) seed = static_cast<int>(gCalendarSeconds());
  svm::RuntimeRandomSeed(static_cast<uint32_t>(seed));
  return 0;
}

// The bounds may come in either order and both are inclusive. Example: (5, 2) gives lo 2, hi 5,
// span 4; t 0.5 gives 2 + 4 * 0.5 = 4. When t is exactly 1 (the generator's maximum), x is 6, and
// the min below brings it back to 5.
int ScriptRandomInt(lua_State* L) {
  const int a = TruncatedArg(L, 1);
  const int b = TruncatedArg(L, 2);
  lua_settop(L, 0);
  const int lo = std::min(a, b);
  const int hi = std::max(a, b);
  const float t = DrawUnit();
  // hi + 1 overflows 32 bits at the top of the range.
  const int64_t span = static_cast<int64_t>(hi) + 1 - lo;
  const float x = static_cast<float>(lo) + static_cast<float>(span) * t;
  const int drawn = ScriptManager::TruncateNumber(x);
  lua_pushinteger(L, std::min(drawn, hi));
  return 1;
}

// Nothing is ordered or clamped here. The result is a + (b - a) * t with t in [0, 1], so reversed
// bounds still give a value between them, and t = 1 gives b.
int ScriptRandomFloat(lua_State* L) {
  const float a = lua_tonumber(L, 1);
  const float b = lua_tonumber(L, 2);
  lua_settop(L, 0);
  const float t = DrawUnit();
  lua_pushnumber(L, a + (b - a) * t);
  return 1;
}

// The budget in bytes divided by 2^20. Example: 268435456 bytes pushes 256.
int ScriptGetHeapSizeMB(lua_State* L) { return PushNumber(L, float(double(Heap::GetBudget()) / 1048576.0)); }

} // namespace

void SetCalendarSecondsSource(CalendarSecondsSource source) {
  gCalendarSeconds = source ? source : SystemCalendarSeconds;
}

uint64_t GetStopwatchStart() { return gStopwatchStart; }

void RestartStopwatch() { gStopwatchStart = CycleTimer::Now(); }

void RegisterEngineTimeScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"GetFrameNumber", ScriptGetFrameNumber, "none -> integer"},
      {"GetFrameTime", ScriptGetFrameTime, "none -> number (seconds)"},
      {"GetAverageFrameTime", ScriptGetAverageFrameTime, "none -> number (seconds)"},
      {"GetTotalTime", ScriptGetTotalTime, "none -> number (seconds)"},
      {"SetTimeScale", ScriptSetTimeScale, "scale: number -> nothing"},
      {"PerfReset", ScriptPerfReset, "none -> its arguments"},
      {"PerfElapsed", ScriptPerfElapsed, "none -> its arguments, then number (seconds)"},
      {"PerfElapsedAndReset", ScriptPerfElapsedAndReset, "none -> its arguments, then number (seconds)"},
      {"RandomSeed", ScriptRandomSeed, "seed: integer (0: the clock) -> nothing"},
      {"RandomInt", ScriptRandomInt, "low: integer, high: integer -> integer"},
      {"RandomFloat", ScriptRandomFloat, "low: number, high: number -> number"},
      {"GetHeapSizeMB", ScriptGetHeapSizeMB, "none -> number"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eEngine, sFunctions);
}
