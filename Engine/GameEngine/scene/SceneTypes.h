#pragma once
#include "core/Range.h"
#include "core/TypeName.h"
#include "meta/EnumWrapper.h"
#include "scene/Rules.h"
#include "scene/Scene.h"

#include <cstdint>
