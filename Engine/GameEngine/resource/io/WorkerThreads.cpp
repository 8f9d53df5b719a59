#include "resource/io/WorkerThreads.h"

namespace {
WorkerStarter& DefaultStarter() {
  static WorkerStarter starter;
  return starter;
}
// OSThread::Wait's "no time-out".
constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;
} // namespace

WorkerThreads::WorkerThreads(WorkerStarter* starter) : mpStarter(starter ? starter : &DefaultStarter()) {}

WorkerThreads::~WorkerThreads() { JoinAll(); }

bool WorkerThreads::StartOne(OSThread::EntryFunction entry, void* userData) {
  OSThread* thread = new OSThread;
  thread->Init(entry, userData);
  if (!mpStarter->StartWorker(*thread)) {
    thread->Close();
    delete thread;
    return false;
  }
  mThreads.push_back(thread);
  return true;
}

void WorkerThreads::JoinAll() {
  // One wait after the other ends when the last has returned: the same as
  // waiting for all of them together.
  for (OSThread* thread : mThreads) thread->Wait(kNoTimeout);
  for (OSThread* thread : mThreads) {
    thread->Close();
    delete thread;
  }
  mThreads.clear();
  mThreads.shrink_to_fit();
}
