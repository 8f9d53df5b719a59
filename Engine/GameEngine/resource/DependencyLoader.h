#pragma once
// The list of resources a file loads with itself (a chore's or a dialog's
// dependencies): a stored list of names, each loaded at once when read.
#include "core/DCArray.h"
#include "core/String.h"
#include "meta/MetaClassDescription.h"

#include <cstdint>

template <int Version>
class DependencyLoader;

template <>
class DependencyLoader<1> {
public:
  static constexpr char kMetaTypeName[] = "class DependencyLoader<1>";
  static constexpr uint32_t kTypeFlag = 0x100000;
  static void InitMetaClassDescription(MetaClassDescription& description);

  DependencyLoader() = default;
  // The list stays with the source: a copy holds none.
  DependencyLoader(const DependencyLoader&) {}
  DependencyLoader& operator=(const DependencyLoader&) = delete;
  ~DependencyLoader() { Reset(); }

  // Deletes the list.
  void Reset();
  // Takes a list (null: none) in place of the one held.
  void SetNames(DCArray<String>* names);
  const DCArray<String>* GetNames() const { return mpResNames; }

  // Loads each listed resource that is not being loaded already (a file
  // that lists itself loads once). A name that could leave the game's
  // folders (a leading separator, a drive, a ".." folder, a NUL) is skipped
  // without a word; folder parts that stay inside are looked up as they
  // stand.
  void LoadDependentResources() const;

  // Operation 20. Reading: the flag character, then the list's type hash
  // and the list in that type's form; the listed resources load at once.
  // A list of no registered type fails the stream; a list of another type
  // than DCArray<String> is read and dropped.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

private:
  DCArray<String>* mpResNames = nullptr; // owned
};
