/*
 * Keeps a run's requests in a doubly linked list ordered by descending priority, with each entry
 * allocated by Push and deleted by PopFront. Clear, and so the destructor, drain the list through
 * PopFront. The two copy methods rebuild this queue by pushing every entry of the other queue
 * again. mCount follows each Push and PopFront.
 */
#include "dialog/runtime/DlgRequestQueue.h"

DlgRequest* DlgRequestQueue::Push(int32_t kind, int32_t priority) {
  DlgRequest* request = new DlgRequest();
  request->mKind = kind;
  request->mPriority = priority;
  DlgRequest* before = mpHead;
  while (before && before->mPriority >= priority) before = before->mpNext;
  if (before) {
    request->mpNext = before;
    request->mpPrev = before->mpPrev;
    if (before->mpPrev) before->mpPrev->mpNext = request;
    else mpHead = request;
    before->mpPrev = request;
  } else {
    request->mpPrev = mpTail;
    if (mpTail) mpTail->mpNext = request;
    else mpHead = request;
    mpTail = request;
  }
  ++mCount;
  return request;
}

bool DlgRequestQueue::PopFront() {
  DlgRequest* head = mpHead;
  if (!head) return false;
  mpHead = head->mpNext;
  if (mpHead) mpHead->mpPrev = nullptr;
  else mpTail = nullptr;
  --mCount;
  delete head;
  return true;
}

void DlgRequestQueue::Clear() {
  while (PopFront()) {
  }
}

void DlgRequestQueue::Assign(const DlgRequestQueue& other) {
  Clear();
  for (const DlgRequest* request = other.mpHead; request; request = request->mpNext)
    Push(request->mKind, request->mPriority);
}

void DlgRequestQueue::CopyWithArgs(const DlgRequestQueue& other) {
  // Without this check, Clear would empty other before the loop read it.
  if (&other == this) return;
  Clear();
  // Push returns the new entry, and its empty mArgs then takes the key values of the source
  // entry's mArgs.
  for (DlgRequest* request = other.mpHead; request; request = request->mpNext)
    Push(request->mKind, request->mPriority)->mArgs.ImportKeyValues(&request->mArgs, false, false, HandleBase());
}
