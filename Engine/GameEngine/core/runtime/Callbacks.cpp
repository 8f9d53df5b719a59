/*
 * Forwards values to a callback list; the int overload describes its argument as int.
 */
#include "core/runtime/Callbacks.h"

void Callbacks::Call(CallbackList& list, void* value, MetaClassDescription* valueDescription) {
  list.CallAll(value, valueDescription);
}

void Callbacks::Call(CallbackList& list, int value) { Call(list, &value, GetMetaClassDescription<int>()); }
