#pragma once
// The "dlg" binding area: the script functions that start, stop, pause and
// wait for node-graph dialog runs and set the dialog runtime's process-wide
// switches, and the argument forms every dialog script function shares.
//
// Script value forms:
//  - instance id: a script number, truncated toward zero; anything else
//    reads 0, which names no instance; -1 when a run did not start.
//  - dialog: a name (its extension set to "dlog") or a resource table,
//    read with ScriptManager::GetHandle<Dlg>.
//  - object reference: "dlg_id: " + the decimal id of a node or child, or
//    a name (GetDlgObjectArg).
//  - node reference: {"Node ID" = the node's "dlg_id: " text, "Dlog" = the
//    dialog's resource table} (PushDlgNodeRef).
//  - choice table (DlgGetChoices): {n = {"Choice ID" = the input id
//    DlgSelectChoice takes, "Choice Object ID" = the choice's "dlg_id: "
//    text, "First Line" = its first line without mark-up, "Dlog" = the
//    dialog's resource table, and "Choice Display Text" and "Choice Icon"
//    when the choice's presentation properties hold them}}.
//
// No function raises a script error: a wrong argument reads as a default,
// and a lookup that finds nothing gives the function's empty result.
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "resource/Handle.h"
#include "scriptvm/ScriptVM.h"

class Dlg;
class DlgChild;
class DlgNode;
struct DlgObjID;

// Links the area's functions into the "dlg" group (start-up and tests),
// with the callback and choice functions of RegisterDlgChoiceScriptFunctions
// (DlgChoiceScriptFunctions.cpp), the queries and the editing functions.
void RegisterDlgScriptFunctions();
void RegisterDlgChoiceScriptFunctions();
// The queries about runs and dialog resources (DlgQueryScriptFunctions.cpp).
void RegisterDlgQueryScriptFunctions();
// The editing functions, which answer a fixed result and change nothing
// (DlgEditScriptFunctions.cpp).
void RegisterDlgEditScriptFunctions();

// The dialog argument at index: a string or number names the resource
// (extension "dlog"), a resource table of a dialog gives its handle;
// anything else the empty handle (with the object reader's message for a
// value that is no script object). Nothing is loaded.
Handle<Dlg> GetDlgArg(lua_State* L, int index);

// The node or child the object reference at index names in the dialog
// (loaded on demand): at most one of node and child is set, both null when
// nothing is found. A name finds the first node registered under it, else
// the first child of a node of that name (never a folder's child); an id
// finds the node, else the child of a node or folder with that id.
void GetDlgObjectArg(lua_State* L, int index, const Handle<Dlg>& dlg, DlgNode*& node, Ptr<DlgChild>& child);

// Pushes the table of the dialog's resource record; nil for an empty
// handle.
void PushDlgHandleTable(lua_State* L, const Handle<Dlg>& dlg);

// Pushes a new node reference table: "Node ID" (the id's text form), then
// "Dlog" (the table of the dialog's resource record; nil for an empty
// handle).
void PushDlgNodeRef(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg);

// The wait protocol both dialog systems' script functions share: clears
// the stack, then the calling script thread sleeps until the older
// system's instance dialogId (or, for -1, the node-graph instance
// dlgInstanceId) ends, and yields; an id that names nothing registers no
// wait, yet the thread yields. Outside a script thread, or before start-up
// has made the scratch buffer, it returns at once.
int WaitForDialogAndYield(lua_State* L, int dialogId, int dlgInstanceId);

// The chore agent remap both dialog systems' scripts give: the arguments
// taken in pairs {actor, agent} (a later pair overwrites an earlier one of
// the same actor); an odd count, or none, gives the empty map. Names are
// the texts of strings or numbers, else "".
Map<String, String> ReadScriptRemapPairs(lua_State* L);

// An instance id argument: a script number truncated toward zero, 0 for
// any other value.
int GetDlgInstanceIDArg(lua_State* L, int index);
