#pragma once
#include "core/TypeName.h"

#include <boost/intrusive/set.hpp>
#include <functional>

// An intrusive red-black-tree set (Boost.Intrusive) whose nodes are the
// values themselves: a value joins the set of tag Tag by deriving from
// IntrusiveSetHook<Tag>, the size-optimised hook (parent pointer carrying the
// node colour, left, right). The set keeps no element count, so a hooked
// value unlinks itself when destroyed. Values are ordered by Less over the
// key that V::GetIntrusiveSetKey() answers. Inserting and removing allocate
// nothing; the set owns none of its values.
template <class Tag>
using IntrusiveSetHook =
    boost::intrusive::set_base_hook<boost::intrusive::tag<Tag>, boost::intrusive::optimize_size<true>,
                                    boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

template <class K, class V>
struct IntrusiveSetKeyOf {
  using type = K;
  const K& operator()(const V& value) const { return value.GetIntrusiveSetKey(); }
};

template <class K, class V, class Tag, class Less = std::less<K>>
class IntrusiveSet
    : public boost::intrusive::set<
          V, boost::intrusive::base_hook<IntrusiveSetHook<Tag>>, boost::intrusive::constant_time_size<false>,
          boost::intrusive::key_of_value<IntrusiveSetKeyOf<K, V>>, boost::intrusive::compare<Less>> {};

template <class K, class V, class Tag, class Less>
struct MetaTypeName<IntrusiveSet<K, V, Tag, Less>> {
  static constexpr auto value =
      ComposeTemplateTypeName("class IntrusiveSet", MetaTypeName<K>::value, MetaTypeName<V>::value,
                              MetaTypeName<Tag>::value, MetaTypeName<Less>::value);
};

// The same tree allowing several values under one key (equal keys stay in
// insertion order).
template <class K, class V, class Tag, class Less = std::less<K>>
class IntrusiveMultiSet
    : public boost::intrusive::multiset<
          V, boost::intrusive::base_hook<IntrusiveSetHook<Tag>>, boost::intrusive::constant_time_size<false>,
          boost::intrusive::key_of_value<IntrusiveSetKeyOf<K, V>>, boost::intrusive::compare<Less>> {};
