/*
 * Tests the scratch allocators: LinearHeap, a bump allocator over a linked list of pages that can
 * also run destructors of objects it made; ThreadTempBuffer, a per-thread pair of large and small
 * stack-like buffers rolled back by setting marks; TempBuffer and the fast temp allocator, which
 * fall back to the heap when those buffers can't serve; and the per-thread records that own the
 * buffers. The buffers belong to the test thread, so each test puts the marks back to zero and
 * frees what it took, and the next test asserts it starts from zero.
 */
#include "core/ConsoleHook.h"
#include "core/Heap.h"
#include "core/LinearHeap.h"
#include "core/TempBuffer.h"
#include "core/Thread.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// One console line captured through the hook, with its level, so a test can check what core code
// printed.
struct Message {
  int level;
  std::string text;
};
std::vector<Message> gMessages;
// Matches the console hook signature; the middle argument is not kept.
void Capture(int level, const char*, const char* text) { gMessages.push_back({level, text}); }

// Half-open test: PageData(page) is in the page, and PageData(page) + mDataSize is not.
bool InPage(const void* p, LinearHeap::Page* page) {
  const char* c = static_cast<const char*>(p);
  return c >= LinearHeap::PageData(page) && c < LinearHeap::PageData(page) + page->mDataSize;
}

TEST(LinearHeap, ALargeRequestGetsAPageOfItsOwn) {
  // 0x20000 is the default page size: the first page and the total of 0x50000 below follow from
  // it.
  LinearHeap heap(0x20000);
  void* small = heap.Alloc(64, 8);
  LinearHeap::Page* first = heap.GetFirstPage();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(small, LinearHeap::PageData(first));

  // 0x30000 is more than a default page holds, so the heap adds a page sized exactly to the
  // request: 0x20000 + 0x30000 = 0x50000.
  void* big = heap.Alloc(0x30000, 8);
  LinearHeap::Page* bigPage = heap.GetCurrentPage();
  EXPECT_EQ(heap.GetPageCount(), 2);
  EXPECT_EQ(bigPage->mDataSize, 0x30000);
  EXPECT_EQ(big, LinearHeap::PageData(bigPage));
  EXPECT_EQ(heap.GetTotalBytes(), 0x50000);

  // The big page is current and full: the next small request is placed
  // after it, never back in the first page's free space.
  void* next = heap.Alloc(16, 8);
  EXPECT_FALSE(InPage(next, first));
  EXPECT_EQ(heap.GetPageCount(), 3);
  // Pages are chained through mpNext in the order they were made, and the newest is current.
  EXPECT_EQ(bigPage->mpNext, heap.GetCurrentPage());
}

// Counts its own destructions through a shared int, so the test can see which objects a reset
// destroyed.
struct Counted {
  int* mpDestroyed;
  explicit Counted(int* d) : mpDestroyed(d) {}
  ~Counted() { ++*mpDestroyed; }
};

TEST(LinearHeap, ResetDestroysWrappedObjectsOnceAndKeepsPages) {
  const uint64_t heapBefore = Heap::GetAllocatedBytes();
  LinearHeap heap(0x1000);
  int destroyed = 0;
  // New registers each object so DestroyObjects can destroy it later; the three registrations are
  // what GetObjectCount reports.
  for (int i = 0; i < 3; ++i) ASSERT_NE(heap.New<Counted>(&destroyed), nullptr);
  // Construct only places the object, so its destructor never runs and the count below stays 3.
  heap.Construct<Counted>(&destroyed); // placed, not registered
  // 0x1800 is more than the 0x1000 page size, so this forces a second page.
  heap.Alloc(0x1800, 8);               // a second page
  EXPECT_EQ(heap.GetObjectCount(), 3);
  const int pages = heap.GetPageCount();
  const int64_t total = heap.GetTotalBytes();

  // DestroyObjects runs the registered destructors and rewinds allocation, but keeps every page
  // and the byte total.
  heap.DestroyObjects();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(heap.GetObjectCount(), 0);
  EXPECT_EQ(heap.GetPageCount(), pages);
  EXPECT_EQ(heap.GetTotalBytes(), total);
  // After the rewind, the next block starts at the first page's data again.
  EXPECT_EQ(heap.Alloc(8, 8), LinearHeap::PageData(heap.GetFirstPage()));
  // The list was cleared, so a second call destroys nothing and the count stays 3.
  heap.DestroyObjects();
  EXPECT_EQ(destroyed, 3);

  // Typed placement honours the type's alignment.
  struct alignas(16) Wide {
    double v[2];
  };
  // A 1-byte block leaves the cursor misaligned, so the typed placements that follow must pad to
  // their alignment.
  heap.Alloc(1, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(heap.Construct<double>()) % alignof(double), 0u);
  Wide* wides = heap.ConstructArray<Wide>(3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wides) % 16, 0u);
  EXPECT_EQ(wides[2].v[1], 0.0);

  // Unlike DestroyObjects, FreeAll gives every page back, bringing the heap total to where it was.
  heap.FreeAll();
  EXPECT_EQ(heap.GetPageCount(), 0);
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapBefore);
}

TEST(ThreadTempBuffer, BlocksStartEightAlignedAndFillTheBufferExactly) {
  const int32_t mark = ThreadTempBuffer::GetMark();
  const int32_t smallMark = ThreadTempBuffer::GetSmallMark();
  ASSERT_EQ(mark, 0);
  ASSERT_EQ(smallMark, 0);

  char* a = static_cast<char*>(ThreadTempBuffer::Allocate(1));
  // Sizes in the large buffer round up to 4 bytes and each block starts on 8: 1 byte moves the
  // mark to 4, and the next block starts at 8 and ends at 12.
  EXPECT_EQ(ThreadTempBuffer::GetMark(), 4);
  char* b = static_cast<char*>(ThreadTempBuffer::Allocate(1));
  EXPECT_EQ(b, a + 8); // each block starts 8-aligned
  EXPECT_EQ(ThreadTempBuffer::GetMark(), 12);
  char* s = static_cast<char*>(ThreadTempBuffer::AllocateSmall(1));
  // The small buffer does not round sizes, so 1 byte moves its mark to 1, but the next block still
  // starts on 8 and ends at 9.
  EXPECT_EQ(ThreadTempBuffer::GetSmallMark(), 1);
  EXPECT_EQ(static_cast<char*>(ThreadTempBuffer::AllocateSmall(1)), s + 8);
  EXPECT_EQ(ThreadTempBuffer::GetSmallMark(), 9);

  // Requests in multiples of 8 fill the large buffer exactly; one more byte fails.
  ThreadTempBuffer::SetMark(mark);
  EXPECT_NE(ThreadTempBuffer::Allocate(0x100000), nullptr);
  EXPECT_NE(ThreadTempBuffer::Allocate(0x7FFF8), nullptr);
  EXPECT_NE(ThreadTempBuffer::Allocate(8), nullptr);
  // 0x100000 + 0x7FFF8 + 8 = 0x180000, the whole large buffer, as the free count after the reset
  // confirms.
  EXPECT_EQ(ThreadTempBuffer::GetFreeBytes(), 0);
  EXPECT_EQ(ThreadTempBuffer::Allocate(1), nullptr);
  ThreadTempBuffer::SetMark(mark);
  EXPECT_EQ(ThreadTempBuffer::GetFreeBytes(), 0x180000);

  ThreadTempBuffer::SetSmallMark(smallMark);
  // The small buffer holds exactly 0x4000 bytes.
  EXPECT_NE(ThreadTempBuffer::AllocateSmall(0x4000), nullptr);
  EXPECT_EQ(ThreadTempBuffer::AllocateSmall(1), nullptr);
  ThreadTempBuffer::SetSmallMark(smallMark);

  // The fast temporary allocator: small buffer first, then the large one.
  Z7FastTempAllocator fast;
  EXPECT_NE(fast.Allocate(100), nullptr);
  // 100 bytes fit the small buffer, so its mark moves to 100.
  EXPECT_EQ(ThreadTempBuffer::GetSmallMark(), 100);
  // 0x5000 is more than the whole 0x4000-byte small buffer, so this request goes to the large
  // buffer.
  EXPECT_NE(fast.Allocate(0x5000), nullptr);
  EXPECT_EQ(ThreadTempBuffer::GetMark(), 0x5000);
  fast.Free(nullptr);
  // Both buffers full: a heap block, which Free gives back (the leak check
  // would see one kept).
  while (ThreadTempBuffer::AllocateSmall(8)) {
  }
  // Take whatever the large buffer has left, so neither buffer can serve the next request.
  EXPECT_NE(ThreadTempBuffer::Allocate(size_t(ThreadTempBuffer::GetFreeBytes())), nullptr);
  void* fromHeap = fast.Allocate(64);
  ASSERT_NE(fromHeap, nullptr);
  // Write all 64 bytes, so the memory checker can see the block is really that large.
  std::memset(fromHeap, 1, 64);
  fast.Free(fromHeap);
  // Put both marks back, as the tests that follow expect zero.
  ThreadTempBuffer::SetSmallMark(smallMark);
  ThreadTempBuffer::SetMark(mark);
}

TEST(TempBuffer, FallsBackToTheHeapWhileTheScratchBufferIsHeld) {
  // TempBuffer uses the scratch buffer only on the main thread, so this thread is made the main
  // one first.
  InitMainThread();
  gMessages.clear();
  SetConsoleHook(&Capture);
  {
    TempBuffer fromScratch(100);
    EXPECT_FALSE(fromScratch.IsFromHeap());
    EXPECT_EQ(ThreadTempBuffer::GetMark(), 100);
  }
  // The TempBuffer's destructor rolled the mark back from 100 to 0.
  EXPECT_EQ(ThreadTempBuffer::GetMark(), 0);
  EXPECT_TRUE(gMessages.empty());

  // Begin takes the whole scratch buffer; until End, Allocate returns null.
  void* top = ThreadTempBuffer::Begin();
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(ThreadTempBuffer::IsInUse());
  EXPECT_EQ(ThreadTempBuffer::Allocate(8), nullptr);
  {
    // The scratch buffer is held, so this TempBuffer comes from the heap and prints the one
    // message checked below.
    TempBuffer fromHeap(100);
    EXPECT_TRUE(fromHeap.IsFromHeap());
    EXPECT_NE(fromHeap.Get(), nullptr);
  }
  ThreadTempBuffer::End();
  // Another thread always takes the heap, without a word.
  std::thread([] {
    TempBuffer offMain(100);
    EXPECT_TRUE(offMain.IsFromHeap());
  }).join();
  SetConsoleHook(nullptr);
  // Only the main-thread fallback printed a message; the other thread's fallback printed none.
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].level, 3);
  EXPECT_EQ(gMessages[0].text, "Temp buffer failed to allocate 100 bytes, allocating from heap.\n");

  // Load-time scratch memory falls back to the load-time linear heap.
  LinearHeap& loadHeap = LoadTimeScratchHeap();
  ThreadTempBuffer::Begin();
  // The scratch buffer is held, so the request goes to the load-time linear heap, whose first page
  // becomes its data start.
  void* p = ScratchLinearHeap::Alloc(10);
  ThreadTempBuffer::End();
  ASSERT_EQ(loadHeap.GetPageCount(), 1);
  EXPECT_EQ(loadHeap.GetDefaultPageSize(), 0x80000);
  EXPECT_EQ(p, LinearHeap::PageData(loadHeap.GetFirstPage()));
  // The 10-byte request advanced the page by 12.
  EXPECT_EQ(loadHeap.GetFirstPage()->mUsed, 12);
  // After End the scratch buffer serves again, and 10 bytes move its mark to 12, as with Allocate
  // above.
  EXPECT_NE(ScratchLinearHeap::Alloc(10), nullptr); // the scratch buffer again
  EXPECT_EQ(ThreadTempBuffer::GetMark(), 12);
  ThreadTempBuffer::SetMark(0);
  // Give back the load-time heap's page and reset the mark, so later tests start from empty.
  loadHeap.FreeAll();
  EXPECT_EQ(RenderFrameHeap().GetDefaultPageSize(), 0x20000);
  EXPECT_EQ(SerializePlanHeap().GetDefaultPageSize(), 0x10000);
}

// Carries what the worker saw back to the test thread.
struct WorkerProbe {
  void* block = nullptr;
  ThreadScratchRecord* record = nullptr;
};

// Entry point run on the worker: it takes a block from that thread's scratch buffer and records
// which scratch record it used.
uint32_t UseScratch(void* p) {
  auto* probe = static_cast<WorkerProbe*>(p);
  probe->block = ThreadTempBuffer::Allocate(64);
  probe->record = GetCurrentThreadData();
  return 0;
}

TEST(ThreadTempBuffer, EachThreadHasItsOwnBuffers) {
  InitMainThread();
  void* mainBlock = ThreadTempBuffer::GetCurrent();
  const uint64_t heapBefore = Heap::GetAllocatedBytes();

  // A worker's buffers live in its private record until Close.
  OSThread worker;
  WorkerProbe probe;
  worker.Init(&UseScratch, &probe);
  ASSERT_TRUE(worker.Start());
  ASSERT_EQ(worker.Wait(0xFFFFFFFF), 1);
  // The worker used the scratch record owned by its OSThread object, and its block is that
  // record's large buffer.
  EXPECT_EQ(probe.record, &worker.GetScratchRecord());
  EXPECT_EQ(probe.block, worker.GetScratchRecord().mpLargeBuffer);
  EXPECT_NE(probe.block, mainBlock);
  // The worker's buffers came from the heap on first use, so the heap total rose.
  EXPECT_GT(Heap::GetAllocatedBytes(), heapBefore);
  // Close frees the record's buffers, clearing the pointer and bringing the heap total back.
  worker.Close();
  EXPECT_EQ(worker.GetScratchRecord().mpLargeBuffer, nullptr);
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapBefore);

  // Any other thread gets a record on first use, freed when it exits.
  void* foreignBlock = nullptr;
  // A std::thread has no OSThread, so it gets a record on first use, and by the time join returns
  // its buffers are freed.
  std::thread([&] { foreignBlock = ThreadTempBuffer::Allocate(64); }).join();
  EXPECT_NE(foreignBlock, nullptr);
  EXPECT_NE(foreignBlock, mainBlock);
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapBefore);
  // The main thread's own buffer is the same one as before.
  EXPECT_EQ(ThreadTempBuffer::GetCurrent(), mainBlock);
}

} // namespace
