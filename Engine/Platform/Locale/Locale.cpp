/*
 * Sets the C library's LC_CTYPE locale, or passes the name to a replacement function when one is
 * installed; an empty replacement falls back to setlocale.
 */
#include "Platform/Locale/Locale.h"

#include <clocale>

namespace plat {

namespace {
std::function<bool(const std::string&)>& Override() {
  static std::function<bool(const std::string&)> sOverride;
  return sOverride;
}
} // namespace

bool SetCharacterLocale(const std::string& name) {
  if (Override()) return Override()(name);
  return std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
}

void SetCharacterLocaleOverride(std::function<bool(const std::string& name)> replacement) {
  Override() = std::move(replacement);
}

} // namespace plat
