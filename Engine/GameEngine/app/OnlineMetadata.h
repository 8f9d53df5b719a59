#pragma once
// The metadata service that serves the sync manifests: an https base
// address ending in "/1/", read from the platform settings with the other
// online settings. Empty by default: no manifest is fetched.
#include "core/String.h"
#include "core/Symbol.h"

inline constexpr Symbol kKeyOnlineMetadataBase = MakeSymbol("Online Metadata Base");

String GetOnlineMetadataBase();
// Tests set it directly.
void SetOnlineMetadataBase(const String& base);
