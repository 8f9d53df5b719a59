#pragma once
// The queue of finished web requests' script callbacks. The thread-pool
// workers that finish requests append to it; the main thread runs it once
// a frame (the script host's frame step) and drops it when the script state
// goes away. Every operation holds the queue's lock; running takes the
// whole queue out first and runs it outside the lock, so a callback may
// append or clear without touching the list being walked (what it appends
// runs next frame).

#include "core/String.h"

#include <cstddef>
#include <vector>

struct lua_State;
struct MetaClassDescription;

// One finished request's callback: the global script function of that name
// called with copies of engine values. The queue owns it and deletes it
// once it has run or been dropped.
class PendingWebCallback {
public:
  struct Argument {
    void* mpValue;
    MetaClassDescription* mpDescription;
  };

  // A null or empty name calls nothing.
  explicit PendingWebCallback(const char* functionName = nullptr) : mFunctionName(functionName) {}
  virtual ~PendingWebCallback() { Clear(); }
  // A plain record's block is kept for the next one when dropped: one is
  // made on a worker and dropped on the main thread for every finished
  // request. Larger (derived) records use the heap.
  static void* operator new(size_t n);
  static void operator delete(void* p, size_t n);
  PendingWebCallback(const PendingWebCallback&) = delete;
  PendingWebCallback& operator=(const PendingWebCallback&) = delete;

  // Calls the named global with the arguments on L (main thread); a name
  // that names no function is reported by the host and calls nothing.
  virtual void Run(lua_State* L);

  // Appends a copy made through the type's description, on the heap.
  void AddArgument(const void* value, MetaClassDescription* description);
  // Destroys and frees every copy through its description; empties the name.
  void Clear();
  // Pushes every argument in order (ScriptManager::PushValue).
  void PushArguments(lua_State* L);

  // The arguments in order: the first few in place, more on the heap.
  class ArgumentList {
  public:
    ArgumentList() = default;
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;
    const Argument* begin() const { return mMore.empty() ? mInline : mMore.data(); }
    const Argument* end() const { return begin() + size(); }
    size_t size() const { return mMore.empty() ? mCount : mMore.size(); }
    bool empty() const { return size() == 0; }
    void push_back(const Argument& argument);
    void clear();

  private:
    static constexpr size_t kInline = 2;
    Argument mInline[kInline] = {};
    size_t mCount = 0;
    std::vector<Argument> mMore;
  };

  String mFunctionName;
  ArgumentList mArguments;

private:
  // The first argument's copy, when it fits: most callbacks carry one
  // string, and a record is made and dropped for every finished request.
  static constexpr size_t kInlineValueBytes = 48;
  alignas(16) unsigned char mInlineValue[kInlineValueBytes];
  bool mbInlineValueUsed = false;
};

// At the tail, taking ownership; null is ignored. Any thread.
void AppendPendingWebCallback(PendingWebCallback* callback);
inline void QueuePendingWebCallback(PendingWebCallback* callback) { AppendPendingWebCallback(callback); }
// Every callback queued before the call, in arrival order, each deleted
// after it ran.
void RunPendingWebCallbacks(lua_State* L);
// Every queued callback deleted unrun.
void ClearPendingWebCallbacks();
// The number of queued callbacks.
int PendingWebCallbackCount();
// True when nothing is queued.
bool PendingWebCallbackHeadIsAlone();
