// Writes a scene file (".scene") or a rule set (".rules") from a text
// description, each through its own serialisation, and the standard module
// templates (ModuleTemplates.h). The command forms: kUsage below; the
// descriptions' forms: kFormat, which --help prints after the usage. Used
// by the build to make the sample game's scenes and templates.
//
// "templates <folder>" runs each module's own template writer, and every
// template lands in the folder's "Properties/Modules/", read-only, as the
// engine's writers put it below a game data folder (ModuleTemplates.h):
// "module_null.prop" (no keys), the light, camera, selectable, skeleton (no
// keys), renderable, path-to, navigation camera, text, rollover, trigger
// (parent "module_selectable.prop"), dialog, footsteps, walk-animator,
// cursor, lip-sync, movie player, viewport, after-effect and dialog choice
// (parents "module_selectable.prop" and "module_text.prop") templates, the
// look-at's and the two inverse-kinematics ones. The scene and style
// templates have no writer of their own: they are game content.
#include "ModuleTemplates.h"
#include "PropLines.h"
#include "ToolMain.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Rules.h"
#include "scene/Scene.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kTool = "scenetool";

const char kUsage[] =
    "usage: scenetool <description> <output.scene>\n"
    "       scenetool templates <folder>\n"
    "       scenetool rules <description> <output.rules>\n"
    "\n"
    "Writes a scene from a description, the standard module templates into a\n"
    "folder (which must exist), or a rule set from a description.\n";

const char kFormat[] =
    "Descriptions: one entry a line; blank lines and lines starting with '#'\n"
    "are skipped. A file a description names (a referenced scene, a parent, a\n"
    "handle's resource) must be a file of the output's folder or a folder\n"
    "below it.\n"
    "\n"
    "A scene:\n"
    "  scene <name>               the scene's name (first)\n"
    "  hidden                     the scene starts hidden\n"
    "  reference <name.scene>     a referenced scene, stored by name\n"
    "  agent <name>               a new agent info with the default start keys;\n"
    "                             the lines below it, in proptool's line form\n"
    "                             (\"<type> <key> = <value>\", \"parent <name.prop>\"),\n"
    "                             give its scene values and parents\n"
    "\n"
    "A rule set (\"rules\"):\n"
    "  rule <name>                a new rule (flags 0x3)\n"
    "  once                       the rule goes inactive after a run that\n"
    "                             changed a value (flag 0x20)\n"
    "  category <text>            the rule's agent category\n"
    "  conditions|actions|else    the rule's group the lines below fill\n"
    "  group [<name>]             a nested group of that group (a group holds\n"
    "                             items or nested groups, never both); the\n"
    "                             lines below fill it\n"
    "  operator <n>               how the current group's items combine\n"
    "                             (1 all, 2 any, else the last counts)\n"
    "  group operator <n>         how the section's nested groups combine\n"
    "  item <name>                an item of the current group: \"Game Logic\"\n"
    "                             or the name of an agent\n"
    "  <type> <key> = <value>     a key of the item, in proptool's line form\n"
    "  negate <key>               the key's test is inverted\n"
    "  compare <key> = <kind>     0 equal, 1 less, 2 greater, 3 at most,\n"
    "                             4 at least (the target against the item)\n"
    "  action <key> = <kind>      0 the item's value, 1 add it, 2 subtract it\n"
    "negate, compare and action name a key of the item given above them.\n";

bool AddLine(Scene& scene, Scene::AgentInfo*& agent, const std::string& line, const std::string& where,
             proplines::References& refs) {
  const auto [word, rest] = proplines::SplitWord(line);
  if (word == "scene") {
    if (rest.empty()) return proplines::Fail(where, "scene without a name");
    scene.SetName(rest.c_str());
    return true;
  }
  if (scene.GetName().empty()) return proplines::Fail(where, "the description starts with scene <name>");
  if (word == "agent") {
    if (rest.empty()) return proplines::Fail(where, "agent without a name");
    const String name(rest.c_str());
    if (scene.FindAgentInfo(Symbol(name))) return proplines::Fail(where, "agent \"" + rest + "\" given twice");
    agent = scene.AddAgentInfoDefault(name, Handle<PropertySet>());
    return true;
  }
  if (!agent) {
    if (word == "hidden" && rest.empty()) {
      scene.SetHidden(true);
      return true;
    }
    if (word == "reference" && !rest.empty()) {
      HandleLock<Scene> referenced;
      referenced.SetObject(Handle<Scene>(String(rest.c_str())).GetHandleObjectInfo());
      scene.mReferencedScenes.Append(referenced);
      refs.Add(rest, where);
      return true;
    }
    return proplines::Fail(where, "expected hidden, reference <scene> or agent <name>");
  }
  return proplines::AddLine(agent->mAgentSceneProps, line, where, refs);
}

int WriteTemplates(const std::string& folder) { return WriteModuleTemplates(folder) ? 0 : 1; }

// Where the rule lines go: the rule, its section's group, the group the
// lines fill (the section's or a nested one) and the item.
struct RuleCursor {
  Rule* rule = nullptr;
  LogicGroup* section = nullptr;
  LogicGroup* group = nullptr;
  LogicGroup::LogicItem* item = nullptr;
};

// "<key> = <n>": the key's name and the number's text.
bool KeyNumber(const std::string& rest, std::string& key, std::string& number) {
  const size_t eq = rest.find('=');
  if (eq == std::string::npos) return false;
  key = proplines::Trim(rest.substr(0, eq));
  number = proplines::Trim(rest.substr(eq + 1));
  return !key.empty() && !number.empty();
}

// A key of the item's own: the tests and actions visit only those, so a
// negation, comparison or action of any other key would do nothing.
bool HeldKey(LogicGroup::LogicItem& item, const std::string& key, const std::string& word, const std::string& where) {
  return item.ExistKey(Symbol(key.c_str()), false) ||
         proplines::Fail(where, word + " of \"" + key + "\", a key the item does not hold (its key line comes first)");
}

bool AddRuleLine(Rules& rules, RuleCursor& at, const std::string& line, const std::string& where,
                 proplines::References& refs) {
  const auto [word, rest] = proplines::SplitWord(line);
  if (word == "rule") {
    if (rest.empty()) return proplines::Fail(where, "rule without a name");
    const String name(rest.c_str());
    if (rules.mRuleMap.count(name)) return proplines::Fail(where, "rule \"" + rest + "\" given twice");
    at = RuleCursor{rules.AddRule(name)};
    return true;
  }
  if (!at.rule) return proplines::Fail(where, "the description starts with rule <name>");
  if (word == "once" && rest.empty()) {
    at.rule->mFlags.mFlags |= Rule::kFlagRunOnce;
    return true;
  }
  if (word == "category") {
    at.rule->mAgentCategory = rest.c_str();
    return true;
  }
  if ((word == "conditions" || word == "actions" || word == "else") && rest.empty()) {
    at.section = word == "conditions" ? &at.rule->mConditions
                 : word == "actions"  ? &at.rule->mActions
                                      : &at.rule->mElse;
    at.group = at.section;
    at.item = nullptr;
    return true;
  }
  if (!at.group) return proplines::Fail(where, "expected conditions, actions or else");
  if (word == "group" && rest.rfind("operator", 0) == 0) {
    if (!proplines::ParseInt(proplines::Trim(rest.substr(8)), at.section->mGroupOperator))
      return proplines::Fail(where, "group operator <number>");
    return true;
  }
  if (word == "group") {
    if (!at.section->mItems.empty()) return proplines::Fail(where, "a group holds items or nested groups, not both");
    LogicGroup nested(at.section->mType);
    if (!rest.empty()) nested.mName = rest.c_str();
    at.section->mLogicGroups.Append(nested);
    at.group = &at.section->mLogicGroups[at.section->mLogicGroups.mSize - 1];
    at.item = nullptr;
    return true;
  }
  if (word == "operator") {
    if (!proplines::ParseInt(rest, at.group->mOperator)) return proplines::Fail(where, "operator <number>");
    return true;
  }
  if (word == "item") {
    if (rest.empty()) return proplines::Fail(where, "item without a name");
    if (at.group->mLogicGroups.mSize > 0)
      return proplines::Fail(where, "a group holds items or nested groups, not both");
    const String name(rest.c_str());
    // Items are found by their name (the "Game Logic" item among them).
    auto [it, added] = at.group->mItems.try_emplace(name);
    if (!added) return proplines::Fail(where, "item \"" + rest + "\" given twice in one group");
    it->second.mName = name;
    at.item = &it->second;
    return true;
  }
  if (!at.item) return proplines::Fail(where, "expected item <name>");
  if (word == "negate") {
    if (rest.empty()) return proplines::Fail(where, "negate <key>");
    if (!HeldKey(*at.item, rest, word, where)) return false;
    at.item->mKeyNegateList[Symbol(rest.c_str())] = true;
    return true;
  }
  if (word == "compare" || word == "action") {
    std::string key, number;
    if (!KeyNumber(rest, key, number)) return proplines::Fail(where, word + " <key> = <kind>");
    // The kinds the rules know: 0 to 4 for a comparison, 0 to 2 for an
    // action.
    const int most = word == "compare" ? 4 : 2;
    int kind = 0;
    if (!proplines::ParseInt(number, kind) || kind < 0 || kind > most)
      return proplines::FailValue(where, "the " + word + " kind is 0 to " + std::to_string(most), number);
    if (!HeldKey(*at.item, key, word, where)) return false;
    (word == "compare" ? at.item->mKeyComparisonList : at.item->mKeyActionList)[Symbol(key.c_str())] = kind;
    return true;
  }
  return proplines::AddLine(*at.item, line, where, refs);
}

int WriteRules(const char* description, const char* output) {
  Rules rules;
  RuleCursor at;
  proplines::References refs;
  if (!proplines::ReadDescriptionLines(description, [&](const std::string& line, const std::string& where) {
        return AddRuleLine(rules, at, line, where, refs);
      }))
    return 1;
  if (rules.mRuleMap.empty()) {
    proplines::Fail(description, "no rule <name> line");
    return 1;
  }
  if (!refs.FoundBeside(output)) return 1;
  return proplines::WriteFile(WriteRootToBytes(&rules, GetMetaClassDescription<Rules>()), output) ? 0 : 1;
}

int WriteScene(const char* description, const char* output) {
  Scene scene;
  Scene::AgentInfo* agent = nullptr;
  proplines::References refs;
  if (!proplines::ReadDescriptionLines(description, [&](const std::string& line, const std::string& where) {
        return AddLine(scene, agent, line, where, refs);
      }))
    return 1;
  if (scene.GetName().empty()) {
    proplines::Fail(description, "no scene <name> line");
    return 1;
  }
  if (!refs.FoundBeside(output)) return 1;
  return proplines::WriteFile(WriteRootToBytes(&scene, GetMetaClassDescription<Scene>()), output) ? 0 : 1;
}

int Main(const toolmain::Args& args) {
  const bool rulesForm = !args.empty() && args[0] == "rules";
  toolmain::ExpectCount(args, rulesForm ? 3 : 2);
  const bool templates = !rulesForm && args[0] == "templates";
  if (rulesForm) toolmain::ExpectExtension(args[2], "a rule set's name", {".rules"});
  else if (!templates) toolmain::ExpectExtension(args[1], "a scene's name", {".scene"});
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache;
  if (rulesForm) return WriteRules(args[1].c_str(), args[2].c_str());
  // The look-at template goes through the engine's file layer, which takes
  // absolute paths only.
  if (templates) return WriteTemplates(args[1]);
  return WriteScene(args[0].c_str(), args[1].c_str());
}

} // namespace

int main(int argc, char** argv) {
  return toolmain::Run(argc, argv, {.mpName = kTool, .mpUsage = kUsage, .mpFormat = kFormat}, &Main);
}
