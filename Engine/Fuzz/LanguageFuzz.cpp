// Arbitrary bytes as a language database (".landb", fuzz_landb), as the
// lookup map (".llm", fuzz_llm) or as a first-generation database
// (".langdb", fuzz_langdb, whose every line then gives its length, voice
// and animation). A database read from them is listed, and
// every id it holds is searched for and its text taken for three keys; a
// map read from them is asked for ids from the bytes and around its
// ranges. Whatever the bytes, reading ends with a whole value and at most
// the stream's error flag.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageLookupMap.h"
#include "meta/IntrinsicMeta.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

#ifdef LANGUAGE_FUZZ_LOOKUP_MAP
constexpr bool kLookupMap = true;
#else
constexpr bool kLookupMap = false;
#endif
#ifdef LANGUAGE_FUZZ_FIRST_GENERATION
constexpr bool kFirstGeneration = true;
#else
constexpr bool kFirstGeneration = false;
#endif

template <class T>
void ReadInto(T& object, const uint8_t* data, size_t size) {
  // An exact-size copy, so the sanitizer sees any read past the stream.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  FileInterface_MemBuffer file;
  file.SetBuffer(bytes.get(), int32_t(size), 0, false);
  MetaStream s;
  if (s.ReadHeader(&file, eMetaStreamMode_Read))
    PerformMetaOperation(&object, GetMetaClassDescription<T>(), nullptr, eMetaOperation_Serialize, &s);
}

void FuzzDatabase(const uint8_t* data, size_t size) {
  ObjCacheMgr cache; // handle names get records (nothing loads them)
  LanguageDB db;
  ReadInto(db, data, size);
  for (auto& [id, stored] : db.mLanguageResources) {
    LanguageDB* answering = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageResGlobal(id, &answering, true);
    if (!line) continue;
    for (uint32_t key : {0x01u, 0x0101u, 0xFFFFFFFFu}) {
      line->GetText(LocalizeInfo{key}, false);
      line->GetText(LocalizeInfo{key}, true);
      line->GetTextDuration(LocalizeInfo{key});
    }
  }
  fuzzstreams::ChecksumAndWriteBack(&db, GetMetaClassDescription<LanguageDB>());
}

void FuzzFirstGeneration(const uint8_t* data, size_t size) {
  ObjCacheMgr cache;
  LanguageDatabase db;
  ReadInto(db, data, size);
  for (auto& [id, line] : db.mLanguageResources) {
    line.GetLength();
    line.GetVoiceSound();
    line.GetAnimation();
    db.FindLanguageResourceByFile(line.mText);
  }
  fuzzstreams::ChecksumAndWriteBack(&db, GetMetaClassDescription<LanguageDatabase>());
}

void FuzzLookupMap(const uint8_t* data, size_t size) {
  ObjCacheMgr cache;
  LanguageLookupMap map;
  ReadInto(map, data, size);
  for (size_t at = 0; at + 4 <= size; at += 4) {
    uint32_t id;
    std::memcpy(&id, data + at, 4);
    map.FindDlgForID(id);
  }
  for (int32_t i = 0; i < map.mIDSets.mSize; ++i) {
    const auto& range = map.mIDSets[i].mIDRange;
    map.FindDlgForID(range.min);
    map.FindDlgForID(range.max);
    map.FindDlgForID(range.max + 1u);
  }
  fuzzstreams::ChecksumAndWriteBack(&map, GetMetaClassDescription<LanguageLookupMap>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (RegisterIntrinsicMetaOperations(), QuietConsole(), true);
  (void)ready;
  if (kFirstGeneration) FuzzFirstGeneration(data, size);
  else if (kLookupMap) FuzzLookupMap(data, size);
  else FuzzDatabase(data, size);
  return 0;
}
