#pragma once
// The MD5 digests of the online services: of a download as its bytes arrive
// and of a file already on disk (an installed file, a partial download being
// resumed). libcrypto's MD5, several times faster than the portable one over
// large files, or the engine's own where libcrypto offers none (a FIPS-only
// configuration); both give the same digest.
#include "core/MD5.h"
#include "core/String.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class FileInterface;
struct evp_md_ctx_st;

class FileDigest {
public:
  FileDigest();
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  // Feeds the file's bytes from its position to its end, in 64 KiB reads;
  // answers how many were read.
  int64_t UpdateFromFile(FileInterface* file);
  // The 32 lower-case hex digits; Reset before the next use.
  String Hex();

private:
  evp_md_ctx_st* mpContext;
  bool mbEngine = false;
  MD5Context mEngineContext;
};

// A download's digest, hashed on a thread of its own once the body is large
// enough to pay for one: the hashing then overlaps receiving and writing
// instead of adding to them (MD5 is about as slow as the disk writes).
// Update copies the bytes into a ring the hashing thread drains. Used by
// one thread at a time.
class StreamDigest {
public:
  StreamDigest() = default;
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  int64_t UpdateFromFile(FileInterface* file);
  String Hex();

private:
  // Waits until the hashing thread has taken every byte given to it.
  void Drain();
  void HashRing();

  FileDigest mDigest;
  uint64_t mInline = 0; // bytes hashed on the caller's thread
  std::unique_ptr<char[]> mpRing;
  std::thread mThread;
  std::mutex mLock;
  std::condition_variable mWake;
  uint64_t mProduced = 0, mConsumed = 0; // totals through the ring
  bool mbQuit = false;
};
