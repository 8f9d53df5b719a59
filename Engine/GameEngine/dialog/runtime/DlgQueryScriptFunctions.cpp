// The "dlg" query functions: where a run stands (its node, its dialog, its
// playback controller) and what a dialog holds (next nodes, chain heads,
// texts, speakers, user properties, visibility and the nodes a walk from an
// object reaches). They change nothing and print nothing of their own.
#include "core/Set.h"
#include "core/String.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgLine.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgChorePlayers.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgScriptFunctions.h"
#include "language/LanguageDB.h"
#include "language/LanguageRes.h"
#include "meta/propertyset/PropertySet.h"
#include "script/ScriptManager.h"

namespace {

// The run's active node instance (the innermost of nested runs); null for
// an unknown id or without a manager.
Ptr<DlgNodeInstance> DlgQueryActiveInstance(int id) {
  DlgManager* manager = DlgManager::GetManager();
  // Without a manager, the instance lookup is skipped and the empty pointer falls through to the
  // null return.
  const Ptr<DlgInstance> instance = manager ? manager->FindInstance(id) : Ptr<DlgInstance>();
  if (!instance) return Ptr<DlgNodeInstance>();
  const Ptr<DlgNodeInstance> current = instance->GetCurrentNodeInstance();
  if (!current) return Ptr<DlgNodeInstance>();
  Ptr<DlgNodeInstance> active;
  // The active instance comes back through the out parameter; a run that has entered no node
  // already returned null above.
  current->GetActiveInstance(active);
  return active;
}

// The dialog argument and the object it names (the lookup loads the
// dialog): at most one of the node and the child is set.
struct DlgQueryObject {
  Handle<Dlg> mDlg;
  DlgNode* mpNode = nullptr;
  Ptr<DlgChild> mpChild;
};

// The defaults read the dialog from argument 1 and the object from 2; the unplayed-node query
// shifts these to 2 and 3.
DlgQueryObject DlgQueryReadObject(lua_State* L, int dlgIndex = 1, int objectIndex = 2) {
  DlgQueryObject object;
  object.mDlg = GetDlgArg(L, dlgIndex);
  GetDlgObjectArg(L, objectIndex, object.mDlg, object.mpNode, object.mpChild);
  return object;
}

// A node type name: the text of a string or number, else "" (type 19).
int32_t DlgQueryTypeArg(lua_State* L, int index) {
  // lua_isstring is also true for numbers, so 3 is read as the text "3". Callers compare the
  // result with 19 to tell that no usable type was given.
  return DlgNodeTypeFromName(lua_isstring(L, index) ? String(lua_tolstring(L, index, nullptr)) : String());
}

// Where a walk from the object starts: a node's own id, or for a child the
// node that holds it (the null id for a folder's child) and the child's id.
void DlgQueryStartIDs(const Handle<Dlg>& dlg, DlgNode* node, const Ptr<DlgChild>& child, DlgObjID& nodeID,
                      DlgObjID& childID) {
  // Both ids start null, so when neither a node nor a child was named the callers see null ids and
  // skip the walk.
  nodeID = DlgObjID();
  childID = DlgObjID();
  if (node) {
    nodeID = node->GetID();
  } else if (child && dlg.GetObject()) {
    // ResolveObjID turns the child's id into the id of the node that holds it.
    nodeID = dlg.GetObject()->ResolveObjID(child->GetID());
    childID = child->GetID();
  }
}

DlgNodeCriteria DlgQueryCriteria(int32_t type) {
  // The type criteria are narrowed to the one class id, so matching is by node type alone.
  DlgNodeCriteria criteria = DlgNodeTypeCriteria();
  criteria.AddClassID(type);
  return criteria;
}

// The arguments the look-ahead queries share: (dialog, object, type name,
// record flag).
struct DlgQueryWalk {
  Handle<Dlg> mDlg;
  DlgObjID mNodeID;
  DlgObjID mChildID;
  int32_t mType = 19;
  bool mbRecord = false;
  // Set when the arguments named a node or a child, not when a walk found anything.
  bool mbFound = false;
};

DlgQueryWalk DlgQueryReadWalk(lua_State* L) {
  DlgQueryWalk walk;
  const DlgQueryObject object = DlgQueryReadObject(L);
  walk.mDlg = object.mDlg;
  walk.mType = DlgQueryTypeArg(L, 3);
  walk.mbRecord = lua_toboolean(L, 4) != 0;
  walk.mbFound = object.mpNode || object.mpChild;
  DlgQueryStartIDs(walk.mDlg, object.mpNode, object.mpChild, walk.mNodeID, walk.mChildID);
  // Clears the arguments so the query's result is the only value left on the stack.
  lua_settop(L, 0);
  return walk;
}

Ptr<DlgContext> DlgQueryWalkContext(const DlgQueryWalk& walk) {
  // The record flag chooses the evaluate-and-record mode; otherwise the walk only evaluates.
  return new DlgContext(walk.mDlg, walk.mbRecord ? DlgContext::kModeEvaluateAndRecord : DlgContext::kModeEvaluate,
                        nullptr, nullptr);
}

// The line's language entry, or null when no database holds it.
const LanguageRes* DlgQueryLineEntry(const DlgLine& line) {
  LanguageDB* db = nullptr;
  // The database out parameter is filled by the lookup but only the entry is used.
  return LanguageDB::FindLanguageResGlobal(line.mLangResProxy.mID, &db, true);
}

int ScriptDlgGetCurrentNode(lua_State* L) {
  lua_checkstack(L, 2);
  const int id = GetDlgInstanceIDArg(L, 1);
  lua_settop(L, 0);
  const Ptr<DlgNodeInstance> active = DlgQueryActiveInstance(id);
  DlgNode* node = active ? active->GetNode().Get() : nullptr;
  // A node whose id is null is reported as nil, the same as no node.
  if (node && node->GetID() != DlgObjID()) ScriptManager::PushDlgObjID(L, node->GetID());
  else lua_pushnil(L);
  // The stack was cleared before the push, so this returns 1.
  return lua_gettop(L);
}

int ScriptDlgGetCurrentDialog(lua_State* L) {
  lua_checkstack(L, 2);
  const int id = GetDlgInstanceIDArg(L, 1);
  lua_settop(L, 0);
  const Ptr<DlgNodeInstance> active = DlgQueryActiveInstance(id);
  const Handle<Dlg> dlg = active ? active->GetDlg() : Handle<Dlg>();
  // PushHandle returning 0 means nothing was pushed, so nil stands in and the call still returns
  // one value.
  if (dlg.IsEmpty() || !dlg.GetObject() || ScriptManager::PushHandle(L, dlg) == 0) lua_pushnil(L);
  return lua_gettop(L);
}

// Only the chore and exchange instances play a controller.
int ScriptDlgGetCurPlaybackController(lua_State* L) {
  lua_checkstack(L, 2);
  const int id = GetDlgInstanceIDArg(L, 1);
  lua_settop(L, 0);
  const Ptr<DlgNodeInstance> active = DlgQueryActiveInstance(id);
  // dynamic_cast yields null both for other instance kinds and for a null active instance.
  auto* player = dynamic_cast<DlgNodeInstanceChorePlayer*>(active.Get());
  if (player && player->mpController) ScriptPushPlaybackController(L, player->mpController.Get());
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptDlgGetNodeName(lua_State* L) {
  (void)DlgQueryReadObject(L);
  lua_settop(L, 0);
  return 0;
}

int ScriptDlgIsObjVisible(lua_State* L) {
  lua_checkstack(L, 2);
  const auto [dlg, node, child] = DlgQueryReadObject(L);
  lua_settop(L, 0);
  bool visible = false;
  if (DlgManager::GetManager() && (node || child)) {
    // Visibility is judged in a fresh run context on the same dialog, not in any live run.
    const Ptr<DlgContext> context = new DlgContext(dlg, DlgContext::kModeRun, nullptr, nullptr);
    if (node) {
      Ptr<DlgNodeInstance> instance;
      // The instance exists only to answer the visibility test and is released when the branch
      // ends.
      node->CreateInstance(instance, context, Handle<Dlg>());
      if (instance) visible = instance->IsVisible(*node, context);
    } else if (DlgNode* owner = dlg.GetObject()->FindNode(dlg.GetObject()->ResolveObjID(child->GetID()))) {
      Ptr<DlgChildInstance> instance;
      child->CreateInstance(instance, context, Handle<Dlg>(), WeakPtr<DlgNode>(owner), child->GetID());
      if (instance) visible = instance->IsVisible(*child, context);
    }
  }
  lua_pushboolean(L, visible ? 1 : 0);
  return lua_gettop(L);
}

int ScriptDlgGetObjUserPropsValue(lua_State* L) {
  lua_checkstack(L, 3);
  const auto [dlg, node, child] = DlgQueryReadObject(L);
  const Symbol key = ScriptManager::GetSymbol(L, 3);
  lua_settop(L, 0);
  // The node is preferred when set; either kind owns object properties.
  DlgObjectPropsOwner* owner = node ? static_cast<DlgObjectPropsOwner*>(node) : child.Get();
  // Only category 1 is read; an empty key, no object or no such props all give nil.
  if (!key.IsEmpty() && owner && owner->mDlgObjectProps.HasProps(1)) {
    const Ptr<PropertySet> props = owner->mDlgObjectProps.GetProps(1);
    ScriptManager::PushPropertyKeyValue(L, props.Get(), key, false);
  } else {
    lua_pushnil(L);
  }
  return lua_gettop(L);
}

int ScriptDlgObjectLeadsToUnplayedNode(lua_State* L) {
  lua_checkstack(L, 2);
  const int32_t type = DlgQueryTypeArg(L, 1);
  const auto [dlg, node, child] = DlgQueryReadObject(L, 2, 3);
  // lua_tointeger gives 0 for a missing or non-number argument, so the default depth limit is 0; a
  // negative limit skips the walk.
  const int32_t limit = int32_t(lua_tointeger(L, 4));
  DlgObjID nodeID;
  DlgObjID childID;
  DlgQueryStartIDs(dlg, node, child, nodeID, childID);
  lua_settop(L, 0);
  bool leads = false;
  // The walk needs a manager, a real type, a loaded dialog and a start node id; any miss reports
  // false.
  if (DlgManager::GetManager() && type != 19 && dlg.GetObject() && nodeID != DlgObjID() && limit >= 0) {
    const Ptr<DlgContext> context = new DlgContext(dlg, DlgContext::kModeEvaluate, nullptr, nullptr);
    leads =
        DlgExecutor::LeadsToUnplayedNode(context, Handle<Dlg>(), DlgQueryCriteria(type), nodeID, childID, limit, false);
  }
  lua_pushboolean(L, leads ? 1 : 0);
  return lua_gettop(L);
}

int ScriptDlgEvaluateToNode(lua_State* L) {
  lua_checkstack(L, 4);
  const DlgQueryWalk walk = DlgQueryReadWalk(L);
  DlgNodeAndDlg found;
  if (DlgManager::GetManager() && walk.mbFound && walk.mDlg.GetObject()) {
    const Ptr<DlgContext> context = DlgQueryWalkContext(walk);
    const DlgNodeCriteria criteria = DlgQueryCriteria(walk.mType);
    // A null child id means the walk starts at the node; otherwise it starts from the child inside
    // its resolved node.
    if (walk.mChildID == DlgObjID())
      DlgExecutor::EvaluateToNodeFromNode(found, context, Handle<Dlg>(), criteria, walk.mNodeID, walk.mbRecord);
    else
      DlgExecutor::EvaluateToNodeFromChild(found, context, Handle<Dlg>(), criteria, walk.mNodeID, walk.mChildID,
                                           walk.mbRecord);
  }
  // The node stays null when nothing matched or the walk was skipped, which gives nil.
  if (found.mpNode.Get()) PushDlgNodeRef(L, found.mpNode->GetID(), found.mDlg);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptDlgCollectNodesOfType(lua_State* L) {
  lua_checkstack(L, 5);
  const DlgQueryWalk walk = DlgQueryReadWalk(L);
  DCArray<DlgObjIDAndDlg> found;
  // Unlike the single-node query, this one refuses type 19 and returns nil.
  if (DlgManager::GetManager() && walk.mDlg.GetObject() && walk.mbFound && walk.mType != 19) {
    const Ptr<DlgContext> context = DlgQueryWalkContext(walk);
    DlgExecutor::CollectNodes(context, Handle<Dlg>(), DlgQueryCriteria(walk.mType), walk.mNodeID, walk.mChildID,
                              walk.mbRecord, found);
  }
  // An empty result gives nil rather than an empty table.
  if (found.GetSize() == 0) {
    lua_pushnil(L);
    return lua_gettop(L);
  }
  lua_newtable(L);
  // Keys are 1-based: three matches are stored under 1, 2 and 3 in walk order.
  for (int i = 0; i < found.GetSize(); ++i) {
    lua_pushinteger(L, i + 1);
    PushDlgNodeRef(L, found[i].mID, found[i].mDlg);
    // The table sits under the key and value, hence index -3.
    lua_settable(L, -3);
  }
  return lua_gettop(L);
}

int ScriptDlgGetTextNodeText(lua_State* L) {
  lua_checkstack(L, 2);
  const auto [dlg, node, child] = DlgQueryReadObject(L);
  lua_settop(L, 0);
  const auto* text = dynamic_cast<DlgNodeText*>(node);
  // Any object that is not a text node gives the empty string, never nil.
  const String result = text ? text->mLangResProxy.GetText(true) : String();
  lua_pushstring(L, result.c_str());
  return lua_gettop(L);
}

int ScriptDlgGetExchangeNodeSpeakers(lua_State* L) {
  lua_checkstack(L, 4);
  const auto [dlg, node, child] = DlgQueryReadObject(L);
  lua_settop(L, 0);
  auto* exchange = dynamic_cast<DlgNodeExchange*>(node);
  DCArray<int32_t> lines;
  // No exchange, or an exchange with no line entries, gives nil without building a table.
  if (!exchange || exchange->GetEntryIndices(DlgNodeExchange::Entry::eLine, lines) == 0) {
    lua_pushnil(L);
    return lua_gettop(L);
  }
  lua_newtable(L);
  int count = 0;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const Ptr<DlgLine> line = exchange->GetLine(lines[i]);
    const LanguageRes* entry = line ? DlgQueryLineEntry(*line) : nullptr;
    // Only lines with a language entry that is voiced and not silent are listed; skipped lines do
    // not advance count, so keys stay 1 to n.
    if (!entry || !entry->HasFlag(LanguageRes::eIsVoiced) || entry->HasFlag(LanguageRes::eIsSilent)) continue;
    lua_pushinteger(L, ++count);
    // Each listed line adds its prefix text, so a speaker with several lines appears once per
    // line.
    lua_pushstring(L, line->mLangResProxy.GetPrefix(true).c_str());
    lua_settable(L, -3);
  }
  // No voiced line: the empty table, then nil.
  if (count == 0) lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptDlgGetExchangeNodeSpeakerNames(lua_State* L) {
  lua_checkstack(L, 4);
  const auto [dlg, node, child] = DlgQueryReadObject(L);
  lua_settop(L, 0);
  // The set keeps each prefix once, unlike the speakers query.
  Set<String> names;
  auto* exchange = dynamic_cast<DlgNodeExchange*>(node);
  // The exchange must have a non-null id and be exactly the exchange type, and the dialog must be
  // loaded.
  if (exchange && dlg.GetObject() && exchange->GetID() != DlgObjID() && exchange->GetType() == DlgNodeExchange::kType) {
    DCArray<int32_t> lines;
    exchange->GetEntryIndices(DlgNodeExchange::Entry::eLine, lines);
    for (int i = 0; i < lines.GetSize(); ++i)
      if (const Ptr<DlgLine> line = exchange->GetLine(lines[i])) names.insert(line->mLangResProxy.GetPrefix(true));
  }
  // Always returns a table, empty when the checks fail or no line has a prefix.
  lua_newtable(L);
  int index = 0;
  for (const String& name : names) {
    lua_pushinteger(L, ++index);
    lua_pushstring(L, name.c_str());
    lua_settable(L, -3);
  }
  return lua_gettop(L);
}

int ScriptDlgNodeGetNextNode(lua_State* L) {
  lua_checkstack(L, 4);
  const auto [dlg, node, child] = DlgQueryReadObject(L);
  lua_settop(L, 0);
  Dlg* resource = dlg.GetObject();
  DlgNode* next = nullptr;
  // A node follows its mNext link and a child its mLink; an object with a null id gives nil.
  if (resource && node && node->GetID() != DlgObjID()) next = resource->FindNode(node->mNext.GetID());
  else if (resource && child && child->GetID() != DlgObjID()) next = resource->FindNode(child->mLink.GetID());
  // The next node is reported in the argument's dialog.
  if (next) PushDlgNodeRef(L, next->GetID(), dlg);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptDlgGetChainHeadNodes(lua_State* L) {
  lua_checkstack(L, 4);
  const Handle<Dlg> dlg = GetDlgArg(L, 1);
  String folderName;
  // The folder name is read only when a second argument is a string or number.
  if (lua_gettop(L) > 1 && lua_isstring(L, 2)) folderName = String(lua_tolstring(L, 2, nullptr));
  lua_settop(L, 0);
  Dlg* object = dlg.IsEmpty() ? nullptr : dlg.GetObject();
  // Without a loaded dialog the function returns no values at all, not nil.
  if (!object) return 0;
  // Symbols fold letter case, so "main" selects the folder "Main".
  const Symbol wanted(folderName.c_str());
  lua_newtable(L);
  int count = 0;
  for (int f = 0; f < object->mFolders.GetSize(); ++f) {
    DlgFolder* folder = object->GetFolder(f);
    // An empty name takes every folder; otherwise only folders whose symbol equals the wanted one.
    if (!folder || (!folderName.empty() && folder->mName != wanted)) continue;
    for (int c = 0; c < folder->mChildren.GetSize(); ++c) {
      const Ptr<DlgChild> head = folder->GetChild(c);
      // Children with a null link lead nowhere and are skipped, so keys stay consecutive.
      if (!head || head->mLink.GetID() == DlgObjID()) continue;
      lua_pushinteger(L, ++count);
      ScriptManager::PushDlgObjID(L, head->mLink.GetID());
      lua_settable(L, -3);
    }
  }
  // The only value left is the table, possibly empty when no folder matched.
  return lua_gettop(L);
}

} // namespace

void RegisterDlgQueryScriptFunctions() {
  // The static array outlives registration; each third string documents the arguments and the
  // result.
  static ScriptFunctionRegistration sFunctions[] = {
      {"DlgGetCurrentNode", ScriptDlgGetCurrentNode, "instance id: integer -> node id or nil"},
      {"DlgGetCurrentDialog", ScriptDlgGetCurrentDialog, "instance id: integer -> dialog handle or nil"},
      {"DlgGetCurPlaybackController", ScriptDlgGetCurPlaybackController, "instance id: integer -> controller or nil"},
      {"DlgGetNodeName", ScriptDlgGetNodeName, "dialog, node: id or name -> nothing"},
      {"DlgIsObjVisible", ScriptDlgIsObjVisible, "dialog, node: id or name -> boolean"},
      {"DlgGetObjUserPropsValue", ScriptDlgGetObjUserPropsValue, "dialog, node: id or name, key -> value or nil"},
      {"DlgObjectLeadsToUnplayedNode", ScriptDlgObjectLeadsToUnplayedNode,
       "node type: text, dialog, node: id or name, depth limit: integer -> boolean"},
      {"DlgEvaluateToNode", ScriptDlgEvaluateToNode,
       "dialog, node: id or name, node type: text, record: boolean -> node reference or nil"},
      {"DlgCollectNodesOfType", ScriptDlgCollectNodesOfType,
       "dialog, node: id or name, node type: text, record: boolean -> table of node references, or nil"},
      {"DlgGetTextNodeText", ScriptDlgGetTextNodeText, "dialog, node: id or name -> text"},
      {"DlgGetExchangeNodeSpeakers", ScriptDlgGetExchangeNodeSpeakers,
       "dialog, node: id or name -> table of speaker names, or nil"},
      {"DlgGetExchangeNodeSpeakerNames", ScriptDlgGetExchangeNodeSpeakerNames,
       "dialog, node: id or name -> table of speaker names"},
      {"DlgNodeGetNextNode", ScriptDlgNodeGetNextNode, "dialog, node: id or name -> node reference or nil"},
      {"DlgGetChainHeadNodes", ScriptDlgGetChainHeadNodes,
       "dialog [, folder name: text] -> table of node ids, or nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eDlg, sFunctions);
}
