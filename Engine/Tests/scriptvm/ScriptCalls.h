#pragma once
// Calls library functions the way a script does (from an assembled script
// function, so errors carry names and positions) until source text can be
// compiled.

#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"
#include "scriptvm/ScriptVM.h"

#include <string>
#include <vector>

namespace vmtest {

// Calls the global fn (or "table.field") with arguments given as assembler literals ("#3",
// "\"text\"", nil, true) or as globals ("@name"). Returns the results'
// texts, or one entry "error: " + message on failure, where the position of
// the calling line reads "pos: ".
// With keepAs, the first result is also stored in that global.
inline std::vector<std::string> CallFromScript(lua_State* L, const std::string& fn,
                                               const std::vector<std::string>& args = {},
                                               const char* keepAs = nullptr) {
  // "lib.name" reads the field of a global table.
  size_t dot = fn.find('.');
  std::string text = "getglobal 0 \"" + fn.substr(0, dot) + "\"\n";
  if (dot != std::string::npos) text += "gettable 0 0 \"" + fn.substr(dot + 1) + "\"\n";
  for (size_t i = 0; i < args.size(); ++i) {
    std::string reg = std::to_string(i + 1);
    if (!args[i].empty() && args[i][0] == '@') text += "getglobal " + reg + " \"" + args[i].substr(1) + "\"\n";
    else text += "loadk " + reg + " " + args[i] + "\n";
  }
  text += "call 0 " + std::to_string(args.size() + 1) + " 0\nreturn 0 0\n";
  std::string position = "asm:" + std::to_string(args.size() + (dot == std::string::npos ? 2 : 3)) + ": ";

  int top = lua_gettop(L);
  std::string error;
  if (!LoadAssembly(L, text, &error)) return {"assembly: " + error};
  std::vector<std::string> out;
  if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    std::string msg = Text(Slot(L, -1));
    if (msg.rfind(position, 0) == 0) msg = "pos: " + msg.substr(position.size());
    out.push_back("error: " + msg);
  } else {
    for (int i = top + 1; i <= lua_gettop(L); ++i) out.push_back(Text(Slot(L, i)));
    if (keepAs) {
      lua_settop(L, top + 1);
      lua_setglobal(L, keepAs);
    }
  }
  lua_settop(L, top);
  return out;
}

} // namespace vmtest
