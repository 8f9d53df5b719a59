#pragma once
#include "core/DArray.h"
#include "core/LinkedList.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/TypeName.h"
#include "meta/MetaTypes.h"

#include <cstdint>

// A named node of a hierarchical profile: per child counter, the calls and
// the seconds spent, printed as an indented report on the console. Every
// counter joins the list of all counters while it lives. Main thread only.
class PerfCounter : public ListNode<PerfCounter, 0> {
public:
  static constexpr char kMetaTypeName[] = "class PerfCounter";

  struct ChildCallInfo {
    static constexpr char kMetaTypeName[] = "struct PerfCounter::ChildCallInfo";
    ChildCallInfo();

    uint64_t mStart; // the cycle counter when the record was made
    int32_t mCalls = 0;
    float mSeconds = 0.0f;
  };

  explicit PerfCounter(const char* name);
  ~PerfCounter();
  PerfCounter(const PerfCounter&) = delete;
  PerfCounter& operator=(const PerfCounter&) = delete;

  // Each child's line (name, seconds, calls) then its own report, indented
  // by 4 more per level; then "Other: " and the time the children do not
  // account for, when there are children and seconds is above 0.0001.
  // seconds: this counter's time as its parent recorded it.
  void PrintReport(float seconds);
  static void PrintIndent(int n);

  static LinkedList<PerfCounter, 0>& GetAllCounters();
  // The root counter "top", first on the stack of active counters.
  static PerfCounter& GetTop();
  static DArray<PerfCounter*>& GetActiveCounters();

  uint8_t mFlags = 0;
  String mName;
  uint32_t mWord0 = 0;
  uint32_t mWord1 = 0;
  Map<PerfCounter*, ChildCallInfo> mChildren; // ordered by the child's address
};
