#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

namespace plat {

// Window message numbers (Windows values) the engine's shell, its game
// window and the headless window system use.
enum : uint32_t {
  kMsgCreate = 0x0001,
  kMsgDestroy = 0x0002,
  kMsgMove = 0x0003,
  kMsgSize = 0x0005,
  kMsgActivate = 0x0006,
  kMsgClose = 0x0010,
  kMsgQuit = 0x0012,
  kMsgActivateApp = 0x001C,
  kMsgSetCursor = 0x0020,
  kMsgInput = 0x00FF,
  kMsgKeyDown = 0x0100,
  kMsgKeyUp = 0x0101,
  kMsgSysKeyDown = 0x0104,
  kMsgSysKeyUp = 0x0105,
  kMsgMouseMove = 0x0200,
  kMsgLButtonDown = 0x0201,
  kMsgLButtonUp = 0x0202,
  kMsgLButtonDblClk = 0x0203,
  kMsgRButtonDown = 0x0204,
  kMsgRButtonUp = 0x0205,
  kMsgMButtonDown = 0x0207,
  kMsgMButtonUp = 0x0208,
  kMsgMouseWheel = 0x020A,
  kMsgPowerBroadcast = 0x0218,
  kMsgEnterSizeMove = 0x0231,
  kMsgExitSizeMove = 0x0232,
  kMsgMouseLeave = 0x02A3,
};

// lParam bit of a key-down message that says the key was already down: an
// automatic repeat.
constexpr int64_t kKeyPreviousStateBit = int64_t(1) << 30;

using WindowHandle = uintptr_t;

struct Message {
  WindowHandle window = 0;
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

// Where a dispatched message goes: the window object registered for its
// handle.
class MessageTarget {
public:
  virtual ~MessageTarget() = default;
  // True when the window handled the message; false leaves it to the
  // default handling (a close that nobody handles destroys the window).
  virtual bool OnMessage(const Message& message) = 0;
};

// What a wait for a message waits on: the outside world that can post one
// (a headless run's scripted input).
class MessageSource {
public:
  virtual ~MessageSource() = default;
  // Posts the next message the world has for the queue.
  virtual void OnWait() = 0;
};

// The main thread's message queue: the in-process stand-in of the system's.
// Messages are kept in posting order; the quit message is posted like any
// other and ends the pump that takes it. Every delivered key and mouse
// button message also updates the delivered key state (KeyState.h).
// Main thread only.
class MessageQueue {
public:
  static MessageQueue& Get();

  void Post(const Message& message) { mMessages.push_back(message); }
  void PostQuit(int exitCode) { Post({0, kMsgQuit, uint64_t(exitCode), 0}); }
  // Removes the oldest message into out; false when the queue is empty.
  bool Peek(Message& out);
  size_t Count() const { return mMessages.size(); }
  void Clear() { mMessages.clear(); }

  // Hands a message to the target registered for its window, then to the
  // default handling when the target leaves it; messages for no window,
  // or an unknown one, go nowhere. Send is the same, for messages that do
  // not pass through the queue.
  void Dispatch(const Message& message);
  void Send(const Message& message) { Dispatch(message); }
  void Register(WindowHandle window, MessageTarget* target);
  void Unregister(WindowHandle window);
  bool IsRegistered(WindowHandle window) const;

  // Waiting for a message: the source, when there is one, posts the next
  // message it has; without one nothing else can post, so the wait returns
  // at once. Each call is counted (tests read the count).
  void WaitMessage();
  int GetWaitCount() const { return mWaitCount; }
  // Null: no source. The source must outlive its use.
  void SetSource(MessageSource* source) { mpSource = source; }
  MessageSource* GetSource() const { return mpSource; }

private:
  std::deque<Message> mMessages;
  struct Entry {
    WindowHandle window;
    MessageTarget* target;
  };
  std::deque<Entry> mTargets;
  MessageSource* mpSource = nullptr;
  int mWaitCount = 0;
};

// 16-bit pairs in a message's lParam (x low, y high, both signed).
constexpr int64_t MakeLParam(int32_t low, int32_t high) {
  return int64_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
constexpr int32_t LowWord(int64_t lParam) { return int16_t(uint16_t(uint64_t(lParam) & 0xFFFF)); }
constexpr int32_t HighWord(int64_t lParam) { return int16_t(uint16_t((uint64_t(lParam) >> 16) & 0xFFFF)); }

} // namespace plat
