/*
 * Sets up a gtest fixture for the chore tests and collects console output for them. Constructing
 * it initialises the main thread and registers the engine types. It then routes console text into
 * a shared line list and mounts a fresh temporary folder as a search directory and as the game
 * data directory. The destructor undoes the hook and the mounts. Tests put files in the folder
 * with Put, round-trip objects through the meta stream with Read and Write, and inspect captured
 * console text with the line helpers.
 */
#pragma once
// An engine object with its cache and preferences, the engine types, a
// temporary data folder on the search list and the console lines, for the
// chore tests; the python writer's files by case.
#include "app/AppTestKit.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/ConsoleHook.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace choretest {

// A function-local static, so Capture and the fixture helpers share one list that exists before
// first use; it outlives each test and is cleared when each fixture is built.
inline std::vector<std::string>& ConsoleLines() {
  static std::vector<std::string> sLines;
  return sLines;
}
// Has the console hook's signature; it ignores the first two arguments and keeps only the text,
// one entry per call, without adding separators.
inline void Capture(int, const char*, const char* text) { ConsoleLines().emplace_back(text); }

// The python writer's file of that kind ("chore", "aam") and case.
inline std::string PythonFile(const std::string& kind, const std::string& name) {
  // A non-zero exit is reported as a test failure, but decoding still goes ahead on whatever the
  // script printed.
  auto r = testsupport::RunPython({"Engine/Tests/oracles/chore_stream.py", kind, name});
  EXPECT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  std::string word, hex;
  // The output is read as whitespace-separated tokens: the first is skipped and the second is
  // decoded from hex, so only the first line's pair counts.
  lines >> word >> hex;
  return metatest::FromHex(hex);
}
inline std::string ChoreFile(const std::string& name) { return PythonFile("chore", name); }

// The four bytes of the int in host byte order, written without any conversion.
inline std::string IntBytes(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// The stored hash of a type by its normalised name.
inline std::string SymbolBytes(const char* typeName) {
  // The eight bytes of the symbol's CRC in host byte order, for comparing against streamed bytes.
  const uint64_t hash = Symbol(typeName).GetCRC();
  return std::string(reinterpret_cast<const char*>(&hash), 8);
}

class ChoreFixture : public ::testing::Test {
protected:
  ChoreFixture() {
    InitMainThread();
    RegisterEngineTypes();
    // Cleared here and again after the folder is mounted, so lines printed by the mounting itself
    // are not seen by tests.
    ConsoleLines().clear();
    SetConsoleHook(Capture);
    // The trailing slash marks the temp path as a directory before it becomes an engine path.
    mpData = new DirectoryWin32(diskpath::ToEnginePath(mData.Path() + "/"), true);
    mFiles.AddSearchDirectory(mpData, false);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, mpData);
    ConsoleLines().clear();
  }
  // Undoes the constructor in reverse: the hook goes first, and the folder is unmounted from both
  // lists before it is deleted.
  ~ChoreFixture() override {
    SetConsoleHook(nullptr);
    mFiles.RemoveDirectoryA(mpData);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
    delete mpData;
  }

  static ObjCacheMgr& mCache() { return *ObjCacheMgr::GetInstance(); }

  void Put(const std::string& name, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so Rescan already
    // sees the complete file.
    std::ofstream(mData.Path() + "/" + name, std::ios::binary) << bytes;
    mpData->Rescan();
  }

  template <class T>
  int Read(const std::string& bytes, T& object) {
    return metatest::ReadRoot(bytes, object).mResult;
  }
  template <class T>
  metatest::ReadOutcome ReadOutcome(const std::string& bytes, T& object) {
    return metatest::ReadRoot(bytes, object);
  }
  template <class T>
  std::string Write(T& object) {
    return metatest::WriteRoot(object);
  }

  // A chore named name whose one track names target (not loaded).
  std::string SelfNaming(const char* name, const char* target) {
    Chore chore;
    chore.mName = name;
    auto* track = new ChoreResource();
    track->mResName = target;
    track->SetChore(&chore);
    chore.mChoreResources.Append(track);
    chore.mNumResources = 1;
    // Only the track's name is streamed; nothing is looked up or loaded.
    return Write(chore);
  }

  static std::string Lines() {
    std::string all;
    for (const std::string& l : ConsoleLines()) all += l;
    return all;
  }
  static std::string LinesStarting(const std::string& prefix) {
    std::string all;
    for (const std::string& l : ConsoleLines())
      if (l.rfind(prefix, 0) == 0) all += l;
    return all;
  }
  static void ClearLines() { ConsoleLines().clear(); }
  static int CountStarting(const std::string& prefix) {
    int n = 0;
    // The bool adds 0 or 1; with an empty prefix this counts all captured lines.
    for (const std::string& l : ConsoleLines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  apptest::TestEngine mEngine;
  testsupport::TempDir mData;
  FileSysBase mFiles;
  DirectoryWin32* mpData = nullptr;
};

} // namespace choretest

inline std::string HexOf(const std::string& bytes) {
  return testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
