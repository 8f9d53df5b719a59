#pragma once
#include "core/FunctionBase.h"
#include "core/LinkedList.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>

struct MetaClassDescription;

// File-read requests: a requester describes a byte range of a named file,
// queues it with FileSysBase::QueueAsyncRequest and appends its callbacks to
// the returned node; the range is read later (on demand on the requester's
// thread, or by a worker and then delivered on the main thread) and every
// callback receives an AsyncFileResult. After delivery the node is gone: a
// requester that keeps the node pointer clears it in its callback.

// What the requester asks for.
struct AsyncFileRequestInfo {
  // The priority is the frame clock's running time plus one second.
  AsyncFileRequestInfo();
  // The frame clock's running time plus delay.
  void SetPriorityFromNow(float delay);

  void* mpOwner = nullptr;    // cancels and finishes go by owner
  float mPriority = 0.0f;     // smaller is more urgent
  String mName;               // looked up through the search list
  int32_t mOffset = 0;        // 0 reads from the start without seeking
  int32_t mSize = 0;          // 0 reads the whole file
  void* mpBuffer = nullptr;   // null: the request allocates (and frees) one
  uint8_t mUserData[32] = {}; // handed back unchanged in the result
};

// A queued request: a block of the size class that holds it. The file
// system links it into its pending or completed list.
class AsyncFileRequest final : public ListNode<AsyncFileRequest, 0> {
public:
  // Where the node is linked.
  enum Place : uint8_t { eNowhere, ePending, eCompleted };

  explicit AsyncFileRequest(const AsyncFileRequestInfo& info) : mInfo(info) {}
  // Frees an owned buffer; the callback list deletes its callbacks.
  ~AsyncFileRequest();
  AsyncFileRequest(const AsyncFileRequest&) = delete;
  AsyncFileRequest& operator=(const AsyncFileRequest&) = delete;

  static void* operator new(size_t n);
  static void operator delete(void* p);

  int32_t mRefCount = 0; // the requester's; the file system never reads it
  AsyncFileRequestInfo mInfo;
  CallbackList mCallbacks; // called with the result, owned
  bool mbDone = false;     // the read was carried out; a cancel clears it
  bool mbOwnsBuffer = false;
  Place mPlace = eNowhere;
  int32_t mBytesRead = 0; // what the last read placed in the buffer
};

// What each callback receives (the value's description comes with it). A
// callback copies what it keeps: an owned buffer is freed as soon as the
// callbacks return. A read that stopped short still counts as done; then
// mBytesRead is below mSize (mSize stays the size asked for, or the file's
// size), and the rest of an owned buffer is zero.
struct AsyncFileResult {
  static constexpr char kMetaTypeName[] = "class AsyncFileResult";

  void* mpOwner = nullptr;
  float mPriority = 0.0f;
  String mName;
  int32_t mOffset = 0;
  int32_t mSize = 0;
  void* mpBuffer = nullptr;
  uint8_t mUserData[32] = {};
  bool mbDone = false;
  int32_t mBytesRead = 0;

  // The file layer sits below the reflection layer, so the description that
  // delivery hands the callbacks comes from a source the layer above
  // connects (ConnectAsyncFileResultDescription in
  // resource/AsyncFileResultType.h). Until then callbacks receive null.
  using DescriptionSource = MetaClassDescription* (*)();
  static void SetDescriptionSource(DescriptionSource source);
  static MetaClassDescription* GetDescription();
};
