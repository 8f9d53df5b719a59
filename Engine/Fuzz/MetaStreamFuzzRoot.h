#pragma once
// The root class of the meta-stream fuzz target, which holds every encoding
// a stream body has, and the target's input form (shared by the target and
// the tool that writes its seed corpus).
//
// Input: one option byte, then a stream in its plain form.
//   bit 0: the file says it carries no debug strings
//   bit 1: the file says it carries no block sizes
//   bit 2: the stream is scrambled before it is read, with the magic chosen
//          by bits 3-4: 0 format 3 (256-byte blocks), 1 "SEBM" (64),
//          2 and 3 the format-2 magics (128)
#include "core/SArray.h"
#include "meta/Containers.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaStream.h"
#include "meta/StringMeta.h"
#include "resource/io/Blowfish.h"
#include "resource/io/FileInterface.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzmeta {

inline void Describe(MetaClassDescription& d, MetaMemberDescription* storage,
                     std::initializer_list<MetaMemberDescription> members) {
  size_t i = 0;
  for (const MetaMemberDescription& m : members) {
    storage[i] = m;
    storage[i].mpOwnerType = &d;
    if (i > 0) storage[i - 1].mpNext = &storage[i];
    ++i;
  }
  d.mpMembers = storage;
}

#define FUZZ_MEMBER(Host, Name, Flags)                                               \
  MetaMemberDescription {                                                            \
#Name, int32_t(offsetof(Host, Name)), Flags, nullptr, nullptr, nullptr, nullptr, \
        GetMetaClassDescription < decltype(Host::Name)>, nullptr                     \
  }

struct FuzzLeaf {
  static constexpr char kMetaTypeName[] = "struct FuzzLeaf";
  int mA = 0;
  String mB;
  Symbol mC;
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[3];
    Describe(d, m, {FUZZ_MEMBER(FuzzLeaf, mA, 0), FUZZ_MEMBER(FuzzLeaf, mB, 0), FUZZ_MEMBER(FuzzLeaf, mC, 0)});
  }
};

// A value with a Serialize of its own that reads less than its block and
// skips the rest, as readers of optional data do.
struct FuzzPartial {
  static constexpr char kMetaTypeName[] = "struct FuzzPartial";
  int mFirst = 0;
  String mRest;
  static int Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& self = *static_cast<FuzzPartial*>(object);
    auto& s = *static_cast<MetaStream*>(userData);
    s.BeginBlock();
    if (s.IsWriting()) {
      s.WriteBytes(&self.mFirst, 4);
      s.SerializeString(self.mRest);
    } else {
      s.ReadBytes(&self.mFirst, 4);
      s.SkipToBlockEnd();
    }
    return s.EndBlock() ? eMetaOpDone : eMetaOpFailed;
  }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription node{};
    node.mId = eMetaOperation_Serialize;
    node.mpHandler = Serialize;
    d.InstallOperation(&node);
  }
};

struct FuzzRoot {
  static constexpr char kMetaTypeName[] = "struct FuzzRoot";
  bool mBool = false;
  char mChar = 0;
  unsigned short mUShort = 0;
  unsigned int mUInt = 0;
  Long32 mLong{0};
  ULong32 mULong{0};
  float mFloat = 0;
  double mDouble = 0;
  uint64_t mU64 = 0;
  String mText;
  Symbol mName;
  DebugString mDebug;
  FuzzLeaf mLeaf;
  FuzzLeaf mLooseLeaf; // without a block
  DCArray<int> mInts;
  DCArray<String> mTexts;
  DCArray<bool> mFlags;
  DCArray<float> mFloats;
  DCArray<FuzzLeaf> mLeaves;
  DArray<unsigned int> mWords;
  SArray<ULong32, 3> mTriple{};
  Map<Symbol, Symbol> mPairs;
  Map<String, FuzzLeaf> mByName;
  Set<String> mNames;
  List<String> mList;
  DCArray<DCArray<String>> mNested;
  FuzzPartial mPartial;

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[27];
    Describe(d, m, {FUZZ_MEMBER(FuzzRoot, mBool, 0),   FUZZ_MEMBER(FuzzRoot, mChar, 0),
                    FUZZ_MEMBER(FuzzRoot, mUShort, 0), FUZZ_MEMBER(FuzzRoot, mUInt, 0),
                    FUZZ_MEMBER(FuzzRoot, mLong, 0),   FUZZ_MEMBER(FuzzRoot, mULong, 0),
                    FUZZ_MEMBER(FuzzRoot, mFloat, 0),  FUZZ_MEMBER(FuzzRoot, mDouble, 0),
                    FUZZ_MEMBER(FuzzRoot, mU64, 0),    FUZZ_MEMBER(FuzzRoot, mText, 0),
                    FUZZ_MEMBER(FuzzRoot, mName, 0),   FUZZ_MEMBER(FuzzRoot, mDebug, 0),
                    FUZZ_MEMBER(FuzzRoot, mLeaf, 0),   FUZZ_MEMBER(FuzzRoot, mLooseLeaf, MetaFlag_NoBlock),
                    FUZZ_MEMBER(FuzzRoot, mInts, 0),   FUZZ_MEMBER(FuzzRoot, mTexts, 0),
                    FUZZ_MEMBER(FuzzRoot, mFlags, 0),  FUZZ_MEMBER(FuzzRoot, mFloats, 0),
                    FUZZ_MEMBER(FuzzRoot, mLeaves, 0), FUZZ_MEMBER(FuzzRoot, mWords, 0),
                    FUZZ_MEMBER(FuzzRoot, mTriple, 0), FUZZ_MEMBER(FuzzRoot, mPairs, 0),
                    FUZZ_MEMBER(FuzzRoot, mByName, 0), FUZZ_MEMBER(FuzzRoot, mNames, 0),
                    FUZZ_MEMBER(FuzzRoot, mList, 0),   FUZZ_MEMBER(FuzzRoot, mNested, 0),
                    FUZZ_MEMBER(FuzzRoot, mPartial, 0)});
  }

  // A value that fills every member.
  static void Fill(FuzzRoot& r) {
    r.mBool = true;
    r.mChar = 'c';
    r.mUShort = 500;
    r.mUInt = 77;
    r.mLong = Long32(-9);
    r.mULong = ULong32(9);
    r.mFloat = 0.25f;
    r.mDouble = 1e100;
    r.mU64 = 1ull << 40;
    r.mText = "a root text longer than the inline part";
    r.mName = Symbol("root");
    r.mLeaf = {1, "leaf", Symbol("leaf")};
    r.mLooseLeaf = {2, "loose", Symbol("loose")};
    for (int v : {1, 2, 3}) r.mInts.Append(v);
    for (const char* t : {"x", "", "yy"}) r.mTexts.Append(t);
    r.mFlags.Append(true);
    r.mFloats.Append(-1.0f);
    r.mLeaves.Append({3, "element", Symbol("element")});
    r.mWords.Append(4);
    r.mTriple = {{ULong32(5), ULong32(6), ULong32(7)}};
    r.mPairs[Symbol("k")] = Symbol("v");
    r.mByName["name"] = {4, "by name", Symbol("n")};
    r.mNames.insert("set");
    r.mList.push_back("list");
    DCArray<String> inner;
    inner.Append("nested");
    r.mNested.Append(inner);
    r.mPartial.mFirst = 8;
    r.mPartial.mRest = "skipped by readers";
  }
};

#undef FUZZ_MEMBER

// A memory view with the stream options of the input.
class FuzzFile : public FileInterface_MemBuffer {
public:
  FuzzFile(uint8_t* data, size_t size, uint8_t options) : mOptions(options) {
    SetBuffer(data, int32_t(size), 0, false);
    SetName("fuzz.stream");
  }
  bool IsStreamOptionAOn() override { return !(mOptions & 1); }
  bool IsStreamOptionBOn() override { return !(mOptions & 2); }

private:
  uint8_t mOptions;
};

// The input's stream as the reader gets it.
inline void PrepareStream(uint8_t options, uint8_t* stream, size_t size) {
  if (!(options & 4) || size < 4) return;
  struct Variant {
    uint32_t mMagic;
    uint32_t mBlock;
  };
  static const Variant kVariants[] = {{MetaStream::kMagicFormat3Scrambled, 256},
                                      {MetaStream::kMagicFormat1Scrambled, 64},
                                      {MetaStream::kMagicFormat2ScrambledA, 128},
                                      {MetaStream::kMagicFormat2ScrambledC, 128}};
  const Variant& v = kVariants[(options >> 3) & 3];
  std::memcpy(stream, &v.mMagic, 4);
  static Blowfish cipher;
  static const bool keyed = (cipher.Initialize(), true);
  (void)keyed;
  uint32_t counter = 0;
  for (size_t at = 4; at + v.mBlock <= size; at += v.mBlock)
    MetaStream::ScrambleBlock(cipher, stream + at, v.mBlock, counter++);
}

} // namespace fuzzmeta
