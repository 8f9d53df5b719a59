#pragma once
#include "core/TypeName.h"

#include <cstddef>
#include <cstdint>

// A fixed array of N elements held inside the object: no count, no heap
// block. Reflection writes its N elements back to back.
template <class T, int N>
class SArray {
  static_assert(N > 0);

public:
  static constexpr int kCount = N;

  T& operator[](int i) { return mData[i]; }
  const T& operator[](int i) const { return mData[i]; }
  T* begin() { return mData; }
  T* end() { return mData + N; }
  const T* begin() const { return mData; }
  const T* end() const { return mData + N; }
  static constexpr int size() { return N; }

  bool operator==(const SArray&) const = default;

  T mData[N];
};

template <class T, int N>
struct MetaTypeName<SArray<T, N>> {
  static constexpr auto value =
      ComposeTemplateTypeName("class SArray", MetaTypeName<T>::value, DecimalTypeNameText<N>());
};
