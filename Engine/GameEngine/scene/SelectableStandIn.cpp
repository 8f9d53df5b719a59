/*
 * Keeps a per-agent map of selectables that tests fill; picking, hit tests and a selectable's
 * agent always answer nothing.
 */
#include "core/StandInCalls.h"
#include "scene/Selectable.h"

#include <map>

namespace {
std::map<const Agent*, Selectable*>& Selectables() {
  // Function-local, so the map exists before its first use from any static initialiser.
  static std::map<const Agent*, Selectable*> selectables;
  return selectables;
}
} // namespace

void SelectableStandIn::SetForAgent(Agent* agent, Selectable* selectable) {
  // A null selectable erases the entry.
  if (selectable) Selectables()[agent] = selectable;
  else Selectables().erase(agent);
}

Selectable* Selectable::PickAtScreenPos(int, int, bool, Scene*) {
  standin::Record("Selectable::PickAtScreenPos");
  return nullptr;
}
Selectable* Selectable::GetForAgent(Agent* agent) {
  auto it = Selectables().find(agent);
  return it == Selectables().end() ? nullptr : it->second;
}
bool Selectable::IsHitAtScreenPos(int, int) const { return false; }
Agent* Selectable::GetAgent() const { return nullptr; }
