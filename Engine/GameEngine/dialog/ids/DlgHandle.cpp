#include "dialog/ids/DlgHandle.h"

#include "dialog/ids/DeferredDescription.h"

namespace {

// "dlog" files; 0x8 is the dialog flag.
constinit DeferredDescription sDlgDescription{MetaTypeName<Dlg>::value.c_str(), "dlog", 0x8};

} // namespace

MetaClassDescription* MetaDescriptionOf<Dlg>::Get() { return sDlgDescription.Get(); }

void MetaDescriptionOf<Dlg>::SetCompletion(Completion complete) { sDlgDescription.SetCompletion(complete); }
