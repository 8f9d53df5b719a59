#pragma once
#include "core/String.h"

struct MetaClassDescription;

// A script enumeration's value: the current text, one of the texts its
// type's value list allows. Scripts declare each enumeration as a type of
// its own ("ScriptEnum:" + its name), made at run time from this one.
struct ScriptEnum {
  static constexpr char kMetaTypeName[] = "struct ScriptEnum";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Installs the enumeration operations on a description made from this
  // type. So far a stand-in (ScriptEnumStandIn.cpp): equivalence by exact
  // text, to text and from text, without mixing or computed values.
  static void RegisterMetaOperations(MetaClassDescription* description);

  String mCurValue;
};
