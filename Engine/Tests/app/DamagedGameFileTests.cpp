// The sample's game files, cut short or with a bit flipped, loaded the way
// the game loads them (through the resource cache, or the sound back ends'
// own loads): a file that is refused is named in exactly one line that
// shows (level 0), with what was wrong.
#include "app/AppTestKit.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/FileTestSupport.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/Blowfish.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/RefusedFiles.h"
#include "sound/SoundDataBackEnds.h"
#include "sound/VoiceData.h"
#include "support/TestSupport.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kSampleData = SAMPLE_DATA_DIR;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DamagedGameFiles : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
    fs::copy(kSampleData, mData.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    mpData = new DirectoryWin32(diskpath::ToEnginePath(mData.Path() + "/"), true);
    mFiles.AddSearchDirectory(mpData, false);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, mpData);
  }
  void TearDown() override {
    ObjCacheMgr::GetInstance()->UnloadAll();
    mFiles.RemoveDirectoryA(mpData);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
    delete mpData;
  }

  // A changed file may be named refused again.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(mData.Path() + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
    mpData->Rescan();
    refusedfiles::Forget();
  }

  // Loads the file as the game does; true when it loaded.
  bool Load(const std::string& name) {
    const String file(name.c_str());
    if (name.ends_with(".vox")) {
      // The voice back end reads the header itself, outside the cache.
      void* voice = LoadResourceObject(file, GetMetaClassDescription<VoiceData>());
      if (voice) GetMetaClassDescription<VoiceData>()->Delete(voice);
      return voice != nullptr;
    }
    ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
    HandleObjectInfo* info = cache->FindOrCreateHandleObjectInfo(file, nullptr);
    EXPECT_NE(info, cache->GetNullRecord()) << name;
    HandleBase handle(info);
    const bool loaded = info->EnsureIsLoaded(String()) && info->GetObject();
    handle.Clear();
    cache->FlushCachedObject(info);
    cache->UnloadAll();
    return loaded;
  }

  // The lines a player sees that name the file (in any case: the cache
  // keeps names in lower case); refusals: those that say it was refused. A
  // "Need to remap" line, which says what the engine would need, comes
  // before its refusal's line and is not counted.
  int LinesNaming(const std::string& name, std::string& said, int* refusals = nullptr) {
    auto lower = [](std::string text) {
      for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
      return text;
    };
    int n = 0;
    if (refusals) *refusals = 0;
    // The stream names a type its header lacks for every value it refuses:
    // the same line again is the same report.
    std::set<std::string> versionLines;
    for (const filetest::ConsoleCapture::Line& line : mConsole.Lines())
      if (line.level == 0 && lower(line.text).find(lower(name)) != std::string::npos &&
          !line.text.starts_with("Need to remap ") &&
          !(line.text.find("Version information") != std::string::npos && !versionLines.insert(line.text).second)) {
        ++n;
        said += line.text;
        if (refusals) *refusals += line.text.starts_with("Unable to read");
      }
    mConsole.Clear();
    return n;
  }

  apptest::TestEngine mEngine;
  testsupport::TempDir mData;
  FileSysBase mFiles;
  DirectoryWin32* mpData = nullptr;
  filetest::ConsoleCapture mConsole;
};

// Cuts at several lengths and a bit flipped in bytes spread over the whole
// file. A cut file must be refused (every stored form ends in data its
// reader needs); a flip may land in a value any content could hold, so it
// has to be named once whenever it is refused, and be refused sometimes.
TEST_F(DamagedGameFiles, EveryRefusedFileIsNamedOnceWithTheReason) {
  const char* names[] = {"tavern.dlog",         "intro.dlog",         "Sample.scene", "sample.imap",
                         "robot.skl",           "sample.font",        "Sample.wbox",  "LanguageLookup.llm",
                         "kzg_splash_01.d3dtx", "prefs_general.prop", "hello.vox"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string good = ReadBytes(mData.Path() + "/" + name);
    ASSERT_GT(good.size(), 16u);
    std::string said;
    ASSERT_TRUE(Load(name));
    ASSERT_EQ(LinesNaming(name, said), 0) << said;

    std::vector<std::string> cuts = {good.substr(0, good.size() - 1), good.substr(0, good.size() / 2),
                                     good.substr(0, 12)};
    for (const std::string& cut : cuts) {
      SCOPED_TRACE("cut to " + std::to_string(cut.size()));
      Put(name, cut);
      said.clear();
      EXPECT_FALSE(Load(name));
      EXPECT_EQ(LinesNaming(name, said), 1) << said;
    }
    int refused = 0;
    const size_t step = std::max<size_t>(1, good.size() / 48);
    for (size_t at = 4; at < good.size(); at += step) {
      SCOPED_TRACE("bit flipped at " + std::to_string(at));
      std::string flipped = good;
      flipped[at] = char(flipped[at] ^ 0x40);
      Put(name, flipped);
      said.clear();
      const bool loaded = Load(name);
      refused += !loaded;
      // A file read whole may still say what it mended (walk boxes drop a
      // quad whose corner names no vertex); only a refused one says more.
      int refusals = 0;
      const int naming = LinesNaming(name, said, &refusals);
      if (loaded) {
        EXPECT_EQ(refusals, 0) << said;
      } else {
        EXPECT_EQ(naming, 1) << said;
      }
    }
    EXPECT_GT(refused, 0);
    Put(name, good);
  }
}

// A file whose header says its types are stored in another layout (every
// version CRC changed, in the plain or the scrambled form) is refused by
// name, once in the run, after the "Need to remap" line: a walk box so
// refused would leave the robot standing with nothing said.
TEST_F(DamagedGameFiles, AFileOfOtherLayoutsIsNamedRefusedOnce) {
  for (const char* name : {"Sample.wbox", "Sample.scene", "tavern.dlog", "prefs_general.prop"}) {
    SCOPED_TRACE(name);
    const std::string good = ReadBytes(mData.Path() + "/" + name);
    std::string bytes = good;
    uint32_t magic = 0;
    std::memcpy(&magic, bytes.data(), 4);
    const bool scrambled = magic == MetaStream::kMagicFormat3Scrambled;
    ASSERT_TRUE(scrambled || bytes.starts_with("ERTM"));
    // The header's entries in the first block (of a scrambled stream).
    const size_t room = scrambled ? 256 : bytes.size() - 4;
    ASSERT_GE(bytes.size(), 4 + room);
    Blowfish cipher;
    cipher.Initialize();
    char* header = bytes.data() + 4;
    if (scrambled) MetaStream::UnscrambleBlock(cipher, header, 256, 0);
    uint32_t count = 0;
    std::memcpy(&count, header, 4);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count && 4 + 12 * i + 12 <= room; ++i) header[4 + 12 * i + 8] ^= 0x01;
    if (scrambled) MetaStream::ScrambleBlock(cipher, header, 256, 0);
    Put(name, bytes);
    EXPECT_FALSE(Load(name));
    std::vector<std::string> lines;
    for (const filetest::ConsoleCapture::Line& line : mConsole.Lines())
      if (line.level == 0) lines.push_back(line.text);
    mConsole.Clear();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("Need to remap ")) << lines[0];
    std::string expected = std::string("Unable to read \"") + name + "\": a type stored in another layout.\n";
    for (char& c : expected) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lines[1]) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lines[1], expected);
    std::string said;
    EXPECT_FALSE(Load(name));
    EXPECT_EQ(LinesNaming(name, said), 0) << said;
    Put(name, good);
  }
}

} // namespace
