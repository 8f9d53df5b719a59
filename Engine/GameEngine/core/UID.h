#pragma once
#include <cstdint>

// Ids unique within one collection, handed out from a counter the collection
// owns. Ids run from 1 to 0x7FFFFFFE; -1 means none.
namespace UID {

inline constexpr int32_t InvalidID() { return -1; }

class Generator {
public:
  Generator() = default;
  Generator(const Generator& other) = default;
  Generator& operator=(const Generator& other) = default;
  virtual ~Generator() = default;

  void Reset() { miNextUniqueID = 1; }
  // The next id, taken (and the counter advanced) only when advance is true.
  int32_t GetNextUniqueID(bool advance);
  bool IsValidID(int32_t id) const { return id > 0 && id < miNextUniqueID; }

  int32_t miNextUniqueID = 1;
};

class Owner {
public:
  Owner() = default;
  explicit Owner(Generator& generator) : miUniqueID(generator.GetNextUniqueID(true)) {}
  Owner(const Owner& other) = default;
  Owner& operator=(const Owner& other) = default;
  virtual ~Owner() = default;

  int32_t miUniqueID = InvalidID();
};

} // namespace UID
