// scriptrun SCRIPT [ARGS...]: runs a script file (source or compiled chunk)
// with the standard libraries, the way the reference command-line
// interpreter runs one, so the two can be compared on the same scripts.
//
// The arguments become the global table `arg` (arg[0] the script, arg[1..n]
// the rest) and the main chunk's `...`. An error ends the run with status 1
// and "<program>: <message>" on stderr: "(error object is not a string)"
// for values that are neither strings nor numbers, nothing for nil.
//
// Test aid: SCRIPTVM_GC_STRESS=full|step puts the collector in that stress
// mode, so a corpus run shows barrier and anchoring faults to the sanitizers.

#include "scriptvm/ScriptVM.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"
#include "scriptvm/vm_gc.h"

#include <cstdio>

// The state the runner makes: luaL_newstate's, unless a build of the runner
// names another maker (the benchmarks' hostscriptrun makes the state on the
// engine's script heap).
#ifndef SCRIPTRUN_NEW_STATE
#define SCRIPTRUN_NEW_STATE luaL_newstate
#endif
lua_State* SCRIPTRUN_NEW_STATE();

namespace {

struct Run {
  int argc;
  char** argv;
};

int RunScript(lua_State* L) {
  const Run* run = static_cast<const Run*>(lua_touserdata(L, 1));
  luaL_openlibs(L);
  lua_createtable(L, run->argc - 1, 0);
  for (int i = 1; i < run->argc; ++i) {
    lua_pushstring(L, run->argv[i]);
    lua_rawseti(L, -2, i - 1);
  }
  lua_setglobal(L, "arg");
  if (luaL_loadfile(L, run->argv[1]) != 0) lua_error(L);
  int nargs = run->argc - 2;
  luaL_checkstack(L, nargs, "too many arguments to script");
  for (int i = 2; i < run->argc; ++i) lua_pushstring(L, run->argv[i]);
  lua_call(L, nargs, 0);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "scriptrun";
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s script [args...]\n", program);
    return 1;
  }
  lua_State* L = SCRIPTRUN_NEW_STATE();
  if (L == nullptr) {
    std::fprintf(stderr, "%s: cannot create state: not enough memory\n", program);
    return 1;
  }
  svm::SetCollectorStress(L, svm::CollectorStressFromEnvironment());
  Run run{argc, argv};
  int status = lua_cpcall(L, RunScript, &run);
  if (status != 0 && !lua_isnil(L, -1)) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "%s: %s\n", program, message ? message : "(error object is not a string)");
  }
  std::fflush(stdout);
  lua_close(L);
  return status == 0 ? 0 : 1;
}
