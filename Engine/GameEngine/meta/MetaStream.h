#pragma once
#include "core/DArray.h"
#include "core/String.h"

#include <cstdint>
#include <cstring>
#include <string>

class Blowfish;
class FileInterface;
struct MetaClassDescription;
struct SerializedVersionInfo;

enum MetaStreamMode : int {
  eMetaStreamMode_Read = 0,
  eMetaStreamMode_Write = 1,
};

// The engine's one serialisation format and the object that reads and
// writes it (docs/FORMATS.md has the layout): a 4-byte magic, a table of
// the classes the body depends on with the version CRC of each class's
// layout, then the body that the types' Serialize operations produce. One
// object serves both directions; every Serialize operation writes when the
// stream is in write mode and reads otherwise, with the same widths.
//
// Writing collects the body in memory; Close writes the header (which only
// then knows every class) and the body, scrambled unless the stream was
// switched to plain. Reading takes plain streams of formats 1 and 3 and the
// engine's own scrambled streams of formats 1, 2 and 3.
//
// Streams come from outside (save games, preferences, downloads): every
// count, length and block size a reader meets is checked against the bytes
// left; a bad one sets kFlagError and stops that value.
//
// Calling order: construct; Open or ReadHeader; the root's Serialize; Close;
// destroy. A stream belongs to the thread that opened it.
class MetaStream {
public:
  // Flag bits (GetFlags).
  static constexpr uint32_t kFlagError = 0x2;
  static constexpr uint32_t kFlagVersionsMatch = 0x8;

  // Magic words, read little-endian.
  static constexpr uint32_t kMagicFormat1 = 0x4D42494E;           // "NIBM"
  static constexpr uint32_t kMagicFormat1Scrambled = 0x4D424553;  // "SEBM", 64-byte blocks
  static constexpr uint32_t kMagicFormat2ScrambledA = 0xEB794091; // 128-byte blocks
  static constexpr uint32_t kMagicFormat2ScrambledB = 0xFB4A1764;
  static constexpr uint32_t kMagicFormat2ScrambledC = 0x64AFDEFB;
  static constexpr uint32_t kMagicFormat3 = 0x4D545245;          // "ERTM"
  static constexpr uint32_t kMagicFormat3Scrambled = 0x64AFDEAA; // 256-byte blocks, what Close writes

  // A header naming more classes than this is refused.
  static constexpr uint32_t kMaxVersionCount = 1000;
  // The largest element count a reader accepts for element types that can
  // be stored in zero bytes (other counts are bounded by the bytes left).
  static constexpr int64_t kMaxZeroSizeElements = int64_t(1) << 24;
  // The largest scrambling block.
  static constexpr uint32_t kMaxBlockSize = 256;

  struct VersionEntry {
    uint64_t mTypeHash;   // Symbol of the normalised type name
    uint32_t mVersionCrc; // the writer's version CRC of the class
  };

  MetaStream();
  ~MetaStream(); // Close, then the tables
  MetaStream(const MetaStream&) = delete;
  MetaStream& operator=(const MetaStream&) = delete;

  // Read mode: opens the file name of path (the directory part is not
  // used: the name is looked up in the calling thread's current directory,
  // then along the search list), seeks to startOffset and reads the header.
  // Write mode: chooses the output directory from path and prepares the
  // in-memory body; the file is written by Close. True when ready.
  bool Open(const String& path, int mode, int32_t startOffset);
  // The same on a file the caller holds and keeps: read mode reads the
  // header from it; write mode prepares the body, which Close writes into
  // the file, leaving it open.
  bool ReadHeader(FileInterface* file, int mode);
  // Read mode: closes the file unless it is the caller's. Write mode: writes
  // header and body (false when the output directory is missing or
  // read-only, or the file cannot be written; nothing is written then).
  // True at once on a stream without a file, so it may be called again.
  // *unwritableSaid (when given) tells whether this call printed the
  // unwritable line below: a file that cannot be made, or one made that
  // could not be written (a full disk), prints it; a missing or disabled
  // output directory prints nothing.
  bool Close(bool* unwritableSaid = nullptr);

  // n raw bytes in the stream's direction; the count moved. A read past
  // the end returns the short count. Reads come from the stream's buffer
  // while it holds them.
  uint32_t ReadBytes(void* destination, uint32_t n) {
    if (n <= mBlockFill - mBlockPos) {
      std::memcpy(destination, mBlock + mBlockPos, n);
      mBlockPos += n;
      return n;
    }
    return ReadBytesSlow(destination, n);
  }
  uint32_t WriteBytes(const void* source, uint32_t n);
  // A 32-bit length, then the characters. Reading stops the text at a zero
  // byte inside it.
  bool SerializeString(String& text);

  // Blocks: a 32-bit size that counts itself, then the contents. Reading,
  // EndBlock continues after the block whatever the reader left unread
  // (false when the reader went past its end, which sets kFlagError).
  void BeginBlock();
  bool EndBlock();
  // Read mode: moves to the end of the innermost open block, which stays
  // open.
  void SkipToBlockEnd();

  // The file's own seek in the stream's file; refused (false, nothing
  // moves) on a scrambled stream in read mode.
  bool Seek(int32_t offset, int origin);
  // Read mode: the offset in the file of the next byte the reader gets.
  // Write mode: the offset in the body.
  int64_t GetPosition();
  // Read mode: the bytes between the position and the end of the file.
  uint64_t GetBytesLeft();
  // Read mode: the bytes between the position and the end of the innermost
  // open block (of the file when no block is open).
  uint64_t GetBytesLeftInBlock();

  // Reading a count of items, each stored in at least minBytesPerItem
  // bytes (0 when an item may take none): true when the stream can hold
  // them; otherwise sets kFlagError.
  bool CheckCount(int64_t count, uint32_t minBytesPerItem);

  // Records a class in the version table unless its type hash is there.
  void AddVersionInfo(const SerializedVersionInfo& info);
  // The first entry for the type's hash, or null.
  const VersionEntry* GetVersionInfo(const MetaClassDescription* type) const;
  int32_t GetVersionCount() const { return mVersions.mSize; }
  const VersionEntry& GetVersionEntry(int32_t index) const { return mVersions[index]; }

  bool IsWriting() const { return mMode == eMetaStreamMode_Write; }
  int GetMode() const { return mMode; }
  bool IsOpen() const { return mpFile != nullptr; }
  bool IsScrambled() const { return mbScrambled; }
  int GetFormat() const { return mFormat; }
  uint32_t GetFlags() const { return mFlags; }
  void SetFlags(uint32_t bits) { mFlags |= bits; }
  void ClearFlags(uint32_t bits) { mFlags &= ~bits; }
  bool HasError() const { return mFlags & kFlagError; }
  // Marks the stream failed. reason says what was wrong, as a static text
  // in lower case without a full stop ("a count larger than the bytes
  // left"); the first one given is the failure's.
  void SetError(const char* reason = nullptr) {
    mFlags |= kFlagError;
    if (!mpErrorReason) mpErrorReason = reason;
  }
  // The failure's reason; without one, whether the file ended early.
  const char* GetErrorReason() const;
  // A failure is reported in one line, which names the file and the
  // reason: whoever prints one (a reader whose message names the file, or
  // the load) marks the failure reported, so no layer above repeats it.
  void SetErrorReported() { mbErrorReported = true; }
  bool IsErrorReported() const { return mbErrorReported; }
  // Prints the failure's line unless it has been: level 0, channel
  // "FileSystem", "Unable to read \"" + name + "\": " + reason + ".\n".
  void ReportError();
  // That line for a file any reader refused, for readers outside streams.
  static void ReportReadFailure(const String& name, const char* reason);
  // The line Close prints when it cannot write the file name: level 0,
  // "FileSystem", "MetaStream::Close: Unable to open for writing \"" + name
  // + "\".\n" (a byte a terminal would act on shown escaped, as
  // QuotedName shows it). Writers that assemble a stream in memory and hand
  // it to the disk themselves print it when that fails, as Close would.
  static void ReportUnwritable(const String& name);
  // Prints a refusal's line (level 0), unless a refusal of the same file
  // was named before in this run (resource/io/RefusedFiles.h). Any thread.
  static void ReportRefusal(const String& name, const char* channel, const String& line);
  // The stream's own messages about a file it refuses (not a meta stream, a
  // class the header does not name): printed (level 0) at every refusal,
  // and the file noted as named, so what the game says next about it is
  // not said again.
  static void ReportRefused(const String& name, const char* channel, const String& line);
  // The report of a failure set for a type stored in another layout:
  // "Need to remap " + path + "\n" (level 0, no channel) at every call, then,
  // unless the failure was reported, the failure's line, once per file and
  // run.
  void ReportRemap();
  const String& GetPath() const { return mPath; }
  const String& GetName() const { return mName; }
  const String& GetOutputDirectory() const { return mOutputDirectory; }
  FileInterface* GetFile() const { return mpFile; }

  // Whether the stream carries a debug string after every Symbol and a
  // size before every blocked member: always when writing; when reading,
  // as the file says.
  bool CarriesDebugStrings() const { return mbDebugStrings; }
  bool CarriesBlockSizes() const { return mbBlockSizes; }

  // Tests and test tools: Close writes the plain form ("ERTM") instead of
  // the scrambled one. Write mode only, before Close.
  void SetWritePlain();

  // The block transform of scrambled streams, applied in place to one whole
  // block of size bytes (a multiple of 8) that is the counter-th block after
  // the magic (docs/FORMATS.md).
  static void ScrambleBlock(const Blowfish& cipher, void* block, uint32_t size, uint32_t counter);
  static void UnscrambleBlock(const Blowfish& cipher, void* block, uint32_t size, uint32_t counter);

private:
  bool ReadHeaderBody();
  void ResetScrambling();
  void DropReadBuffer() { mBlockPos = mBlockFill = 0; }
  uint32_t ReadBytesSlow(void* destination, uint32_t n);
  // Moves the read position forward to end (reading and discarding on a
  // scrambled stream); false when end lies behind the position.
  bool SkipForwardTo(int64_t end);
  void ReleaseBody();
  bool WriteStream(FileInterface* out);
  void ClearState();

  FileInterface* mpFile = nullptr;       // read: the file read; write: the memory body (owned)
  FileInterface* mpCallerFile = nullptr; // handed to ReadHeader; never closed here
  String mPath;
  String mName;
  int mMode = eMetaStreamMode_Read;
  int mFormat = 0;
  DArray<int64_t> mBlockEnds; // read: each open block's end; write: each block's start
  DArray<VersionEntry> mVersions;
  String mOutputDirectory;
  uint32_t mFlags = 0;
  bool mbDebugStrings = true;
  bool mbBlockSizes = true;

  // Reading goes through one buffer: the next bytes of the file (decoded,
  // when scrambled), the read position inside it, the bytes it holds and the
  // file offset of its first byte; the file's own position is that offset
  // plus the bytes held. Scrambling: the cipher, the block size and the
  // counter of the next block.
  bool mbScrambled = false;
  Blowfish* mpCipher = nullptr;
  uint32_t mBlockSize = 0;
  uint32_t mBlockCounter = 0;
  uint32_t mBlockPos = 0;
  uint32_t mBlockFill = 0;
  int64_t mBlockFilePos = 0;
  int64_t mReadEnd = 0; // read: the file's size when the header was read
  const char* mpErrorReason = nullptr;
  bool mbErrorReported = false;
  bool mbReadPastEnd = false; // a read came back short
  uint8_t mBlock[2 * kMaxBlockSize];
};

// The whole stream of one root value, written into memory: plain ("ERTM")
// unless scrambled is asked for. Tools and tests make their stored fixtures
// with it.
std::string WriteRootToBytes(void* object, MetaClassDescription* type, bool scrambled = false);

// A flag stored as the character '0' or '1'; older files hold a 32-bit
// boolean there, whose first byte is neither (set when any of its four
// bytes is not 0). False, with the stream failed, when it ends inside.
bool ReadFlagCharacter(MetaStream& stream, bool& flag);
