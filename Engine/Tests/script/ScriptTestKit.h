#pragma once
// The world of the script host's tests: a fresh host state per test (with
// the collector in the stress mode SCRIPTVM_GC_STRESS names, so a value the
// host leaves unanchored shows as a sanitizer report), a resource cache and
// the console lines.
#include "ScriptRunKit.h"
#include "meta/MetaTestSupport.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptHeap.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/vm_gc.h"
#include "support/TestSupport.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace scripttest {

using metatest::ConsoleCapture;

// Every state the host makes gets the stress mode of the environment.
inline void StressEveryState() {
  ScriptManager::Hooks().mStateCreated = [](lua_State* L) {
    svm::SetCollectorStress(L, svm::CollectorStressFromEnvironment());
  };
}

// Checks that closing gave every script byte back: nothing left in the
// global heap, the private heap at its bare control structure.
inline void ExpectScriptMemoryReturned() {
  EXPECT_EQ(GetScriptBytesInMainHeap(), 0u);
  if (GetScriptHeap().IsAllocated()) {
    EXPECT_EQ(GetScriptHeap().GetUsedBytes(), kTlsfOverhead);
  }
}

// A folder of script files, the one directory the engine's file system
// searches, for the script loader.
class ScriptFolder {
public:
  // The folder object over a path: a DirectoryWin32 unless the test makes
  // another.
  using MakeFolder = std::function<DirectoryWin32*(const String& path)>;
  explicit ScriptFolder(const MakeFolder& make = nullptr)
      : mpFolder(make ? make(diskpath::ToEnginePath(mTemp.Path() + "/"))
                      : new DirectoryWin32(diskpath::ToEnginePath(mTemp.Path() + "/"), true)) {
    mFiles.AddSearchDirectory(mpFolder, false);
  }
  ~ScriptFolder() {
    mFiles.RemoveDirectoryA(mpFolder);
    delete mpFolder;
  }
  ScriptFolder(const ScriptFolder&) = delete;
  ScriptFolder& operator=(const ScriptFolder&) = delete;

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(mTemp.Path() + "/" + name, std::ios::binary) << bytes;
    mpFolder->Rescan();
  }
  // The bytes enciphered as "lenc" files are: python's Blowfish (OpenSSL)
  // with the project key over the whole 8-byte blocks, the tail as it is.
  static std::string Encipher(const std::string& bytes) {
    const std::string code =
        "import sys; sys.path.insert(0, sys.argv[1]); import kzarch_writer as k\n"
        "data = bytes.fromhex(sys.stdin.read())\n"
        "sys.stdout.write(k.Cipher(k.project_key()).encrypt(data).hex())\n";
    auto py =
        testsupport::RunPython({"-c", code, testsupport::SourcePath("Engine/Tests/oracles")}, {},
                               testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    EXPECT_EQ(py.exitCode, 0) << py.out;
    std::string out;
    for (size_t i = 0; i + 1 < py.out.size(); i += 2) out += char(std::stoi(py.out.substr(i, 2), nullptr, 16));
    return out;
  }
  const std::string& Path() const { return mTemp.Path(); }

private:
  testsupport::TempDir mTemp;
  FileSysBase mFiles;
  DirectoryWin32* mpFolder;
};

// A folder whose "short.*" files (short.lua, short.txt) say they hold 64
// bytes more than they give, as a file cut short after its size was read.
class ShortReadFolder : public DirectoryWin32 {
public:
  using DirectoryWin32::DirectoryWin32;
  bool FileExists(const String& name) override { return IsShort(name) || DirectoryWin32::FileExists(name); }
  FileInterface* OpenFile(const String& name, int mode) override {
    if (!IsShort(name)) return DirectoryWin32::OpenFile(name, mode);
    struct Short : FileInterface_MemBuffer {
      int32_t GetSize() override { return FileInterface_MemBuffer::GetSize() + 64; }
    };
    auto* file = new Short;
    file->SetBuffer(mText.data(), int32_t(mText.size()), 0, false);
    return file;
  }
  std::string mText = "return 'what was read'"; // 22 bytes of 86

private:
  static bool IsShort(const String& name) { return String(name).ToLower().RemoveExtension() == "short"; }
};

class ScriptHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    metatest::EnsureIntrinsics();
    StressEveryState();
    ScriptManager::SetBootScript(String(), false); // no test's pending script runs in another
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    mConsole.Clear();
  }
  void TearDown() override {
    ScriptManager::DestroyState();
    ExpectScriptMemoryReturned();
    EXPECT_EQ(ScriptObject::MainList().GetCount(), 0);
    EXPECT_EQ(ScriptObject::ThreadList().GetCount(), 0);
    EXPECT_EQ(ScriptObject::CollectedList().GetCount(), 0);
    ScriptManager::Hooks().mStateCreated = nullptr;
  }

  // Runs script text on the main state; "" or the error message.
  std::string Run(const std::string& code) { return RunScript(L, code); }
  // The value of one script expression as text ("nil" for nil).
  std::string Eval(const std::string& expression) { return EvalScript(L, expression); }
  // Pushes the value of a script expression.
  void Push(const std::string& expression) {
    ASSERT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), 0) << expression;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << expression;
  }

  // The texts of the lines on a channel ("" for none), in order.
  std::vector<std::string> Lines(const std::string& channel) {
    std::vector<std::string> texts;
    for (const ConsoleCapture::Line& line : mConsole.Lines())
      if (line.channel == channel) texts.push_back(line.text);
    return texts;
  }
  std::vector<std::string> AllTexts() {
    std::vector<std::string> texts;
    for (const ConsoleCapture::Line& line : mConsole.Lines()) texts.push_back(line.text);
    return texts;
  }

  ObjCacheMgr mCache;
  ConsoleCapture mConsole;
  lua_State* L = nullptr;
};

} // namespace scripttest
