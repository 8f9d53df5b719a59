// Loading scripts: the state's script-file loader (the "lenc" form of a
// name first, deciphered in place), running a named script on the main
// state, the scripts of start-up, and the pending-script step that runs a
// whole-game script on a fresh state.
#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "core/ConsoleHook.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/Blowfish.h"
#include "resource/io/CipherKey.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/ScratchBlock.h"
#include "script/ScriptHostState.h"
#include "script/ScriptManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The cipher keyed with the project key; scheduled again only when the key
// changes. Main thread only, like every load.
const Blowfish& ScriptCipher() {
  static Blowfish sCipher;
  static uint32_t sGeneration = 0;
  static bool sbKeyed = false;
  if (!sbKeyed || sGeneration != CipherKey::Generation()) {
    sCipher.Initialize();
    sGeneration = CipherKey::Generation();
    sbKeyed = true;
  }
  return sCipher;
}

String EncipheredName(const String& name) {
  String enciphered = name;
  enciphered.SetExtension("lenc");
  return enciphered;
}

// The compiler's message on deciphered bytes that are no script: the bytes
// it quotes are garbage, shown as escapes so the console line stays text.
String EscapedBytes(std::string_view text) {
  String out;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += EscapedName(std::string_view(&c, 1));
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", u);
    out += escape;
  }
  return out;
}

} // namespace

int ScriptManager::LoadScriptFile(lua_State* L, const char* name, size_t length) {
  const int i = lua_gettop(L) + 1;
  lua_pushfstring(L, "@%s", name);
  const String plainName = name ? String(name, length) : String();
  // Scripts are files of the game's folders; a name that cannot be one is
  // refused before any look-up, and the message says why.
  if (const char* why = WhyNotAFileInFolder(plainName)) {
    lua_pushfstring(L, "cannot read %s: the name %s", QuotedName(plainName).c_str(), why);
    lua_remove(L, i);
    return LUA_ERRFILE;
  }
  // The messages end up on console lines: a control character in the name
  // is shown escaped.
  const String shown = name ? EscapedName(plainName) : String(lua_tostring(L, i) + 1);
  const String encipheredName = EncipheredName(plainName);
  FileSysBase* files = FileSysBase::Get();
  // The enciphered name first, then the plain one; the file system reports
  // each that does not open.
  FileInterface* file = nullptr;
  bool enciphered = false;
  if (files) {
    file = files->OpenFile(encipheredName, eFileModeRead, 0);
    enciphered = file != nullptr;
    if (!file) file = files->OpenFile(plainName, eFileModeRead, 0);
  }
  if (!file) {
    lua_pushfstring(L, "cannot read %s: %s", shown.c_str(), std::strerror(ENOENT));
    lua_remove(L, i);
    return LUA_ERRFILE;
  }
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->UpdateWhileLoading();

  // Read whole into the thread's scratch buffer when that is free and large
  // enough, else into a heap block.
  const int32_t size = file->GetSize();
  ScratchBlock buffer(int64_t(size > 0 ? size : 0) + 1);
  char* data = reinterpret_cast<char*>(buffer.Data());
  if (!data) {
    files->CloseFile(file);
    lua_pushfstring(L, "cannot read %s: %s", shown.c_str(), std::strerror(ENOMEM));
    lua_remove(L, i);
    return LUA_ERRFILE;
  }
  // A short read (an archive whose data does not inflate, a failing disk)
  // fails the load: the compiler never sees a cut script.
  const int32_t read = size > 0 ? file->Read(data, size) : 0;
  files->CloseFile(file);
  if (read != (size > 0 ? size : 0)) {
    lua_pushfstring(L, "cannot read %s: read %d of %d bytes", shown.c_str(), int(read > 0 ? read : 0), int(size));
    lua_remove(L, i);
    return LUA_ERRFILE;
  }
  const size_t bytes = size_t(read > 0 ? read : 0);
  if (enciphered) ScriptCipher().Decrypt(data, bytes & ~size_t(7)); // the tail stays as stored
  data[bytes] = '\0';

  ScriptReaderState reader{data, bytes, 0};
  const int status = lua_load(L, ReadScriptBuffer, &reader, name);
  // An enciphered file that does not compile is damaged (or made with
  // another key): the message names the file read, which the chunk name
  // does not when the name asked for has another extension, and escapes
  // the deciphered bytes it quotes.
  if (status != 0 && enciphered) {
    const char* message = lua_tostring(L, -1);
    const String line = "cannot load " + QuotedName(encipheredName) + ": " + EscapedBytes(message ? message : "");
    lua_pop(L, 1);
    lua_pushlstring(L, line.c_str(), line.size());
  }
  lua_remove(L, i);
  return status;
}

const char* ScriptManager::ReadScriptBuffer(lua_State*, void* reader, size_t* size) {
  auto* state = static_cast<ScriptReaderState*>(reader);
  if (state->mPosition >= state->mSize) {
    *size = 0;
    return nullptr;
  }
  // The whole buffer in one piece.
  *size = state->mSize;
  const char* piece = state->mpBuffer + state->mPosition;
  state->mPosition += state->mSize;
  return piece;
}

bool ScriptManager::EncryptedScriptExists(const String& name) {
  FileSysBase* files = FileSysBase::Get();
  return files && files->ExistsFile(EncipheredName(name));
}

bool ScriptManager::DoLoad(const String& name) {
  lua_State* L = GetState();
  bool failed = true;
  const String previousName = ScriptHost().mCurrentScriptName;
  if (L) {
    const int top = lua_gettop(L);
    if (luaL_loadfile(L, name.c_str()) == 0) {
      // While it runs the script is the current one, so a save game made
      // from its body records it; a failed load gives the old name back.
      ScriptHost().mCurrentScriptName = name;
      failed = lua_pcall(L, 0, LUA_MULTRET, 0) != 0;
      if (failed) ScriptHost().mCurrentScriptName = previousName;
      if (failed) {
        const char* message = lua_tolstring(L, -1, nullptr);
        ConsoleHookPrint(
            0, nullptr,
            ("ScriptManager::DoLoad( " + EscapedName(name) + " ) Error: " + (message ? message : "") + "\n").c_str());
      }
    }
    // Whatever happened, the loads' agent set-up functions are collected and
    // global creation is checked from here on.
    lua_checkstack(L, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "OnSetupAgent");
    AddAgentSetupCallback(luaL_ref(L, LUA_GLOBALSINDEX));
    lua_getfield(L, LUA_GLOBALSINDEX, "kzSetErrorOnGlobalCreation");
    lua_pcall(L, 0, 0, 0);
    lua_settop(L, top);
  }
  if (failed) {
    PrintOutput("ScriptManager::DoLoad:" + QuotedName(name) + " failed to load.\n");
    return false;
  }
  ScriptHost().mCurrentScriptName = name;
  return true;
}

const String& ScriptManager::GetCurrentScriptName() { return ScriptHost().mCurrentScriptName; }
void ScriptManager::SetCurrentScriptName(const String& name) { ScriptHost().mCurrentScriptName = name; }

const DCArray<int>& ScriptManager::GetAgentSetupCallbacks() { return ScriptHost().mAgentSetupCallbacks; }
void ScriptManager::AddAgentSetupCallback(int ref) { ScriptHost().mAgentSetupCallbacks.Append(ref); }

// ---------------------------------------------------------------- start-up and pending scripts

bool ScriptManager::Initialize() {
  ObjCacheHooks& cache = ObjCacheMgr::Hooks();
  cache.mCollectScriptGarbage = &ScriptManager::CollectGarbage;
  cache.mExecuteNoThread = [](const String& text) { ExecuteNoThread(text); };
  cache.mSetTracedCalls = &ScriptManager::SetThreadSwitch;
  PropertySet* prefs = GameEngine::GetPreferenceSet();
  if (!prefs || !prefs->ExistKey(kKeyProjectScript, true)) return true; // the first frame step makes the state
  String project;
  prefs->GetKeyValue<String>(kKeyProjectScript, project, 1);
  if (!CreateState()) return false;
  if (!project.empty()) DoLoad(project);
  return true;
}

void ScriptManager::SetBootScript(const String& name, bool loaded) {
  ScriptHost().mPendingScript = name;
  sbLoadedFlag = loaded;
}

const String& ScriptManager::GetBootScript() { return ScriptHost().mPendingScript; }
