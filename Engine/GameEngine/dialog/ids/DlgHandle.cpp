#include "dialog/ids/DlgHandle.h"

#include "meta/MetaClassDescription.h"

namespace {

constinit MetaClassDescription sDescription{};
constinit MetaDescriptionOf<Dlg>::Completion sComplete = nullptr;

} // namespace

MetaClassDescription* MetaDescriptionOf<Dlg>::Get() {
  if (!(sDescription.mFlags & MetaFlag_Initialized)) [[unlikely]] {
    sDescription.Initialize(MetaTypeName<Dlg>::value.c_str());
    sDescription.mpFileExtension = "dlog";
    sDescription.mFlags |= 0x8;
    if (sComplete) sComplete(sDescription);
  }
  return &sDescription;
}

void MetaDescriptionOf<Dlg>::SetCompletion(Completion complete) {
  const bool filled = sDescription.mFlags & MetaFlag_Initialized;
  const bool completed = sDescription.mInstanceSize != 0;
  sComplete = complete;
  if (filled && !completed && complete) complete(sDescription);
}
