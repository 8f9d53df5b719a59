#pragma once
#include "language/LanguageDatabase.h"
#include "language/LanguageRes.h"
#include "meta/PendingType.h"

// Localisation types that the type registration names before the
// localisation work builds them.
class LanguageResProxy {
public:
  ENGINE_PENDING_META_TYPE("class LanguageResProxy");
};
class LanguageResource {
public:
  ENGINE_PENDING_META_TYPE("class LanguageResource");
};
