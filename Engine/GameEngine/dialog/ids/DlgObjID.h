#pragma once
#include "core/Symbol.h"

#include <cstddef>
#include <cstdint>

struct MetaClassDescription;

// Dialog object ids, below the dialog model: the script host reads and
// writes them ("dlg_id: " + the decimal id) without the dialog work.

// A 64-bit dialog object id. A new id is the null id, the symbol of
// "_*_**_TheEnd_**_*_" (not 0).
struct DlgObjID {
  static constexpr char kMetaTypeName[] = "class DlgObjID";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr Symbol kNull = MakeSymbol("_*_**_TheEnd_**_*_");

  DlgObjID() = default;
  constexpr DlgObjID(Symbol id) : mID(id) {}
  // The symbol of the text (case folded).
  explicit DlgObjID(const String& text) : mID(text) {}

  friend bool operator==(const DlgObjID&, const DlgObjID&) = default;
  // The zero id (the symbol of the empty text), whatever the id held.
  void Renew() { mID = Symbol(); }

  Symbol mID = kNull;
};

// The order of ids in maps and sets: unsigned 64-bit.
struct DlgObjIDLess {
  static constexpr char kMetaTypeName[] = "struct DlgObjIDLess";
  bool operator()(const DlgObjID& a, const DlgObjID& b) const { return a.mID.GetCRC() < b.mID.GetCRC(); }
};

// The hash of the dialog's id maps: the low 32-bit word (equality then
// compares both words).
struct DlgObjIDHash {
  size_t operator()(const DlgObjID& id) const { return size_t(uint32_t(id.mID.GetCRC())); }
};
