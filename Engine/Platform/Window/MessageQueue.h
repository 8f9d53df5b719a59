#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

namespace plat {

// Window message numbers the engine's shell and its headless window use.
enum : uint32_t {
  kMsgDestroy = 0x0002,
  kMsgActivate = 0x0006,
  kMsgClose = 0x0010,
  kMsgQuit = 0x0012,
  kMsgKeyDown = 0x0100,
  kMsgKeyUp = 0x0101,
  kMsgSysKeyDown = 0x0104,
  kMsgMouseMove = 0x0200,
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
  virtual void OnMessage(const Message& message) = 0;
};

// The main thread's message queue: the in-process stand-in of the system's.
// Messages are kept in posting order; the quit message is posted like any
// other and ends the pump that takes it. Main thread only.
class MessageQueue {
public:
  static MessageQueue& Get();

  void Post(const Message& message) { mMessages.push_back(message); }
  void PostQuit(int exitCode) { Post({0, kMsgQuit, uint64_t(exitCode), 0}); }
  // Removes the oldest message into out; false when the queue is empty.
  bool Peek(Message& out);
  size_t Count() const { return mMessages.size(); }
  void Clear() { mMessages.clear(); }

  // Hands a message to the target registered for its window; messages for
  // no window, or an unknown one, go nowhere.
  void Dispatch(const Message& message);
  void Register(WindowHandle window, MessageTarget* target);
  void Unregister(WindowHandle window);

  // The headless stand-in of waiting for a message: nothing else can post,
  // so it returns at once and counts the call (tests read the count).
  void WaitMessage() { ++mWaitCount; }
  int GetWaitCount() const { return mWaitCount; }

private:
  std::deque<Message> mMessages;
  struct Entry {
    WindowHandle window;
    MessageTarget* target;
  };
  std::deque<Entry> mTargets;
  int mWaitCount = 0;
};

} // namespace plat
