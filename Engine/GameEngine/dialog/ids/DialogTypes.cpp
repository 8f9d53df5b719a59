/*
 * Holds the dialog resource's one deferred description, with the "dlg" extension and no flags; Get
 * fills it lazily and SetCompletion completes it.
 */
#include "dialog/ids/DialogTypes.h"

#include "dialog/ids/DeferredDescription.h"

namespace {

constinit DeferredDescription sDialogResourceDescription{MetaTypeName<DialogResource>::value.c_str(), "dlg", 0};

} // namespace

MetaClassDescription* MetaDescriptionOf<DialogResource>::Get() { return sDialogResourceDescription.Get(); }

void MetaDescriptionOf<DialogResource>::SetCompletion(Completion complete) {
  sDialogResourceDescription.SetCompletion(complete);
}
