#pragma once
#include "core/MetaTypeAccess.h"
#include "core/TypeName.h"

// The node-graph dialog as the layers below the dialog model name it: the
// language lookup map holds handles to dialogs, the scene's text module
// stores one in its keys. The class needs the language databases whole,
// which sit above these layers, so only its name and its one description
// are here: the description starts with the name, the "dlog" extension and
// the dialog flag, and the dialog model completes it (size, function table,
// members and operations) when it registers (Dlg::RegisterDescription, at
// start-up through the engine's type registration).
class Dlg;

template <>
struct MetaTypeName<Dlg> {
  static constexpr TypeNameText value{"class Dlg"};
};

template <>
struct MetaDescriptionOf<Dlg> {
  using Completion = void (*)(MetaClassDescription& description);
  static MetaClassDescription* Get();
  // Completes the description now when it is filled already, and at every
  // later fill.
  static void SetCompletion(Completion complete);
};
