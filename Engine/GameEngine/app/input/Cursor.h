#pragma once
#include "core/Color.h"
#include "core/String.h"
#include "core/WeakPtr.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/Z7Texture.h"
#include "resource/Handle.h"
#include "scene/agent/Agent.h" // the rollover agent's weak reference reads it

#include <cstdint>
#include <functional>

// What cursors need of the layers above them, filled at start-up. Empty
// members mean: no game window, no rollover objects.
struct CursorHooks {
  // The game window's client size; false without a game window.
  std::function<bool(int32_t& width, int32_t& height)> mGetClientSize;
  // The game window's pointing devices: their number (0 without a window),
  // the cursor index each drives and its position in client pixels.
  std::function<int()> mGetPointerDeviceCount;
  std::function<int(int device)> mGetPointerDeviceCursor;
  std::function<void(int device, int32_t& x, int32_t& y)> mGetPointerDevicePosition;
  // Moves the pointer of a cursor; false without a game window.
  std::function<bool(int cursorIndex, int32_t x, int32_t y)> mMovePointer;
  // The rollover look of an agent: false when it has no rollover object.
  std::function<bool(Agent* agent, Handle<PropertySet>& look)> mFindRollover;
};

// The engine's own cursors: a position in the game window's client pixels,
// a look read from property sets, visible and enabled flags, and the
// rollover state (the agent rested on, the callbacks for rolling on and
// off). They live in one global array by index; cursor 0 is made at
// engine initialisation, more by scripts and by new raw mice. Main thread
// only.
class Cursor {
public:
  static CursorHooks& Hooks();

  // ---- the array
  // Null for a negative index or one at or past the count.
  static Cursor* GetCursor(int index);
  // The same, after "Cursor <index> does not exist" on the script error
  // channel when there is none.
  static Cursor* GetCursorReporting(int index);
  static int GetCount();
  static Cursor* GetFirst();
  // Appends a cursor with the initial values, indexed by the old count.
  static Cursor* Create();
  // Cursor 0, when there is none yet.
  static void CreateDefault();
  static void DestroyAll();
  // Every cursor lets go of its property sets and texture.
  static void ReleaseAllHandles();
  // Every cursor leaves its agent without callbacks.
  static void ResetAllRollovers();
  // Every cursor forgets its callback names (the script state is going).
  static void ClearAllRolloverCallbacks();
  // The multiple-cursors switch (off at start): while on, the mice come
  // through raw input, one cursor each.
  static void SetMultipleEnabled(bool on);
  static bool IsMultipleEnabled();
  // Each enabled cursor follows its pointing device; once a frame, from
  // the input step.
  static void UpdateFromPlatform();
  // Writes "module_cursor.prop" into the game data's module folder; true
  // when it was written.
  static bool WriteModuleTemplate();
  static constexpr const char* kTemplateName = "module_cursor.prop";

  // ---- positions by index ((0, 0) for a missing cursor)
  static void GetPosition(int index, int32_t& x, int32_t& y);
  // The position over the client size; (0, 0) without a game window.
  static void GetNormalizedPosition(int index, float& x, float& y);

  // ---- one cursor
  // Stores a changed position and moves the cursor's pointer there.
  void SetPosition(int32_t x, int32_t y);
  void SetProperties(const Handle<PropertySet>& props);
  // Reads the look from the shown property set.
  void ApplyProperties();
  void SetVisible(bool visible) { mbVisible = visible; }
  bool IsVisible() const { return mbVisible; }
  void SetEnabled(bool enabled) { mbEnabled = enabled; }
  bool IsEnabled() const { return mbEnabled; }
  void SetSize(float size) { mSize = size; }
  float GetSize() const { return mSize; }
  void SetOffset(float x, float y) {
    mOffsetX = x;
    mOffsetY = y;
  }
  void GetOffset(float& x, float& y) const {
    x = mOffsetX;
    y = mOffsetY;
  }
  void SetColor(const Color& color) { mColor = color; }
  const Color& GetColor() const { return mColor; }
  void SetTexture(const Handle<Z7Texture>& texture) { mhTexture.SetObject(texture.GetHandleObjectInfo()); }
  const Handle<Z7Texture>& GetTexture() const { return mhTexture; }
  void SetRolledOnCallback(const String& name) { mRolledOnCallback = name; }
  void SetRolledOffCallback(const String& name) { mRolledOffCallback = name; }
  const String& GetRolledOnCallback() const { return mRolledOnCallback; }
  const String& GetRolledOffCallback() const { return mRolledOffCallback; }
  // The rollover transitions: onto an agent with a rollover object, off
  // the agent rested on.
  void RollOn(Agent* agent);
  void RollOff();
  Agent* GetRolloverAgent() const { return mRolloverAgent.Get(); }
  const Handle<PropertySet>& GetBaseProperties() const { return mhBaseProps; }
  const Handle<PropertySet>& GetShownProperties() const { return mhProps; }
  int GetIndex() const { return mIndex; }

  int32_t mIndex = 0;
  int32_t mPosX = 0, mPosY = 0;
  bool mbVisible = false;
  bool mbEnabled = true;
  HandleLock<PropertySet> mhBaseProps;
  HandleLock<PropertySet> mhProps;
  HandleLock<Z7Texture> mhTexture;
  WeakPtr<Agent> mRolloverAgent;
  // Rolled on, even when that agent has died since.
  bool mbRolledOn = false;
  String mRolledOnCallback;
  String mRolledOffCallback;
  float mSize = 24.0f;
  Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
  float mOffsetX = 1.0f, mOffsetY = 1.0f;

private:
  void ShowProperties(const Handle<PropertySet>& props) { mhProps.SetObject(props.GetHandleObjectInfo()); }
  // Calls a rollover callback with the agent's script object.
  static void CallRolloverCallback(const String& name, Agent* agent);
};
