// The dictionary binding area: one word list for the whole engine, loaded
// from a file below the start folder and searched for words and for the
// longest word inside a text.
#include "Platform/Files/RegularFile.h"
#include "app/linux/Platform_PC.h"
#include "language/Dictionary.h"
#include "language/LanguageScriptFunctions.h"
#include "meta/MetaStream.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The folder the process started in, as a Linux path ending in '/'.
std::string StartFolder() {
  const String start = Platform_PC::GetStartDirectoryPath();
  std::string folder = diskpath::ToLinuxPath(std::string_view(start.c_str(), start.size()));
  if (folder.empty()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) folder = cwd;
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The argument's bytes, embedded NULs kept, so a NUL can be refused.
String RawTextArg(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING) return String();
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return String(text, length);
}

int ScriptDictionaryLoad(lua_State* L) {
  const String name = RawTextArg(L, 1);
  lua_settop(L, 0);
  if (FileSysBase* fs = FileSysBase::Get()) fs->SetCurrentDirectoryByIndex(FileSysBase::eGameDataDirectory);
  String path;
  const bool taken =
      scriptargs::NameTaken("DictionaryLoad", name, WhyNotInFolder(name), "the dictionary is left empty");
  // Only a file: a pipe by the name would hold the script until something
  // wrote to it. A name that is there but is no file is refused as such; a
  // missing one leaves the list empty, as it always has.
  std::FILE* file = nullptr;
  bool notAFile = false;
  if (taken && ResolveDictionaryPath(name, path)) file = plat::OpenRegularFileStream(path.c_str(), &notAFile);
  const char* refusal = dictionary::LoadFile(file);
  if (notAFile) refusal = "it is not a file";
  if (file) std::fclose(file);
  if (refusal) MetaStream::ReportReadFailure(path.FileName(), refusal);
  return 0;
}

int ScriptDictionaryMatch(lua_State* L) {
  const String word = RawTextArg(L, 1);
  return scriptargs::PushBoolean(L, dictionary::Match(word));
}

int ScriptDictionaryMatchSubString(lua_State* L) {
  const String text = RawTextArg(L, 1);
  const int minimum = scriptargs::TruncatedArg(L, 2);
  lua_settop(L, 0);
  String found;
  if (dictionary::MatchSubString(text, minimum, found)) lua_pushlstring(L, found.c_str(), found.size());
  else lua_pushnil(L);
  return 1;
}

} // namespace

bool ResolveDictionaryPath(const String& name, String& linuxPath) {
  if (name.empty() || !StaysInFolder(name) || name.find(':') != String::npos) return false;
  const std::string relative = diskpath::ToLinuxPath(std::string_view(name.data(), name.size()));
  if (relative.empty() || relative.back() == '/') return false;
  DiskNameIndex::Found found;
  if (!DiskNameIndex::Resolve(StartFolder() + relative, found) || found.isFolder) return false;
  const std::string path = found.Path();
  linuxPath = String(path.data(), path.size());
  return true;
}

void RegisterDictionaryScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"DictionaryLoad", ScriptDictionaryLoad, "file name: text -> nothing"},
      {"DictionaryMatch", ScriptDictionaryMatch, "word: text -> boolean"},
      {"DictionaryMatchSubString", ScriptDictionaryMatchSubString, "text, minimum length: integer -> text or nil"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eDictionary, sFunctions);
}
