// Install script functions: one value of the key an installed game of the
// same maker keeps in the settings store, found by its product name, so a
// game can offer another episode, its manual or its uninstaller. The key is
// the store's section of that name (the maker's keys are the store's
// sections: the crash guard's "kzg", a program's file name, a product), an
// opaque name, never a path.
#include "app/Platform.h"
#include "app/engine/EngineScriptArgs.h"
#include "app/engine/PlatformScriptFunctions.h"

#include <cstring>

namespace {

using namespace enginescript;

// The product's section; a trailing backslash names the same key, and no
// product names the maker's own.
String ProductKey(const String& product) {
  String key = product;
  while (!key.empty() && key.back() == '\\') key.resize(key.size() - 1);
  return key;
}

template <const char* valueName, bool directoryPart>
int InstallValue(lua_State* L) {
  const String product = StringArg(L, 1);
  lua_settop(L, 0);
  String text;
  if (Platform* platform = GetPlatform()) {
    String stored;
    // The store reads a value of 1,024 bytes or more as absent.
    if (platform->RegistryGetValue(ProductKey(product), valueName, stored))
      text = String(stored.c_str(), std::strlen(stored.c_str()));
  }
  if (directoryPart) text = text.DirectoryPart();
  if (text.empty()) lua_pushnil(L);
  else lua_pushlstring(L, text.c_str(), text.size());
  return 1;
}

constexpr char kInstallLocation[] = "Install Location";
constexpr char kLanguage[] = "Language";
constexpr char kManual[] = "Manual";
constexpr char kReadme[] = "Readme";
constexpr char kUninstaller[] = "Uninstaller";

} // namespace

void RegisterInstallScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"InstallGetPath", InstallValue<kInstallLocation, true>, "product: text -> text (folder) or nil"},
      {"InstallGetLanguage", InstallValue<kLanguage, false>, "product: text -> text or nil"},
      {"InstallGetManual", InstallValue<kManual, false>, "product: text -> text or nil"},
      {"InstallGetReadme", InstallValue<kReadme, false>, "product: text -> text or nil"},
      {"InstallGetUninstaller", InstallValue<kUninstaller, false>, "product: text -> text or nil"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eInstall, sFunctions);
}
