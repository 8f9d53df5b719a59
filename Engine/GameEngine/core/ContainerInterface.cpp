/*
 * Default iteration for index-based containers: the iterator is a heap block holding an int32
 * index that starts at 0 and is advanced until it reaches GetSize, when the block is freed. Key
 * operations answer none, and Resize and Clear do nothing unless overridden.
 */
#include "core/ContainerInterface.h"

#include "core/Heap.h"

ContainerInterface::~ContainerInterface() = default;

void* ContainerInterface::CreateIterator() {
  void* block = Heap::Alloc(sizeof(int32_t));
  // A failed allocation returns null and nothing is written.
  if (block) *static_cast<int32_t*>(block) = 0;
  return block;
}

bool ContainerInterface::AdvanceIterator(void* iterator) {
  int32_t& index = *static_cast<int32_t*>(iterator);
  ++index;
  // For size 2, the index goes 0 to 1 (true), then 1 to 2 (false, freed); the caller must not use
  // the iterator after false.
  if (index < GetSize()) return true;
  Heap::Free(iterator);
  return false;
}

String ContainerInterface::GetIteratorName(void* iterator) { return GetElementName(*static_cast<int32_t*>(iterator)); }

void* ContainerInterface::GetIteratorElement(void* iterator) { return GetElement(*static_cast<int32_t*>(iterator)); }

void* ContainerInterface::GetIteratorKey(void* iterator) { return GetKey(*static_cast<int32_t*>(iterator)); }

bool ContainerInterface::IsKeyed() { return false; }

void* ContainerInterface::GetKey(int) { return nullptr; }

MetaClassDescription* ContainerInterface::GetKeyDescription() { return nullptr; }

void ContainerInterface::Resize(int) {}

void ContainerInterface::Clear() {}
