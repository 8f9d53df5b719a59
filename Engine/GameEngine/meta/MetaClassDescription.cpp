/*
 * Keeps the registry of type descriptions: a doubly linked list from gpFirstDescription that
 * lookups reorder move-to-front, plus a fixed hash index tried before any walk of that list.
 * Initialize links a description at the front and indexes it; FindByHash, FindByExtension and
 * GetOperation search and then move what they found to the front of their list. Each description
 * owns its member records, value-name records and a lazily built version record, which Cleanup
 * releases. ShutdownAll tears the whole registry down, zero-filling static records so their
 * getters can fill them again, and must run last.
 */
#include "meta/MetaClassDescription.h"

#include "core/Heap.h"
#include "core/LinearHeap.h"
#include "core/Pool.h"
#include "meta/MetaOperation.h"
#include "meta/SerializedVersionInfo.h"

#include <cstring>
#include <strings.h>

namespace {

// The registry: a list from gpFirstDescription, in move-to-front order.
constinit MetaClassDescription* gpFirstDescription = nullptr;

// Side index from type hash to description, so FindByHash finds a
// description without walking the list; the list order is kept all the
// same. Open addressing in static storage (registering allocates nothing);
// past half full it stops taking descriptions and lookups of hashes it
// does not hold walk the list. Two descriptions with one hash share an entry
// marked kSharedHash, whose lookups walk the list too, so the one nearer the
// front wins as it would without the index.
struct IndexEntry {
  uint64_t mHash;
  MetaClassDescription* mpDescription;
};
constexpr size_t kIndexSize = 4096;
constinit IndexEntry gIndex[kIndexSize] = {};
constinit size_t gIndexCount = 0;
constinit bool gIndexFull = false;
// Used only for its address: no registered description lives there, so an entry pointing at it
// marks a hash that two descriptions share.
constinit MetaClassDescription gSharedHashMarker{};
MetaClassDescription* const kSharedHash = &gSharedHashMarker;

// Folds high bits into the low ones before masking to 12 bits (kIndexSize is 4096, a power of
// two); e.g. hash 0x20000000 gives 0x20000001 & 0xFFF = 1.
size_t IndexStart(uint64_t hash) { return size_t(hash ^ (hash >> 29)) & (kIndexSize - 1); }

// Linear probing that stops at the entry holding hash or at the first empty one; the loop ends
// because IndexAdd never fills more than half the table, so an empty entry always exists.
IndexEntry* IndexProbe(uint64_t hash) {
  for (size_t i = IndexStart(hash);; i = (i + 1) & (kIndexSize - 1)) {
    IndexEntry& e = gIndex[i];
    if (!e.mpDescription || e.mHash == hash) return &e;
  }
}

void IndexAdd(MetaClassDescription* description) {
  IndexEntry* e = IndexProbe(description->mTypeHash);
  // An entry already holding this hash becomes shared; this is checked before fullness, so
  // collisions are still recorded after the index stops taking new hashes.
  if (e->mpDescription) {
    e->mpDescription = kSharedHash;
    return;
  }
  // At 2048 entries the index stops growing; gIndexFull then sends every miss to the list walk,
  // since an unindexed description may be there.
  if (gIndexCount >= kIndexSize / 2) {
    gIndexFull = true;
    return;
  }
  e->mHash = description->mTypeHash;
  e->mpDescription = description;
  ++gIndexCount;
}

// d must already be linked; the head is returned early because it has no prev to unlink through.
void MoveToFront(MetaClassDescription* d) {
  if (d == gpFirstDescription) return;
  MetaClassDescription* prev = d->mpPrevDescription;
  MetaClassDescription* next = d->mpNextDescription;
  prev->mpNextDescription = next;
  if (next) next->mpPrevDescription = prev;
  d->mpPrevDescription = nullptr;
  d->mpNextDescription = gpFirstDescription;
  gpFirstDescription->mpPrevDescription = d;
  gpFirstDescription = d;
}

// The first match from the front wins, and Initialize puts the newest description there.
MetaClassDescription* WalkForHash(uint64_t hash) {
  for (MetaClassDescription* d = gpFirstDescription; d; d = d->mpNextDescription) {
    if (d->mTypeHash == hash) {
      MoveToFront(d);
      return d;
    }
  }
  return nullptr;
}

MetaClassDescription* LookUpHash(uint64_t hash) {
  IndexEntry* e = IndexProbe(hash);
  // Shared entries, and misses once the index is full, walk the list; a plain miss in a not-full
  // index means no description has the hash.
  if (e->mpDescription == kSharedHash || (!e->mpDescription && gIndexFull)) return WalkForHash(hash);
  if (!e->mpDescription) return nullptr;
  MoveToFront(e->mpDescription);
  return e->mpDescription;
}

// A type stored under an older name: this hash answers with the map below.
constexpr uint64_t kRenamedPhonemeMapHash = 0x864794AA58A0278Bull;
constexpr Symbol kPhonemeMapSymbol = MakeSymbol("Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>");

// Sound-file extensions that resolve to the sound resource type.
constexpr uint64_t kSoundDataHash = MakeSymbol("SoundData").GetCRC();
// Compared with strcmp, so unlike the first pass of FindByExtension this fallback is
// case-sensitive.
constexpr const char* kSoundExtensions[] = {"wav", "vox", "aud", "mp3", "ogg", "aif", "wma", "wmv", "mid", "mod"};

struct LegacyName {
  const char* mpOld;
  const char* mpNew;
};
constexpr LegacyName kLegacyNames[] = {
    {"D3DTexture", "Z7Texture"},
    {"D3DVertexBuffer", "Z7VertexBuffer"},
    {"D3DIndexBuffer", "Z7IndexBuffer"},
    {"D3DPixelShader", "Z7PixelShader"},
    {"Z7VertexBufferSample<Z7PositionSampleData>", "Z7VertexBufferSample<Z7PositionSampleData,Z7HeapAllocator>"},
    {"Z7VertexBufferSample<Z7NormalSampleData>", "Z7VertexBufferSample<Z7NormalSampleData,Z7HeapAllocator>"},
};

// Each pair's first occurrence, pairs in table order. Going back to the old
// names, an occurrence must end where the name does: "Z7VertexBuffer" is the
// start of "Z7VertexBufferSample", which keeps its name.
String ReplaceFirstOfEach(const String& name, bool toNew) {
  String out = name;
  for (const LegacyName& pair : kLegacyNames) {
    const char* from = toNew ? pair.mpOld : pair.mpNew;
    const char* to = toNew ? pair.mpNew : pair.mpOld;
    size_t n = std::strlen(from);
    size_t at = out.find(from);
    // Restoring "Z7VertexBufferSample<Z7PositionSampleData,Z7HeapAllocator>": "Z7VertexBuffer" is
    // found at 0 but followed by 'S', the search moves on and finds nothing, so only the fifth
    // pair applies and yields "Z7VertexBufferSample<Z7PositionSampleData>".
    if (!toNew)
      while (at != String::npos && at + n < out.size() && IsIdentifierChar(out[at + n])) at = out.find(from, at + 1);
    if (at != String::npos) out.replace(at, n, to);
  }
  return out;
}

void RemoveAll(String& text, const char* what) {
  size_t n = std::strlen(what);
  // The search resumes at the same position, because erasing shifts the following text into it.
  for (size_t at = text.find(what); at != String::npos; at = text.find(what, at)) text.erase(at, n);
}

void ReleaseValueNames(MetaMemberDescription* member) {
  if (member->mFlags & (MetaFlag_EnumMember | MetaFlag_EnumValueList)) {
    MetaEnumDescription* e = member->mpEnumValues;
    while (e) {
      // next is read before the record is freed or zero-filled, as both lose mpNext.
      MetaEnumDescription* next = e->mpNext;
      if (e->mFlags & MetaFlag_HeapAllocated) {
        Heap::Free(const_cast<char*>(e->mpName));
        Heap::Free(e);
      } else {
        *e = MetaEnumDescription{};
      }
      e = next;
    }
  } else if (member->mFlags & MetaFlag_BitFlagsMember) {
    MetaFlagName* f = member->mpFlagNames;
    while (f) {
      MetaFlagName* next = f->mpNext;
      *f = MetaFlagName{};
      f = next;
    }
  }
}

Pool& DescriptionPool() {
  // Looked up once, on the first description made with new.
  static Pool* const pool = Pool::FindForSize(sizeof(MetaClassDescription));
  return *pool;
}

} // namespace

void MetaClassDescription::Initialize(const char* rawTypeName) {
  mpRawTypeName = rawTypeName;
  // The hash comes from the normalised name, so raw names differing only in "class ", "std::" or
  // spaces get the same hash.
  mTypeHash = GetTypeSymbol().GetCRC();
  mFlags |= MetaFlag_Initialized;
  mpPrevDescription = nullptr;
  mpNextDescription = gpFirstDescription;
  if (gpFirstDescription) gpFirstDescription->mpPrevDescription = this;
  gpFirstDescription = this;
  // No check for an existing description with this hash: the newer one sits in front and wins list
  // walks, and the index marks the pair shared.
  IndexAdd(this);
}

String MetaClassDescription::NormalizeTypeName(const char* rawTypeName) {
  String name(rawTypeName);
  // Keywords go before spaces: "std::map<class A, int>" becomes "std::map<A, int>", then "map<A,
  // int>", then "map<A,int>"; removing spaces first would leave "classA".
  RemoveAll(name, "class ");
  RemoveAll(name, "struct ");
  RemoveAll(name, "std::");
  RemoveAll(name, " ");
  return name;
}

String MetaClassDescription::GetTypeName() const { return NormalizeTypeName(mpRawTypeName); }

Symbol MetaClassDescription::GetTypeSymbol() const { return Symbol(GetTypeName()); }

MetaClassDescription* MetaClassDescription::FindByHash(uint64_t hash) {
  if (MetaClassDescription* d = LookUpHash(hash)) return d;
  // The renamed hash is tried only when nothing is registered under it.
  if (hash == kRenamedPhonemeMapHash) return LookUpHash(kPhonemeMapSymbol.GetCRC());
  return nullptr;
}

MetaClassDescription* MetaClassDescription::FindByExtension(const char* extension) {
  if (!extension || !*extension) return nullptr;
  // Extensions match without case, and a match moves that description to the front.
  for (MetaClassDescription* d = gpFirstDescription; d; d = d->mpNextDescription) {
    if (d->mpFileExtension && strcasecmp(d->mpFileExtension, extension) == 0) {
      MoveToFront(d);
      return d;
    }
  }
  for (const char* sound : kSoundExtensions)
    if (std::strcmp(sound, extension) == 0) return FindByHash(kSoundDataHash);
  return nullptr;
}

MetaClassDescription* MetaClassDescription::GetFirstDescription() { return gpFirstDescription; }

MetaMemberDescription* MetaClassDescription::FindMember(const String& name) {
  for (MetaMemberDescription* m = mpMembers; m; m = m->mpNext) {
    // Comparing the length first makes the match exact, so a member whose name merely starts with
    // name is not taken; unnamed records are skipped.
    if (m->mpName && std::strlen(m->mpName) == name.size() && std::memcmp(m->mpName, name.data(), name.size()) == 0)
      return m;
  }
  return nullptr;
}

void* MetaClassDescription::CastToBaseClass(void* object, MetaClassDescription* base) {
  if (this == base) return object;
  for (MetaMemberDescription* m = mpMembers; m; m = m->mpNext) {
    if (!(m->mFlags & MetaFlag_BaseSubobject)) continue;
    MetaClassDescription* type = m->GetMemberType();
    if (!type) continue;
    // Offsets add up through the recursion: with base B at 8 in the host and A at 4 in B, casting
    // to A answers object + 12.
    if (void* found = type->CastToBaseClass(static_cast<char*>(object) + m->mOffset, base)) return found;
  }
  return nullptr;
}

bool MetaClassDescription::IsDerivedFrom(MetaClassDescription* other) {
  if (this == other) return true;
  if (!other) return false;
  for (MetaMemberDescription* m = mpMembers; m; m = m->mpNext) {
    if (!(m->mFlags & MetaFlag_BaseSubobject)) continue;
    MetaClassDescription* type = m->GetMemberType();
    if (type && type->IsDerivedFrom(other)) return true;
  }
  return false;
}

void* MetaClassDescription::New() {
  if (!mpFunctions || !mpFunctions->New) return nullptr;
  return mpFunctions->New();
}

void MetaClassDescription::Delete(void* object) {
  if (object && mpFunctions && mpFunctions->Delete) mpFunctions->Delete(object);
}

void MetaClassDescription::Construct(void* memory) {
  if (mpFunctions && mpFunctions->Construct) mpFunctions->Construct(memory);
}

void MetaClassDescription::CopyConstruct(void* memory, const void* source) {
  if (mpFunctions && mpFunctions->CopyConstruct) mpFunctions->CopyConstruct(memory, source);
}

void MetaClassDescription::Destroy(void* object) {
  if (object && mpFunctions && mpFunctions->Destroy) mpFunctions->Destroy(object);
}

void MetaClassDescription::CastToConcrete(void** object, MetaClassDescription** description) {
  if (mpFunctions && mpFunctions->CastToConcrete) mpFunctions->CastToConcrete(object, description);
}

void MetaClassDescription::InstallOperation(MetaOperationDescription* node) {
  // The first node installed for an id stays in force, so installing defaults after specific
  // handlers never overrides them. The node itself is linked, not copied, so its storage must
  // outlive its place in the list.
  for (MetaOperationDescription* n = mpOperations; n; n = n->mpNext)
    if (n->mId == node->mId) return;
  node->mpNext = mpOperations;
  mpOperations = node;
}

MetaOperation MetaClassDescription::GetOperation(int id) {
  MetaOperationDescription* prev = nullptr;
  for (MetaOperationDescription* n = mpOperations; n; prev = n, n = n->mpNext) {
    if (n->mId != id) continue;
    // Move-to-front; a node already at the head needs no relinking.
    if (prev) {
      prev->mpNext = n->mpNext;
      n->mpNext = mpOperations;
      mpOperations = n;
    }
    // A node with a null handler answers null just as a missing id does.
    return n->mpHandler;
  }
  return nullptr;
}

SerializedVersionInfo* MetaClassDescription::GetSerializedVersionInfo() {
  if (mpVersionInfo) return mpVersionInfo;
  void* block = Heap::Alloc(sizeof(SerializedVersionInfo));
  // A failed allocation answers null and leaves mpVersionInfo empty, so the next call tries again.
  if (!block) return nullptr;
  auto* info = new (block) SerializedVersionInfo();
  // Whatever the handler answers, the record is kept (zero when the type is
  // not handled).
  PerformMetaOperation(nullptr, this, nullptr, eMetaOperation_GetVersionInfo, info);
  mpVersionInfo = info;
  return info;
}

String MetaClassDescription::UpdateLegacyTypeName(const String& name) { return ReplaceFirstOfEach(name, true); }

String MetaClassDescription::RestoreLegacyTypeName(const String& name) { return ReplaceFirstOfEach(name, false); }

void MetaClassDescription::Cleanup() {
  // The pointer is cleared before the record is destroyed and freed, so nothing can reach it
  // afterwards.
  if (SerializedVersionInfo* info = mpVersionInfo) {
    mpVersionInfo = nullptr;
    info->~SerializedVersionInfo();
    Heap::Free(info);
  }
  MetaMemberDescription* m = mpMembers;
  while (m) {
    MetaMemberDescription* next = m->mpNext;
    ReleaseValueNames(m);
    // Member records are released as value names are: heap-made ones freed, static ones
    // zero-filled so their builder can fill them again.
    if (m->mFlags & MetaFlag_HeapAllocated) Heap::Free(m);
    else *m = MetaMemberDescription{};
    m = next;
  }
  mpMembers = nullptr;
}

void MetaClassDescription::ShutdownAll() {
  MetaClassDescription* d = gpFirstDescription;
  while (d) {
    // next is read before the description is freed or zero-filled.
    MetaClassDescription* next = d->mpNextDescription;
    d->Cleanup();
    if (d->mFlags & MetaFlag_HeapAllocated) {
      Heap::Free(const_cast<char*>(d->mpRawTypeName));
      Heap::Free(d);
    } else {
      *d = MetaClassDescription{};
    }
    d = next;
  }
  gpFirstDescription = nullptr;
  // Emptying the index keeps it from answering pointers to descriptions just freed or zeroed.
  std::memset(static_cast<void*>(gIndex), 0, sizeof gIndex);
  gIndexCount = 0;
  gIndexFull = false;
  // One bulk free releases every description's serialise plan, since all are drawn from this heap.
  SerializePlanHeap().FreeAll();
}

// Only descriptions made with new come from the pool; static ones never pass through here.
void* MetaClassDescription::operator new(size_t n) { return PoolOperatorNew(DescriptionPool(), n); }

void MetaClassDescription::operator delete(void* p) { PoolOperatorDelete(DescriptionPool(), p); }
