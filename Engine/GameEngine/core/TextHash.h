#pragma once

// A hash for maps keyed by std::string that are searched with text held
// elsewhere: with std::equal_to<> it lets find() take a std::string_view,
// so a look-up builds no string.
#include <cstddef>
#include <functional>
#include <string_view>

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
