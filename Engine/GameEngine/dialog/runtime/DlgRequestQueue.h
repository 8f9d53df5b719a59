#pragma once
#include "meta/propertyset/PropertySet.h"

#include <cstdint>

// One request that a node or an observer posts to its dialog run; the run
// acts on it at a safe point. The poster fills mArgs after the push.
struct DlgRequest {
  // The kinds the runtime posts, with the priorities their posters use.
  static constexpr int32_t kGoToNode = 1;  // priority 500
  static constexpr int32_t kReturn = 2;    // priority 500
  static constexpr int32_t kExit = 3;      // priority 1000
  static constexpr int32_t kFoundNode = 4; // priority 2000
  static constexpr int32_t kGoToPriority = 500;
  static constexpr int32_t kExitPriority = 1000;
  static constexpr int32_t kFoundPriority = 2000;

  DlgRequest* mpPrev = nullptr;
  DlgRequest* mpNext = nullptr;
  int32_t mKind = 0;
  int32_t mPriority = 0;
  PropertySet mArgs;
};

// The requests of one run, highest priority first; equal priorities keep
// their posting order. The queue owns its entries.
class DlgRequestQueue {
public:
  DlgRequestQueue() = default;
  DlgRequestQueue(const DlgRequestQueue&) = delete;
  DlgRequestQueue& operator=(const DlgRequestQueue&) = delete;
  ~DlgRequestQueue() { Clear(); }

  // A new entry with empty arguments, placed after every entry of the same
  // or a higher priority.
  DlgRequest* Push(int32_t kind, int32_t priority);
  DlgRequest* Front() const { return mpHead; }
  // False when the queue was empty.
  bool PopFront();
  void Clear();
  // Empties this queue, then pushes the kind and priority of each entry of
  // other in its order; the arguments are not copied (so a queue assigned
  // to itself ends empty).
  void Assign(const DlgRequestQueue& other);
  // As Assign, with each entry's arguments copied as well.
  void CopyWithArgs(const DlgRequestQueue& other);

  int32_t mCount = 0;
  DlgRequest* mpHead = nullptr;
  DlgRequest* mpTail = nullptr;
};
