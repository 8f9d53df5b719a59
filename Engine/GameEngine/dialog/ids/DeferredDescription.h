#pragma once
#include "meta/MetaClassDescription.h"

#include <cstdint>

// The one description of a class that lower layers name (they hold handles
// to it, find it by its extension) while only a higher layer has the class
// whole. The description starts with the name, the extension and the type
// flags; the higher layer completes it (size, function table, members and
// operations) by registering its completion, normally at start-up through
// the engine's type registration.
class DeferredDescription {
public:
  using Completion = void (*)(MetaClassDescription& description);

  constexpr DeferredDescription(const char* rawTypeName, const char* extension, uint32_t flags)
      : mpRawTypeName(rawTypeName), mpExtension(extension), mTypeFlags(flags) {}

  MetaClassDescription* Get() {
    if (!(mDescription.mFlags & MetaFlag_Initialized)) [[unlikely]]
      Fill();
    return &mDescription;
  }
  // Completes the description now when it is filled already, and at every
  // later fill.
  void SetCompletion(Completion complete);

private:
  void Fill();

  MetaClassDescription mDescription{};
  Completion mComplete = nullptr;
  const char* mpRawTypeName;
  const char* mpExtension;
  uint32_t mTypeFlags;
};
