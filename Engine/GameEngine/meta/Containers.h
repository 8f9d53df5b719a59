#pragma once
// The reflected containers with the getter their element types need: what
// code that uses DCArray, Map, Set or Deque includes.
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/Deque.h"
#include "core/List.h"
#include "core/Map.h"
#include "core/Set.h"
#include "meta/MetaTypes.h"
