// The stored form of an animation: its members, then one block of values
// (classes, value data, flag words, names), in five versions. Every count
// and size is checked against the bytes that remain before anything is
// made from it; a file that breaks a limit is refused whole.
#include "animation/AnimationTypes.h"
#include "core/Heap.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "resource/io/FileInterface.h"
#include "resource/io/SymbolCodeTable.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// No animation of any game holds nearly this many values; the limit keeps
// a damaged count from making millions of objects before the data runs out.
constexpr uint32_t kMaxAnimationValues = 65536;
// Flags a file may not set on its values: a value owned by a mixer
// (0x4000) or due a mixer re-sort (0x8000) would make a plain value act as
// a mixer, and one not owned by its animation (0x20000) would never be
// freed. They are cleared from the flag words and from the values' own.
constexpr uint32_t kFlagsClearedOnLoad = AnimationValueInterfaceBase::kFlagOwnedByMixer |
                                         AnimationValueInterfaceBase::kFlagMixerDirty |
                                         AnimationValueInterfaceBase::kFlagNotOwnedByAnimation;
// Values in the value block start at this alignment (no value class asks
// for more).
constexpr uint64_t kValueAlignment = alignof(std::max_align_t);

template <class T>
bool Read(MetaStream& stream, T& value) {
  return stream.ReadBytes(&value, sizeof value) == sizeof value;
}

// A class of animated values that can be made: derived from the value root
// and not abstract.
bool IsValueClass(MetaClassDescription* type) {
  return type && type->mpFunctions && type->mpFunctions->New && type->mInstanceSize > 0 &&
         type->IsDerivedFrom(GetMetaClassDescription<AnimationValueInterfaceBase>());
}

struct ClassEntry {
  MetaClassDescription* mpType;
  uint32_t mCount;
  uint16_t mWord;
};

class AnimationReader {
public:
  AnimationReader(Animation& animation, MetaStream& stream) : mAnimation(animation), mStream(stream) {}

  // False with mpRefusal set when the file breaks a limit.
  bool Read() {
    if (mStream.HasError()) return Refuse("unreadable members");
    mStream.BeginBlock();
    uint32_t count = 0;
    if (!::Read(mStream, count)) return Refuse("a value count past the end of the file");
    if (count > kMaxAnimationValues) return Refuse("more values than an animation may hold");
    // What the engine's own writer stores (a chore track's control
    // animation): a block holding a count of 0 and nothing else.
    if (count == 0 && mStream.CarriesBlockSizes() && mStream.GetBytesLeftInBlock() == 0)
      return mStream.EndBlock() && !mStream.HasError() ? true : Refuse("values past the end of their block");
    const int32_t version = mAnimation.mVersion;
    // Flag words and names take at least 4 bytes per value from version 3.
    if (version >= 3 && !mStream.CheckCount(count, 4)) return Refuse("more values than the bytes left");
    if (count > 0) mAnimation.mValues.GrowTo(mAnimation.mValues.mCapacity + int32_t(count));
    const int32_t first = mAnimation.mValues.mSize;
    if (!(version >= 4 ? ReadBlockValues(count) : ReadClassValues(count, version))) return false;
    if (mAnimation.mValues.mSize - first != int32_t(count))
      return Refuse("a value count unequal to its classes' counts");
    if (version >= 3 && !ReadFlags(first, count)) return false;
    if (version >= 2 && !ReadNames(first, count)) return false;
    if (!mStream.EndBlock() || mStream.HasError()) return Refuse("values past the end of their block");
    return true;
  }

  const char* mpRefusal = nullptr;

private:
  bool Refuse(const char* why) {
    if (!mpRefusal) mpRefusal = why;
    return false;
  }

  // Version 4 on: the classes first, every value constructed in one block,
  // key data carved from one buffer.
  bool ReadBlockValues(uint32_t count) {
    uint32_t keyBytes = 0, classCount = 0;
    if (!::Read(mStream, keyBytes) || !::Read(mStream, classCount))
      return Refuse("a class table past the end of the file");
    if (keyBytes > mStream.GetBytesLeftInBlock()) return Refuse("key data larger than the file");
    if (!mStream.CheckCount(classCount, 12)) return Refuse("more classes than the bytes left");
    std::vector<ClassEntry> classes(classCount);
    uint64_t total = 0, blockBytes = 0;
    for (ClassEntry& entry : classes) {
      uint64_t hash = 0;
      uint16_t n = 0;
      if (!::Read(mStream, hash) || !::Read(mStream, n) || !::Read(mStream, entry.mWord))
        return Refuse("a class table past the end of the file");
      entry.mpType = MetaClassDescription::FindByHash(hash);
      if (!IsValueClass(entry.mpType)) return Refuse("an unknown value class");
      entry.mCount = n;
      total += n;
      for (uint32_t i = 0; i < n; ++i)
        blockBytes =
            (blockBytes + kValueAlignment - 1) / kValueAlignment * kValueAlignment + entry.mpType->mInstanceSize;
    }
    if (total != count) return Refuse("a value count unequal to its classes' counts");
    if (blockBytes > UINT32_MAX) return Refuse("a value block beyond its limit");
    char* block = blockBytes ? static_cast<char*>(Heap::Alloc(size_t(blockBytes))) : nullptr;
    mAnimation.AdoptValueBlock(block, uint32_t(blockBytes));
    uint8_t* keyData = keyBytes ? static_cast<uint8_t*>(Heap::Alloc(keyBytes)) : nullptr;
    mAnimation.AdoptKeyData(keyData);
    // A file with no key data still has a (zero-sized) place for it.
    static uint8_t sNoKeyData[4];
    KeyDataBuffer buffer{&mStream, keyData ? keyData : sNoKeyData, keyBytes, 0};
    uint64_t offset = 0;
    for (const ClassEntry& entry : classes) {
      for (uint32_t i = 0; i < entry.mCount; ++i) {
        offset = (offset + kValueAlignment - 1) / kValueAlignment * kValueAlignment;
        void* place = block + offset;
        offset += entry.mpType->mInstanceSize;
        entry.mpType->Construct(place);
        auto* value = static_cast<AnimationValueInterfaceBase*>(
            entry.mpType->CastToBaseClass(place, GetMetaClassDescription<AnimationValueInterfaceBase>()));
        mAnimation.mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
        value->SerializeIn(buffer, entry.mWord);
        value->mFlags &= ~kFlagsClearedOnLoad;
        if (buffer.mpRefusal) return Refuse(buffer.mpRefusal);
        if (mStream.HasError()) return Refuse("a value past the end of the file");
      }
    }
    return true;
  }

  // Versions 0 to 3: per class its name (a string in version 0), a count
  // and the values, each made on its own, without key data.
  bool ReadClassValues(uint32_t count, int32_t version) {
    uint32_t classCount = 0;
    if (!::Read(mStream, classCount)) return Refuse("a class count past the end of the file");
    if (!mStream.CheckCount(classCount, 8)) return Refuse("more classes than the bytes left");
    uint64_t made = 0;
    for (uint32_t c = 0; c < classCount; ++c) {
      uint64_t hash = 0;
      if (version == 0) {
        String name;
        if (!mStream.SerializeString(name)) return Refuse("a class name past the end of the file");
        hash = Symbol(MetaClassDescription::NormalizeTypeName(name.c_str()).c_str()).GetCRC();
      } else if (!::Read(mStream, hash)) {
        return Refuse("a class past the end of the file");
      }
      uint32_t n = 0;
      if (!::Read(mStream, n)) return Refuse("a class count past the end of the file");
      MetaClassDescription* type = MetaClassDescription::FindByHash(hash);
      if (!IsValueClass(type)) return Refuse("an unknown value class");
      made += n;
      if (made > count) return Refuse("a value count unequal to its classes' counts");
      for (uint32_t i = 0; i < n; ++i) {
        void* object = type->New();
        auto* value = static_cast<AnimationValueInterfaceBase*>(
            type->CastToBaseClass(object, GetMetaClassDescription<AnimationValueInterfaceBase>()));
        mAnimation.mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
        KeyDataBuffer buffer{&mStream, nullptr, 0, 0};
        value->SerializeIn(buffer, 0);
        value->mFlags &= ~kFlagsClearedOnLoad;
        if (buffer.mpRefusal) return Refuse(buffer.mpRefusal);
        if (mStream.HasError()) return Refuse("a value past the end of the file");
      }
    }
    return true;
  }

  // Each word replaces the value's flags, kind included (but for the bits
  // a file may not set).
  bool ReadFlags(int32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t flags = 0;
      if (!::Read(mStream, flags)) return Refuse("flag words past the end of the file");
      mAnimation.mValues[first + int32_t(i)]->mFlags = flags & ~kFlagsClearedOnLoad;
    }
    return true;
  }

  // Names coded with the archive's dictionary (a bit stream of L bytes),
  // or plain symbols when L is 0.
  bool ReadNames(int32_t first, uint32_t count) {
    uint16_t codedBytes = 0;
    if (!::Read(mStream, codedBytes)) return Refuse("a name list past the end of the file");
    if (codedBytes == 0) {
      if (!mStream.CheckCount(count, 8)) return Refuse("names past the end of the file");
      for (uint32_t i = 0; i < count; ++i) {
        uint64_t hash = 0;
        if (!::Read(mStream, hash)) return Refuse("names past the end of the file");
        mAnimation.mValues[first + int32_t(i)]->mName = Symbol(hash);
      }
      return true;
    }
    FileInterface* file = mStream.GetFile();
    SymbolCodeTable* dictionary = file ? file->GetSymbolTable() : nullptr;
    if (!dictionary) return Refuse("coded names without a name dictionary");
    std::vector<uint32_t> words((codedBytes + 3) / 4, 0);
    if (mStream.ReadBytes(words.data(), codedBytes) != codedBytes)
      return Refuse("a name list past the end of the file");
    SymbolBitReader reader{words.data(), uint32_t(words.size()), 0};
    for (uint32_t i = 0; i < count; ++i) {
      const Symbol name = dictionary->DecodeSymbol(reader);
      if (reader.mBit > uint64_t(codedBytes) * 8) return Refuse("name bits past the name list");
      mAnimation.mValues[first + int32_t(i)]->mName = name;
    }
    return true;
  }

  Animation& mAnimation;
  MetaStream& mStream;
};

// An animation without a name takes its file's, without directories.
void NameAfterFile(Animation& animation, const MetaStream& stream) {
  if (!animation.mName.IsEmpty()) return;
  String name = stream.GetName();
  const char* text = name.c_str();
  const char* cut = std::strrchr(text, '\\');
  if (!cut) cut = std::strrchr(text, '/');
  animation.mName = Symbol(cut ? cut + 1 : text);
}

} // namespace

int Animation::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData) {
  auto* animation = static_cast<Animation*>(object);
  auto* stream = static_cast<MetaStream*>(userData);
  if (!animation || !stream) return eMetaOpFailed;
  if (stream->IsWriting()) {
    // The engine writes no value data, so the count it writes is 0: a count
    // of the values held, with none of them after it, made every chore
    // with control values unreadable.
    animation->mVersion = 4;
    ::MetaOperation_Serialize(object, type, member, userData);
    stream->BeginBlock();
    const uint32_t count = 0;
    stream->WriteBytes(&count, 4);
    stream->EndBlock();
    NameAfterFile(*animation, *stream);
    return eMetaOpDone;
  }
  ::MetaOperation_Serialize(object, type, member, userData);
  AnimationReader reader(*animation, *stream);
  if (!reader.Read()) {
    // The line names the file and the reason: the failure's report.
    stream->SetError(reader.mpRefusal);
    if (!stream->IsErrorReported()) {
      stream->SetErrorReported();
      MetaStream::ReportRefusal(
          stream->GetName(), nullptr,
          "Warning, animation \"" + stream->GetName() + "\" refused: " + stream->GetErrorReason() + "\n");
    }
    animation->ReleaseValues();
    return eMetaOpFailed;
  }
  NameAfterFile(*animation, *stream);
  return eMetaOpDone;
}
