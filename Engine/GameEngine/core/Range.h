#pragma once
#include "core/TypeName.h"

struct MetaClassDescription;

// A closed range of values {min, max}. Ranges of float are reflected (their
// description is built by the reflection layer, meta/CoreTypeMeta.cpp) and
// cross into scripts as tables {min, max}.
template <class T>
struct TRange {
  T min{};
  T max{};

  constexpr TRange() = default;
  constexpr TRange(T lo, T hi) : min(lo), max(hi) {}

  friend constexpr bool operator==(const TRange&, const TRange&) = default;

  static void InitMetaClassDescription(MetaClassDescription& description);
};

template <class T>
struct MetaTypeName<TRange<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class TRange", MetaTypeName<T>::value);
};

// The float range's members are "min" then "max".
template <>
void TRange<float>::InitMetaClassDescription(MetaClassDescription& description);
