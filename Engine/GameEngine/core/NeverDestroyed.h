#pragma once
#include <new>
#include <utility>

// Storage for an object that is built on first use and never destroyed, so
// code that runs during static destruction (a late String, a pooled object
// freed by another static) still finds it alive. Use it as a function-local
// static:  static NeverDestroyed<Foo> sFoo(args...);  return *sFoo;
template <class T>
class NeverDestroyed {
public:
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (mStorage) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& operator*() { return *Get(); }
  T* operator->() { return Get(); }
  T* Get() { return std::launder(reinterpret_cast<T*>(mStorage)); }

private:
  alignas(T) unsigned char mStorage[sizeof(T)];
};
