#pragma once
#include "core/Symbol.h"

// The names of the two kinds of node attachment: the transform values an
// animation drives a node with, absolutely or relative to where it is.
// Chores, navigation cameras and path movers use them.
inline constexpr Symbol kAbsoluteNodeKey = MakeSymbol("absoluteNode");
inline constexpr Symbol kRelativeNodeKey = MakeSymbol("relativeNode");
