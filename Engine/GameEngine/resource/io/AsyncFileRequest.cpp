/*
 * Keeps file reads in a pending list sorted by priority, guarded by the request-list lock, with a
 * semaphore counting the queued requests. The worker takes the head of that list and reads it
 * while holding the execution lock, then moves it to the completed list. The main thread delivers
 * completed requests, calls their callbacks and deletes them. A finish or cancel by owner, or by
 * single request, pulls requests out of whichever list holds them, or off the worker through
 * TakeRequestInProgress, and handles them on the caller's thread. mPlace records which list holds
 * a node.
 */
#include "resource/io/AsyncFileRequest.h"

#include "Platform/Time/Clock.h"
#include "core/Heap.h"
#include "core/Pool.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"

#include <atomic>
#include <cstring>

namespace {

// Atomic because the worker and the main thread can both reach it; null until the layer above
// connects a source.
std::atomic<AsyncFileResult::DescriptionSource> gResultDescription{nullptr};

Pool& RequestPool() {
  static_assert(sizeof(AsyncFileRequest) <= 1536, "requests live in the size-class pools");
  // Looked up by size class once, on first use; every request comes from and returns to this pool.
  static Pool* const pool = Pool::FindForSize(sizeof(AsyncFileRequest));
  return *pool;
}

using RequestList = LinkedList<AsyncFileRequest, 0>;

// Moves the owner's requests from one list to the end of another, in order.
void TakeOwnersRequests(RequestList& from, void* owner, RequestList& to) {
  for (AsyncFileRequest* r = from.GetHead(); r;) {
    // Saved before a possible Remove, which unlinks r from from.
    AsyncFileRequest* next = r->mpNext;
    if (r->mInfo.mpOwner == owner) {
      from.Remove(r);
      r->mPlace = AsyncFileRequest::eNowhere;
      to.PushBack(r);
    }
    r = next;
  }
}

} // namespace

// ---------------------------------------------------------------- the types

AsyncFileRequestInfo::AsyncFileRequestInfo() : mPriority(FrameClock::GetTotalTime() + 1.0f) {}

// A priority is a time on the frame clock, so the earlier time is served first.
void AsyncFileRequestInfo::SetPriorityFromNow(float delay) { mPriority = FrameClock::GetTotalTime() + delay; }

AsyncFileRequest::~AsyncFileRequest() {
  // Only a buffer the request allocated itself is freed; a buffer the requester passed in stays
  // the requester's.
  if (mbOwnsBuffer) Heap::Free(mInfo.mpBuffer);
}

void* AsyncFileRequest::operator new(size_t n) { return PoolOperatorNew(RequestPool(), n); }

void AsyncFileRequest::operator delete(void* p) { PoolOperatorDelete(RequestPool(), p); }

void AsyncFileResult::SetDescriptionSource(DescriptionSource source) { gResultDescription.store(source); }

MetaClassDescription* AsyncFileResult::GetDescription() {
  DescriptionSource source = gResultDescription.load();
  return source ? source() : nullptr;
}

// ------------------------------------------------------------------ queueing

AsyncFileRequest* FileSysBase::QueueAsyncRequest(const AsyncFileRequestInfo& info) {
  // A missing file queues nothing, and the null return leaves the caller no node to attach
  // callbacks to.
  if (!ExistsFile(info.mName)) return nullptr;
  auto* request = new AsyncFileRequest(info);
  {
    CriticalSectionLock lock(&mRequestListLock);
    InsertAsyncRequestByPriority(request);
  }
  // One count per queued request; counts whose request a finish or cancel took away wake the
  // worker to an empty list.
  mRequestSemaphore.Release(1);
  return request;
}

// Before the first request that is not more urgent: a new request goes ahead
// of older ones of equal priority.
void FileSysBase::InsertAsyncRequestByPriority(AsyncFileRequest* request) {
  AsyncFileRequest* before = mPendingRequests.GetHead();
  while (before && before->mInfo.mPriority < request->mInfo.mPriority) before = before->mpNext;
  mPendingRequests.Insert(before, request);
  request->mPlace = AsyncFileRequest::ePending;
}

void FileSysBase::SetAsyncRequestPriority(AsyncFileRequest* request, float priority) {
  if (!request) return;
  CriticalSectionLock lock(&mRequestListLock);
  // Only a pending request moves, and only towards more urgent; an equal or later priority is
  // ignored.
  if (request->mPlace != AsyncFileRequest::ePending || !(priority < request->mInfo.mPriority)) return;
  mPendingRequests.Remove(request);
  request->mInfo.mPriority = priority;
  InsertAsyncRequestByPriority(request);
}

void FileSysBase::ReprioritizeAsyncRequestsFor(void* owner, float priority) {
  CriticalSectionLock lock(&mRequestListLock);
  RequestList raised;
  for (AsyncFileRequest* r = mPendingRequests.GetHead(); r;) {
    AsyncFileRequest* next = r->mpNext;
    // Requests already at least as urgent as priority keep their place.
    if (r->mInfo.mpOwner == owner && r->mInfo.mPriority > priority) {
      mPendingRequests.Remove(r);
      r->mInfo.mPriority = priority;
      raised.PushBack(r);
    }
    r = next;
  }
  // Last first, so the raised requests keep their order among themselves.
  while (AsyncFileRequest* r = raised.GetTail()) {
    raised.Remove(r);
    // Example: A then B are raised to p. B is inserted first, then A goes ahead of the equal B,
    // giving A, B again.
    InsertAsyncRequestByPriority(r);
  }
}

// ------------------------------------------------------- reading, delivering

void FileSysBase::ExecuteAsyncRequest(AsyncFileRequest* request) {
  if (!request) return;
  AsyncFileRequestInfo& info = request->mInfo;
  // Reset first, so an invalid range or a failed open delivers not done with 0 bytes.
  request->mbDone = false;
  request->mBytesRead = 0;
  if (info.mOffset < 0 || info.mSize < 0) return;

  DiskNameIndex::OperationScope operation;
  const diskpath::Converted name(info.mName);
  FileSys_Directory* directory = FindFileDirectory(name);
  FileInterface* file = directory ? directory->OpenFile(name, eFileModeRead) : nullptr;
  if (!file) return;
  if (info.mOffset != 0) file->Seek(info.mOffset, 0);
  // A nonzero offset with size 0 still asks for the whole file's size, so the read comes up short
  // by the offset.
  if (info.mSize == 0) info.mSize = file->GetSize();
  if (!info.mpBuffer) {
    // One byte at least, so an empty file still gets a buffer to hand over.
    info.mpBuffer = Heap::Alloc(info.mSize > 0 ? size_t(info.mSize) : 1);
    // A failed allocation leaves no buffer: nothing is read, mbDone stays false, and the file is
    // still closed.
    request->mbOwnsBuffer = info.mpBuffer != nullptr;
  }
  if (info.mpBuffer) {
    const int32_t read = file->Read(info.mpBuffer, info.mSize);
    // A negative return from Read counts as nothing read.
    request->mBytesRead = read > 0 ? read : 0;
    // A short read leaves no stale heap bytes in a buffer the request made.
    if (request->mbOwnsBuffer && request->mBytesRead < info.mSize)
      std::memset(static_cast<uint8_t*>(info.mpBuffer) + request->mBytesRead, 0,
                  size_t(info.mSize - request->mBytesRead));
    // A short read counts as done; the result tells how much arrived.
    request->mbDone = true;
  }
  directory->CloseFile(file);
}

void FileSysBase::DeliverAsyncRequest(AsyncFileRequest* request) {
  // The result is a copy; the request and any owned buffer are freed right after the callbacks
  // return.
  const AsyncFileRequestInfo& info = request->mInfo;
  AsyncFileResult result;
  result.mpOwner = info.mpOwner;
  result.mPriority = info.mPriority;
  result.mName = info.mName;
  result.mOffset = info.mOffset;
  result.mSize = info.mSize;
  result.mpBuffer = info.mpBuffer;
  std::memcpy(result.mUserData, info.mUserData, sizeof result.mUserData);
  result.mbDone = request->mbDone;
  result.mBytesRead = request->mBytesRead;
  // The description is null until a source is connected.
  request->mCallbacks.CallAll(&result, AsyncFileResult::GetDescription());
  delete request;
}

AsyncFileRequest* FileSysBase::TakeRequestInProgress() {
  // Every caller holds the list lock, so the worker cannot set or clear this pointer meanwhile.
  AsyncFileRequest* request = mpRequestInProgress;
  if (!request) return nullptr;
  // The worker holds the execution lock while it reads.
  CriticalSectionLock execution(&mExecutionLock);
  // Lock order is list lock then execution lock. The worker enters the execution lock while it
  // holds the list lock and leaves it before taking the list lock again, so the two never wait on
  // each other in reverse.
  mpRequestInProgress = nullptr;
  return request;
}

void FileSysBase::FinishAsyncRequestNow(AsyncFileRequest* request) {
  if (!request) return;
  {
    CriticalSectionLock lock(&mRequestListLock);
    if (request == mpRequestInProgress) {
      // After the worker's read ends, the request is read again below on this thread, as are
      // pending and completed ones.
      TakeRequestInProgress();
    } else if (request->mPlace == AsyncFileRequest::ePending) {
      mPendingRequests.Remove(request);
    } else if (request->mPlace == AsyncFileRequest::eCompleted) {
      mCompletedRequests.Remove(request);
    } else {
      // Neither linked nor in progress: a caller is already delivering it from its own list.
      return; // being delivered already
    }
    request->mPlace = AsyncFileRequest::eNowhere;
  }
  ExecuteAsyncRequest(request);
  DeliverAsyncRequest(request);
}

void FileSysBase::FinishAsyncRequestsFor(void* owner) {
  RequestList mine;
  {
    CriticalSectionLock lock(&mRequestListLock);
    TakeOwnersRequests(mPendingRequests, owner, mine);
    TakeOwnersRequests(mCompletedRequests, owner, mine);
    // The in-progress request is not read again here. It goes to the completed list after the scan
    // above, so the next delivery pass hands over the worker's result.
    if (mpRequestInProgress && mpRequestInProgress->mInfo.mpOwner == owner) {
      AsyncFileRequest* request = TakeRequestInProgress();
      mCompletedRequests.PushBack(request);
      request->mPlace = AsyncFileRequest::eCompleted;
    }
  }
  while (AsyncFileRequest* request = mine.GetHead()) {
    mine.Remove(request);
    // Delivered on the caller's thread, pending ones first, then completed, each in list order.
    ExecuteAsyncRequest(request);
    DeliverAsyncRequest(request);
  }
}

void FileSysBase::CancelAsyncRequestsFor(void* owner) {
  RequestList mine;
  {
    CriticalSectionLock lock(&mRequestListLock);
    if (mpRequestInProgress && mpRequestInProgress->mInfo.mpOwner == owner) mine.PushBack(TakeRequestInProgress());
    // Completed requests of the owner are left alone; they are delivered normally later.
    TakeOwnersRequests(mPendingRequests, owner, mine);
  }
  while (AsyncFileRequest* request = mine.GetHead()) {
    mine.Remove(request);
    // Callbacks see not done even for a request the worker had already read.
    request->mbDone = false;
    DeliverAsyncRequest(request);
  }
}

void FileSysBase::ProcessCompletedAsyncRequests() {
  // A callback that calls this again returns at once instead of delivering recursively.
  if (++mDeliveryNesting > 1) {
    --mDeliveryNesting;
    return;
  }
  // On the stepped clock of a headless run every request queued so far is
  // read before any is delivered, so a request's callback comes at the
  // same frame every run, however fast the worker reads.
  if (mpAsyncWorker && plat::IsClockStepped()) {
    for (;;) {
      {
        CriticalSectionLock lock(&mRequestListLock);
        // Checked under the lock; the wait ends only when nothing is pending and the worker holds
        // no request.
        if (!mPendingRequests.GetHead() && !mpRequestInProgress) break;
      }
      SleepMs(1);
    }
  }
  const uint64_t start = CycleTimer::Now();
  {
    CriticalSectionLock lock(&mRequestListLock);
    // Both locks stay held while callbacks run, so the worker can neither take a new request nor
    // finish one during delivery.
    CriticalSectionLock execution(&mExecutionLock);
    while (AsyncFileRequest* request = mCompletedRequests.GetHead()) {
      const double elapsed = double(CycleTimer::Now() - start) * CycleTimer::GetSecondsPerCycle();
      // The 0.05-second budget is checked before each delivery, so the first request is always
      // delivered and the rest wait for the next call.
      if (elapsed >= 0.05) break;
      mCompletedRequests.Remove(request);
      request->mPlace = AsyncFileRequest::eNowhere;
      DeliverAsyncRequest(request);
    }
  }
  --mDeliveryNesting;
}

// ------------------------------------------------------------------ the worker

uint32_t FileSysBase::AsyncRequestWorker(void* fileSys) {
  auto* self = static_cast<FileSysBase*>(fileSys);
  for (;;) {
    self->mRequestSemaphore.Wait();
    // StopAsyncRequestWorker clears the flag and releases one count, so the worker wakes and exits
    // here.
    if (!self->mbAsyncWorkerRun.load()) break;
    AsyncFileRequest* request;
    {
      CriticalSectionLock lock(&self->mRequestListLock);
      request = self->mPendingRequests.GetHead();
      // A wake with nothing pending waits again; leaving the block releases the list lock.
      if (!request) continue;
      self->mPendingRequests.Remove(request);
      request->mPlace = AsyncFileRequest::eNowhere;
      self->mpRequestInProgress = request;
      // Taken before the list lock goes, so a finish or a cancel that takes
      // the request over waits until it has been read.
      self->mExecutionLock.Enter();
    }
    self->ExecuteAsyncRequest(request);
    self->mExecutionLock.Leave();
    CriticalSectionLock lock(&self->mRequestListLock);
    // A finish or cancel that took the request over now owns it, and the worker drops it.
    if (self->mpRequestInProgress == request) { // not taken over meanwhile
      self->mpRequestInProgress = nullptr;
      self->mCompletedRequests.PushBack(request);
      request->mPlace = AsyncFileRequest::eCompleted;
    }
  }
  return 0;
}

bool FileSysBase::StartAsyncRequestWorker() {
  // A running worker answers true without starting another.
  if (mpAsyncWorker) return true;
  auto* worker = new OSThread();
  worker->Init(&AsyncRequestWorker, this);
  // Set before the start so the worker's first wake does not read a stop.
  mbAsyncWorkerRun.store(true);
  if (!worker->Start()) {
    mbAsyncWorkerRun.store(false);
    delete worker;
    return false;
  }
  mpAsyncWorker = worker;
  return true;
}

void FileSysBase::StopAsyncRequestWorker() {
  if (!mpAsyncWorker) return;
  mbAsyncWorkerRun.store(false);
  mRequestSemaphore.Release(1);
  // Waits without time-out until the worker returns, so no read is still running afterwards.
  mpAsyncWorker->Wait(0xFFFFFFFFu);
  mpAsyncWorker->Close();
  delete mpAsyncWorker;
  mpAsyncWorker = nullptr;
}

void FileSysBase::FreeAsyncRequests() {
  StopAsyncRequestWorker();
  CriticalSectionLock lock(&mRequestListLock);
  // Pending and completed requests are deleted without their callbacks running.
  for (RequestList* list : {&mPendingRequests, &mCompletedRequests}) list->DeleteAll();
}
