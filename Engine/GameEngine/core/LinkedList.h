#pragma once
#include "core/TypeName.h"

#include <cstdint>

// Intrusive doubly linked lists: an object joins list number N of its class
// by deriving from ListNode<T, N>, so joining and leaving allocate nothing.
// A class may derive from several nodes to sit in several lists. The engine's
// registries of live objects are such lists; an object leaves them in its
// destructor.
template <class T, int N = 0>
class ListNode {
public:
  T* mpPrev = nullptr; // null for the first object (and when unlinked)
  T* mpNext = nullptr; // null for the last object (and when unlinked)
};

// {count, head, tail}. The list does not own its objects (DeleteAll aside).
// Remove takes an object of this list or of none: an object linked into
// another list N would be cut out of that list.
template <class T, int N = 0>
class LinkedList {
public:
  using Node = ListNode<T, N>;

  int32_t mCount = 0;
  T* mpHead = nullptr;
  T* mpTail = nullptr;

  static Node* NodeOf(T* object) { return static_cast<Node*>(object); }
  static T* Next(T* object) { return NodeOf(object)->mpNext; }
  static T* Prev(T* object) { return NodeOf(object)->mpPrev; }

  int32_t GetCount() const { return mCount; }
  T* GetHead() const { return mpHead; }
  T* GetTail() const { return mpTail; }

  // Inserts object before position; a null position means the end.
  T* Insert(T* position, T* object) {
    Node* node = NodeOf(object);
    if (position == mpHead) {
      node->mpPrev = nullptr;
      node->mpNext = mpHead;
      if (mpHead) NodeOf(mpHead)->mpPrev = object;
      mpHead = object;
      if (!mpTail) mpTail = object;
    } else if (!position) {
      node->mpPrev = mpTail;
      node->mpNext = nullptr;
      if (mpTail) NodeOf(mpTail)->mpNext = object;
      mpTail = object;
      if (!mpHead) mpHead = object;
    } else {
      T* before = NodeOf(position)->mpPrev;
      node->mpPrev = before;
      node->mpNext = position;
      NodeOf(position)->mpPrev = object;
      if (before) NodeOf(before)->mpNext = object;
      else mpHead = object;
    }
    ++mCount;
    return object;
  }

  void PushFront(T* object) { Insert(mpHead, object); }
  void PushBack(T* object) { Insert(nullptr, object); }

  // False, changing nothing, for an object that is not linked.
  bool Remove(T* object) {
    Node* node = NodeOf(object);
    if (object == mpHead) {
      mpHead = node->mpNext;
      if (mpHead) NodeOf(mpHead)->mpPrev = nullptr;
      else mpTail = nullptr;
    } else if (object == mpTail) {
      mpTail = node->mpPrev;
      if (mpTail) NodeOf(mpTail)->mpNext = nullptr;
      else mpHead = nullptr;
    } else if (node->mpPrev && node->mpNext) {
      NodeOf(node->mpPrev)->mpNext = node->mpNext;
      NodeOf(node->mpNext)->mpPrev = node->mpPrev;
    } else {
      return false;
    }
    node->mpPrev = nullptr;
    node->mpNext = nullptr;
    --mCount;
    return true;
  }

  // Takes each object off the list, head first, and deletes it (through its
  // virtual destructor when it has one).
  void DeleteAll() {
    while (T* object = mpHead) {
      Remove(object);
      delete object;
    }
  }
};

template <class T, int N>
struct MetaTypeName<LinkedList<T, N>> {
  static constexpr auto value =
      ComposeTemplateTypeName("class LinkedList", MetaTypeName<T>::value, DecimalTypeNameText<N>());
};
