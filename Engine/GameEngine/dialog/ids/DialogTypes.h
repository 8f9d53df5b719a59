#pragma once
#include "core/MetaTypeAccess.h"
#include "core/TypeName.h"

// The branch-dialog resource as the layers below the dialog data name it:
// the text render object and the scene's dialog module hold handles to it.
// The class needs the chores, the language layer and the scene's rules,
// which sit above those layers, so only its name and its one description
// are here: the description starts with the name and the "dlg" extension,
// and the dialog data completes it when it registers
// (DialogResource::RegisterDescription, at start-up through the engine's
// type registration).
class DialogResource;

template <>
struct MetaTypeName<DialogResource> {
  static constexpr TypeNameText value{"class DialogResource"};
};

template <>
struct MetaDescriptionOf<DialogResource> {
  using Completion = void (*)(MetaClassDescription& description);
  static MetaClassDescription* Get();
  static void SetCompletion(Completion complete);
};
