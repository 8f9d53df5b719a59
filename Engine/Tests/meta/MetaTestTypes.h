/*
 * Declares the described classes that the stream tests write and read back. Each names itself
 * through kMetaTypeName and lists its members in declaration order through DescribeMembers, into a
 * function-static record array whose size matches the list. Each also has an operator== that
 * compares a read copy with the written one, and most have a Sample with non-default values.
 * FxOuter holds FxInner twice, once flagged MetaFlag_NoBlock. FxContainers gathers the container
 * kinds, one of them left empty. The records are statics because the description points into them,
 * and InitMetaClassDescription fills them again on each run of the builder.
 */
#pragma once
// The described classes of the stream tests. Their layouts are mirrored by
// Engine/Tests/oracles/metastream_fixtures.py, which writes and checks the
// same values independently.
#include "MetaTestSupport.h"
#include "core/SArray.h"
#include "meta/StringMeta.h"

namespace metatest {

struct FxScalars {
  static constexpr char kMetaTypeName[] = "struct FxScalars";
  bool mBool;
  char mChar;
  unsigned char mUChar;
  short mShort;
  unsigned short mUShort;
  int mInt;
  unsigned int mUInt;
  Long32 mLong;
  ULong32 mULong;
  float mFloat;
  double mDouble;
  uint64_t mU64;

  static void InitMetaClassDescription(MetaClassDescription& d) {
    // There must be at least as many records as the list passes, because DescribeMembers writes
    // storage by position without checking the array's size.
    static MetaMemberDescription m[12];
    DescribeMembers(
        d, m,
        {METATEST_MEMBER(FxScalars, mBool), METATEST_MEMBER(FxScalars, mChar), METATEST_MEMBER(FxScalars, mUChar),
         METATEST_MEMBER(FxScalars, mShort), METATEST_MEMBER(FxScalars, mUShort), METATEST_MEMBER(FxScalars, mInt),
         METATEST_MEMBER(FxScalars, mUInt), METATEST_MEMBER(FxScalars, mLong), METATEST_MEMBER(FxScalars, mULong),
         METATEST_MEMBER(FxScalars, mFloat), METATEST_MEMBER(FxScalars, mDouble), METATEST_MEMBER(FxScalars, mU64)});
  }
  static FxScalars Sample() {
    // These values sit past each narrower type's signed range: 200 for the unsigned char, 60000
    // for the unsigned short and 4000000000 for the unsigned int. The last one sets all 64 bits,
    // so any read with the wrong width or sign makes the comparison fail.
    return {true, -5,    200,         -300, 60000, -70000, 4000000000u, Long32(-2), ULong32(3000000000u),
            1.5f, -2.25, ~uint64_t(0)};
  }
  bool operator==(const FxScalars& o) const {
    // Long32 and ULong32 are compared through their 32-bit integer conversions, not directly.
    return mBool == o.mBool && mChar == o.mChar && mUChar == o.mUChar && mShort == o.mShort && mUShort == o.mUShort &&
           mInt == o.mInt && mUInt == o.mUInt && int32_t(mLong) == int32_t(o.mLong) &&
           uint32_t(mULong) == uint32_t(o.mULong) && mFloat == o.mFloat && mDouble == o.mDouble && mU64 == o.mU64;
  }
};

struct FxText {
  static constexpr char kMetaTypeName[] = "struct FxText";
  String mEmpty;
  String mText;
  Symbol mName;
  DebugString mDebug;

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[4];
    DescribeMembers(d, m,
                    {METATEST_MEMBER(FxText, mEmpty), METATEST_MEMBER(FxText, mText), METATEST_MEMBER(FxText, mName),
                     METATEST_MEMBER(FxText, mDebug)});
  }
  static FxText Sample() {
    // mEmpty is left at its default, so an empty string is streamed next to a long one.
    FxText t;
    t.mText = "a text longer than the inline buffer";
    t.mName = Symbol("Agent Name");
    t.mDebug = "never written";
    return t;
  }
  // The debug string is not stored, so it is not compared.
  bool operator==(const FxText& o) const { return mEmpty == o.mEmpty && mText == o.mText && mName == o.mName; }
};

struct FxInner {
  static constexpr char kMetaTypeName[] = "struct FxInner";
  int mA = 0;
  String mB;

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[2];
    DescribeMembers(d, m, {METATEST_MEMBER(FxInner, mA), METATEST_MEMBER(FxInner, mB)});
  }
  bool operator==(const FxInner& o) const { return mA == o.mA && mB == o.mB; }
};

struct FxOuter {
  static constexpr char kMetaTypeName[] = "struct FxOuter";
  FxInner mInner;
  int mCount = 0;
  FxInner mLoose; // written without a block
  bool mFlag = true;

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[4];
    DescribeMembers(d, m,
                    {METATEST_MEMBER(FxOuter, mInner), METATEST_MEMBER(FxOuter, mCount),
                     METATEST_MEMBER(FxOuter, mLoose, MetaFlag_NoBlock), METATEST_MEMBER(FxOuter, mFlag)});
  }
  static FxOuter Sample() {
    FxOuter o;
    // The inner and loose values differ (7 against 8), so a swap between the two members shows up
    // in the comparison.
    o.mInner = {7, "inner"};
    o.mCount = 3;
    o.mLoose = {8, "loose"};
    // The flag is set opposite its default of true, so a member that was skipped on read does not
    // compare equal.
    o.mFlag = false;
    return o;
  }
  // The defaulted comparison covers all four members and uses FxInner's operator== for the two
  // nested values.
  bool operator==(const FxOuter&) const = default;
};

template <class T>
std::vector<T> Items(const DCArray<T>& a) {
  // The elements are copied into a std::vector so that std::vector's == compares contents in
  // order.
  return std::vector<T>(a.begin(), a.end());
}

struct FxContainers {
  static constexpr char kMetaTypeName[] = "struct FxContainers";
  DCArray<int> mInts;
  DCArray<String> mTexts;
  Map<Symbol, Symbol> mPairs;
  Set<String> mNames;
  DCArray<bool> mFlags;
  DArray<unsigned int> mWords;
  SArray<ULong32, 3> mTriple{};
  DCArray<FxInner> mItems;
  DCArray<float> mEmpty;

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[9];
    DescribeMembers(d, m,
                    {METATEST_MEMBER(FxContainers, mInts), METATEST_MEMBER(FxContainers, mTexts),
                     METATEST_MEMBER(FxContainers, mPairs), METATEST_MEMBER(FxContainers, mNames),
                     METATEST_MEMBER(FxContainers, mFlags), METATEST_MEMBER(FxContainers, mWords),
                     METATEST_MEMBER(FxContainers, mTriple), METATEST_MEMBER(FxContainers, mItems),
                     METATEST_MEMBER(FxContainers, mEmpty)});
  }
  static FxContainers Sample() {
    FxContainers c;
    for (int v : {1, -2, 3}) c.mInts.Append(v);
    // The texts include an empty one and one longer than fifteen characters.
    for (const char* t : {"a", "", "a text longer than fifteen"}) c.mTexts.Append(t);
    c.mPairs[Symbol("one")] = Symbol("uno");
    c.mPairs[Symbol("two")] = Symbol("dos");
    // The names are inserted out of order (b, a, c); the set's iteration order is what gets
    // compared later.
    for (const char* t : {"b", "a", "c"}) c.mNames.insert(t);
    c.mFlags.Append(true);
    c.mFlags.Append(false);
    c.mWords.Append(5);
    c.mWords.Append(6);
    c.mTriple = {{ULong32(1), ULong32(2), ULong32(3)}};
    c.mItems.Append({1, "x"});
    c.mItems.Append({2, "y"});
    // mEmpty is never filled, so a zero element count is also written and read.
    return c;
  }
  bool operator==(const FxContainers& o) const {
    // The map is compared through a cast to its std::map base with this allocator. The set is
    // compared as a vector in iteration order, and the fixed array element by element through
    // uint32_t.
    return Items(mInts) == Items(o.mInts) && Items(mTexts) == Items(o.mTexts) &&
           static_cast<
               const std::map<Symbol, Symbol, std::less<Symbol>, StdAllocator<std::pair<const Symbol, Symbol>>>&>(
               mPairs) ==
               static_cast<
                   const std::map<Symbol, Symbol, std::less<Symbol>, StdAllocator<std::pair<const Symbol, Symbol>>>&>(
                   o.mPairs) &&
           std::vector<String>(mNames.begin(), mNames.end()) == std::vector<String>(o.mNames.begin(), o.mNames.end()) &&
           Items(mFlags) == Items(o.mFlags) &&
           std::vector<unsigned>(mWords.begin(), mWords.end()) ==
               std::vector<unsigned>(o.mWords.begin(), o.mWords.end()) &&
           uint32_t(mTriple[0]) == uint32_t(o.mTriple[0]) && uint32_t(mTriple[1]) == uint32_t(o.mTriple[1]) &&
           uint32_t(mTriple[2]) == uint32_t(o.mTriple[2]) && Items(mItems) == Items(o.mItems) &&
           Items(mEmpty) == Items(o.mEmpty);
  }
};

} // namespace metatest
