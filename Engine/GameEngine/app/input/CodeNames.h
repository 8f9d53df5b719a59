#pragma once
// A table row of a code and its display name, and the look-up both code
// tables use.
#include <cstdint>
#include <span>

struct CodeName {
  int32_t code;
  const char* name;
};

// The row's name, or " - UNKNOWN - " for a code the table lacks.
inline const char* FindCodeName(std::span<const CodeName> table, int32_t code) {
  for (const CodeName& row : table)
    if (row.code == code) return row.name;
  return " - UNKNOWN - ";
}
