/*
 * Builds and caches the Direct3D bindings of a vertex array. GetEffectData looks up a binding by
 * stream flags and effect key. On a miss, Build gathers the buffers of the flagged slots into
 * distinct streams and makes one declaration element per slot. It then reuses an identical
 * declaration from a program-wide multimap keyed by CRC-32, or creates one and adds it. Each
 * binding holds one reference to its streams, index buffer and declaration, and drops the cache
 * entry when the declaration's last reference goes. Setting a buffer, Clear or device loss deletes
 * every binding, so the next draw rebuilds them.
 */
#include "render/device/Z7VertexArray.h"

#include "core/Checksum.h"
#include "core/IntrusiveSetHookColour.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7IndexBuffer.h"

#include <algorithm>
#include <cstring>
#include <map>

// ElementBytes writes each field out one by one, so keys and comparisons never read struct
// padding; this ties the struct to that 8-byte form.
static_assert(sizeof(d3d::D3DVERTEXELEMENT9) == 8, "declaration elements are keyed as 8-byte records");

namespace {

using Cache = std::multimap<uint32_t, d3d::VertexDeclaration*>;

// Program-wide; main thread only.
Cache& Declarations() {
  // A multimap, because different declarations can share a CRC; Find tells them apart by their
  // elements.
  static Cache sCache;
  return sCache;
}

struct SlotUsage {
  uint8_t usage, index;
};
// Indexed by slot: the element for slot k takes its usage and usage index from entry k.
constexpr SlotUsage kSlotUsages[Z7VertexBuffer::kSlotCount] = {
    {d3d::D3DDECLUSAGE_POSITION, 0},    {d3d::D3DDECLUSAGE_TEXCOORD, 0},     {d3d::D3DDECLUSAGE_NORMAL, 0},
    {d3d::D3DDECLUSAGE_BLENDWEIGHT, 0}, {d3d::D3DDECLUSAGE_BLENDINDICES, 0}, {d3d::D3DDECLUSAGE_TEXCOORD, 1},
    {d3d::D3DDECLUSAGE_COLOR, 0},       {d3d::D3DDECLUSAGE_TANGENT, 0},      {d3d::D3DDECLUSAGE_NORMAL, 1},
    {d3d::D3DDECLUSAGE_TEXCOORD, 2},    {d3d::D3DDECLUSAGE_TEXCOORD, 3},     {d3d::D3DDECLUSAGE_POSITION, 0},
    {d3d::D3DDECLUSAGE_POSITION, 0},
};

// Copying field by field keeps the bytes the same on any host layout or byte order, e.g. stream 1,
// offset 12 gives 01 00 0C 00.
void ElementBytes(const d3d::D3DVERTEXELEMENT9& e, uint8_t out[8]) {
  out[0] = uint8_t(e.Stream);
  out[1] = uint8_t(e.Stream >> 8);
  out[2] = uint8_t(e.Offset);
  out[3] = uint8_t(e.Offset >> 8);
  out[4] = e.Type;
  out[5] = e.Method;
  out[6] = e.Usage;
  out[7] = e.UsageIndex;
}

// Compares only the count real elements, never the end marker.
bool SameElements(const d3d::D3DVERTEXELEMENT9* a, const d3d::D3DVERTEXELEMENT9* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t x[8], y[8];
    ElementBytes(a[i], x);
    ElementBytes(b[i], y);
    if (std::memcmp(x, y, 8) != 0) return false;
  }
  return true;
}

} // namespace

// Float widths map directly, e.g. count 3 gives FLOAT1 + 2 = FLOAT3. U8 becomes D3DCOLOR whatever
// the count, and a 16-bit count of 1 is widened to the two-component type.
uint8_t VertexDeclarationType(int32_t type, int32_t count) {
  switch (type) {
    case eVTypeFloat: return count >= 1 && count <= 4 ? uint8_t(d3d::D3DDECLTYPE_FLOAT1 + count - 1) : 255;
    case eVTypeU8: return d3d::D3DDECLTYPE_D3DCOLOR;
    case eVTypeS16:
      return count == 1 || count == 2   ? d3d::D3DDECLTYPE_SHORT2N
             : count == 3 || count == 4 ? d3d::D3DDECLTYPE_SHORT4N
                                        : 255;
    case eVTypeU16:
      return count == 1 || count == 2   ? d3d::D3DDECLTYPE_USHORT2N
             : count == 3 || count == 4 ? d3d::D3DDECLTYPE_USHORT4N
                                        : 255;
    default: return 255;
  }
}

// ---- the declaration cache

uint32_t VertexDeclarationCache::Key(const d3d::D3DVERTEXELEMENT9* elements, size_t count) {
  uint32_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t bytes[8];
    ElementBytes(elements[i], bytes);
    crc = Crc32Update(crc, bytes, 8);
  }
  return crc;
}

d3d::VertexDeclaration* VertexDeclarationCache::Find(uint32_t key, const d3d::D3DVERTEXELEMENT9* elements,
                                                     size_t count) {
  // The count GetDeclaration reports includes the end marker, so three elements match room 4.
  auto [first, last] = Declarations().equal_range(key);
  for (auto it = first; it != last; ++it) {
    d3d::D3DVERTEXELEMENT9 stored[14];
    uint32_t room = 14;
    // A declaration that cannot be queried is skipped, and the search goes on.
    if (it->second->GetDeclaration(stored, &room) != d3d::S_OK) continue;
    if (room == count + 1 && SameElements(stored, elements, count)) {
      // The caller gets its own reference, which the binding's destructor releases.
      it->second->AddRef();
      return it->second;
    }
  }
  return nullptr;
}

void VertexDeclarationCache::Insert(uint32_t key, d3d::VertexDeclaration* declaration) {
  if (declaration) Declarations().emplace(key, declaration);
}

// Erases only the entry for this declaration, so others under the same key stay.
void VertexDeclarationCache::Remove(uint32_t key, d3d::VertexDeclaration* declaration) {
  auto [first, last] = Declarations().equal_range(key);
  for (auto it = first; it != last; ++it)
    if (it->second == declaration) {
      Declarations().erase(it);
      return;
    }
}

size_t VertexDeclarationCache::Size() { return Declarations().size(); }
size_t VertexDeclarationCache::Count(uint32_t key) { return Declarations().count(key); }

// ---- bindings

bool Z7VertexArrayEffectData_D3D::Build(const Z7VertexArray& array) {
  if (Z7IndexBuffer* indices = array.GetIndexBuffer(); indices && indices->GetD3DBuffer()) {
    mpIndexBuffer = indices->GetD3DBuffer();
    mpIndexBuffer->AddRef();
  }
  d3d::D3DVERTEXELEMENT9 elements[Z7VertexBuffer::kSlotCount + 1];
  uint32_t count = 0;
  for (int k = 0; k < Z7VertexBuffer::kSlotCount; ++k) {
    const Z7VertexBuffer* buffer = array.GetVertexBuffer(k);
    // A slot is bound only when the array has a buffer for it, bit k of the stream flags is set,
    // and that buffer has a device buffer; flags 0b101 take slots 0 and 2.
    if (!buffer || !(mStreamFlags & (1u << k)) || !buffer->GetD3DBuffer()) continue;
    uint32_t stream = 0;
    while (stream < mStreamCount && mpStreams[stream] != buffer->GetD3DBuffer()) ++stream;
    if (stream == mStreamCount) {
      mpStreams[stream] = buffer->GetD3DBuffer();
      mpStreams[stream]->AddRef();
      mStrides[stream] = uint32_t(buffer->mVertSize);
      ++mStreamCount;
    }
    const Z7VertexComponent& c = buffer->mVertexComponents[k];
    elements[count++] = {uint16_t(stream),           uint16_t(c.mOffset),  VertexDeclarationType(c.mType, c.mCount),
                         d3d::D3DDECLMETHOD_DEFAULT, kSlotUsages[k].usage, kSlotUsages[k].index};
  }
  // A fixed element order makes equal layouts give equal keys; stable_sort keeps slot order for
  // ties.
  std::stable_sort(elements, elements + count, [](const auto& a, const auto& b) {
    return a.Stream != b.Stream ? a.Stream < b.Stream : a.Offset < b.Offset;
  });
  // The end marker is not part of the key; CreateVertexDeclaration reads up to it.
  elements[count] = {0xFF, 0, d3d::D3DDECLTYPE_UNUSED, 0, 0, 0};
  mDeclarationCrc = VertexDeclarationCache::Key(elements, count);
  mpDeclaration = VertexDeclarationCache::Find(mDeclarationCrc, elements, count);
  if (mpDeclaration) return true;
  d3d::Device* device = RenderDevice::GetD3DDevice();
  // On failure nothing is cached, and GetEffectData deletes the binding.
  if (!device || device->CreateVertexDeclaration(elements, &mpDeclaration) != d3d::S_OK) {
    mpDeclaration = nullptr;
    return false;
  }
  VertexDeclarationCache::Insert(mDeclarationCrc, mpDeclaration);
  return true;
}

Z7VertexArrayEffectData_D3D::~Z7VertexArrayEffectData_D3D() {
  // Other bindings may still share the declaration, so the entry is removed only when the last
  // reference is released.
  if (mpDeclaration && mpDeclaration->Release() == 0) VertexDeclarationCache::Remove(mDeclarationCrc, mpDeclaration);
  if (mpIndexBuffer) mpIndexBuffer->Release();
  for (uint32_t i = 0; i < mStreamCount; ++i) mpStreams[i]->Release();
}

// ---- vertex arrays

Z7VertexArray::Z7VertexArray() = default;

// The copy shares the buffer pointers, but its binding set starts empty.
Z7VertexArray::Z7VertexArray(const Z7VertexArray& other) : Z7RenderResource(other) {
  std::copy(std::begin(other.mpVertexBuffers), std::end(other.mpVertexBuffers), mpVertexBuffers);
  mpIndexBuffer = other.mpIndexBuffer;
}

Z7VertexArray::~Z7VertexArray() { Clear(); }

// Deleting a binding runs its destructor, which releases its references.
void Z7VertexArray::ClearEffectData() {
  // Boost frees the tree without recursion.
  mEffectData.clear_and_dispose([](Z7VertexArrayEffectData* data) { delete data; });
}

void Z7VertexArray::Clear() {
  ClearEffectData();
  mpIndexBuffer = nullptr;
  std::fill(std::begin(mpVertexBuffers), std::end(mpVertexBuffers), nullptr);
}

void Z7VertexArray::SetVertexBuffer(Z7VertexBuffer* buffer) {
  if (!buffer) return;
  ClearEffectData();
  // Only slots the buffer gives a type are taken; every other slot keeps its supplier.
  for (int k = 0; k < Z7VertexBuffer::kSlotCount; ++k)
    if (buffer->mVertexComponents[k].mType != eVTypeNone) mpVertexBuffers[k] = buffer;
}

void Z7VertexArray::SetIndexBuffer(Z7IndexBuffer* buffer) {
  ClearEffectData();
  mpIndexBuffer = buffer;
}

Z7VertexArrayEffectData* Z7VertexArray::FindEffectData(uint64_t key, uint32_t streamFlags) const {
  // The set is ordered by stream flags, so one range holds the bindings of every effect key for
  // those flags.
  auto [first, last] = mEffectData.equal_range(streamFlags);
  for (auto it = first; it != last; ++it)
    if (it->mKey == key) return const_cast<Z7VertexArrayEffectData*>(&*it);
  return nullptr;
}

Z7VertexArrayEffectData_D3D* Z7VertexArray::GetEffectData(uint64_t key, uint32_t streamFlags) {
  if (Z7VertexArrayEffectData* found = FindEffectData(key, streamFlags))
    return static_cast<Z7VertexArrayEffectData_D3D*>(found);
  auto* data = new Z7VertexArrayEffectData_D3D(streamFlags, key);
  DefineIntrusiveSetHookColour<TagVertexArrayEffectDataSet>(*data);
  // A failed build is deleted before insertion, releasing whatever it had taken.
  if (!data->Build(*this)) {
    delete data;
    return nullptr;
  }
  mEffectData.insert(*data);
  return data;
}
