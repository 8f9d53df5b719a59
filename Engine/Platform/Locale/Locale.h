#pragma once
// The C library's locale for character classification and conversion.
#include <functional>
#include <string>

namespace plat {

// Sets LC_CTYPE to the name as given; false (and the locale as it was) when
// the C library knows no such locale. Tests may put a recorder in its
// place with SetCharacterLocaleOverride (an empty function restores the C
// library).
bool SetCharacterLocale(const std::string& name);
void SetCharacterLocaleOverride(std::function<bool(const std::string& name)> replacement);

} // namespace plat
