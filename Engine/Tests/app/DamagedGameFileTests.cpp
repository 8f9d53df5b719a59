// The sample's game files, cut short or with a bit flipped, loaded the way
// the game loads them (through the resource cache, or the sound back ends'
// own loads): a file that is refused is named in exactly one line that
// shows (level 0), with what was wrong.
#include "app/AppTestKit.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "resource/FileTestSupport.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/RefusedFiles.h"
#include "sound/SoundDataBackEnds.h"
#include "sound/VoiceData.h"
#include "support/TestSupport.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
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
  // keeps names in lower case); refusals: those that say it was refused.
  int LinesNaming(const std::string& name, std::string& said, int* refusals = nullptr) {
    auto lower = [](std::string text) {
      for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
      return text;
    };
    int n = 0;
    if (refusals) *refusals = 0;
    for (const filetest::ConsoleCapture::Line& line : mConsole.Lines())
      if (line.level == 0 && lower(line.text).find(lower(name)) != std::string::npos) {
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

} // namespace
