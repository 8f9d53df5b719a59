#pragma once
#include <cstdint>

// Per-thread scratch state: the large and small scratch buffers with their
// bump offsets (ThreadTempBuffer, core/TempBuffer.h, gives them behaviour).
// The main thread's record is a static; each OSThread carries a private one;
// any other thread gets one on first use, freed when it exits.
struct ThreadScratchRecord {
  void* mpTlsfPool = nullptr;   // a TLSF pool inside mpTlsfMemory, when one was made
  void* mpTlsfMemory = nullptr; // heap block holding that pool
  char* mpLargeBuffer = nullptr;
  char* mpSmallBuffer = nullptr;
  int32_t mLargeOffset = 0;
  int32_t mSmallOffset = 0;
  bool mbInUse = false;
};

// Frees whatever the record holds and empties it.
void ReleaseThreadScratchRecord(ThreadScratchRecord& record);

ThreadScratchRecord& MainThreadScratchRecord();

// The calling thread's record as set by InitMainThread and
// OSThread::EntryPoint; null on a thread that has none yet. Visible here so
// the scratch buffers' bump path inlines.
extern constinit thread_local ThreadScratchRecord* tCurrentThreadData;
inline ThreadScratchRecord* GetCurrentThreadData() { return tCurrentThreadData; }
void SetCurrentThreadData(ThreadScratchRecord* record);

// The calling thread's record, made on first use for a thread that has none
// (and freed at that thread's exit).
ThreadScratchRecord& CurrentThreadScratchRecord();
