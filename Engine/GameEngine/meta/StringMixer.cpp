/*
 * Mixes prioritised string values into one text and contribution. Consecutive entries of equal
 * priority form a group that keeps the text of its last counting entry and its highest
 * contribution. Groups at or above the additive bound also multiply their smallest additive factor
 * into the result's factor. A full group ends the walk unless that factor still lets lower
 * priorities through. GroupList holds the groups in thread scratch memory for the length of one
 * call.
 */
#include "meta/StringMixer.h"

#include "core/Heap.h"
#include "core/TempBuffer.h"

#include <new>

namespace {

// Contributions at or below this do not count.
constexpr float kCountsAbove = 0.00001f;
constexpr float kFullContribution = 0.99999f;

struct Group {
  String mText;
  float mContribution;
};

// The closed groups, from the calling thread's small scratch buffer (the
// heap when it is full).
class GroupList {
public:
  // Capacity is the entry count, an upper bound on groups. It falls back to the heap; Valid is
  // false only when both fail.
  explicit GroupList(int capacity) : mMark(ThreadTempBuffer::GetSmallMark()) {
    const size_t bytes = size_t(capacity) * sizeof(Group);
    mpGroups = static_cast<Group*>(ThreadTempBuffer::AllocateSmall(bytes));
    if (!mpGroups) {
      mbHeap = true;
      mpGroups = static_cast<Group*>(Heap::Alloc(bytes));
    }
  }
  // Restoring the mark releases all small-buffer space taken since construction, including any
  // taken by later users.
  ~GroupList() {
    for (int i = 0; i < mCount; ++i) mpGroups[i].~Group();
    if (mbHeap) Heap::Free(mpGroups);
    else ThreadTempBuffer::SetSmallMark(mMark);
  }
  GroupList(const GroupList&) = delete;
  GroupList& operator=(const GroupList&) = delete;

  bool Valid() const { return mpGroups != nullptr; }
  void Add(const String& text, float contribution) { new (&mpGroups[mCount++]) Group{text, contribution}; }
  int Count() const { return mCount; }
  const Group& operator[](int i) const { return mpGroups[i]; }

private:
  Group* mpGroups = nullptr;
  int mCount = 0;
  int32_t mMark;
  bool mbHeap = false;
};

} // namespace

void MixStringValues(const StringMixEntry* entries, int count, int32_t additiveBound, bool skipPaused, float scale,
                     StringMixItem& result) {
  if (count <= 0) {
    result.mContribution = 0.0f;
    return;
  }
  GroupList groups(count);
  if (!groups.Valid()) {
    result.mContribution = 0.0f;
    return;
  }
  float overall = 0.0f;
  float additive = 1.0f;
  int i = 0;
  while (i < count) {
    const int32_t priority = entries[i].mPriority;
    const bool tracksAdditive = priority >= additiveBound;
    float groupFactor = 1.0f;
    float groupContribution = 0.0f;
    int lastCounted = -1;
    String lastText;
    for (; i < count && entries[i].mPriority == priority; ++i) {
      const StringMixEntry& e = entries[i];
      // Paused entries are skipped entirely, touching neither the contribution nor the additive
      // factor.
      if (skipPaused && e.mbPaused) continue;
      const float weight = e.mWeight * scale;
      StringMixItem item;
      if (e.mpCompute) e.mpCompute(e.mpUser, weight, item);
      // Text and contribution can come from different entries: in a run of 0.9 then 0.2, the text
      // is the second entry's and the contribution 0.9.
      if (item.mContribution > kCountsAbove) {
        lastCounted = i;
        lastText = item.mText;
        if (item.mContribution > groupContribution) groupContribution = item.mContribution;
      }
      if (tracksAdditive) {
        // Goes from 1 at weight 0 towards mAdditiveMix*mAdditiveFactor at weight 1: mix 1, factor
        // 0.2, weight 0.5 gives 0.6.
        const float factor = (e.mAdditiveMix * item.mAdditiveFactor - 1.0f) * weight + 1.0f;
        if (factor < groupFactor) groupFactor = factor;
      }
    }
    if (tracksAdditive) additive *= groupFactor;
    // A run where nothing counts adds no group, though its additive factor is already applied.
    if (lastCounted < 0) continue;
    groups.Add(lastText, groupContribution);
    if (groupContribution > overall) overall = groupContribution;
    // A full group hides the lower priorities, unless additive values above
    // the bound still let them through.
    if (groupContribution > kFullContribution && (!tracksAdditive || additive < kCountsAbove)) break;
  }
  if (groups.Count() > 0 && overall > 0.0f) {
    const float strongest = overall > 0.000001f ? overall : 0.000001f;
    // Ends on the earliest group with at least half the strongest contribution, else the last. For
    // 0.3, 1.0, 0.6 it picks the second.
    int chosen = groups.Count() - 1;
    for (int g = groups.Count() - 2; g >= 0; --g)
      if (groups[g].mContribution / strongest >= 0.5f) chosen = g;
    result.mText = groups[chosen].mText;
    result.mContribution = overall;
    result.mAdditiveFactor = additive;
  } else {
    // Text and additive factor are left as they were.
    result.mContribution = 0.0f;
  }
}
