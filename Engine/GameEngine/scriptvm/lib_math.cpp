// The math library: single-precision arguments computed with the runtime's
// double functions, results rounded back to single precision; and the
// runtime's pseudo-random generator, which the engine's own random script
// functions share.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"

#include <cmath>
#include <cstdint>

namespace svm {

namespace {

// One generator per thread, 1 until seeded: scripts run on the main thread
// and so share its sequence with the engine code that draws there.
thread_local uint32_t gRandomState = 1;

} // namespace

int RuntimeRandom() {
  gRandomState = gRandomState * 214013u + 2531011u;
  return static_cast<int>((gRandomState >> 16) & kRuntimeRandomMax);
}

void RuntimeRandomSeed(uint32_t seed) { gRandomState = seed; }

} // namespace svm

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;

double Arg(lua_State* L, int i) { return static_cast<double>(luaL_checknumber(L, i)); }

int PushResult(lua_State* L, double d) {
  lua_pushnumber(L, static_cast<lua_Number>(d));
  return 1;
}

// One-argument functions of the runtime.
template <double (*F)(double)>
int Unary(lua_State* L) {
  return PushResult(L, F(Arg(L, 1)));
}

template <double (*F)(double, double)>
int Binary(lua_State* L) {
  return PushResult(L, F(Arg(L, 1), Arg(L, 2)));
}

// Wrappers, since the standard library's own functions may not have their
// addresses taken.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Cosh(double x) { return std::cosh(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Sin(double x) { return std::sin(x); }
double Sinh(double x) { return std::sinh(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Tanh(double x) { return std::tanh(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Fmod(double x, double y) { return std::fmod(x, y); }
double Pow(double x, double y) { return std::pow(x, y); }
double Deg(double x) { return x / kRadiansPerDegree; }
double Rad(double x) { return x * kRadiansPerDegree; }

int MathModf(lua_State* L) {
  double whole;
  double fraction = std::modf(Arg(L, 1), &whole);
  lua_pushnumber(L, static_cast<lua_Number>(whole));
  lua_pushnumber(L, static_cast<lua_Number>(fraction));
  return 2;
}

int MathFrexp(lua_State* L) {
  int exponent;
  lua_pushnumber(L, static_cast<lua_Number>(std::frexp(Arg(L, 1), &exponent)));
  lua_pushinteger(L, exponent);
  return 2;
}

int MathLdexp(lua_State* L) { return PushResult(L, std::ldexp(Arg(L, 1), luaL_checkint(L, 2))); }

// The running extreme is replaced only by a strictly smaller (or greater)
// argument, so a NaN argument's place decides whether it sticks.
template <bool Max>
int Extreme(lua_State* L) {
  int n = lua_gettop(L);
  lua_Number best = luaL_checknumber(L, 1);
  for (int i = 2; i <= n; ++i) {
    lua_Number d = luaL_checknumber(L, i);
    if (Max ? d > best : d < best) best = d;
  }
  lua_pushnumber(L, best);
  return 1;
}

int MathRandom(lua_State* L) {
  // r in [0, 1): the draw modulo the largest value, over the largest value.
  lua_Number r = static_cast<lua_Number>(svm::RuntimeRandom() % svm::kRuntimeRandomMax) /
                 static_cast<lua_Number>(svm::kRuntimeRandomMax);
  switch (lua_gettop(L)) {
    case 0: lua_pushnumber(L, r); break;
    case 1: {
      int upper = luaL_checkint(L, 1);
      luaL_argcheck(L, 1 <= upper, 1, "interval is empty");
      lua_Number scaled = r * static_cast<lua_Number>(upper);
      lua_pushnumber(L, static_cast<lua_Number>(std::floor(scaled)) + 1);
      break;
    }
    case 2: {
      int lower = luaL_checkint(L, 1);
      int upper = luaL_checkint(L, 2);
      luaL_argcheck(L, lower <= upper, 2, "interval is empty");
      lua_Number scaled = r * static_cast<lua_Number>(static_cast<int64_t>(upper) - lower + 1);
      lua_pushnumber(L, static_cast<lua_Number>(std::floor(scaled)) + static_cast<lua_Number>(lower));
      break;
    }
    default: return luaL_error(L, "wrong number of arguments");
  }
  return 1;
}

int MathRandomseed(lua_State* L) {
  svm::RuntimeRandomSeed(static_cast<uint32_t>(luaL_checkint(L, 1)));
  return 0;
}

const luaL_Reg kMathFunctions[] = {
    {"abs", Unary<Abs>},
    {"acos", Unary<Acos>},
    {"asin", Unary<Asin>},
    {"atan2", Binary<Atan2>},
    {"atan", Unary<Atan>},
    {"ceil", Unary<Ceil>},
    {"cosh", Unary<Cosh>},
    {"cos", Unary<Cos>},
    {"deg", Unary<Deg>},
    {"exp", Unary<Exp>},
    {"floor", Unary<Floor>},
    {"fmod", Binary<Fmod>},
    {"frexp", MathFrexp},
    {"ldexp", MathLdexp},
    {"log10", Unary<Log10>},
    {"log", Unary<Log>},
    {"max", Extreme<true>},
    {"min", Extreme<false>},
    {"modf", MathModf},
    {"pow", Binary<Pow>},
    {"rad", Unary<Rad>},
    {"random", MathRandom},
    {"randomseed", MathRandomseed},
    {"sinh", Unary<Sinh>},
    {"sin", Unary<Sin>},
    {"sqrt", Unary<Sqrt>},
    {"tanh", Unary<Tanh>},
    {"tan", Unary<Tan>},
    {nullptr, nullptr},
};

} // namespace

int luaopen_math(lua_State* L) {
  luaL_register(L, LUA_MATHLIBNAME, kMathFunctions);
  lua_pushnumber(L, static_cast<lua_Number>(kPi));
  lua_setfield(L, -2, "pi");
  lua_pushnumber(L, static_cast<lua_Number>(HUGE_VAL));
  lua_setfield(L, -2, "huge");
  lua_getfield(L, -1, "fmod"); // mod is the very same function
  lua_setfield(L, -2, "mod");
  return 1;
}
