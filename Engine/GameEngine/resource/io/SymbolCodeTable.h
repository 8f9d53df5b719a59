#pragma once
#include "core/LinkedList.h"
#include "core/Symbol.h"

#include <cstdint>
#include <unordered_map>

class FileInterface;

// Where DecodeSymbol reads: bit i of the stream is
// (words[i / 32] >> (i % 32)) & 1. Bits past the words read as 0, so a
// stream cut short never makes the decoder read outside them.
struct SymbolBitReader {
  const uint32_t* mpWords = nullptr;
  uint32_t mWordCount = 0;
  uint64_t mBit = 0; // the next bit to read

  uint32_t ReadBit() {
    const uint64_t word = mBit / 32;
    const uint32_t bit = word < mWordCount ? (mpWords[word] >> (mBit % 32)) & 1 : 0;
    ++mBit;
    return bit;
  }
};

// The prefix code of the symbols an archive's content refers to: symbol
// counts stored in the archive header, from which reader and encoder build
// the same code tree. Equal counts leave the queue in the order they
// entered, so the tree depends on the table's order as well as its counts.
class SymbolCodeTable {
public:
  struct Node : ListNode<Node, 0> {
    Symbol mKey; // leaves only
    uint32_t mCount = 0;
    Node* mpChild0 = nullptr; // both null for a leaf
    Node* mpChild1 = nullptr;
    // Leaves only. A leaf deeper than 32 branches keeps its full length but
    // only the first 32 branch bits; such leaves are found by walking the
    // tree, never by their code.
    uint32_t mCodeLength = 0;
    uint32_t mCode = 0;
  };

  SymbolCodeTable() = default;
  ~SymbolCodeTable();
  SymbolCodeTable(const SymbolCodeTable&) = delete;
  SymbolCodeTable& operator=(const SymbolCodeTable&) = delete;

  // The stored form from the file's position: a u32 count, then per entry
  // the u64 key (low word first) and the u32 count. False, leaving the
  // table empty, when the count asks for more bytes than the file has left
  // or a read comes up short. A count of 0 or less is an empty table.
  bool Read(FileInterface* file);
  // The stored form of the leaves in list order; false on a short write.
  bool Write(FileInterface* file) const;

  // Adds to the leaf of that key, or appends a new leaf.
  void AddSymbol(Symbol key, uint32_t count);
  // One more occurrence of the symbol.
  void CountSymbol(Symbol key) { AddSymbol(key, 1); }
  // Builds the code tree over the leaves and assigns their codes.
  void BuildTree();
  // One symbol from the bit stream; Symbol 0 from an empty table, and the
  // one symbol of a one-leaf table, without reading a bit.
  Symbol DecodeSymbol(SymbolBitReader& reader) const;

  void Clear();
  Node* FindLeaf(Symbol key) const;
  int32_t GetLeafCount() const { return mLeaves.GetCount(); }
  const LinkedList<Node, 0>& GetLeaves() const { return mLeaves; }
  const Node* GetRoot() const { return mpRoot; }

private:
  void ClearTree();

  LinkedList<Node, 0> mLeaves; // in reading order
  LinkedList<Node, 0> mInner;  // in creation order
  Node* mpRoot = nullptr;
  // Key -> leaf, so tables of many symbols read in linear time.
  std::unordered_map<uint64_t, Node*> mLeafByKey;
};
