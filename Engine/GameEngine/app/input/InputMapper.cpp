/*
 * Routes queued input events to script and native handlers through input mappers. Devices and game
 * code queue raw events; once a step ProcessEvents polls the pad, raw mouse and cursors, moves
 * newly activated mappers from the pending to the active list, queues rollover events for the
 * agent under cursor 0, then offers every queued event to each active mapper. A mapper matches an
 * event against its mappings by input code and event type and calls its script handlers, or
 * failing those the mapping's own function, then the mapping's native callbacks. While active, a
 * mapper holds a lock on its handle.
 */
#include "app/input/InputMapper.h"

#include "app/input/CodeNames.h"
#include "app/input/Cursor.h"
#include "app/input/GamePad.h"
#include "app/input/PlatformInputMapper.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/Handle.h"
#include "resource/HandleObjectInfo.h"
#include "scene/agent/Agent.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The single state behind every static method; input starts disabled, so nothing is queued until
// SetInputEnabled(true).
struct InputState {
  std::vector<InputMapper::RawEvent> queue;
  LinkedList<InputMapper, 0> pending;
  LinkedList<InputMapper, 0> active;
  bool enabled = false;
  WeakPtr<Agent> rollover;
  InputMapperHooks hooks;
};

InputState& MapperState() {
  static InputState state;
  return state;
}

// Codes whose names are not a run of digits, letters, pad keys, function
// keys or buttons (GetInputCodeTableName makes those).
constexpr CodeName kInputCodeNames[] = {
    {0, "None"},
    {8, "Backspace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Return"},
    {16, "Shift"},
    {17, "Control"},
    {18, "Alt"},
    {19, "Pause"},
    {20, "Caps Lock"},
    {27, "Escape"},
    {32, "Space Bar"},
    {33, "Page Up"},
    {34, "Page Down"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {42, "Print Screen"},
    {44, "Snapshot"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Delp"},
    {91, "Left Windows"},
    {92, "Right Windows"},
    {93, "Application"},
    {106, "NumberPad *"},
    {107, "NumberPad +"},
    {109, "NumberPad -"},
    {110, "NumberPad ."},
    {111, "NumberPad /"},
    {144, "Num Lock"},
    {145, "Scroll Lock"},
    {160, "Left Shift"},
    {161, "Right Shift"},
    {162, "Left Control"},
    {163, "Right Control"},
    {164, "Left Menu"},
    {165, "Right Menu"},
    {186, "Colon"},
    {187, "Equals"},
    {188, "Comma"},
    {189, "Minus"},
    {190, "Period"},
    {191, "Slash"},
    {192, "Tilde"},
    {219, "Left Bracket"},
    {220, "Backslash"},
    {221, "Right Bracket"},
    {222, "Quote"},
    {256, "Enter"},
    {524, "D-Pad Up"},
    {525, "D-Pad Down"},
    {526, "D-Pad Right"},
    {527, "D-Pad Left"},
    {768, "Mouse Left Button"},
    {769, "Mouse Right Button"},
    {770, "Mouse Middle Button"},
    {771, "Mouse X Button"},
    {772, "Mouse Double Left Button"},
    {784, "Mouse Move"},
    {800, "Mouse Rollover"},
    {801, "Mouse Wheel Up"},
    {802, "Mouse Wheel Down"},
    {1024, "Left stick move"},
    {1025, "Right stick move"},
    {1026, "Trigger move"},
    {1280, "Gesture 2-Touch Single Tap"},
    {1281, "Gesture 2-Touch Double Tap"},
    {1296, "Gesture 1-Touch Swipe Left"},
    {1297, "Gesture 1-Touch Swipe Up"},
    {1298, "Gesture 1-Touch Swipe Right"},
    {1299, "Gesture 1-Touch Swipe Down"},
    {1300, "Gesture 2-Touches Swipe Left"},
    {1301, "Gesture 2-Touches Swipe Up"},
    {1302, "Gesture 2-Touches Swipe Right"},
    {1303, "Gesture 2-Touches Swipe Down"},
    {1304, "2-Touches Down"},
    {1305, " 3-Touches Down"},
};

// Indexed by the code minus the start of its range in GetInputCodeTableName.
constexpr const char* kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr const char* kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
constexpr const char* kPadKeys[] = {"NumberPad 0", "NumberPad 1", "NumberPad 2", "NumberPad 3", "NumberPad 4",
                                    "NumberPad 5", "NumberPad 6", "NumberPad 7", "NumberPad 8", "NumberPad 9"};
constexpr const char* kFunctionKeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr const char* kButtons[] = {"Button 0", "Button 1", "Button 2", "Button 3", "Button 4",  "Button 5",
                                    "Button 6", "Button 7", "Button 8", "Button 9", "Button 10", "Button 11"};

// Takes a mapper off both lists; SetActive(false) calls it without checking mList.
void Unlink(InputMapper* mapper) {
  MapperState().active.Remove(mapper);
  MapperState().pending.Remove(mapper);
}

// An event with an empty filter goes to every mapper, otherwise only to those listed;
// QueueRawEvent lists at most the one filterMapper it is given.
bool FilterAdmits(const InputMapper::RawEvent& event, const InputMapper* mapper) {
  if (event.mIMAPFilter.mSize == 0) return true;
  for (int32_t i = 0; i < event.mIMAPFilter.mSize; ++i)
    if (event.mIMAPFilter.mpStorage[i] == mapper) return true;
  return false;
}

// The value the reference names is a table (handlers that are anything
// else fail only their own calls).
bool RefersToTable(lua_State* L, int ref) {
  // Reserves one stack slot, then pushes and pops the value so the stack is left as it was.
  lua_checkstack(L, 1);
  lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
  const bool table = lua_istable(L, -1);
  lua_pop(L, 1);
  return table;
}

// ---- the description's operations

int InputMapperSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  // Any result but failure is reported as done.
  return MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed ? eMetaOpDone : eMetaOpFailed;
}
int InputMapperSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // A null name leaves the current one in place.
  if (userData) static_cast<InputMapper*>(object)->mName = *static_cast<const String*>(userData);
  return eMetaOpDone;
}
int InputMapperSetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The handle info is what SetActive and HandleEvent lock through; when it is null no locking
  // happens.
  static_cast<InputMapper*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(userData);
  return eMetaOpDone;
}

} // namespace

// ------------------------------------------------------------ descriptions

void InputMapper::EventMapping::InitMetaClassDescription(MetaClassDescription& d) {
  // Each static array holds exactly the members or operations listed in its call.
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(EventMapping, mInputCode, MetaFlag_EnumMember),
                  META_MEMBER(EventMapping, mEvent, MetaFlag_EnumMember), META_MEMBER(EventMapping, mScriptFunction),
                  META_MEMBER(EventMapping, mControllerIndexOverride)});
}

void InputMapper::RawEvent::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(RawEvent, mKey, MetaFlag_EnumMember), META_MEMBER(RawEvent, mType, MetaFlag_EnumMember),
                  META_MEMBER(RawEvent, mX), META_MEMBER(RawEvent, mY), META_MEMBER(RawEvent, mController),
                  META_MEMBER(RawEvent, mIMAPFilter)});
}

void InputMapper::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[4]{};
  d.mpFileExtension = "imap";
  SetMetaMembers(d, sMembers, {META_MEMBER(InputMapper, mName), META_MEMBER(InputMapper, mMappedEvents)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, InputMapperSerialize},
                         {eMetaOperation_SetObjectName, InputMapperSetName},
                         {eMetaOperation_SetHandle, InputMapperSetHandle},
                         {eMetaOperation_LoadDependentResources, MetaOperation_AnswerDone}});
  MetaDeclareMinSerializedBytes(InputMapperSerialize, 0);
}

// ------------------------------------------------------------ one mapper

InputMapper::~InputMapper() {
  // Deactivating first releases the handlers and drops the handle lock before the mappings'
  // references go.
  SetActive(false);
  mpHandleInfo = nullptr;
  for (int32_t i = 0; i < mMappedEvents.mSize; ++i) ReleaseMapping(mMappedEvents.mpStorage[i]);
}

void InputMapper::ReleaseMapping(EventMapping& mapping) {
  ScriptManager::ReleaseRef(mapping.mScriptFunctionRef);
  mapping.mScriptFunctionRef = 0;
  mapping.mCallbacks.clear();
}

// Functions are resolved by name lazily in HandleEvent; dropping the references makes the next
// matching event resolve them again.
void InputMapper::ReleaseResolvedFunctions() {
  for (int32_t i = 0; i < mMappedEvents.mSize; ++i) {
    ScriptManager::ReleaseRef(mMappedEvents.mpStorage[i].mScriptFunctionRef);
    mMappedEvents.mpStorage[i].mScriptFunctionRef = 0;
  }
}

// Setting the state it already has does nothing, which keeps the lock count balanced: each
// activation with handle info adds one lock, each deactivation removes one.
void InputMapper::SetActive(bool active) {
  if (active == mbActive) return;
  mbActive = active;
  ReleaseResolvedFunctions();
  if (active) {
    if (mpHandleInfo) mpHandleInfo->ModifyLockCount(1);
    if (mList == kOnActiveList) MapperState().active.Remove(this);
    // An activated mapper waits on the pending list; ProcessEvents moves it to the active list at
    // its next step and sends it the current rollover agent.
    if (mList != kOnPendingList) MapperState().pending.PushBack(this);
    mList = kOnPendingList;
    return;
  }
  // The references dropped here are released, not forgotten.
  for (int ref : mHandlers) ScriptManager::ReleaseRef(ref);
  mHandlers.clear();
  if (mpHandleInfo) mpHandleInfo->ModifyLockCount(-1);
  Unlink(this);
  mList = kOnNoList;
}

// The first handler activates the mapper; adding one already held changes nothing.
void InputMapper::AddHandler(int reference) {
  mHandlers.insert(reference);
  if (mHandlers.size() == 1) SetActive(true);
}

// A reference not held is neither released nor counted; removing the last one deactivates the
// mapper.
void InputMapper::RemoveHandler(int reference) {
  if (mHandlers.erase(reference) == 0) return;
  ScriptManager::ReleaseRef(reference);
  if (mHandlers.empty()) SetActive(false);
}

// Grows by the larger of minimumGrowth and the current capacity: AddMapping takes 0 to 10, then 10
// to 20, 20 to 40.
void InputMapper::AppendMapping(const EventMapping& mapping, int minimumGrowth) {
  if (mMappedEvents.mSize == mMappedEvents.mCapacity)
    mMappedEvents.GrowTo(mMappedEvents.mCapacity + std::max(minimumGrowth, int(mMappedEvents.mCapacity)));
  mMappedEvents.Append(mapping);
}

void InputMapper::AddMapping(int inputCode, int event, const String& function, int controllerOverride) {
  EventMapping mapping;
  mapping.mInputCode = inputCode;
  mapping.mEvent = event;
  mapping.mScriptFunction = function;
  mapping.mControllerIndexOverride = controllerOverride;
  AppendMapping(mapping, 10);
}

// Always true; the callback gets a new mapping of its own, and the list grows by at least 4.
bool InputMapper::AddCallbackMapping(int inputCode, int event, const Callback& callback, int controllerOverride) {
  EventMapping mapping;
  mapping.mInputCode = inputCode;
  mapping.mEvent = event;
  mapping.mCallbacks.push_back(callback);
  mapping.mControllerIndexOverride = controllerOverride;
  AppendMapping(mapping, 4);
  return true;
}

void InputMapper::AddCallback(int index, const Callback& callback) {
  if (index < 0 || index >= mMappedEvents.mSize) return;
  mMappedEvents.mpStorage[index].mCallbacks.push_back(callback);
}

// An index past the end removes the last mapping: with 3 mappings, index 7 removes index 2; a
// negative index or an empty list does nothing.
void InputMapper::RemoveMapping(int index) {
  if (mMappedEvents.mSize == 0 || index < 0) return;
  if (index >= mMappedEvents.mSize) index = mMappedEvents.mSize - 1;
  ReleaseMapping(mMappedEvents.mpStorage[index]);
  mMappedEvents.RemoveAt(index);
}

void InputMapper::ClearMappings() {
  // Each mapping's function reference is released before the entries go.
  for (int32_t i = 0; i < mMappedEvents.mSize; ++i) ReleaseMapping(mMappedEvents.mpStorage[i]);
  mMappedEvents.Clear();
}

void InputMapper::SetMappingInputCode(int index, int code) {
  if (index >= 0 && index < mMappedEvents.mSize) mMappedEvents.mpStorage[index].mInputCode = code;
}
void InputMapper::SetMappingEvent(int index, int event) {
  if (index >= 0 && index < mMappedEvents.mSize) mMappedEvents.mpStorage[index].mEvent = event;
}
void InputMapper::SetMappingControllerOverride(int index, int value) {
  if (index >= 0 && index < mMappedEvents.mSize) mMappedEvents.mpStorage[index].mControllerIndexOverride = value;
}

void InputMapper::SetMappingFunction(int index, const String& name) {
  if (index < 0 || index >= mMappedEvents.mSize) return;
  EventMapping& mapping = mMappedEvents.mpStorage[index];
  // The old resolved function goes, so the next event resolves the new name.
  ScriptManager::ReleaseRef(mapping.mScriptFunctionRef);
  mapping.mScriptFunctionRef = 0;
  // A name written with its argument list keeps only the name: the "("
  // and at most 999 characters after it go.
  String bare = name;
  // "OnClick(a, b)" becomes "OnClick".
  if (const size_t open = bare.find('('); open != String::npos) bare.erase(open, 1 + 999);
  mapping.mScriptFunction = bare;
}

void InputMapper::HandleEvent(const RawEvent& event) {
  // Inactive mappers and ones the event's filter leaves out ignore it.
  if (!mbActive || !FilterAdmits(event, this)) return;
  // Keeps the cache from unloading the mapper while script code runs.
  HandleLock<InputMapper> lock(mpHandleInfo);
  Agent* agent = event.mAgent.Get();
  lua_State* L = ScriptManager::GetState();
  // Callbacks may add, remove or change mappings: the walk goes by index
  // over the current list and reads each mapping anew.
  const int32_t key = event.mKey, type = event.mType;
  for (int32_t i = 0; i < mMappedEvents.mSize; ++i) {
    {
      // The scan to the next match reads the list once, in locals.
      const EventMapping* mappings = mMappedEvents.mpStorage;
      const int32_t count = mMappedEvents.mSize;
      while (i < count && (mappings[i].mInputCode != key || mappings[i].mEvent != type)) ++i;
      if (i >= count) break;
    }
    const int code = mMappedEvents.mpStorage[i].mInputCode;
    const int kind = mMappedEvents.mpStorage[i].mEvent;
    String name = mMappedEvents.mpStorage[i].mScriptFunction;
    if (agent) {
      // <AGENT> is replaced by the agent's name, then every space in the whole name becomes an
      // underscore: "On<AGENT>Click" with agent "Big Door" gives "OnBig_DoorClick". Without an
      // agent the name stays as written.
      const size_t at = name.find("<AGENT>");
      if (at != String::npos) {
        name.replace(at, 7, agent->GetName());
        std::replace(name.begin(), name.end(), ' ', '_');
      }
    }
    // Resolved from the substituted name, so the first matching event fixes which function a
    // mapping with <AGENT> keeps calling until its references are released.
    if (mHandlers.empty() && mMappedEvents.mpStorage[i].mScriptFunctionRef == 0)
      mMappedEvents.mpStorage[i].mScriptFunctionRef = ScriptManager::RefFunction(name);
    const int override = mMappedEvents.mpStorage[i].mControllerIndexOverride;
    // An override other than -1 replaces the event's controller: override 2 sends 2 whatever the
    // event carried.
    const int controller = override != -1 ? override : event.mController;
    if (!mHandlers.empty()) {
      // A copy: handlers may be added or removed by the calls; one removed
      // meanwhile is skipped.
      const std::vector<int> handlers(mHandlers.begin(), mHandlers.end());
      for (int ref : handlers) {
        // Skips -1, handlers removed by an earlier call, a missing script state and references
        // that are not tables.
        if (ref == -1 || !mHandlers.count(ref) || !L || !RefersToTable(L, ref)) continue;
        ScriptManager::CallInputMethod(L, code, kind, event.mX, event.mY, event.mAgent.Get(), controller, ref, name);
      }
    } else if (const int ref = mMappedEvents.mpStorage[i].mScriptFunctionRef; ref != 0) {
      ScriptManager::CallInputCallback(L, ref, code, kind, event.mX, event.mY, event.mAgent.Get(), controller);
    }
    // If the calls left no mapping at i, the walk ends.
    if (i >= mMappedEvents.mSize) break;
    // Copied so callbacks may change this mapping's list while they run.
    const std::vector<Callback> callbacks = mMappedEvents.mpStorage[i].mCallbacks;
    for (const Callback& callback : callbacks)
      if (callback) callback(event);
  }
}

// ------------------------------------------------------------ the whole system

InputMapperHooks& InputMapper::Hooks() { return MapperState().hooks; }
LinkedList<InputMapper, 0>& InputMapper::ActiveList() { return MapperState().active; }
LinkedList<InputMapper, 0>& InputMapper::PendingList() { return MapperState().pending; }
const std::vector<InputMapper::RawEvent>& InputMapper::GetQueuedEvents() { return MapperState().queue; }
void InputMapper::ClearQueue() { MapperState().queue.clear(); }

void InputMapper::QueueRawEvent(int inputCode, int event, float x, float y, Agent* agent, int controller,
                                InputMapper* filterMapper) {
  InputState& state = MapperState();
  // Events queued while input is disabled are dropped.
  if (!state.enabled) return;
  RawEvent raw;
  raw.mKey = inputCode;
  raw.mType = event;
  raw.mX = x;
  raw.mY = y;
  raw.mController = controller;
  if (filterMapper) raw.mIMAPFilter.Append(filterMapper);
  if (agent) raw.mAgent = agent;
  // Grows by the larger of 10 and the current capacity: 0 to 10, then 20, 40.
  if (state.queue.size() == state.queue.capacity())
    state.queue.reserve(state.queue.capacity() + std::max<size_t>(10, state.queue.capacity()));
  state.queue.push_back(std::move(raw));
}

void InputMapper::ProcessEvents() {
  InputState& state = MapperState();
  // Devices are polled first, so what they queue is handled in this same step; with input disabled
  // they still poll, but the queue is emptied.
  UpdateGamePad();
  if (state.hooks.mUpdateRawMouseMotion) state.hooks.mUpdateRawMouseMotion();
  Cursor::UpdateFromPlatform();
  if (!state.enabled) {
    state.queue.clear();
    return;
  }
  float x = 0.0f, y = 0.0f;
  Ptr<Agent> picked;
  // True only when the pick hook exists and succeeds; otherwise there are no rollover events this
  // step.
  const bool window = state.hooks.mPickAtCursor0 && state.hooks.mPickAtCursor0(x, y, picked);
  // A mapper joining the active list learns which agent the cursor is on.
  while (InputMapper* mapper = state.pending.GetHead()) {
    state.pending.Remove(mapper);
    state.active.PushBack(mapper);
    mapper->mList = kOnActiveList;
    // Each newly active mapper alone gets a rollover-on event for the agent already rolled on,
    // through the one-mapper filter.
    if (window)
      if (Agent* rolled = state.rollover.Get()) QueueRawEvent(800, 0, x, y, rolled, -1, mapper);
  }
  // From agent A to agent B queues A's roll-off then B's roll-on; from A to nothing queues A's
  // roll-off; the same agent, or nothing to nothing, queues none.
  if (window) {
    Agent* found = picked.Get();
    Agent* rolled = state.rollover.Get();
    if (found && found != rolled) {
      if (rolled) QueueRawEvent(800, 1, x, y, rolled, -1);
      state.rollover = found;
      QueueRawEvent(800, 0, x, y, found, -1);
    } else if (!found && rolled) {
      QueueRawEvent(800, 1, x, y, rolled, -1);
      state.rollover.Clear();
    }
  }
  // Each event is a copy, so callbacks may queue more (and the queue move)
  // while it is on offer; each walks a snapshot of the active list, every
  // entry locked, so a mapper deactivated meanwhile cuts nothing short and
  // one activated meanwhile starts next step.
  std::vector<InputMapper*> mappers;
  std::vector<HandleLock<InputMapper>> locks;
  // The size is read each pass, so events queued by the handlers are delivered in this same call
  // before the queue is cleared.
  for (size_t i = 0; i < state.queue.size(); ++i) {
    const RawEvent event = state.queue[i];
    mappers.clear();
    locks.clear();
    for (InputMapper* m = state.active.GetHead(); m; m = LinkedList<InputMapper, 0>::Next(m)) {
      mappers.push_back(m);
      // Mappers without handle info go unlocked.
      if (m->mpHandleInfo) locks.emplace_back(m->mpHandleInfo);
    }
    for (InputMapper* m : mappers) m->HandleEvent(event);
  }
  state.queue.clear();
}

void InputMapper::SetInputEnabled(bool enabled) { MapperState().enabled = enabled; }
bool InputMapper::IsInputEnabled() { return MapperState().enabled; }

// Handlers are cleared before SetActive(false), so their references are dropped without being
// released; SetActive(false) unlinks the mapper, which moves the loop on.
void InputMapper::DeactivateAll() {
  for (LinkedList<InputMapper, 0>* list : {&MapperState().active, &MapperState().pending})
    while (InputMapper* mapper = list->GetHead()) {
      mapper->mHandlers.clear();
      mapper->SetActive(false);
    }
  MapperState().rollover.Clear();
}

void InputMapper::ForgetRolloverAgent() { MapperState().rollover.Clear(); }

// Releases every reference but -1 and empties the sets, yet leaves each mapper active, on its list
// and holding its lock.
void InputMapper::ReleaseAllHandlers() {
  for (LinkedList<InputMapper, 0>* list : {&MapperState().active, &MapperState().pending})
    for (InputMapper* m = list->GetHead(); m; m = LinkedList<InputMapper, 0>::Next(m)) {
      for (int ref : m->mHandlers)
        if (ref != -1) ScriptManager::ReleaseRef(ref);
      m->mHandlers.clear();
    }
}

// Fixed runs are indexed directly: 65 gives "A", 114 "F3", 515 "Button 3"; any other code goes to
// the named table.
const char* InputMapper::GetInputCodeTableName(int code) {
  if (code >= 48 && code <= 57) return kDigits[code - 48];
  if (code >= 65 && code <= 90) return kLetters[code - 65];
  if (code >= 96 && code <= 105) return kPadKeys[code - 96];
  if (code >= 112 && code <= 123) return kFunctionKeys[code - 112];
  if (code >= 512 && code <= 523) return kButtons[code - 512];
  return FindCodeName(kInputCodeNames, code);
}

// The engine's name, followed by the names of the platform codes mapped to it, in brackets and
// separated by commas, when a platform table exists and has any.
String InputMapper::GetInputCodeName(int inputCode) {
  String name = GetInputCodeTableName(inputCode);
  if (const PlatformInputMapper* table = PlatformInputMapper::Get()) {
    DArray<int> codes;
    table->FindPlatformCodes(inputCode, codes);
    if (codes.mSize > 0) {
      name += " (";
      for (int32_t i = 0; i < codes.mSize; ++i) {
        if (i > 0) name += ", ";
        name += PlatformInputMapper::GetPlatformCodeName(codes.mpStorage[i]);
      }
      name += ")";
    }
  }
  return name;
}
