/*
 * Computes an MD5 digest as hex text, through OpenSSL's EVP interface or, when no EVP context can
 * be made or initialised, through the engine's own MD5 routines. StreamDigest wraps one
 * FileDigest. The first megabyte after each Reset is hashed on the caller's thread, and later
 * bytes are copied into a 4 MiB ring that a background thread hashes in order. Reset, Hex and
 * UpdateFromFile first wait for the ring to empty, so every byte reaches the digest in the order
 * it was given.
 */
#include "online/FileDigest.h"

#include "resource/io/FileInterface.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <openssl/evp.h>

namespace {
// Below this the hashing stays on the caller's thread (manifests, small
// files): a thread costs more than it saves there.
constexpr uint64_t kInlineBytes = 1 << 20;
constexpr uint64_t kRingBytes = 4 << 20;
} // namespace

FileDigest::FileDigest() : mpContext(EVP_MD_CTX_new()) { Reset(); }

FileDigest::~FileDigest() { EVP_MD_CTX_free(mpContext); }

void FileDigest::Reset() {
  // mbEngine selects the engine MD5 path for every later Update and Hex call, until the next
  // Reset.
  mbEngine = !mpContext || EVP_DigestInit_ex(mpContext, EVP_md5(), nullptr) != 1;
  if (mbEngine) MD5Init(mEngineContext);
}

void FileDigest::Update(const void* data, size_t size) {
  if (mbEngine) MD5Update(mEngineContext, data, size);
  else EVP_DigestUpdate(mpContext, data, size);
}

int64_t FileDigest::UpdateFromFile(FileInterface* file) {
  // Large reads: each is a call into the system.
  constexpr int32_t kBlock = 64 * 1024;
  std::unique_ptr<char[]> block(new char[kBlock]);
  int64_t total = 0;
  for (;;) {
    const int32_t got = file->Read(block.get(), kBlock);
    // Both end of file and a failed read end the loop, and the total counts only the bytes hashed.
    if (got <= 0) break;
    Update(block.get(), size_t(got));
    total += got;
  }
  return total;
}

String FileDigest::Hex() {
  uint8_t digest[EVP_MAX_MD_SIZE];
  if (mbEngine) MD5Final(mEngineContext, digest);
  else EVP_DigestFinal_ex(mpContext, digest, nullptr);
  // The 16-byte MD5 digest gives 32 hex digits plus a terminator.
  char hex[33];
  MD5ToHex(digest, hex, sizeof hex);
  return String(hex);
}

StreamDigest::~StreamDigest() {
  // Setting quit does not drop bytes: the hashing thread returns only once mProduced equals
  // mConsumed.
  if (!mThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mLock);
    mbQuit = true;
  }
  mWake.notify_all();
  mThread.join();
}

void StreamDigest::Reset() {
  Drain();
  mDigest.Reset();
  mInline = 0;
}

void StreamDigest::Update(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  if (mInline < kInlineBytes) {
    // For example, with mInline at 1,048,000 and 1,000 bytes given, 576 are hashed here and 424 go
    // to the ring.
    const size_t now = size_t(std::min<uint64_t>(size, kInlineBytes - mInline));
    mDigest.Update(bytes, now);
    mInline += now;
    bytes += now;
    size -= now;
  }
  if (size == 0) return;
  if (!mThread.joinable()) {
    // The ring and the thread are created lazily, on the first bytes past the inline part.
    try {
      if (!mpRing) mpRing.reset(new char[kRingBytes]);
      mThread = std::thread([this] { HashRing(); });
    } catch (const std::exception&) {
      // No thread to be had (the process is at its limits): hash here.
      mDigest.Update(bytes, size);
      return;
    }
  }
  while (size > 0) {
    uint64_t at;
    size_t take;
    {
      std::unique_lock<std::mutex> lock(mLock);
      mWake.wait(lock, [&] { return mProduced - mConsumed < kRingBytes; });
      at = mProduced % kRingBytes;
      // The take stops at the free space and at the ring's end, so a write never wraps. For
      // example, with mProduced at 4,194,000 and mConsumed at 4,000, at is 4,194,000 and only 304
      // bytes fit before the wrap.
      take = size_t(std::min<uint64_t>({size, kRingBytes - (mProduced - mConsumed), kRingBytes - at}));
    }
    // The hashing thread never reads past mProduced, so this span is ours.
    std::memcpy(mpRing.get() + at, bytes, take);
    {
      std::lock_guard<std::mutex> lock(mLock);
      mProduced += take;
    }
    mWake.notify_all();
    bytes += take;
    size -= take;
  }
}

void StreamDigest::HashRing() {
  std::unique_lock<std::mutex> lock(mLock);
  for (;;) {
    mWake.wait(lock, [&] { return mbQuit || mProduced != mConsumed; });
    if (mProduced == mConsumed) return; // quitting with nothing left
    const uint64_t at = mConsumed % kRingBytes;
    const size_t take = size_t(std::min<uint64_t>(mProduced - mConsumed, kRingBytes - at));
    // Hashing runs without the lock, so the producer can keep filling the free part of the ring
    // meanwhile.
    lock.unlock();
    mDigest.Update(mpRing.get() + at, take);
    lock.lock();
    mConsumed += take;
    mWake.notify_all();
  }
}

void StreamDigest::Drain() {
  if (!mThread.joinable()) return;
  std::unique_lock<std::mutex> lock(mLock);
  mWake.wait(lock, [&] { return mProduced == mConsumed; });
}

int64_t StreamDigest::UpdateFromFile(FileInterface* file) {
  // Waiting first keeps the ring's bytes ahead of the file's in the digest.
  Drain();
  return mDigest.UpdateFromFile(file);
}

String StreamDigest::Hex() {
  Drain();
  return mDigest.Hex();
}
