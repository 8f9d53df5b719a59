#pragma once
#include "core/MetaTypeAccess.h"
#include "core/String.h"

#include <cstdint>

// The base of every reflected container: reflection and scripts read and
// change any container through these virtual operations, knowing the element
// type only by its description. Elements and keys are passed as untyped
// pointers to objects of the element (key) type. Indices run from 0 to
// size - 1 and are the caller's to check.
//
// Iteration: test GetSize() > 0, then CreateIterator, read through the
// iterator, and AdvanceIterator until it answers false, which frees the
// iterator. The default iterator is a heap block holding an index.
class ContainerInterface {
public:
  ContainerInterface() = default;
  ContainerInterface(const ContainerInterface&) = default;
  ContainerInterface& operator=(const ContainerInterface&) = default;
  virtual ~ContainerInterface();

  virtual MetaClassDescription* GetElementDescription() = 0;
  virtual int GetSize() = 0;
  virtual String GetElementName(int index) = 0;
  virtual void* GetElement(int index) = 0;
  virtual void* CreateIterator();
  virtual bool AdvanceIterator(void* iterator);
  virtual String GetIteratorName(void* iterator);
  virtual void* GetIteratorElement(void* iterator);
  virtual void* GetIteratorKey(void* iterator);
  virtual bool IsKeyed();
  virtual void* GetKey(int index);
  virtual MetaClassDescription* GetKeyDescription();
  virtual void Resize(int count);
  virtual void Clear();
  virtual void RemoveElement(int index) = 0;
  // Inserts a new element at index (0 .. size) holding a copy of *value.
  // The value is already of the element type; arrays ignore key and type.
  virtual void AddElement(int index, const void* key, const void* value, MetaClassDescription* valueType) = 0;
  // The element at index becomes a copy of *value, or a default element
  // when value is null.
  virtual void SetElement(int index, const void* key, const void* value, MetaClassDescription* valueType) = 0;
};

// The index-th element of a node-based standard container in its order, or
// its end past the last element and for negative indices; costs time in
// proportion to the index.
template <class Tree>
auto ContainerEntryAt(Tree& tree, int index) {
  if (index < 0) return tree.end();
  auto it = tree.begin();
  for (; index > 0 && it != tree.end(); --index) ++it;
  return it;
}
