#pragma once
// Light groups and the part of a light instance the scene reads. Header
// only: the scene creates, finds and deletes its named groups and keeps
// its lights in a list; the lighting work derives the real objects.
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/Set.h"
#include "core/Symbol.h"

class LightInstance;

class LightGroup : public ListNode<LightGroup, 0> {
public:
  explicit LightGroup(Symbol name) : mName(name) {}
  LightGroup(const LightGroup&) = delete;
  LightGroup& operator=(const LightGroup&) = delete;
  virtual ~LightGroup() = default;

  static Pool& GetPool() { return DeclareClassPool<LightGroup>("LightGroup", 128, 32); }
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // A light leaving its scene leaves each group it names.
  virtual void RemoveLight(LightInstance* light) { (void)light; }

  Symbol mName;
};

class LightInstance : public ListNode<LightInstance, 0> {
public:
  LightInstance() = default;
  LightInstance(const LightInstance&) = delete;
  LightInstance& operator=(const LightInstance&) = delete;
  virtual ~LightInstance() = default;

  // The names of the groups the light belongs to.
  Set<Symbol> mLightGroupNames;
};
