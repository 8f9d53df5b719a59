#pragma once
// Helpers of the reflection tests: described test classes, console capture,
// and streams over memory.
#include "meta/Containers.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "resource/FileTestSupport.h"
#include "resource/io/Blowfish.h"
#include "resource/io/FileInterface.h"
#include "support/TestSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace metatest {

// The engine installs the intrinsic operations at start-up, before anything
// serialises; every test that streams calls this first.
inline void EnsureIntrinsics() {
  static const bool done = (RegisterIntrinsicMetaOperations(), true);
  (void)done;
}

// One member of a described test class.
struct MemberSpec {
  const char* mpName;
  size_t mOffset;
  MetaClassDescription* (*mpGetType)();
  uint32_t mFlags = 0;
};

// Fills storage with the members in order and makes them the
// description's member list (builders run again after ShutdownAll, so the
// records are filled each time).
template <size_t N>
void DescribeMembers(MetaClassDescription& d, MetaMemberDescription (&storage)[N],
                     std::initializer_list<MemberSpec> specs) {
  size_t i = 0;
  for (const MemberSpec& s : specs) {
    storage[i] = {s.mpName, int32_t(s.mOffset), s.mFlags, &d, nullptr, nullptr, nullptr, s.mpGetType, nullptr};
    if (i > 0) storage[i - 1].mpNext = &storage[i];
    ++i;
  }
  d.mpMembers = i ? &storage[0] : nullptr;
}

#define METATEST_MEMBER(Host, Name, ...)                                                                    \
  metatest::MemberSpec {                                                                                    \
#Name, offsetof(Host, Name), GetMetaClassDescription < decltype(Host::Name)> __VA_OPT__(, ) __VA_ARGS__ \
  }

// Console lines, collected while a capture is alive.
using filetest::ConsoleCapture;

inline int CountLines(ConsoleCapture& console, const std::string& text) {
  int n = 0;
  for (const ConsoleCapture::Line& l : console.Lines())
    if (l.text.find(text) != std::string::npos) ++n;
  return n;
}

// A memory view whose stream options the test sets.
class OptionFile : public FileInterface_MemBuffer {
public:
  OptionFile(const std::string& bytes, bool debugStrings = true, bool blockSizes = true)
      : mBytes(bytes), mbDebugStrings(debugStrings), mbBlockSizes(blockSizes) {
    SetBuffer(mBytes.data(), int32_t(mBytes.size()), 0, false);
    SetName("test.stream");
  }
  bool IsStreamOptionAOn() override { return mbDebugStrings; }
  bool IsStreamOptionBOn() override { return mbBlockSizes; }

private:
  std::string mBytes;
  bool mbDebugStrings, mbBlockSizes;
};

inline std::string Contents(FileInterface& file) {
  std::string out(size_t(file.GetSize()), '\0');
  file.Seek(0, 0);
  file.Read(out.data(), int32_t(out.size()));
  return out;
}

// The whole stream of one root value, written through ReadHeader into
// memory; plain ("ERTM") unless scrambled is asked for.
inline std::string WriteRoot(void* object, MetaClassDescription* type, bool scrambled = false) {
  return WriteRootToBytes(object, type, scrambled);
}

template <class T>
std::string WriteRoot(T& object, bool scrambled = false) {
  return WriteRoot(&object, GetMetaClassDescription<T>(), scrambled);
}

struct ReadOutcome {
  bool mHeader = false;
  int mResult = -1;
  uint32_t mFlags = 0;
  int64_t mPosition = 0; // where the reader stopped
};

inline ReadOutcome ReadRoot(const std::string& bytes, void* object, MetaClassDescription* type,
                            bool debugStrings = true, bool blockSizes = true) {
  OptionFile file(bytes, debugStrings, blockSizes);
  MetaStream s;
  ReadOutcome out;
  out.mHeader = s.ReadHeader(&file, eMetaStreamMode_Read);
  if (out.mHeader) out.mResult = PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &s);
  out.mPosition = s.GetPosition();
  out.mFlags = s.GetFlags();
  s.Close();
  return out;
}

template <class T>
ReadOutcome ReadRoot(const std::string& bytes, T& object, bool debugStrings = true, bool blockSizes = true) {
  return ReadRoot(bytes, &object, GetMetaClassDescription<T>(), debugStrings, blockSizes);
}

// A plain stream turned into a scrambled one of the given magic and block
// size, with the engine's transform.
inline std::string Scramble(std::string plain, uint32_t magic = MetaStream::kMagicFormat3Scrambled,
                            uint32_t blockSize = 256) {
  Blowfish cipher;
  cipher.Initialize();
  std::memcpy(plain.data(), &magic, 4);
  uint32_t counter = 0;
  for (size_t at = 4; at + blockSize <= plain.size(); at += blockSize)
    MetaStream::ScrambleBlock(cipher, &plain[at], blockSize, counter++);
  return plain;
}

using testsupport::FromHex;
using testsupport::U32;

// A stream's body: what follows the magic and the class-version table.
inline std::string Body(const std::string& stream) {
  uint32_t versions = 0;
  std::memcpy(&versions, stream.data() + 4, 4);
  return stream.substr(8 + size_t(versions) * 12);
}

// The described members' names in order, each followed by a blank.
inline std::string MemberNames(MetaClassDescription* type) {
  std::string out;
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) out += std::string(m->mpName) + " ";
  return out;
}

} // namespace metatest
