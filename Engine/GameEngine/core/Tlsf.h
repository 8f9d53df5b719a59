#pragma once
#include <cstddef>
#include <cstdint>

// Two-level segregated fit allocator over one caller-supplied memory block:
// constant-time allocate and free (two bitmap scans and list operations).
// The control structure sits at the start of the block; TLSF owns nothing
// and has no lock: each user serialises its own calls.
//
// Sizes are multiples of 8. Every block carries an 8-byte size word in use;
// a free block also holds its free-list links and its address in the next
// block's header, so the smallest block is 24 bytes.
struct TlsfControl;

constexpr size_t kTlsfAlign = 8;
constexpr size_t kTlsfMinBlock = 24;
constexpr size_t kTlsfMaxBlock = 0x40000000;
constexpr size_t kTlsfOverhead = 6000; // control structure + first and end size words

// Creates a pool over [memory, memory + bytes); null (with a message) when
// bytes lies outside 6,024 .. 1,073,747,824.
TlsfControl* tlsf_create(void* memory, size_t bytes);
void TlsfDestroy(TlsfControl* control);
size_t TlsfOverhead();

void* TlsfMalloc(TlsfControl* control, size_t size);
// Power-of-two alignment; above 8 the user pointer is aligned by cutting a
// free leading part off a larger block.
void* TlsfMemalign(TlsfControl* control, size_t alignment, size_t size);
void TlsfFree(TlsfControl* control, void* p);
// Null p allocates; size 0 frees and answers null. On failure null, and the
// old block is untouched.
void* TlsfRealloc(TlsfControl* control, void* p, size_t size);
// Usable size of a block (0 for null).
size_t TlsfBlockSize(const void* p);

// Visits every physical block in address order. Without a visitor each block
// is printed as "\t%p %s size: %x\n" with "used" or "free".
using TlsfWalker = void (*)(void* p, size_t size, bool used, void* user);
void TlsfWalkHeap(TlsfControl* control, TlsfWalker walker, void* user);

// Consistency check of the whole pool: blocks tile it, neighbour flags and
// back links agree, no two free blocks touch, every free block is in the
// list its size maps to and the bitmaps say exactly which lists are filled.
// Answers the number of faults found (0 for a sound pool).
int TlsfCheck(TlsfControl* control);

// An accounting wrapper over one TLSF pool: the script interpreter's small
// blocks and the sound library's memory. Counts each block as its size plus
// 32 bytes, on top of the pool's overhead.
class TlsfHeap {
public:
  static constexpr size_t kBlockAccounting = 32;

  // The pool over [first, last). With alignment 16 every block the heap
  // hands out is 16-byte aligned, as malloc's are (the script interpreter
  // keeps max-aligned data in its blocks): the pool starts where its first
  // block comes out aligned and every block size stays 8 past a multiple of
  // 16, so every block after it does too. Sizes then round up by 8 more at
  // most. Otherwise blocks are 8-byte aligned.
  void Init(int category, void* first, void* last, size_t alignment = kTlsfAlign);
  void* Alloc(size_t n);
  void* AllocAligned(size_t n, size_t alignment);
  void* Realloc(void* p, size_t n);
  void Free(void* p);
  size_t GetBlockSize(const void* p) const;
  size_t GetUsedBytes() const { return mUsedBytes; }
  size_t GetTotalBytes() const { return mTotalBytes; }
  float GetPercentUsed() const;
  bool Contains(const void* p) const;
  int GetCategory() const { return mCategory; }
  TlsfControl* GetControl() const { return mpControl; }

private:
  void Count(void* p);
  // The request a block of n bytes is made for: n itself, or with 16-byte
  // alignment the next size that is 8 past a multiple of 16.
  size_t Request(size_t n) const;

  size_t mAlignment = kTlsfAlign;
  int mCategory = -1;
  TlsfControl* mpControl = nullptr;
  size_t mTotalBytes = 0;
  size_t mUsedBytes = 0;
  char* mpFirst = nullptr;
  char* mpLast = nullptr;
};
