/*
 * Keeps the process's cursors in one list inside a static state object, along with the
 * multiple-cursors switch and the hooks that reach the platform; each cursor's index is its
 * position in that list. Pointer positions come in through UpdateFromPlatform and go out through
 * SetPosition's move hook, and normalized positions divide by the client size the hooks report. A
 * cursor's look comes from property sets: SetProperties stores the base set, then ShowProperties
 * runs before ApplyProperties copies size, offsets, colour and texture from mhProps into fields.
 * Rolling onto an agent swaps in the look the rollover hook finds, or calls a script callback
 * instead, and rolling off restores the base look.
 */
#include "app/input/Cursor.h"

#include "core/Symbol.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/agent/Agent.h"
#include "script/ScriptManager.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The list owns each Cursor through a unique_ptr, so a pointer from GetCursor stays valid while
// the vector grows, until DestroyAll clears the list.
struct CursorState {
  std::vector<std::unique_ptr<Cursor>> cursors;
  bool multiple = false;
  CursorHooks hooks;
};
CursorState& State() {
  static CursorState state;
  return state;
}

// The keys a cursor's look is read from.
constexpr Symbol kKeySize = MakeSymbol("Cursor Size");
constexpr Symbol kKeyOffsetX = MakeSymbol("Cursor Offset X");
constexpr Symbol kKeyOffsetY = MakeSymbol("Cursor Offset Y");
constexpr Symbol kKeyColor = MakeSymbol("Cursor Color");
constexpr Symbol kKeyTexture = MakeSymbol("Cursor Texture");

// Loaded, or loadable now.
bool Loads(const Handle<PropertySet>& props) { return props.GetObject() != nullptr; }

} // namespace

CursorHooks& Cursor::Hooks() { return State().hooks; }

// A negative or past-the-end index returns null; on an empty list that includes index 0.
Cursor* Cursor::GetCursor(int index) {
  auto& cursors = State().cursors;
  if (index < 0 || index >= int(cursors.size())) return nullptr;
  return cursors[size_t(index)].get();
}

int Cursor::GetCount() { return int(State().cursors.size()); }

Cursor* Cursor::GetFirst() { return GetCursor(0); }

// The new cursor's index is the list size before the push, so the first cursor gets 0. Nothing
// here removes a single cursor, so indices always match list positions.
Cursor* Cursor::Create() {
  auto& cursors = State().cursors;
  auto cursor = std::make_unique<Cursor>();
  cursor->mIndex = int32_t(cursors.size());
  cursors.push_back(std::move(cursor));
  return cursors.back().get();
}

// Creates a cursor only when the list is empty, so calling this again never adds a second one.
void Cursor::CreateDefault() {
  if (State().cursors.empty()) Create();
}

// The multiple-cursors switch is the process's: a restart keeps it.
void Cursor::DestroyAll() { State().cursors.clear(); }

// Clears only the handles; the cursors stay in the list with their positions and callbacks.
void Cursor::ReleaseAllHandles() {
  for (auto& cursor : State().cursors) {
    cursor->mhBaseProps.Clear();
    cursor->mhProps.Clear();
    cursor->mhTexture.Clear();
  }
}

// For example, asking for index 3 while two cursors exist prints "Cursor 3 does not exist" and
// returns null, so the caller must still check the result.
Cursor* Cursor::GetCursorReporting(int index) {
  Cursor* cursor = GetCursor(index);
  if (!cursor) ScriptManager::PrintError(String(("Cursor " + std::to_string(index) + " does not exist\n").c_str()), 0);
  return cursor;
}

void Cursor::ResetAllRollovers() {
  for (auto& cursor : State().cursors) {
    cursor->mRolloverAgent.Clear();
    cursor->mbRolledOn = false;
  }
}

void Cursor::ClearAllRolloverCallbacks() {
  for (auto& cursor : State().cursors) {
    cursor->mRolledOnCallback = String();
    cursor->mRolledOffCallback = String();
  }
}

void Cursor::SetMultipleEnabled(bool on) { State().multiple = on; }
bool Cursor::IsMultipleEnabled() { return State().multiple; }

void Cursor::UpdateFromPlatform() {
  const CursorHooks& hooks = State().hooks;
  // With no count hook, or a count of zero or less, this returns at once and touches no cursor.
  if (!hooks.mGetPointerDeviceCount || hooks.mGetPointerDeviceCount() <= 0) return;
  // The count is asked anew after every device: a device may come or go.
  for (int i = 0; i < hooks.mGetPointerDeviceCount(); ++i) {
    // With no mapping hook the index is -1, which GetCursor turns into null, so every device is
    // skipped. A disabled cursor also keeps its position.
    Cursor* cursor = GetCursor(hooks.mGetPointerDeviceCursor ? hooks.mGetPointerDeviceCursor(i) : -1);
    if (!cursor || !cursor->mbEnabled) continue;
    int32_t x = 0, y = 0;
    // With no position hook, x and y stay 0, so the cursor is moved to (0, 0).
    if (hooks.mGetPointerDevicePosition) hooks.mGetPointerDevicePosition(i, x, y);
    cursor->mPosX = x;
    cursor->mPosY = y;
  }
}

// A cursor that does not exist reports (0, 0).
void Cursor::GetPosition(int index, int32_t& x, int32_t& y) {
  const Cursor* cursor = GetCursor(index);
  x = cursor ? cursor->mPosX : 0;
  y = cursor ? cursor->mPosY : 0;
}

// Both outputs are zeroed first, so every early return gives (0, 0). For example, position (320,
// 240) in a 640×480 client gives (0.5, 0.5).
void Cursor::GetNormalizedPosition(int index, float& x, float& y) {
  x = y = 0.0f;
  const Cursor* cursor = GetCursor(index);
  int32_t width = 0, height = 0;
  const auto& size = State().hooks.mGetClientSize;
  if (!cursor || !size || !size(width, height)) return;
  // A client area without width or height gives (0, 0), as the window's
  // own conversion does.
  if (width == 0 || height == 0) return;
  x = float(cursor->mPosX) / float(width);
  y = float(cursor->mPosY) / float(height);
}

void Cursor::SetPosition(int32_t x, int32_t y) {
  // The move hook fires only when the position really changes, and the fields are updated before
  // it fires.
  if (x == mPosX && y == mPosY) return;
  mPosX = x;
  mPosY = y;
  if (const auto& move = State().hooks.mMovePointer) move(mIndex, x, y);
}

void Cursor::SetProperties(const Handle<PropertySet>& props) {
  // The base set is stored first, because RollOn and RollOff return to it when they restore the
  // look.
  mhBaseProps.SetObject(props.GetHandleObjectInfo());
  ShowProperties(props);
  ApplyProperties();
}

void Cursor::ApplyProperties() {
  // An empty handle, or a set that cannot be loaded, leaves every field as it is.
  if (mhProps.IsEmpty()) return;
  PropertySet* set = mhProps.GetObject();
  if (!set) return;
  // A key that is missing, or holds a value of another type, keeps its
  // field.
  set->GetKeyValue(kKeySize, mSize, 1);
  set->GetKeyValue(kKeyOffsetX, mOffsetX, 1);
  set->GetKeyValue(kKeyOffsetY, mOffsetY, 1);
  set->GetKeyValue(kKeyColor, mColor, 1);
  // The texture is read into a fresh empty handle and always passed to SetTexture, so a set
  // without the texture key hands SetTexture an empty handle.
  Handle<Z7Texture> texture;
  set->GetKeyValue(kKeyTexture, texture, 1);
  SetTexture(texture);
}

void Cursor::CallRolloverCallback(const String& name, Agent* agent) {
  // The agent is passed as its script object, with no other arguments.
  ScriptManager::CallWithObjects(name, ScriptManager::GetAgentScriptObject(agent), {});
}

void Cursor::RollOn(Agent* agent) {
  Handle<PropertySet> look;
  const auto& find = State().hooks.mFindRollover;
  // Nothing changes when there is no agent, no find hook, or the hook finds no look for the agent.
  if (!agent || !find || !find(agent, look)) return;
  mRolloverAgent = agent;
  mbRolledOn = true;
  // A rolled-on callback takes the place of the look change, so the cursor keeps its current look.
  if (!mRolledOnCallback.empty()) {
    CallRolloverCallback(mRolledOnCallback, agent);
    return;
  }
  ShowProperties(look);
  // When the found set is not loaded, the base set is shown again and ApplyProperties is skipped,
  // so the fields keep their values.
  if (Loads(look)) ApplyProperties();
  else ShowProperties(mhBaseProps);
}

void Cursor::RollOff() {
  // A weak reference: an agent that died meanwhile reads null here, so the
  // base look comes back without a callback.
  Agent* agent = mRolloverAgent.Get();
  if (!agent) {
    // If the cursor was never rolled on, nothing happens, so repeated RollOff calls do nothing.
    if (mbRolledOn) {
      ShowProperties(mhBaseProps);
      ApplyProperties();
      mbRolledOn = false;
      mRolloverAgent.Clear();
    }
    return;
  }
  // When a rolled-off callback is set it takes the place of restoring the base look; either way,
  // the rollover state is cleared afterwards.
  if (!mRolledOffCallback.empty()) {
    CallRolloverCallback(mRolledOffCallback, agent);
  } else {
    ShowProperties(mhBaseProps);
    ApplyProperties();
  }
  mbRolledOn = false;
  mRolloverAgent.Clear();
}

bool Cursor::WriteModuleTemplate() {
  // The template holds size 32, both offsets 0, opaque white and an empty texture; the result is
  // whatever WriteModuleTemplateFile returns.
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& set) {
    const float size = 32.0f, offset = 0.0f;
    const Color color(1.0f, 1.0f, 1.0f, 1.0f);
    const Handle<Z7Texture> texture;
    set.SetKeyValue(kKeySize, &size, true);
    set.SetKeyValue(kKeyOffsetX, &offset, true);
    set.SetKeyValue(kKeyOffsetY, &offset, true);
    set.SetKeyValue(kKeyColor, &color, true);
    set.SetKeyValue(kKeyTexture, &texture, true);
  });
}
