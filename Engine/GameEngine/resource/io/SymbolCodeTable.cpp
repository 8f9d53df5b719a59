#include "resource/io/SymbolCodeTable.h"

#include "resource/io/FileInterface.h"

#include <cstring>
#include <queue>
#include <vector>

namespace {

uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr int32_t kEntryBytes = 12;

} // namespace

SymbolCodeTable::~SymbolCodeTable() { Clear(); }

void SymbolCodeTable::ClearTree() {
  mInner.DeleteAll();
  mpRoot = nullptr;
}

void SymbolCodeTable::Clear() {
  ClearTree();
  mLeaves.DeleteAll();
  mLeafByKey.clear();
}

SymbolCodeTable::Node* SymbolCodeTable::FindLeaf(Symbol key) const {
  auto it = mLeafByKey.find(key.GetCRC());
  return it == mLeafByKey.end() ? nullptr : it->second;
}

void SymbolCodeTable::AddSymbol(Symbol key, uint32_t count) {
  if (Node* leaf = FindLeaf(key)) {
    leaf->mCount += count;
    return;
  }
  Node* leaf = new Node();
  leaf->mKey = key;
  leaf->mCount = count;
  mLeaves.PushBack(leaf);
  mLeafByKey.emplace(key.GetCRC(), leaf);
}

void SymbolCodeTable::BuildTree() {
  ClearTree();
  for (Node* leaf = mLeaves.GetHead(); leaf; leaf = LinkedList<Node, 0>::Next(leaf)) {
    leaf->mCodeLength = 0;
    leaf->mCode = 0;
  }
  if (!mLeaves.GetHead()) return;

  // Smallest count first; among equal counts the one queued first.
  struct Queued {
    uint32_t count;
    uint64_t serial;
    Node* node;
    bool operator>(const Queued& other) const {
      return count != other.count ? count > other.count : serial > other.serial;
    }
  };
  std::priority_queue<Queued, std::vector<Queued>, std::greater<Queued>> queue;
  uint64_t serial = 0;
  for (Node* leaf = mLeaves.GetHead(); leaf; leaf = LinkedList<Node, 0>::Next(leaf))
    queue.push({leaf->mCount, serial++, leaf});
  while (queue.size() > 1) {
    Node* a = queue.top().node;
    queue.pop();
    Node* b = queue.top().node;
    queue.pop();
    Node* inner = new Node();
    inner->mCount = a->mCount + b->mCount;
    inner->mpChild0 = a;
    inner->mpChild1 = b;
    mInner.PushBack(inner);
    queue.push({inner->mCount, serial++, inner});
  }
  mpRoot = queue.top().node;

  // Codes by an explicit walk: a table can make the tree as deep as its
  // symbol count.
  struct Pending {
    Node* node;
    uint32_t depth;
    uint32_t code;
  };
  std::vector<Pending> stack{{mpRoot, 0, 0}};
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    if (!p.node->mpChild0) {
      p.node->mCodeLength = p.depth;
      p.node->mCode = p.code;
      continue;
    }
    const uint32_t bit = p.depth < 32 ? uint32_t(1) << p.depth : 0;
    stack.push_back({p.node->mpChild0, p.depth + 1, p.code & ~bit});
    stack.push_back({p.node->mpChild1, p.depth + 1, p.code | bit});
  }
}

Symbol SymbolCodeTable::DecodeSymbol(SymbolBitReader& reader) const {
  const Node* node = mpRoot;
  if (!node) return Symbol();
  while (node->mpChild0) node = reader.ReadBit() ? node->mpChild1 : node->mpChild0;
  return node->mKey;
}

bool SymbolCodeTable::Read(FileInterface* file) {
  Clear();
  if (!file) return false;
  uint8_t word[4];
  if (file->Read(word, 4) != 4) return false;
  const int32_t count = static_cast<int32_t>(LoadLE32(word));
  if (count > 0) {
    const int64_t left = int64_t(file->GetSize()) - file->GetPosition();
    if (int64_t(count) * kEntryBytes > left) return false;
    constexpr int32_t kBatch = 1024;
    uint8_t bytes[kBatch * kEntryBytes];
    for (int32_t done = 0; done < count;) {
      const int32_t n = count - done < kBatch ? count - done : kBatch;
      if (file->Read(bytes, n * kEntryBytes) != n * kEntryBytes) {
        Clear();
        return false;
      }
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = bytes + i * kEntryBytes;
        const uint64_t key = uint64_t(LoadLE32(e)) | uint64_t(LoadLE32(e + 4)) << 32;
        AddSymbol(Symbol(key), LoadLE32(e + 8));
      }
      done += n;
    }
  }
  BuildTree();
  return true;
}

bool SymbolCodeTable::Write(FileInterface* file) const {
  if (!file) return false;
  uint8_t bytes[kEntryBytes];
  StoreLE32(bytes, static_cast<uint32_t>(mLeaves.GetCount()));
  if (file->Write(bytes, 4) != 4) return false;
  for (Node* leaf = mLeaves.GetHead(); leaf; leaf = LinkedList<Node, 0>::Next(leaf)) {
    const uint64_t key = leaf->mKey.GetCRC();
    StoreLE32(bytes, static_cast<uint32_t>(key));
    StoreLE32(bytes + 4, static_cast<uint32_t>(key >> 32));
    StoreLE32(bytes + 8, leaf->mCount);
    if (file->Write(bytes, kEntryBytes) != kEntryBytes) return false;
  }
  return true;
}
