// Engine script functions: running and opening files through the desktop
// shell, the settings store, whole text files, the executable, the user's
// language and region, keys and clicks on the user's behalf, quitting, and
// usage tracking through an optional library.
#include "Platform/KeyState/KeyState.h"
#include "Platform/LastError/LastError.h"
#include "Platform/Shell/Shell.h"
#include "Platform/Tracking/Tracking.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/NativeWindow.h"
#include "app/Platform.h"
#include "app/ProcessState.h"
#include "app/engine/EngineCommands.h"
#include "app/engine/EngineScriptArgs.h"
#include "app/engine/EngineScriptFunctions.h"
#include "app/engine/GameWindow.h"
#include "core/ConsoleHook.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace enginescript;

// Show commands by name, compared exactly in this order; anything else is 1.
struct ShowCommand {
  const char* name;
  int value;
};
// The lookup is a linear exact-match scan, so SW_MAXIMIZE and SW_SHOWMAXIMIZED both give 3. A name
// not in the table, such as "SW_NORMAL", gives 1.
constexpr ShowCommand kShowCommands[] = {
    {"SW_HIDE", 0},          {"SW_MAXIMIZE", 3},       {"SW_MINIMIZE", 6},
    {"SW_RESTORE", 9},       {"SW_SHOW", 5},           {"SW_SHOWDEFAULT", 10},
    {"SW_SHOWMAXIMIZED", 3}, {"SW_SHOWMINIMIZED", 2},  {"SW_SHOWMINNOACTIVE", 7},
    {"SW_SHOWNA", 8},        {"SW_SHOWNOACTIVATE", 4},
};

int ShowCommandNamed(const char* name) {
  // Null is tested before any strcmp, because strcmp must not be given a null pointer.
  if (name)
    for (const ShowCommand& c : kShowCommands)
      if (std::strcmp(c.name, name) == 0) return c.value;
  return 1;
}

const char* OptionalText(lua_State* L, int index, int count) {
  // Answers text only for an argument that is present and is really a string. A number at that
  // index gives null here, although lua_tostring would convert it.
  return count >= index && lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
}

// The operation (a verb such as "open" or "print") has no meaning to the
// desktop's opener and is not passed on.
int ScriptExecute(lua_State* L) {
  const int count = lua_gettop(L);
  plat::ExecuteRequest request;
  request.file = StringArg(L, 1).c_str();
  if (const char* parameters = OptionalText(L, 2, count)) {
    DCArray<String> words;
    // The parameters are split by TokenizeString, and each word is passed on as a separate
    // argument.
    TokenizeString(String(parameters), words);
    for (int i = 0; i < words.mSize; ++i) request.arguments.push_back(words[i].c_str());
  }
  // Argument 3, the operation, is never read; the folder comes from argument 4.
  if (const char* directory = OptionalText(L, 4, count)) request.directory = directory;
  // For a value that is neither a string nor a number, lua_tostring gives null, which
  // ShowCommandNamed turns into 1.
  request.showCommand = count >= 5 ? ShowCommandNamed(lua_tostring(L, 5)) : 1;
  lua_settop(L, 0);

  Platform* platform = GetPlatform();
  // Without a platform, the call counts as failed with kExecuteNoAssociation.
  const int result = platform ? platform->ShellExecute(request) : plat::kExecuteNoAssociation;
  ConsoleHookPrint(0, nullptr, (String("ShellExecute() Result: ") + String(int32_t(result)) + "\n").c_str());
  // A result of 32 or less is a failure: it becomes the last error, is logged, and the script gets
  // -1. A larger result is passed back as it is.
  if (result <= 32) {
    plat::SetLastError(static_cast<uint32_t>(result));
    LogLastWindowsError();
    lua_pushinteger(L, -1);
  } else {
    lua_pushinteger(L, result);
  }
  return 1;
}

int ScriptGetInstallPath(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  String value;
  Platform* platform = GetPlatform();
  // The value is the default entry of the executable's App Paths key. No platform, no value, or a
  // value of 1024 characters or more each answer nil.
  if (!platform ||
      !platform->RegistryGetValue("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name, String(),
                                  value) ||
      value.size() >= 1024) {
    lua_pushnil(L);
    return 1;
  }
  const std::string path = value.c_str();
  // Keeps everything up to and including the last backslash, or the last slash when there is no
  // backslash. For example, C:\Game\game.exe gives C:\Game\. A value with neither separator
  // answers nil.
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) cut = path.find_last_of('/');
  if (cut == std::string::npos) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushlstring(L, path.c_str(), cut + 1);
  return 1;
}

// "true" and "false", numbers made of digits, '-' and '.', the empty text
// as 0; any other text as it is.
void PushSettingValue(lua_State* L, const String& text) {
  // Types the text by its shape. "true" gives true, "" gives 0, "12" gives 12 through strtoll,
  // "1.5" gives 1.5 through strtod, and "v2" stays text.
  if (text == "true" || text == "false") {
    lua_pushboolean(L, text == "true");
    return;
  }
  if (text.empty()) {
    lua_pushnumber(L, 0);
    return;
  }
  // Only the characters are checked, not their order. So "1-2" also counts as a number, and
  // strtoll stops at the '-' and gives 1.
  if (std::strspn(text.c_str(), "0123456789-.") == text.size()) {
    if (std::strchr(text.c_str(), '.')) lua_pushnumber(L, static_cast<lua_Number>(std::strtod(text.c_str(), nullptr)));
    else lua_pushnumber(L, static_cast<lua_Number>(std::strtoll(text.c_str(), nullptr, 10)));
    return;
  }
  lua_pushlstring(L, text.c_str(), text.size());
}

int ScriptRegistryGetValue(lua_State* L) {
  const String section = StringArg(L, 1);
  const String key = StringArg(L, 2);
  lua_settop(L, 0);
  String value;
  if (Platform* platform = GetPlatform())
    if (!platform->RegistryGetValue(section, key, value)) value = String();
  PushSettingValue(L, value);
  return 1;
}

int ScriptRegistrySetValue(lua_State* L) {
  const String section = StringArg(L, 1);
  const String key = StringArg(L, 2);
  String value;
  // Booleans are stored as "true" or "false" and numbers through lua_tostring, so RegistryGetValue
  // reads them back with the same type. A number printed with an exponent, such as 1e+20, comes
  // back as text. Any other type stores the empty text, which reads back as 0.
  switch (lua_type(L, 3)) {
    case LUA_TBOOLEAN: value = lua_toboolean(L, 3) ? "true" : "false"; break;
    case LUA_TNUMBER:
    case LUA_TSTRING: value = lua_tostring(L, 3); break;
    default: break;
  }
  lua_settop(L, 0);
  if (Platform* platform = GetPlatform()) platform->RegistrySetValue(section, key, value);
  return 0;
}

int ScriptGetTextFileContents(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  std::string text;
  FileSysBase* fs = FileSysBase::Get();
  // "." and the like fail as the file layer fails them, with its lines.
  if (fs && NameTaken("GetTextFileContents", name, WhyNotInFolder(name), "answered \"\"") &&
      fs->FindFileDirectory(name)) {
    if (FileInterface* file = fs->OpenFile(name, eFileModeRead, 1)) {
      const int32_t size = file->GetSize();
      // An empty file skips the read and answers "".
      if (size > 0) {
        // The extra zero byte keeps the buffer terminated, and strnlen is still bounded by the
        // file's size.
        std::vector<char> buffer(size_t(size) + 1, '\0');
        const int32_t got = file->Read(buffer.data(), size);
        // The text ends at the first zero byte, as a C string read would; a
        // short read is no text at all, never a cut one.
        if (got == size) text.assign(buffer.data(), strnlen(buffer.data(), size_t(size)));
        else
          ConsoleHookPrintf(0, "ScriptError",
                            "GetTextFileContents: cannot read %s: read %d of %d bytes; answered \"\"\n",
                            QuotedName(name).c_str(), got > 0 ? int(got) : 0, int(size));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      }
      // Every file that was opened is closed here, including after a short read.
      fs->CloseFile(file);
    }
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int ScriptGetExecutable(lua_State* L) { return PushText(L, String(GetExecutablePath())); }

// The first locale variable that is set, as the C library reads them.
std::string LocaleText() {
  // The variables are checked in this order, so LC_ALL set to "fr_FR.UTF-8" wins over LANG. A
  // variable that is set but empty is skipped.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return std::string();
}

// "ll_TT.codeset@modifier": the language and the territory.
void SplitLocale(const std::string& locale, std::string& language, std::string& territory) {
  // Cuts at the first '.' or '@', then at '_'. For example, "pt_BR.UTF-8@euro" gives language "pt"
  // and territory "BR", and "C" gives language "C" with no territory.
  const std::string base = locale.substr(0, locale.find_first_of(".@"));
  const size_t underscore = base.find('_');
  language = base.substr(0, underscore);
  territory = underscore == std::string::npos ? std::string() : base.substr(underscore + 1);
}

struct Code {
  const char* code;
  const char* name;
};
// Matched exactly and case-sensitively against the language part only; "nb" and "no" both give
// Norwegian.
constexpr Code kLanguages[] = {
    {"en", "English"},   {"fr", "French"},    {"de", "German"},  {"it", "Italian"},   {"es", "Spanish"},
    {"ja", "Japanese"},  {"nl", "Dutch"},     {"zh", "Chinese"}, {"ko", "Korean"},    {"pt", "Portuguese"},
    {"ru", "Russian"},   {"pl", "Polish"},    {"sv", "Swedish"}, {"da", "Danish"},    {"fi", "Finnish"},
    {"nb", "Norwegian"}, {"no", "Norwegian"}, {"cs", "Czech"},   {"hu", "Hungarian"}, {"tr", "Turkish"},
    {"el", "Greek"},
};

// Windows geographical ids of the nation class.
struct Geo {
  const char* territory;
  int id;
};
constexpr Geo kNations[] = {
    {"AU", 12},  {"BR", 32},  {"CA", 39},  {"CN", 45},  {"DE", 94},  {"ES", 217}, {"FR", 84},  {"GB", 242},
    {"IT", 118}, {"JP", 122}, {"KR", 134}, {"MX", 166}, {"NL", 176}, {"RU", 203}, {"US", 244},
};

int ScriptGetUserSystemLanguage(lua_State* L) {
  lua_settop(L, 0);
  std::string language, territory;
  SplitLocale(LocaleText(), language, territory);
  // An unset locale, or a language not in the table such as "C", answers nil.
  for (const Code& c : kLanguages)
    if (language == c.code) {
      lua_pushstring(L, c.name);
      return 1;
    }
  lua_pushnil(L);
  return 1;
}

// No region setting exists here.
int ScriptRegionGetGeo(lua_State* L) {
  lua_settop(L, 0);
  lua_pushinteger(L, -1);
  return 1;
}

int ScriptRegionGetLocale(lua_State* L) {
  lua_settop(L, 0);
  std::string language, territory;
  SplitLocale(LocaleText(), language, territory);
  int id = -1;
  // The scan keeps the last match, and each territory appears once in the table. For example,
  // "en_GB" gives 242, and "en" with no territory gives -1.
  for (const Geo& g : kNations)
    if (territory == g.territory) id = g.id;
  lua_pushinteger(L, id);
  return 1;
}

int ScriptMRVSendTracking(lua_State* L) {
  const int count = lua_gettop(L);
  const String event = StringArg(L, 1);
  String version;
  bool unload = false;
  // The version is read only when there are two or three arguments, and unload only when there are
  // three. An empty version is replaced below.
  if (count == 2 || count == 3) version = StringArg(L, 2);
  if (count == 3) unload = BoolArg(L, 3);
  lua_settop(L, 0);
  plat::TrackingLibrary& library = plat::GetTrackingLibrary();
  // If the library fails to load, the call ends without printing either console line.
  if (!library.Load("um.dll")) return 0;
  // This count is the library's function and shadows the argument count, which is no longer needed
  // here.
  if (plat::TrackingLibrary::CountFunction count = library.Find("TrackingCount")) {
    if (version.empty()) version = "2.5.0.3";
    // A zero return from the tracking function is the failure that gets logged.
    if (count(event.c_str(), version.c_str(), "true", "2.5.0.3") == 0)
      ConsoleHookPrint(0, nullptr, "Tracking function call failed\n");
  } else {
    ConsoleHookPrint(0, nullptr, "No tracking function found.\n");
  }
  // The library stays loaded between calls unless unload was true.
  if (unload) library.Unload();
  return 0;
}

constexpr int kVirtualKeyShift = 0x10;
constexpr int kVirtualKeyControl = 0x11;
constexpr int kVirtualKeyD = 0x44;

int ScriptDeveloperKeyPressed(lua_State* L) {
  plat::DeliveredKeyState keys;
  // True only while Shift, Control and D are all down in the delivered key state, which is read
  // fresh on each call.
  return PushBoolean(
      L, keys.IsKeyDown(kVirtualKeyShift) && keys.IsKeyDown(kVirtualKeyControl) && keys.IsKeyDown(kVirtualKeyD));
}

// A press and a release of the left button where the system cursor is, as
// the game window would receive them.
int ScriptMouseClick(lua_State* L) {
  // Without a game window, nothing is posted and the arguments are handed back.
  if (GameWindow_PC* window = GameWindow_PC::Get()) {
    plat::WinPoint point = plat::GetCursorPos();
    window->ScreenToClient(point);
    // Packs y into the high 16 bits and x into the low 16 bits, each cut to 16 bits. For example,
    // (10, 20) gives 0x14000A, and an x of -1 becomes 0xFFFF.
    const int64_t position = (int64_t(uint16_t(point.y)) << 16) | int64_t(uint16_t(point.x));
    // The press and the release are both posted to the queue, so the click arrives when the window
    // next processes its messages. The press carries 1 and the release carries 0.
    plat::MessageQueue::Get().Post({window->GetHandle(), plat::kMsgLButtonDown, 1, position});
    plat::MessageQueue::Get().Post({window->GetHandle(), plat::kMsgLButtonUp, 0, position});
  }
  return lua_gettop(L);
}

int ScriptGetDateTimeWii(lua_State* L) { return PushText(L, String()); }

int ScriptEngineQuit(lua_State* L) {
  // Only posts a quit with code 1; this function still returns normally and hands back its
  // arguments.
  plat::MessageQueue::Get().PostQuit(1);
  return lua_gettop(L);
}

} // namespace

void RegisterEngineSystemScriptFunctions() {
  // Entries bound to False answer false whatever they are given. Each description string gives the
  // argument shape and what the function answers.
  static ScriptFunctionRegistration sFunctions[] = {
      {"Execute", ScriptExecute,
       "file: text [, parameters: text] [, operation: text (unused)] [, folder: text] [, show command: text] -> "
       "integer (-1 on failure)"},
      {"GetInstallPath", ScriptGetInstallPath, "executable name: text -> text (folder) or nil"},
      {"RegistryKeyExists", False, "any... -> false"},
      {"RegistryGetValue", ScriptRegistryGetValue, "section: text, key: text -> boolean, number or text"},
      {"RegistrySetValue", ScriptRegistrySetValue,
       "section: text, key: text, value: boolean, number or text -> nothing"},
      {"GetTextFileContents", ScriptGetTextFileContents, "file name: text -> text"},
      {"GetExecutable", ScriptGetExecutable, "none -> text"},
      {"GetUserSystemLanguage", ScriptGetUserSystemLanguage, "none -> text or nil"},
      {"RegionGetGeo", ScriptRegionGetGeo, "none -> -1"},
      {"RegionGetLocale", ScriptRegionGetLocale, "none -> integer"},
      {"MRVSendTracking", ScriptMRVSendTracking, "event: text [, version: text] [, unload: boolean] -> nothing"},
      {"DeveloperKeyPressed", ScriptDeveloperKeyPressed, "none -> boolean"},
      {"MouseClick", ScriptMouseClick, "none -> its arguments"},
      {"GetDateTimeWii", ScriptGetDateTimeWii, "any... -> \"\""},
      {"EngineQuit", ScriptEngineQuit, "none -> its arguments"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eEngine, sFunctions);
}
