#include "Platform/Window/MessageQueue.h"

namespace plat {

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
  for (const Entry& entry : mTargets)
    if (entry.window == message.window && message.window != 0) {
      entry.target->OnMessage(message);
      return;
    }
}

void MessageQueue::Register(WindowHandle window, MessageTarget* target) {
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

} // namespace plat
