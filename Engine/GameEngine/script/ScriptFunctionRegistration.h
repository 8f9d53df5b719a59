#pragma once
// How the engine's script functions reach the script state.
//
// Every script function belongs to one binding area (one source file of
// script functions, in the folder of the subsystem it drives). An area lists
// its functions in one static table of records and links the table into the
// area's group with one call; ScriptManager::CreateState makes every record
// of every group a global of the record's name, each time a state is made.
//
// An area's file, e.g. script/StringScriptFunctions.cpp:
//
//   namespace {
//   int ScriptStringPath(lua_State* L) { ... }
//   int ScriptSymbolCompare(lua_State* L) { ... }
//   } // namespace
//
//   void RegisterStringScriptFunctions() {
//     static ScriptFunctionRegistration sFunctions[] = {
//         {"StringPath", ScriptStringPath, "path: text -> text (its folder part)"},
//         {"SymbolCompare", ScriptSymbolCompare, "symbol, symbol -> boolean"},
//     };
//     RegisterScriptFunctions(ScriptBindingArea::eString, sFunctions);
//   }
//
// and its header declares RegisterStringScriptFunctions(). Then:
//  1. call it from RegisterAllScriptFunctions() (app/engine/
//     AllScriptFunctions.cpp), which start-up runs before the script
//     manager starts; tests call the Register function they need;
//  2. add each function's area and name to Engine/Tests/script/
//     script_functions.txt, the checked-in list a test holds the
//     registrations to;
//  3. regenerate docs/SCRIPTING.md with the scriptref tool
//     (Engine/Tools/scriptref); the scripting_reference test fails while the
//     checked-in reference differs from what the tool prints.
//
// The third field is the function's signature, one line for the scripting
// reference: its arguments, " -> ", its results, as the code reads and
// pushes them (not as callers might wish). Arguments are separated by
// commas, each "name: type" or a type alone where that says enough
// ("agent", "chore", "controller"); optional ones in brackets with their
// default, "[, node name: text]", "[, priority: integer = 100]"; "..." after
// one that repeats; "none" for no arguments and "any..." for arguments read
// by nobody. Results: "nothing", a type, "A or nil", "A, B" for two values;
// "waits, then ..." where the calling script thread sleeps first; "its
// arguments" where the function leaves them on the stack. docs/SCRIPTING.md
// opens with the full list of the words used.
//
// Why explicit calls and not self-registering static objects: a static
// library leaves out every object file nothing refers to, static
// registration records and all, and static initialisation has no order
// across files.
//
// A script function is a lua_CFunction with the shape every engine function
// follows (see ScriptManager.h): read the arguments with the argument
// readers, lua_settop(L, 0), do the work, push the results, return their
// count. It never raises a script error of its own: a bad argument prints a
// line on "ScriptError" (ScriptManager::PrintError) and returns nothing.
#include "scriptvm/ScriptVM.h"

#include <cstddef>

// One script function: scripts call `mpFunction` by the global `mpName`.
// Areas fill the first three fields; the rest belong to the group's list.
struct ScriptFunctionRegistration {
  const char* mpName;
  lua_CFunction mpFunction;
  const char* mpSignature = nullptr;            // arguments -> results (above)
  ScriptFunctionRegistration* mpNext = nullptr; // next record of the group
  bool mbLinked = false;                        // in its group already
};

// The binding areas, in the engine's order. State creation registers them
// from the last (style) to the first (game), so where two areas named the
// same global (the registration list forbids it) the earlier area's would
// win.
enum class ScriptBindingArea : int {
  eGame,
  eWeb,
  eSyncFs,
  eString,
  eIdle,
  eDlg,
  eSaveLoad,
  eLocalization,
  ePlatform,
  ePhysics,
  eEngine,
  eInstall,
  eMath,
  eSql,
  eDebug,
  eDictionary,
  eTexture,
  ePath,
  eRules,
  eGameLogic,
  eMesh,
  eContainer,
  eSubtitle,
  eRender,
  eWalkBoxes,
  eThread,
  eText,
  eLanguage,
  eLight,
  eScene,
  eRollover,
  eResource,
  eProperty,
  eController,
  eEngineMisc,
  eMail,
  eInput,
  eFile,
  eDialog,
  eCursor,
  eChore,
  eCamera,
  eSound,
  eAudio,
  eAnimation,
  eAgent,
  eStyle,
  kCount
};

// The records of one area, newest first (each table's records in reverse).
struct ScriptFunctionGroup {
  const char* mpAreaName; // the area's name in the registration list ("string")
  ScriptFunctionRegistration* mpFirst;
};

// The area's group (one static array of all 47, in the order above).
ScriptFunctionGroup& GetScriptFunctionGroup(ScriptBindingArea area);
// The group of the area named as in the registration list, or null.
ScriptFunctionGroup* FindScriptFunctionGroup(const char* areaName);

// Links each record not linked yet at the front of the area's group; a
// second call with the same table links nothing.
void RegisterScriptFunctions(ScriptBindingArea area, ScriptFunctionRegistration* records, size_t count);
template <size_t N>
void RegisterScriptFunctions(ScriptBindingArea area, ScriptFunctionRegistration (&records)[N]) {
  RegisterScriptFunctions(area, records, N);
}
