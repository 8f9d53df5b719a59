#include "core/StandInCalls.h"
#include "scene/Selectable.h"

Selectable* Selectable::PickAtScreenPos(int, int, bool, Scene*) {
  standin::Record("Selectable::PickAtScreenPos");
  return nullptr;
}
Selectable* Selectable::GetForAgent(Agent*) { return nullptr; }
bool Selectable::IsHitAtScreenPos(int, int) const { return false; }
Agent* Selectable::GetAgent() const { return nullptr; }
