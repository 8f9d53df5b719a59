#pragma once
#include "core/IntrusiveSet.h"

// The size-optimised hook keeps its node colour in bit 0 of its parent
// pointer, and its constructor sets the pointer but keeps that bit as the
// memory had it. Unlinked, the colour means nothing, and whether a node is
// linked is the pointer with the bit masked off; but the compiler tests the
// whole word, so on memory never written before (a pool's fresh block, the
// heap) a memory checker sees an undefined bit decide a branch. A value
// made on such memory gives the bit a value in its constructor: one store.
template <class Tag>
void DefineIntrusiveSetHookColour(IntrusiveSetHook<Tag>& hook) {
  using Traits = boost::intrusive::rbtree_node_traits<void*, true>;
  Traits::set_color(hook.this_ptr(), Traits::black());
}
