#pragma once
#include "core/StdAllocator.h"
#include "core/TypeName.h"

#include <list>

// The standard doubly linked list with its nodes from the size-class pools.
// Reflected through its own type operations, not ContainerInterface.
template <class T>
class List : public std::list<T, StdAllocator<T>> {
  using Base = std::list<T, StdAllocator<T>>;

public:
  using Base::Base;
};

template <class T>
struct MetaTypeName<List<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class List", MetaTypeName<T>::value);
};
