#pragma once
#include "core/String.h"
#include "core/runtime/ComputedValue.h"

struct MetaClassDescription;

// A script enumeration's value: the current text, one of the texts its
// type's value list allows. Scripts declare each enumeration as a type of
// its own ("ScriptEnum:" + its name), made at run time from this one.
struct ScriptEnum {
  static constexpr char kMetaTypeName[] = "struct ScriptEnum";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Makes description (an enumeration made from this type) and this type
  // itself animatable: equivalence by text, to and from text, the mixer
  // (7) and the computed value (48), and the text-value flag (0x200). An
  // operation already there stays; calling again adds nothing.
  static void RegisterMetaOperations(MetaClassDescription* description);

  String mCurValue;
};

// A computed enumeration starts empty whatever initial value is offered and
// switches its target once the weighted contribution reaches one half.
template <>
struct ComputedValueRules<ScriptEnum> : SwitchComputedValueRules<ScriptEnum> {
  static void Init(ComputedValue<ScriptEnum>&, const ScriptEnum*) {}
};
