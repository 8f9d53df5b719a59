#pragma once
// Input mapping: every key, button, pointer, wheel, pad and rollover change
// becomes one queued raw event; once a frame the queued events are offered
// to the active mappers ("imap" resources), whose matching mappings call
// global script functions or the methods of their handler tables, then
// their engine callbacks.
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/WeakPtr.h"
#include "meta/MetaTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class Agent;
class HandleObjectInfo;
struct MetaClassDescription;

// Calls from input mapping into the game window's layer above it, filled by
// engine start-up. An empty member means no game window.
struct InputMapperHooks {
  // Cursor 0 as window fractions and the agent under it (the selectable
  // filter on); false when there is no game window.
  std::function<bool(float& x, float& y, Ptr<Agent>& agent)> mPickAtCursor0;
  // Queues the raw mice's motion of the frame.
  std::function<void()> mUpdateRawMouseMotion;
};

class InputMapper : public ListNode<InputMapper, 0> {
public:
  static constexpr char kMetaTypeName[] = "class InputMapper";
  static void InitMetaClassDescription(MetaClassDescription& description);

  struct RawEvent {
    static constexpr char kMetaTypeName[] = "struct InputMapper::RawEvent";
    static void InitMetaClassDescription(MetaClassDescription& description);

    int32_t mKey = 0;
    int32_t mType = 0;
    float mX = 0.0f, mY = 0.0f;
    // -1 the system mouse and keyboard, a raw mouse's cursor index, 4 for
    // events scripts queue.
    int32_t mController = -1;
    // When not empty, only these mappers see the event.
    DArray<InputMapper*> mIMAPFilter;
    WeakPtr<Agent> mAgent;
  };
  using Callback = std::function<void(const RawEvent&)>;

  struct EventMapping {
    static constexpr char kMetaTypeName[] = "struct InputMapper::EventMapping";
    static void InitMetaClassDescription(MetaClassDescription& description);

    int32_t mInputCode = 0;
    int32_t mEvent = 0;
    String mScriptFunction;
    // The global function resolved from the name (globals-table reference),
    // 0 for none. The mapper releases it; copies of a mapping share it.
    int32_t mScriptFunctionRef = 0;
    std::vector<Callback> mCallbacks;
    int32_t mControllerIndexOverride = -1;
  };

  InputMapper() = default;
  InputMapper(const InputMapper&) = delete;
  InputMapper& operator=(const InputMapper&) = delete;
  ~InputMapper();

  Set<int> mHandlers;
  String mName;
  bool mbActive = false;
  DCArray<EventMapping> mMappedEvents;
  HandleObjectInfo* mpHandleInfo = nullptr;

  // ---- one mapper
  void SetActive(bool active);
  bool IsActive() const { return mbActive; }
  void AddHandler(int reference);
  void RemoveHandler(int reference);
  void AddMapping(int inputCode, int event, const String& function, int controllerOverride);
  bool AddCallbackMapping(int inputCode, int event, const Callback& callback, int controllerOverride);
  // The index checks: 0..count-1 names a mapping; others are ignored
  // (RemoveMapping takes any index at or past the last as the last).
  void AddCallback(int index, const Callback& callback);
  void RemoveMapping(int index);
  void ClearMappings();
  void SetMappingInputCode(int index, int code);
  void SetMappingEvent(int index, int event);
  void SetMappingControllerOverride(int index, int value);
  // Cuts the name at its first "(" and forgets (releasing) the resolved
  // function.
  void SetMappingFunction(int index, const String& name);
  void HandleEvent(const RawEvent& event);

  // ---- the whole system
  static InputMapperHooks& Hooks();
  static void QueueRawEvent(int inputCode, int event, float x, float y, Agent* agent, int controller,
                            InputMapper* filterMapper = nullptr);
  // The frame loop's input step.
  static void ProcessEvents();
  // Input starts disabled; the game window's play mode enables it.
  static void SetInputEnabled(bool enabled);
  static bool IsInputEnabled();
  static void DeactivateAll();
  // Forgets the agent the cursor was last over, with no event: the next
  // step treats the agent under it as newly rolled on.
  static void ForgetRolloverAgent();
  static void ReleaseAllHandlers();
  static String GetInputCodeName(int inputCode);
  // The bare name of the code's table (" - UNKNOWN - " for none).
  static const char* GetInputCodeTableName(int inputCode);
  static LinkedList<InputMapper, 0>& ActiveList();
  static LinkedList<InputMapper, 0>& PendingList();
  // The events waiting for the next step.
  static const std::vector<RawEvent>& GetQueuedEvents();
  static void ClearQueue();

private:
  enum : int8_t { kOnNoList, kOnPendingList, kOnActiveList };
  int8_t mList = kOnNoList;
  void ReleaseResolvedFunctions();
  // Appends, growing a full list by max(minimumGrowth, capacity).
  void AppendMapping(const EventMapping& mapping, int minimumGrowth);
  static void ReleaseMapping(EventMapping& mapping);
};
