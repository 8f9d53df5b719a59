#pragma once
#include <cstdint>

// Per-thread scratch state: the large and small scratch buffers with their
// bump offsets. The main thread's record is a static; each OSThread carries a
// private one. The buffers' behaviour lives with the temporary allocators.
struct ThreadScratchRecord {
  void* mpTlsfPool = nullptr;    // a TLSF pool inside mpTlsfMemory, when one was made
  void* mpTlsfMemory = nullptr;  // heap block holding that pool
  char* mpLargeBuffer = nullptr;
  char* mpSmallBuffer = nullptr;
  int32_t mLargeOffset = 0;
  int32_t mSmallOffset = 0;
  bool mbInUse = false;
};

// Frees whatever the record holds and empties it.
void ReleaseThreadScratchRecord(ThreadScratchRecord& record);

ThreadScratchRecord& MainThreadScratchRecord();

// The calling thread's record: set by InitMainThread and OSThread::EntryPoint.
ThreadScratchRecord* GetCurrentThreadData();
void SetCurrentThreadData(ThreadScratchRecord* record);
