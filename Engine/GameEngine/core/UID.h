#pragma once
#include <cstdint>

struct MetaClassDescription;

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

  // The type description (meta/CoreTypeMeta.cpp, which also holds this
  // class's virtual table, so code that makes one links meta).
  static constexpr char kMetaTypeName[] = "class UID::Generator";
  static void InitMetaClassDescription(MetaClassDescription& description);
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const;

  int32_t miNextUniqueID = 1;
};

class Owner {
public:
  Owner() = default;
  explicit Owner(Generator& generator) : miUniqueID(generator.GetNextUniqueID(true)) {}
  Owner(const Owner& other) = default;
  Owner& operator=(const Owner& other) = default;
  virtual ~Owner() = default;

  // As Generator's.
  static constexpr char kMetaTypeName[] = "class UID::Owner";
  static void InitMetaClassDescription(MetaClassDescription& description);
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const;

  int32_t miUniqueID = InvalidID();
};

} // namespace UID

// The current project number: the top field of every language line id.
// Databases and dialogs made afterwards take it as their own; the script
// function ProjectSetID writes it. 0 at start.
uint32_t GetCurrentProjectID();
void SetCurrentProjectID(uint32_t id);
