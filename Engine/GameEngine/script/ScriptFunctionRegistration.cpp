/*
 * Keeps one group per binding area in a function-local static array, each group heading a singly
 * linked list that runs through the areas' own registration records. RegisterScriptFunctions links
 * records onto the front of their area's list, and the two lookups find a group by enum value or
 * by area name. Groups only hold pointers into the areas' tables and copy nothing.
 */
#include "script/ScriptFunctionRegistration.h"

#include <cstring>

namespace {

// A group's index is its area's enum value, so the names below must stand in the enum's order.
constexpr int kAreaCount = static_cast<int>(ScriptBindingArea::kCount);

ScriptFunctionGroup* Groups() {
  // Built on the first call, so a group is ready whichever caller reaches it first.
  static ScriptFunctionGroup sGroups[kAreaCount] = {
      {"game", nullptr},      {"web", nullptr},        {"syncfs", nullptr},      {"string", nullptr},
      {"idle", nullptr},      {"dlg", nullptr},        {"saveload", nullptr},    {"localization", nullptr},
      {"platform", nullptr},  {"physics", nullptr},    {"engine", nullptr},      {"install", nullptr},
      {"math", nullptr},      {"sql", nullptr},        {"debug", nullptr},       {"dictionary", nullptr},
      {"texture", nullptr},   {"path", nullptr},       {"rules", nullptr},       {"gamelogic", nullptr},
      {"mesh", nullptr},      {"container", nullptr},  {"subtitle", nullptr},    {"render", nullptr},
      {"walkboxes", nullptr}, {"thread", nullptr},     {"text", nullptr},        {"language", nullptr},
      {"light", nullptr},     {"scene", nullptr},      {"rollover", nullptr},    {"resource", nullptr},
      {"property", nullptr},  {"controller", nullptr}, {"engine-misc", nullptr}, {"mail", nullptr},
      {"input", nullptr},     {"file", nullptr},       {"dialog", nullptr},      {"cursor", nullptr},
      {"chore", nullptr},     {"camera", nullptr},     {"sound", nullptr},       {"audio", nullptr},
      {"animation", nullptr}, {"agent", nullptr},      {"style", nullptr},
  };
  return sGroups;
}

} // namespace

ScriptFunctionGroup& GetScriptFunctionGroup(ScriptBindingArea area) { return Groups()[static_cast<int>(area)]; }

ScriptFunctionGroup* FindScriptFunctionGroup(const char* areaName) {
  // A linear strcmp over every area; areaName must not be null.
  for (int i = 0; i < kAreaCount; ++i)
    if (std::strcmp(Groups()[i].mpAreaName, areaName) == 0) return &Groups()[i];
  return nullptr;
}

void RegisterScriptFunctions(ScriptBindingArea area, ScriptFunctionRegistration* records, size_t count) {
  ScriptFunctionGroup& group = GetScriptFunctionGroup(area);
  for (size_t i = 0; i < count; ++i) {
    ScriptFunctionRegistration& record = records[i];
    // Linking a record twice would make a cycle: after {A, B} the list is B, A, and linking A
    // again would set A's next to B, giving A, B, A, B and so on.
    if (record.mbLinked) continue;
    // Front insertion, so a table {A, B} is listed as B then A.
    record.mpNext = group.mpFirst;
    record.mbLinked = true;
    group.mpFirst = &record;
  }
}
