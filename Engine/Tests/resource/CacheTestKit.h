#pragma once
// A counted test resource type, an injected clock and memory figures, and a
// fixture that owns a cache: what the handle and cache tests share.
#include "FileTestSupport.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/Handle.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cachetest {

using filetest::ConsoleCapture;

inline int CountLines(ConsoleCapture& console, const std::string& text) {
  int n = 0;
  for (const ConsoleCapture::Line& line : console.Lines()) n += line.text.find(text) != std::string::npos;
  return n;
}

// The stream of a handle written through HandleBase's own Serialize.
inline std::string WriteThroughBase(HandleBase& handle) {
  return WriteRootToBytes(&handle, GetMetaClassDescription<HandleBase>());
}

// A resource type whose operations are counted. Its Load makes an object
// unless the name holds "missing"; an object's bytes count as heap in use
// (TestEnvironment) until it is deleted.
struct Counted {
  static constexpr char kMetaTypeName[] = "class HandleTestResource";
  static inline int sLoads = 0, sSetHandle = 0, sLocks = 0, sUnlocks = 0, sSetNames = 0, sLive = 0;
  static inline uint64_t sLiveBytes = 0;
  static inline std::string sLastLoadName, sLastObjectName;
  // Runs inside Load when set (a resource that asks for itself).
  static inline HandleObjectInfo* spLoadInside = nullptr;
  static inline bool sInsideAnswer = true;
  // Runs inside Lock when set (what the lock counts stand at then).
  static inline std::function<void()> sOnLock;

  uint64_t mBytes = 0;

  Counted() { ++sLive; }
  Counted(const Counted&) { ++sLive; }
  ~Counted() {
    --sLive;
    sLiveBytes -= mBytes;
  }
  void SetBytes(uint64_t bytes) {
    sLiveBytes += bytes - mBytes;
    mBytes = bytes;
  }

  static void Reset() {
    sLoads = sSetHandle = sLocks = sUnlocks = sSetNames = 0;
    spLoadInside = nullptr;
  }

  static int Load(void*, MetaClassDescription* type, MetaMemberDescription*, void* userData) {
    auto* load = static_cast<MetaLoadRecord*>(userData);
    ++sLoads;
    sLastLoadName = load->mName.c_str();
    if (HandleObjectInfo* inside = spLoadInside) {
      spLoadInside = nullptr;
      sInsideAnswer = inside->EnsureIsLoaded(String());
    }
    if (load->mName.Contains("missing")) return eMetaOpFailed;
    load->mpObject = type->New();
    load->mbLoaded = true;
    load->mHeapBytes = 1025;
    return eMetaOpDone;
  }
  static int SetHandle(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return ++sSetHandle, 1; }
  static int Lock(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    if (sOnLock) sOnLock();
    return ++sLocks, 1;
  }
  static int Unlock(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return ++sUnlocks, 1; }
  static int SetName(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ++sSetNames;
    sLastObjectName = static_cast<String*>(userData)->c_str();
    return 1;
  }

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaOperationDescription ops[5];
    d.mpFileExtension = "tres";
    ops[0] = {eMetaOperation_Load, Load, nullptr};
    ops[1] = {eMetaOperation_SetHandle, SetHandle, nullptr};
    ops[2] = {eMetaOperation_Lock, Lock, nullptr};
    ops[3] = {eMetaOperation_Unlock, Unlock, nullptr};
    ops[4] = {eMetaOperation_SetObjectName, SetName, nullptr};
    for (auto& op : ops) d.InstallOperation(&op);
  }
};

struct Other {
  static constexpr char kMetaTypeName[] = "class HandleTestOther";
  static void InitMetaClassDescription(MetaClassDescription& d) { d.mpFileExtension = "tother"; }
};

// The clock and the memory figures, as the test sets them. Heap in use is a
// base plus the bytes of live Counted objects.
struct TestEnvironment : ObjCacheEnvironment {
  double mSeconds = 1000.0;
  uint32_t mFrameClock = 0;
  uint64_t mBudget = 1ull << 30;
  uint64_t mHeapBase = 0;
  uint64_t mVramTotal = 0;
  uint64_t mVramInUse = 0;

  double GetSeconds() override { return mSeconds; }
  uint32_t GetFrameClockCount() override { return mFrameClock; }
  uint64_t GetHeapBudget() override { return mBudget; }
  uint64_t mDriftPerRead = 0; // heap in use falls by this much at every read
  uint64_t GetHeapInUse() override {
    mHeapBase -= mDriftPerRead;
    return mHeapBase + Counted::sLiveBytes;
  }
  uint64_t GetVramTotal() override { return mVramTotal; }
  uint64_t GetVramInUse() override { return mVramInUse; }
};

class CacheTest : public ::testing::Test {
protected:
  CacheTest() {
    static const bool ready = (RegisterIntrinsicMetaOperations(), true);
    (void)ready;
    Counted::Reset();
    // Registered before any lookup by extension.
    GetMetaClassDescription<Counted>();
    GetMetaClassDescription<Other>();
    ObjCacheMgr::SetEnvironment(&env);
    ObjCacheMgr::Hooks() = ObjCacheHooks();
  }
  ~CacheTest() override {
    cache.Shutdown();
    ObjCacheMgr::SetEnvironment(nullptr);
    ObjCacheMgr::Hooks() = ObjCacheHooks();
  }

  MetaClassDescription* Type() { return GetMetaClassDescription<Counted>(); }
  // A loaded record of the name, held by the cache alone.
  HandleObjectInfo* Loaded(const char* name, uint64_t bytes = 0) {
    Handle<Counted> h{String(name)};
    if (Counted* object = h.GetObject()) object->SetBytes(bytes);
    return h.mpHandleObjectInfo;
  }

  TestEnvironment env;
  ConsoleCapture console;
  ObjCacheMgr cache;
};

} // namespace cachetest
