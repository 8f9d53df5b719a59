#pragma once
#include "core/Map.h"
#include "core/UID.h"
#include "language/LanguageResProxy.h"
#include "meta/Containers.h"

#include <cstdint>
#include <functional>

// One spoken line of an exchange: its id within the exchange's collection
// and the language entry it speaks.
class DlgLine : public UID::Owner {
public:
  static constexpr char kMetaTypeName[] = "class DlgLine";
  // Equivalence (9) compares the id and the proxy's id: a byte compare of
  // the object would also compare padding and the virtual-table pointer.
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgLine() = default;
  DlgLine(const DlgLine&) = default;
  DlgLine& operator=(const DlgLine&) = default;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  LanguageResProxy mLangResProxy;
};

// The lines of one exchange by line id, and the generator of their ids.
// Lines come from dialog files only; a read key is kept even when it
// differs from its line's id.
class DlgLineCollection : public UID::Generator {
public:
  static constexpr char kMetaTypeName[] = "class DlgLineCollection";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgLineCollection() = default;
  DlgLineCollection(const DlgLineCollection&) = default;
  DlgLineCollection& operator=(const DlgLineCollection&) = default;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // The line stored under the id, or null; valid until the map changes.
  DlgLine* GetLine(int32_t id);
  // No lines, next id 1.
  void Clear();

  Map<int32_t, DlgLine, std::less<int32_t>> mLines;
};
