#pragma once
// The localisation types the type registration names.
#include "language/LanguageDatabase.h"
#include "language/LanguageRes.h"
#include "language/LanguageResProxy.h"
#include "language/LanguageResource.h"
