#pragma once
// Shared by the property-set sources only.
#include "core/ConsoleHook.h"
#include "core/runtime/Console.h"
#include "meta/propertyset/PropertySet.h"

namespace propset {

// A line on the engine's console, or through the hook before one exists.
inline void Print(int level, const char* channel, const String& text) {
  if (ConsoleBase* console = ConsoleBase::GetInstance()) {
    const int32_t oldLevel = console->GetLevel();
    const char* oldChannel = console->GetChannel();
    console->SetLevel(level);
    console->SetChannel(channel);
    console->PrintString(text);
    console->flush();
    console->SetLevel(oldLevel);
    console->SetChannel(oldChannel);
  } else {
    ConsoleHookPrint(level, channel, text.c_str());
  }
}

// The global pending list, in the order sets were queued.
LinkedList<PropertySet, 0>& PendingList();

} // namespace propset
