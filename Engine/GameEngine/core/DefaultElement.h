#pragma once

// What a new element of a reflected array starts as when the array makes it
// itself (Resize, SetElement without a value, a stream read): T() unless the
// element type specialises this beside its declaration.
template <class T>
struct DefaultElement {
  static T Make() { return T(); }
};
