#pragma once
#include "core/AsanPoison.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// A bump allocator over a chain of large pages from the global heap, reset
// as a whole. Pages stay in the chain until FreeAll; a reset only rewinds
// them. Objects that need their destructor run at the reset are placed with
// New<T> (wrapped and registered); everything else is simply dropped. Used
// on the main thread only; no lock.
class LinearHeap {
public:
  // Registered objects: the wrapper's destructor destroys the object in
  // place; the heap never frees a wrapper's memory itself.
  struct ObjWrapperBase {
    virtual ~ObjWrapperBase() = default;
    ObjWrapperBase* mpNext = nullptr;
  };
  template <class T>
  struct ObjWrapper final : ObjWrapperBase {
    template <class... Args>
    explicit ObjWrapper(Args&&... args) : mObject(std::forward<Args>(args)...) {}
    T mObject;
  };

  // Page layout: a 32-byte header, then the data.
  struct Page {
    int32_t mDataSize;
    int32_t mUsed;
    Page* mpNext;
  };
  static constexpr size_t kPageHeaderBytes = 32;
  static constexpr size_t kPageDataAlign = 16; // heap blocks are 16-aligned, and so is the data

  constexpr explicit LinearHeap(int32_t defaultPageSize) : mDefaultPageSize(defaultPageSize) {}
  ~LinearHeap() { FreeAll(); }
  LinearHeap(const LinearHeap&) = delete;
  LinearHeap& operator=(const LinearHeap&) = delete;

  // n bytes at the given (power-of-two) alignment, from the current page on;
  // a page that cannot hold the request is left behind until the next reset,
  // and past the last page a new one of max(n, default page size) bytes is
  // added. Null only when the heap fails.
  void* Alloc(size_t n, size_t alignment) {
    // Page data is 16-aligned, so up to 16 an aligned offset is an aligned
    // address; wider alignments take the general path.
    Page* p = mpCurrent;
    if (p && alignment - 1 < kPageDataAlign) {
      size_t start = (size_t(p->mUsed) + alignment - 1) & ~(alignment - 1);
      size_t size = size_t(p->mDataSize);
      if (n <= size && start + n <= size) {
        p->mUsed = static_cast<int32_t>(start + n);
        char* block = PageData(p) + start;
        UnpoisonMemory(block, n);
        return block;
      }
    }
    return AllocSlow(n, alignment);
  }

  // A T constructed in place, aligned for T; dropped (not destroyed) at the
  // reset.
  template <class T, class... Args>
  T* Construct(Args&&... args) {
    void* p = Alloc(sizeof(T), alignof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
  }
  // count default-constructed Ts in place, aligned for T.
  template <class T>
  T* ConstructArray(size_t count) {
    if (count > (size_t(1) << 31) / sizeof(T)) return nullptr;
    T* p = static_cast<T*>(Alloc(sizeof(T) * count, alignof(T)));
    if (p)
      for (size_t i = 0; i < count; ++i) new (p + i) T();
    return p;
  }
  // A T inside a registered wrapper, destroyed by the next reset.
  template <class T, class... Args>
  T* New(Args&&... args) {
    void* p = Alloc(sizeof(ObjWrapper<T>), alignof(ObjWrapper<T>));
    if (!p) return nullptr;
    ObjWrapper<T>* w = new (p) ObjWrapper<T>(std::forward<Args>(args)...);
    w->mpNext = mpObjects;
    mpObjects = w;
    ++mObjectCount;
    return &w->mObject;
  }

  // Adds a page of max(n, default page size) data bytes after the given page
  // (or as the first page) and makes it current. Null when the heap fails.
  Page* AllocPage(size_t n, Page* after);

  // Reset for reuse: runs every registered destructor (newest first), empties
  // every page and starts again at the first one. Frees no page.
  void DestroyObjects();
  // DestroyObjects, then every page back to the heap.
  void FreeAll();

  int32_t GetPageCount() const { return mPageCount; }
  int32_t GetObjectCount() const { return mObjectCount; }
  int64_t GetTotalBytes() const { return mTotalBytes; }
  int32_t GetDefaultPageSize() const { return mDefaultPageSize; }
  Page* GetFirstPage() const { return mpFirst; }
  Page* GetCurrentPage() const { return mpCurrent; }
  static char* PageData(Page* p) { return reinterpret_cast<char*>(p) + kPageHeaderBytes; }

private:
  void* AllocSlow(size_t n, size_t alignment);
  void DestroyWrappers();

  Page* mpFirst = nullptr;
  Page* mpCurrent = nullptr;
  ObjWrapperBase* mpObjects = nullptr;
  int32_t mPageCount = 0;
  int32_t mObjectCount = 0;
  int64_t mTotalBytes = 0;
  int32_t mDefaultPageSize;
};

// The engine's linear heaps, each made on first use and freed at exit.
LinearHeap& RenderFrameHeap();     // per-frame render records; DestroyObjects after each frame
LinearHeap& LoadTimeScratchHeap(); // mesh reading; FreeAll after each mesh
LinearHeap& SerializePlanHeap();   // the type registry's serialise plans; kept
