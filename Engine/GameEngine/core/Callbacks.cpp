/*
 * Walks intrusive callback lists. Clear unlinks each head and deletes only the callbacks the list
 * owns. Call reads each next link before calling, so a callback removed during its own call does
 * not break the walk.
 */
#include "core/Callbacks.h"

void CallbackList::Clear() {
  while (FunctionBase* callback = GetHead()) {
    Remove(callback);
    if (!(callback->mCallFlags & kCallbackNotOwnedByList)) delete callback;
  }
}

void Callbacks::Call(CallbackList& list, void* value, MetaClassDescription* valueDescription) {
  FunctionBase* callback = list.GetHead();
  while (callback) {
    FunctionBase* next = callback->mpNext;
    callback->Call(value, valueDescription);
    callback = next;
  }
}

// The int is passed by the address of the local copy, described as int.
void Callbacks::Call(CallbackList& list, int value) { Call(list, &value, GetMetaClassDescription<int>()); }
