#include "online/SslThreadLocks.h"

#include "core/Thread.h"
#include "online/HttpRequest.h"

#include <curl/curl.h>
#include <new>
#include <openssl/crypto.h>

namespace {

CriticalSection* gLocks = nullptr;
int gLockCount = 0;
bool gCurlReady = false;

[[maybe_unused]] void LockingCallback(int mode, int index, const char*, int) {
  if (index < 0 || index >= gLockCount) return;
  if (mode & CRYPTO_LOCK) gLocks[index].Enter();
  else gLocks[index].Leave();
}

} // namespace

void InitSslThreadLocks() {
  SetWebRequestsStopped(false);
  if (!gLocks) {
    gLockCount = CRYPTO_num_locks();
    gLocks = new CriticalSection[size_t(gLockCount)];
    CRYPTO_set_locking_callback(&LockingCallback);
  }
  // libcurl's global set-up is not thread-safe: done here, on the main
  // thread, before any worker can make an easy handle.
  if (!gCurlReady) gCurlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void ShutdownSslThreadLocks() {
  if (gCurlReady) curl_global_cleanup();
  gCurlReady = false;
  CRYPTO_set_locking_callback(nullptr);
  delete[] gLocks;
  gLocks = nullptr;
  gLockCount = 0;
}

int SslThreadLockCount() { return gLockCount; }
