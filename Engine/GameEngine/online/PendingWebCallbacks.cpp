#include "online/PendingWebCallbacks.h"

#include "core/Pool.h"
#include "core/Thread.h"

namespace {

// A circular doubly linked list with a head node; every node, the head
// included, is a block of the size-class pool that fits it.
struct Node {
  Node* mpNext;
  Node* mpPrev;
  PendingWebCallback* mpElement;
};

Pool& NodePool() {
  static Pool* const sPool = Pool::FindForSize(sizeof(Node));
  return *sPool;
}

Node* NewNode(PendingWebCallback* element) {
  auto* node = static_cast<Node*>(NodePool().Alloc(sizeof(Node), "PendingWebCallbacks"));
  node->mpNext = node;
  node->mpPrev = node;
  node->mpElement = element;
  return node;
}

void FreeNode(Node* node) { NodePool().Free(node); }

// Moves every node of from behind to's head, leaving from empty.
void SpliceAll(Node& from, Node& to) {
  if (from.mpNext == &from) return;
  Node* first = from.mpNext;
  Node* last = from.mpPrev;
  first->mpPrev = to.mpPrev;
  to.mpPrev->mpNext = first;
  last->mpNext = &to;
  to.mpPrev = last;
  from.mpNext = &from;
  from.mpPrev = &from;
}

// Deletes every element and node of a list, leaving the head alone.
void DeleteAll(Node& head) {
  Node* node = head.mpNext;
  while (node != &head) {
    Node* next = node->mpNext;
    delete node->mpElement;
    FreeNode(node);
    node = next;
  }
  head.mpNext = &head;
  head.mpPrev = &head;
}

struct Queue {
  Queue() : mpHead(NewNode(nullptr)) {}
  ~Queue() {
    DeleteAll(*mpHead);
    FreeNode(mpHead);
  }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  CriticalSection mLock{4000};
  Node* mpHead;
  int mCount = 0;
};

// Made on first use, from whichever thread comes first.
Queue& GetQueue() {
  static Queue sQueue;
  return sQueue;
}

} // namespace

void AppendPendingWebCallback(PendingWebCallback* callback) {
  if (!callback) return;
  Queue& queue = GetQueue();
  CriticalSectionLock lock(&queue.mLock);
  Node* node = NewNode(callback);
  Node* head = queue.mpHead;
  node->mpNext = head;
  node->mpPrev = head->mpPrev;
  head->mpPrev->mpNext = node;
  head->mpPrev = node;
  ++queue.mCount;
}

namespace {

// Moves the whole queue into the empty list behind taken, under the lock.
void TakeAll(Node& taken) {
  taken.mpNext = &taken;
  taken.mpPrev = &taken;
  Queue& queue = GetQueue();
  CriticalSectionLock lock(&queue.mLock);
  SpliceAll(*queue.mpHead, taken);
  queue.mCount = 0;
}

} // namespace

void RunPendingWebCallbacks(lua_State* L) {
  Node taken{};
  TakeAll(taken);
  while (taken.mpNext != &taken) {
    Node* node = taken.mpNext;
    taken.mpNext = node->mpNext;
    node->mpNext->mpPrev = &taken;
    PendingWebCallback* callback = node->mpElement;
    FreeNode(node);
    callback->Run(L);
    delete callback;
  }
}

void ClearPendingWebCallbacks() {
  Node dropped{};
  TakeAll(dropped);
  // Outside the lock: a record's destructor may queue or clear in turn.
  DeleteAll(dropped);
}

int PendingWebCallbackCount() {
  Queue& queue = GetQueue();
  CriticalSectionLock lock(&queue.mLock);
  return queue.mCount;
}

bool PendingWebCallbackHeadIsAlone() {
  Queue& queue = GetQueue();
  CriticalSectionLock lock(&queue.mLock);
  return queue.mpHead->mpNext == queue.mpHead && queue.mpHead->mpPrev == queue.mpHead;
}
