/*
 * Keeps a first-in, first-out list of posted messages for the main thread and routes each
 * dispatched message to the MessageTarget registered under its window handle. Register, Unregister
 * and IsRegistered maintain the list of handles and targets. Dispatch, which Send also uses, looks
 * the handle up and records any key or button change in the delivered key state. When the target
 * declines a message, Dispatch passes it to DefaultWindowProc. WaitMessage counts each wait and
 * lets the optional source post more messages.
 */
#include "Platform/Window/MessageQueue.h"

#include "Platform/KeyState/KeyState.h"
#include "Platform/Window/NativeWindow.h"

namespace plat {

namespace {

// The key or button a delivered message presses or releases.
void NoteKeys(const Message& m) {
  switch (m.message) {
    case kMsgKeyDown:
    // Only the low byte of wParam is taken as the key number.
    case kMsgSysKeyDown: NoteDeliveredKey(int(m.wParam & 0xFF), true); break;
    case kMsgKeyUp:
    case kMsgSysKeyUp: NoteDeliveredKey(int(m.wParam & 0xFF), false); break;
    case kMsgLButtonDown:
    // Mouse buttons are noted under the Windows virtual-key numbers: 1 for left, 2 for right and 4
    // for middle. A double-click counts as a press.
    case kMsgLButtonDblClk: NoteDeliveredKey(1, true); break;
    case kMsgLButtonUp: NoteDeliveredKey(1, false); break;
    case kMsgRButtonDown: NoteDeliveredKey(2, true); break;
    case kMsgRButtonUp: NoteDeliveredKey(2, false); break;
    case kMsgMButtonDown: NoteDeliveredKey(4, true); break;
    case kMsgMButtonUp: NoteDeliveredKey(4, false); break;
    default: break;
  }
}

} // namespace

MessageQueue& MessageQueue::Get() {
  static MessageQueue queue;
  return queue;
}

bool MessageQueue::Peek(Message& out) {
  if (mMessages.empty()) return false;
  out = mMessages.front();
  mMessages.pop_front();
  return true;
}

void MessageQueue::Dispatch(const Message& message) {
  if (message.window == 0) return;
  for (const Entry& entry : mTargets)
    if (entry.window == message.window) {
      // The key state is noted only for messages that reach a registered target, and it is noted
      // before the handler runs.
      NoteKeys(message);
      if (!entry.target->OnMessage(message)) DefaultWindowProc(message);
      return;
    }
}

void MessageQueue::Register(WindowHandle window, MessageTarget* target) {
  // The earlier entry is dropped first, so each handle has at most one target and registering it
  // again replaces the target instead of adding a second one.
  Unregister(window);
  mTargets.push_back({window, target});
}

void MessageQueue::Unregister(WindowHandle window) {
  for (auto it = mTargets.begin(); it != mTargets.end(); ++it)
    if (it->window == window) {
      mTargets.erase(it);
      return;
    }
}

bool MessageQueue::IsRegistered(WindowHandle window) const {
  for (const Entry& entry : mTargets)
    if (entry.window == window) return true;
  return false;
}

void MessageQueue::WaitMessage() {
  ++mWaitCount;
  if (mpSource) mpSource->OnWait();
}

} // namespace plat
