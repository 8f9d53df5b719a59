// scriptrun: runs a script file (source or compiled chunk) with the standard
// libraries, the way the reference command-line interpreter runs one, so the
// two can be compared on the same scripts. Usage: kUsage below.
//
// The arguments become the global table `arg` (arg[0] the script, arg[1..n]
// the rest) and the main chunk's `...`. An error ends the run with status 1
// and "scriptrun: <message>" on stderr: "(error object is not a string)"
// for values that are neither strings nor numbers, nothing for nil.
//
// Test aid: SCRIPTVM_GC_STRESS=full|step puts the collector in that stress
// mode, so a corpus run shows barrier and anchoring faults to the sanitizers.

#include "ToolMain.h"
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

const char kUsage[] =
    "usage: scriptrun <script> [<argument>...]\n"
    "\n"
    "Runs the script (source or compiled chunk) with the standard libraries;\n"
    "its arguments are the global table arg and the main chunk's \"...\".\n";

int RunScript(lua_State* L) {
  const toolmain::Args& args = *static_cast<const toolmain::Args*>(lua_touserdata(L, 1));
  luaL_openlibs(L);
  lua_createtable(L, int(args.size()) - 1, 0);
  for (size_t i = 0; i < args.size(); ++i) {
    lua_pushstring(L, args[i].c_str());
    lua_rawseti(L, -2, int(i));
  }
  lua_setglobal(L, "arg");
  if (luaL_loadfile(L, args[0].c_str()) != 0) lua_error(L);
  const int nargs = int(args.size()) - 1;
  luaL_checkstack(L, nargs, "too many arguments to script");
  for (size_t i = 1; i < args.size(); ++i) lua_pushstring(L, args[i].c_str());
  lua_call(L, nargs, 0);
  return 0;
}

int Main(const toolmain::Args& args) {
  if (args.empty()) throw toolmain::UsageError("no script given");
  // The tool's own name, as every tool's lines start, whatever path ran it.
  const char* program = "scriptrun";
  lua_State* L = SCRIPTRUN_NEW_STATE();
  if (L == nullptr) {
    std::fprintf(stderr, "%s: cannot create state: not enough memory\n", program);
    return 1;
  }
  svm::SetCollectorStress(L, svm::CollectorStressFromEnvironment());
  int status = lua_cpcall(L, RunScript, const_cast<toolmain::Args*>(&args));
  if (status != 0 && !lua_isnil(L, -1)) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "%s: %s\n", program, message ? message : "(error object is not a string)");
  }
  std::fflush(stdout);
  lua_close(L);
  return status == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  toolmain::Tool tool{"scriptrun", kUsage};
  tool.mbQuiet = false;
  tool.mbOptionsEndAtOperand = true;
  return toolmain::Run(argc, argv, tool, &Main);
}
