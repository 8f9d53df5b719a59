// Prints the scripting reference, docs/SCRIPTING.md: every function the
// engine makes a global of in a script state, the host's own first, then
// each binding area's in the engine's order, one line each with its
// arguments and results, taken from the signatures the registration records
// carry (script/ScriptFunctionRegistration.h). The scripting_reference test
// compares the output with the checked-in file, so the reference changes
// with the code or the test fails. Usage: kUsage below.
#include "ToolMain.h"
#include "app/engine/AllScriptFunctions.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: scriptref [<output file>]\n"
    "\n"
    "Prints the scripting reference (docs/SCRIPTING.md) from the script functions'\n"
    "registration records, to the file or to standard output.\n";

const char kIntro[] =
    "# Scripting reference\n"
    "\n"
    "<!-- Printed by the scriptref tool (Engine/Tools/scriptref) from the signatures in the script\n"
    "functions' registration records; do not edit it by hand. -->\n"
    "\n"
    "Every function the engine makes a global of in each script state, {count} in all: first those the\n"
    "script host defines itself, then each binding area's, in the engine's order. The scriptref tool\n"
    "prints this file from the signature each function's registration record carries\n"
    "(`Engine/GameEngine/script/ScriptFunctionRegistration.h`), and the `scripting_reference` test\n"
    "fails while the file differs from what the tool prints: after changing a script function or\n"
    "its signature, rerun `scriptref docs/SCRIPTING.md` from the top folder.\n"
    "\n"
    "## How to read a line\n"
    "\n"
    "**Arguments**, in call order, separated by commas. Each is `name: type`, or its type alone\n"
    "where that names it. An argument in brackets is optional, `[, priority: integer = 100]`,\n"
    "with its default after `=`; it is read only when the call passes it (and every argument\n"
    "before it). `...` after an argument: any number more of it. `none`: the function reads no\n"
    "argument; `any...`: it takes any arguments and reads none of them.\n"
    "\n"
    "- text: a string (a number counts as its text).\n"
    "- number; integer: a number cut toward zero; degrees, radians, seconds: numbers in that unit.\n"
    "- boolean: nil and false are false, every other value is true.\n"
    "- agent: an agent's name or an agent object.\n"
    "- a resource (scene, chore, property set, texture, mesh, sound, dialog, walk boxes, ...): its\n"
    "  resource name or a handle object.\n"
    "- controller: a playback controller object.\n"
    "- Vector2, Vector3: a table {x, y} or {x, y, z}, or its text form; Quaternion: a table\n"
    "  {x, y, z, w}, its text form or a polar table; Color: a table {r, g, b, a}.\n"
    "- symbol: a text or a symbol object; key: a property key, as a symbol.\n"
    "- function name: the name of a global script function, called later; function: the function.\n"
    "\n"
    "**Results**, after the arrow. `nothing`: no value. `A or nil`: one of the two. `A, B`: two\n"
    "values. Vectors come back as tables {x, y, z}, resources as handle objects, agents and\n"
    "controllers as their objects. `its arguments`: the function leaves the arguments on the stack,\n"
    "so they come back (ahead of any result named after them). `waits, then ...`: called from a\n"
    "script thread, the function puts the thread to sleep until what it started ends, and the\n"
    "results come when the thread wakes; called outside a thread it returns at once.\n"
    "\n"
    "**Engine values as arguments.** A Vector2 or Vector3 is read from a table's fields `x`, `y`\n"
    "and `z`; a missing field reads 0, so an array table such as `{3, 4, 0}` reads as 0, 0, 0.\n"
    "`Vector(3, 4, 0)` makes the table. A text is read in the vector's text form: numbers\n"
    "separated by commas, the last one standing for the fields after it, so \"3,4,0\" reads as 3, 4,\n"
    "0, \"1,2\" as 1, 2, 2 and \"3 4 0\" as 3, 3, 3 (a blank separates nothing); a number is read as\n"
    "its text. A Color is a table of `r`, `g`, `b` and `a` (a missing one, alpha too, reads 0). A\n"
    "few functions take tables only, and read anything else as 0, 0, 0: the position and orientation of\n"
    "`AgentCreate`, the corners of `CursorConfine` and the point of `DeviceToViewport`,\n"
    "`ScreenToViewport`, `ViewportToDevice` and `ViewportToScreen`.\n"
    "\n"
    "**Tables in results.** A \"table of\" values holds them at the keys 1, 2, ... in order (walk it\n"
    "with `ipairs`), unless its line says otherwise. Tables with named fields:\n"
    "\n"
    "- a choice, each value of `DlgGetChoices`: \"Choice ID\" (the integer `DlgSelectChoice` takes),\n"
    "  \"Choice Object ID\" (the choice's \"dlg_id: <number>\" text), \"First Line\" (the text of the\n"
    "  first line of the first exchange node the choice's chain leads to, bracketed mark-up removed;\n"
    "  \"\" when the chain reaches no exchange, as a chain of text nodes does), \"Dlog\" (the\n"
    "  dialog's handle object), and \"Choice Display Text\" and \"Choice Icon\" when the choice's\n"
    "  presentation properties hold them;\n"
    "- a node reference, each value of `DlgCollectNodesOfType`: \"Node ID\" (the node's\n"
    "  \"dlg_id: <number>\" text) and \"Dlog\";\n"
    "- a note, each value of `DialogGetSoloItemNotes`: `category` and `text`;\n"
    "- an input event, the one argument an input map's function is called with: `code` (the input\n"
    "  code), `type` (0 pressed or moved, 1 released), `x` and `y` (the pointer's position, 0 to 1\n"
    "  across the window's client area, for mouse codes), `controller` (the cursor or pad index, -1\n"
    "  for the keyboard and the system mouse), `agent` (the agent under the pointer, or nil) and\n"
    "  `agentName` (its name, or \"\");\n"
    "- Vector2 and Vector3 `{x, y[, z]}`, Quaternion `{x, y, z, w}`, Color `{r, g, b, a}`.\n"
    "\n"
    "**Bad arguments.** No function raises a script error. A call with a bad argument (a value that\n"
    "does not convert, a resource that does not load, a name no live agent bears) does what it can,\n"
    "and returns the result its line gives for that case (nil, false, 0, \"\") or, where the line\n"
    "gives none, no result at all. The argument readers print a line on \"ScriptError\" for a value\n"
    "they cannot convert, and so do many functions for an argument they cannot use.\n"
    "\n"
    "**File names.** A function that finds, reads, writes, copies or deletes a file by a name given to\n"
    "it (the file, resource and save-load functions, `dofile`, `loadfile`, `require`, `LoadScript`,\n"
    "`GetTextFileContents`, `DictionaryLoad`, ...) refuses a name that holds a NUL byte (fault fix: the\n"
    "file layer would act on the name cut at the NUL, another file) and a name that leaves the game's\n"
    "folders: an absolute path outside them, a drive, or a \"..\" that climbs above the folder (fault fix:\n"
    "scripts reached files outside the game). A name that holds another control character is refused\n"
    "only where a file or folder would be made from it (`Create`, a save, a new scene, a copy's\n"
    "destination, `AnimationCreate`, `ResourceSaveManifest`, a sync folder) or where the running game\n"
    "would be torn down for it (`LoadGame`, `NewGame`, `LoadScript`) (fault fix: a newline or an escape\n"
    "in a new file name breaks listings, and no file of the game has one, so the game would be lost for\n"
    "nothing); anywhere else it names the file it names, and every console line that shows it shows it\n"
    "escaped. A \"..\" that only steps back out of a folder the name went into stays inside (`inner\\..\\x`\n"
    "is `x`), and a copy's destination may name a folder below the source's. A refused name is acted on\n"
    "in no way: the function returns its failure result and prints one line on \"ScriptError\": the\n"
    "function, the name as given (a NUL or control character escaped), why, and what it did instead, as\n"
    "in `FileDelete: \"x\\0y\" holds a NUL byte; nothing deleted` (an empty name to `LoadGame` or `NewGame`\n"
    "is no request and says nothing). `SceneCreate` says it otherwise: the stream that writes the scene\n"
    "refuses a NUL or control character in the name as it closes, and the call answers false after the\n"
    "stream's lines, not one on \"ScriptError\": `SceneCreate(\"sc\\tene.scene\")` prints `Can't write to\n"
    "\"\", writing to \"<data folder>\" instead.` (as for any name whose folder part, the empty one\n"
    "included, names no folder of the file system) and `MetaStream::Close: Unable to open for writing\n"
    "\"sc\\tene.scene\".`, and no file is made. `FileExists` answers for the file name in the searched\n"
    "folders whatever its folder part. Names no file can have that the disk itself fails (an empty copy\n"
    "destination, \".\" or a name past the 255 bytes a folder holds) fail as the disk fails them, with the\n"
    "file layer's own line where it prints one. A save goes to the user folder by the file-name part of\n"
    "its name, without a word (`SaveGame(\"/etc/passwd\")` writes and answers \"passwd.save\"; an empty\n"
    "name answers nil, or \"\" from `SaveGameIncremental`; a name with no file-name part answers nil\n"
    "from `SaveGame`, and `SaveGameIncremental(\"saves\\\\\")` answers \" - 01.save\"); only a NUL byte or\n"
    "a control character in it is refused with a line. `dofile`, `loadfile` and `require` give\n"
    "the reason in their error, `cannot read \"/x.lua\": the name is an absolute path`; `require` passes\n"
    "the whole name on, so `require(\"x\\0y\")` neither loads module \"x\" nor answers with it.\n"
    "\n"
    "**Links.** Reads follow links, as the mount does, to folders and files inside the game's folders\n"
    "or outside them. A change a link would carry to a place outside them (a write, a copy's\n"
    "destination, a delete, an attribute change) is refused. The file functions, `ResourceDelete`,\n"
    "`Create` and `ResourceSaveManifest` refuse it as a name that climbs out, with one line:\n"
    "`FileDelete: \"link/x\" leads outside the game's folders through a link; nothing deleted`; any other\n"
    "write there fails as a write the disk refuses, with its own line. A link that leads inside works as\n"
    "the place it leads to (docs/RESOURCE.md, \"Links\"). A link that leads nowhere is a name that is not\n"
    "there: `FileExists` answers false, `GetTextFileContents` \"\" without a line, `FileFindFirst` does\n"
    "not list it and `FileDelete` leaves it; `Create` makes the new file in its place.\n";

struct Entry {
  std::string mName;
  std::string mArguments;
  std::string mResults;
};

// A table cell: a bar would end the cell.
std::string Cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Splits "arguments -> results"; false for a missing or malformed one.
bool Split(const char* signature, Entry& entry) {
  if (!signature) return false;
  const std::string text(signature);
  const size_t arrow = text.find(" -> ");
  if (arrow == std::string::npos || arrow == 0 || arrow + 4 >= text.size()) return false;
  entry.mArguments = text.substr(0, arrow);
  entry.mResults = text.substr(arrow + 4);
  return true;
}

void Section(std::string& out, const char* area, const std::vector<Entry>& entries) {
  out += "\n## ";
  out += area;
  out += "\n\n| Function | Arguments | Result |\n|---|---|---|\n";
  for (const Entry& e : entries)
    out += "| `" + e.mName + "` | " + Cell(e.mArguments) + " | " + Cell(e.mResults) + " |\n";
}

int Main(const toolmain::Args& args) {
  toolmain::ExpectCount(args, 0, 1);
  RegisterAllScriptFunctions();
  std::vector<std::string> missing;
  int count = 0;
  std::string body;

  std::vector<Entry> host;
  for (const ScriptManager::HostFunction& function : ScriptManager::GetHostFunctions()) {
    Entry entry{function.mpName, {}, {}};
    if (!Split(function.mpSignature, entry)) missing.push_back(std::string("host ") + function.mpName);
    host.push_back(entry);
  }
  count += int(host.size());
  Section(body, "host", host);

  for (int area = 0; area < int(ScriptBindingArea::kCount); ++area) {
    const ScriptFunctionGroup& group = GetScriptFunctionGroup(ScriptBindingArea(area));
    // A group lists its records newest first: the reference keeps the order
    // the areas' tables give them.
    std::vector<Entry> entries;
    for (const ScriptFunctionRegistration* r = group.mpFirst; r; r = r->mpNext) {
      Entry entry{r->mpName, {}, {}};
      if (!Split(r->mpSignature, entry)) missing.push_back(std::string(group.mpAreaName) + " " + r->mpName);
      entries.insert(entries.begin(), entry);
    }
    count += int(entries.size());
    Section(body, group.mpAreaName, entries);
  }

  if (!missing.empty()) {
    for (const std::string& name : missing)
      toolmain::Error("no signature \"arguments -> results\" in the record of " + name);
    return 1;
  }

  std::string text = kIntro;
  text.replace(text.find("{count}"), 7, std::to_string(count));
  text += body;
  if (args.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  else toolmain::WriteFile(args[0], text);
  return 0;
}

} // namespace

int main(int argc, char** argv) { return toolmain::Run(argc, argv, {"scriptref", kUsage}, &Main); }
