// Writes the dialog system's files from text descriptions, and prints
// dialogs (the commands: kUsage below). --help prints, after the usage, the
// description forms of "settings" and "dialog" (kFormat below) and the
// branch outline's (Branch.cpp's, from the fields its reader takes). "dump"
// prints the loaded dialog: its folders, chains and nodes as a tree, each
// object by its class and id (symbols keep no text), an exchange's chore,
// lines with their speaker and text, conditions and visibility conditions
// (rule keys by id); for a ".dlg" file the outline of the branch dialogs.
// "records" prints the recording records of a branch dialog's lines, one
// a line, and "toolprefs" writes the dialog tools' default
// "Preferences/tool_dialog.prop" in an existing tool folder. Each file is
// written through its class's own Serialize.
#include "Branch.h"
#include "PropLines.h"
#include "ToolMain.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/model/DlgSystemSettings.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"
#include "scene/Rules.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using toolmain::UsageError;

constexpr char kTool[] = "dlgtool";

const char kUsage[] =
    "usage: dlgtool settings <description> <out.dss>\n"
    "       dlgtool dialog <description> <out.dlog>\n"
    "       dlgtool branch <outline.txt> <out.dlg>\n"
    "       dlgtool dump <file.dlog | file.dlg>\n"
    "       dlgtool records <in.dlg>\n"
    "       dlgtool toolprefs <tool folder>\n"
    "\n"
    "settings   writes the dialog system's settings from a description\n"
    "dialog     writes a dialog from a description\n"
    "branch     writes branch dialogs from an outline\n"
    "dump       prints a dialog, or the outline of branch dialogs\n"
    "records    prints the recording record of each line of branch dialogs\n"
    "toolprefs  writes the dialog tools' default preferences into the folder's\n"
    "           \"Preferences\" (the folder must exist)\n";

// The description forms, printed by --help.
const char kFormat[] =
    "Descriptions: one entry a line; blank lines and lines starting with '#'\n"
    "are skipped. A file a description names (a property set, a chore) must\n"
    "be a file in or below the output's folder.\n"
    "\n"
    "settings (\".dss\"): one property group a line,\n"
    "  group <category> <mGroupCat> <props.prop>\n"
    "with category 1 (user) or 2 (production) and mGroupCat 1000 (every\n"
    "object), 1001 (every node), 1002 (every child) or a node or child type\n"
    "number.\n"
    "\n"
    "dialog (\".dlog\"): one object a line,\n"
    "  dialog <flags> [<first line id>]        the dialog's flags (its name is\n"
    "                                          the output's file name) and the\n"
    "                                          id of its first line (1 unless\n"
    "                                          given): lines are found by id in\n"
    "                                          every loaded dialog, so dialogs\n"
    "                                          loaded together need ids apart\n"
    "  folder <name>\n"
    "  chain <folder> <name> <first node>      a chain head of a folder\n"
    "  node <kind> <name> <next node | -> [members]\n"
    "      kinds: start, text, wait <seconds | forever>, marker, exit,\n"
    "      script <text>, script-blocking <text> (waits for its thread),\n"
    "      notes <text>, exchange [<chore>] (the chore it plays; without one\n"
    "      the runtime makes an empty one), choices, conditional, parallel,\n"
    "      sequence [sequential | shuffle] [looping | single | repeat-final],\n"
    "      jump <node name | ^parent | ^return> [and-return] [obey]\n"
    "  child <owner node> <name> <first node>  a child with its chain: a\n"
    "      choice of a choices node, a case of a conditional, an element of a\n"
    "      sequence or of a parallel node\n"
    "  prechoice | postchoice <choices node> <name> <first node>\n"
    "      the chain run before or after the chosen choice's\n"
    "  line <text or exchange node> <speaker | -> <text>\n"
    "  condition <wait node | choice> <form>  one more condition of its set:\n"
    "      time <seconds>, forever, input, or rule <type> <key> = <value>\n"
    "      (a rule whose \"Game Logic\" item holds the key, in proptool's form)\n"
    "  visibility <node | child> <form>       when the object may be entered\n"
    "      or offered: script <text>, rule <type> <key> = <value> (one more\n"
    "      key of its rule's \"Game Logic\" item), downstream <node type\n"
    "      flags> <most evaluations>, or diesoff (hidden once executed)\n"
    "Each object's id is the Symbol of \"<dialog>/<name>\"; a chain's first\n"
    "node starts its chain (flag 0x4, its previous link names the head), a\n"
    "node's next names it as its previous; the n-th condition of an object is\n"
    "\"<dialog>/<object>/condition<n>\" (a wait node's own is \".../time\").\n"
    "Lines go into the dialog's own language database (and an exchange's line\n"
    "collection).\n";

// Fills a default DlgSystemSettings from the description and writes it. Each line adds one group
// definition to the user or production map that GetPropsMap picks by category, and each group's
// property file is noted with its line. The file is serialized only when every line was read and
// every noted file was found beside the output; the result is 0 on success and 1 otherwise.
int WriteSettings(const char* description, const char* output) {
  DlgSystemSettings settings;
  proplines::References refs;
  // Both maps are emptied first, so the written settings hold only the groups the description
  // adds.
  settings.mPropsMapUser.Clear();
  settings.mPropsMapProduction.Clear();
  const bool read = proplines::ReadDescriptionLines(
      description, "a settings file needs a \"group <category> <mGroupCat> <props.prop>\" line",
      [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        std::string kind, props, rest;
        int category = 0, groupCat = 0;
        DlgObjectPropsMap* map = nullptr;
        // A line is taken only when it has exactly four words and the first is "group"; any fifth
        // word rejects it. A null map, whether from a malformed line or from a category
        // GetPropsMap does not return a map for, fails the line below.
        if (in >> kind >> category >> groupCat >> props && kind == "group" && !(in >> rest))
          map = settings.GetPropsMap(category);
        if (!map) {
          return proplines::Fail(where, "expected \"group <1|2> <category> <props.prop>\"");
        }
        DlgObjectPropsMap::GroupDefinition* group = map->AddGroupDefinition();
        // mGroupCat is stored as given, with no check against the numbers kFormat lists.
        group->mGroupCat = groupCat;
        group->mhProps = Handle<PropertySet>(String(props.c_str()));
        // The file name and its line's place are kept so FoundBeside can report the line that
        // named a missing file.
        refs.Add(props, where);
        return true;
      });
  // Nothing is written when any line failed or any referenced property file is not in or below the
  // output's folder.
  if (!read || !refs.FoundBeside(output)) return 1;
  return proplines::WriteFile(WriteRootToBytes(&settings, GetMetaClassDescription<DlgSystemSettings>()), output) ? 0
                                                                                                                 : 1;
}

// Keeps what follows the last '/' or '\\', so "out/dlg/intro.dlog" gives "intro.dlog" (the
// extension stays). A path with no separator is returned whole.
std::string BaseName(const char* path) {
  std::string name(path);
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Builds one Dlg from description lines in two passes: Line handles each line as it comes, then
// Finish resolves links by name, so a line may name a node that is described later. mDlg and mRefs
// are public because WriteDialog checks the references and serializes the dialog only after Finish
// succeeds.
class DialogBuilder {
public:
  explicit DialogBuilder(const std::string& name) : mName(name) {
    // mName keeps the full base name, extension included, because it prefixes every id that Id
    // makes.
    mDlg.mName = name.c_str();
    // The dialog's own id is Id(""), the Symbol of "<name>/", for example "intro.dlog/".
    mDlg.mDlgObjID = Id("");
    mDlg.mProjectID = 0;
  }

  // Dispatches on the line's first word. Each branch fails with a message naming the line's place
  // when a word is missing, a name is unknown, or extra words follow.
  bool Line(const std::string& line, const std::string& where) {
    std::istringstream in(line);
    std::string kind, a, b, c;
    in >> kind;
    if (kind == "dialog") {
      int flags = 0, firstLine = 1;
      if (!(in >> flags)) return proplines::Fail(where, "expected dialog <flags> [<first line id>]");
      // The first line id is optional: when no word follows the flags, it stays 1. When a word
      // does follow, it must parse as an integer of at least 1 and be the last word.
      if ((in >> a) && (!proplines::ParseInt(a, firstLine) || firstLine < 1 || (in >> b)))
        return proplines::Fail(where, "expected dialog <flags> [<first line id>]");
      mDlg.mFlags.mFlags = flags;
      // AddLine draws line ids from the language database's GetNextUniqueID, so this value is
      // where the ids of this dialog's lines begin. A later "dialog" line overwrites both values.
      mDlg.mLangDB.miNextUniqueID = firstLine;
      return true;
    }
    if (kind == "folder") {
      if (!(in >> a) || (in >> b)) return proplines::Fail(where, "expected folder <name>");
      auto* folder = new DlgFolder();
      folder->mDlgObjID = Id(a);
      folder->mName = Symbol(a.c_str());
      mDlg.mFolders.Append(folder);
      // Folder names are not checked for repeats: a second folder of the same name is still
      // appended, and chains described after it go to the new folder.
      mFolders[a] = folder;
      return true;
    }
    if (kind == "chain" || kind == "child" || kind == "prechoice" || kind == "postchoice") {
      // The kind is copied because `kind` is reused below to detect an extra word.
      const std::string objectKind = kind;
      if (!(in >> a >> b >> c) || (in >> kind))
        return proplines::Fail(where, "expected " + objectKind + " <owner> <name> <first node>");
      DlgChild* child = nullptr;
      if (objectKind == "chain") {
        if (!mFolders.count(a)) return proplines::Fail(where, "no folder \"" + a + "\"");
        child = new DlgFolderChild();
        mFolders[a]->Add(child);
      } else {
        // Find returns null for an unknown owner, and dynamic_cast of a null pointer is null, so
        // an unknown owner and an owner of the wrong kind both end in the failure below.
        child = AddChild(objectKind, Find(a));
        if (!child) return proplines::Fail(where, "no node \"" + a + "\" that takes a " + objectKind);
      }
      child->mDlgObjID = Id(b);
      child->mName = Symbol(b.c_str());
      // The link is set from the first node's name even before that node exists; mFirstNodes
      // defers the check and the node's own flags to Finish.
      child->mLink.mDlgObjID = Id(c);
      mFirstNodes.push_back({c, b, where});
      // Chains, choices, cases and elements share one namespace. The repeat check runs after the
      // child is already attached to its owner, but the failure still stops the file from being
      // written.
      if (!mChildren.emplace(b, child).second) return proplines::Fail(where, "child \"" + b + "\" given twice");
      return true;
    }
    if (kind == "node") return Node(in, where);
    if (kind == "condition") return Condition(in, where);
    if (kind == "visibility") return Visibility(in, where);
    if (kind == "line") {
      if (!(in >> a >> b)) return proplines::Fail(where, "expected line <node> <speaker> <text>");
      std::string text;
      std::getline(in, text);
      // A speaker of "-" means no speaker. The text is the rest of the line, trimmed, so "line
      // guard Guard Halt there!" gives node "guard", speaker "Guard" and text "Halt there!".
      return AddLine(a, b == "-" ? "" : b, proplines::Trim(text), where);
    }
    return proplines::Fail(where, "unknown object \"" + kind + "\"");
  }

  // Links every chain: first nodes start their chains, each next names
  // its node as previous.
  bool Finish() {
    // The first-node links run before the next links. A node that starts a chain and is also named
    // as some node's next therefore ends up with that node as its previous, because the second
    // loop overwrites mPrev.
    for (const auto& [node, head, where] : mFirstNodes) {
      DlgNode* first = Find(node);
      if (!first) return proplines::Fail(where, "no node \"" + node + "\" for \"" + head + "\"");
      first->mFlags.mFlags |= DlgNode::kFlagFirstInChain;
      first->mPrev.mDlgObjID = Id(head);
    }
    for (const auto& [node, next, where] : mNexts) {
      DlgNode* after = Find(next);
      if (!after) return proplines::Fail(where, "no node \"" + next + "\" after \"" + node + "\"");
      // Find(node) cannot be null here, since Node only records a next link after it has stored
      // that node under its name.
      Find(node)->mNext.mDlgObjID = after->mDlgObjID;
      after->mPrev.mDlgObjID = Id(node);
    }
    return true;
  }

  Dlg mDlg;
  proplines::References mRefs;

private:
  // Every object id is the Symbol of "<dialog>/<name>". For example, object "greet" in
  // "intro.dlog" gets Symbol("intro.dlog/greet"), so the same names in two dialogs give different
  // ids.
  DlgObjID Id(const std::string& name) const { return DlgObjID(Symbol((mName + "/" + name).c_str())); }
  DlgNode* Find(const std::string& name) const {
    const auto found = mNodes.find(name);
    return found == mNodes.end() ? nullptr : found->second;
  }

  // A new child of the owner's kind in its set: a choice (or a pre- or
  // post-choice chain) of a choices node, a case, or an element.
  static DlgChild* AddChild(const std::string& objectKind, DlgNode* owner) {
    // A choices owner accepts every kind: "prechoice" and "postchoice" go to their own sets, and
    // "child" becomes a DlgChoice.
    if (auto* choices = dynamic_cast<DlgNodeChoices*>(owner)) {
      DlgChild* child = nullptr;
      if (objectKind == "prechoice") choices->mPreChoice.Add(child = new DlgChoicesChildPre());
      else if (objectKind == "postchoice") choices->mPostChoice.Add(child = new DlgChoicesChildPost());
      else choices->mChoices.Add(child = new DlgChoice());
      return child;
    }
    // Other owners take only "child", becoming a case, a sequence element or a parallel element.
    // An owner of any other class, or a null owner, returns null.
    if (objectKind != "child") return nullptr;
    DlgChild* child = nullptr;
    if (auto* conditional = dynamic_cast<DlgNodeConditional*>(owner))
      conditional->mCases.Add(child = new DlgConditionalCase());
    else if (auto* sequence = dynamic_cast<DlgNodeSequence*>(owner))
      sequence->mElements.Add(child = new DlgNodeSequence::Element());
    else if (auto* parallel = dynamic_cast<DlgNodeParallel*>(owner))
      parallel->mPElements.Add(child = new DlgNodeParallel::PElement());
    return child;
  }

  DlgChild* FindChild(const std::string& name) const {
    const auto found = mChildren.find(name);
    return found == mChildren.end() ? nullptr : found->second;
  }

  // condition <wait node | choice> <form>
  bool Condition(std::istringstream& in, const std::string& where) {
    std::string owner, form, rest;
    in >> owner >> form;
    std::getline(in, rest);
    rest = proplines::Trim(rest);
    // Nodes are searched before children, so when a node and a child share a name, the node gets
    // the condition. Only objects that are condition sets pass the cast.
    DlgConditionSet* set = dynamic_cast<DlgConditionSet*>(Find(owner));
    if (!set) set = dynamic_cast<DlgConditionSet*>(FindChild(owner));
    if (!set) return proplines::Fail(where, "no wait node or choice \"" + owner + "\"");
    std::unique_ptr<DlgCondition> condition;
    // "forever" is accepted only with nothing after it. It becomes a time condition marked
    // eIndefinitely whose seconds are left as constructed.
    if (form == "time" || (form == "forever" && rest.empty())) {
      auto time = std::make_unique<DlgConditionTime>();
      if (form == "forever") time->mDurationClass = DlgConditionTime::eIndefinitely;
      else if (!Seconds(rest, time->mSeconds)) return proplines::Fail(where, "expected time <seconds>");
      condition = std::move(time);
    } else if (form == "input" && rest.empty()) {
      condition = std::make_unique<DlgConditionInput>();
    } else if (form == "rule") {
      auto rule = std::make_unique<DlgConditionRule>();
      // On failure, the unique_ptr frees the half-built condition; AddGameLogicKey has already
      // reported the error.
      if (!AddGameLogicKey(rule->mRule, rest, where)) return false;
      condition = std::move(rule);
    } else {
      return proplines::Fail(
          where, "expected condition <owner> time <seconds> | forever | input | rule <type> <key> = <value>");
    }
    // The number counts the conditions already in the set, plus one: the first is "condition1".
    // For a wait node, whose own time condition was appended when the node was made, the first
    // described condition is "condition2".
    condition->mDlgObjID = Id(owner + "/condition" + std::to_string(set->mConditions.mSize + 1));
    set->Add(condition.release());
    return true;
  }

  // visibility <node | child> <form>
  bool Visibility(std::istringstream& in, const std::string& where) {
    std::string owner, form, rest;
    in >> owner >> form;
    std::getline(in, rest);
    rest = proplines::Trim(rest);
    // Nodes and children both convert to the visibility owner, so a visibility line may name
    // either. As with conditions, the node is found first.
    DlgVisibilityConditionsOwner* object = Find(owner);
    if (!object) object = FindChild(owner);
    if (!object) return proplines::Fail(where, "no node or child \"" + owner + "\"");
    DlgVisibilityConditions& visibility = object->mVisCond;
    // A script line replaces any earlier script of the object; rule lines instead add keys to the
    // same rule, one per line.
    if (form == "script" && !rest.empty()) {
      visibility.mScriptVisCond = rest.c_str();
      return true;
    }
    if (form == "rule") return AddGameLogicKey(*visibility.GetRule(), rest, where);
    if (form == "diesoff" && rest.empty()) {
      visibility.mbDiesOff = true;
      return true;
    }
    std::istringstream numbers(rest);
    int32_t typeFlags = 0, evaluations = 0;
    std::string extra;
    // "downstream" needs exactly two integers: the node type flags, then the most evaluations.
    if (form == "downstream" && numbers >> typeFlags >> evaluations && !(numbers >> extra)) {
      visibility.mDownstreamVisCond.mNodeTypeFlags.mFlags = typeFlags;
      visibility.mDownstreamVisCond.mMaxNumNodeEvals = evaluations;
      return true;
    }
    return proplines::Fail(where,
                           "expected visibility <owner> script <text> | rule <type> <key> = <value> | downstream "
                           "<node type flags> <most evaluations> | diesoff");
  }

  // One key of the rule's "Game Logic" item, in proptool's line form.
  bool AddGameLogicKey(Rule& rule, const std::string& keyLine, const std::string& where) {
    // A key line that begins with the word "parent" is refused here, so only <type> <key> =
    // <value> lines reach proplines::AddLine.
    if (proplines::SplitWord(keyLine).word == "parent")
      return proplines::Fail(where, "a rule key is <type> <key> = <value>");
    static const String sGameLogic("Game Logic");
    // The "Game Logic" item is created by the first key, and later keys add to it. mRefs is passed
    // so whatever references AddLine notes are checked with the others in WriteDialog.
    LogicGroup::LogicItem& item = rule.mConditions.mItems[sGameLogic];
    item.mName = sGameLogic;
    return proplines::AddLine(item, keyLine, where, mRefs);
  }

  // A time a dialog waits: a finite number of seconds, 0 or more.
  static bool Seconds(const std::string& text, float& seconds) {
    // Negative values are refused.
    return proplines::ParseFloat(text, seconds) && seconds >= 0.0f;
  }

  bool Node(std::istringstream& in, const std::string& where) {
    std::string kind, name, next;
    if (!(in >> kind >> name >> next)) return proplines::Fail(where, "expected node <kind> <name> <next>");
    // The repeat check comes before any node is made, so a repeated name allocates nothing.
    if (mNodes.count(name)) return proplines::Fail(where, "node \"" + name + "\" given twice");
    std::string rest;
    std::getline(in, rest);
    rest = proplines::Trim(rest);
    DlgNode* node = nullptr;
    if (kind == "start") node = new DlgNodeStart();
    else if (kind == "text") node = new DlgNodeText();
    else if (kind == "marker") node = new DlgNodeMarker();
    else if (kind == "exit") node = new DlgNodeExit();
    else if (kind == "exchange") {
      auto* exchange = new DlgNodeExchange();
      if (!rest.empty()) exchange->mhChore = Handle<Chore>(String(rest.c_str()));
      // The chore, when given, is noted so WriteDialog can require it beside the output.
      mRefs.Add(rest, where);
      node = exchange;
    } else if (kind == "choices") node = new DlgNodeChoices();
    else if (kind == "conditional") node = new DlgNodeConditional();
    else if (kind == "parallel") node = new DlgNodeParallel();
    else if (kind == "script" || kind == "script-blocking") {
      auto* script = new DlgNodeScript();
      script->mScriptText = rest.c_str();
      script->mbBlocking = kind == "script-blocking";
      node = script;
    } else if (kind == "sequence") {
      auto* sequence = new DlgNodeSequence();
      node = sequence;
      if (!SequenceModes(rest, *sequence)) {
        delete node;
        return proplines::Fail(where,
                               "expected node sequence <name> <next> [sequential | shuffle] [looping | single | "
                               "repeat-final]");
      }
    } else if (kind == "jump") {
      auto* jump = new DlgNodeJump();
      node = jump;
      if (!JumpMembers(rest, *jump)) {
        delete node;
        return proplines::Fail(where,
                               "expected node jump <name> <next> <node name | ^parent | ^return> [and-return] [obey]");
      }
    } else if (kind == "notes") {
      auto* notes = new DlgNodeNotes();
      notes->mNoteText = rest.c_str();
      node = notes;
    } else if (kind == "wait") {
      float seconds = 0;
      // A wait node holds its time as a DlgConditionTime in its own condition set, under the id
      // "<dialog>/<name>/time". "forever" leaves the seconds at 0 and marks the duration
      // eIndefinitely.
      const bool forever = proplines::Trim(rest) == "forever";
      if (!forever && !Seconds(rest, seconds))
        return proplines::Fail(where, "expected node wait <name> <next> <seconds | forever>");
      auto* wait = new DlgNodeWait();
      auto* time = new DlgConditionTime();
      time->mDlgObjID = Id(name + "/time");
      time->mSeconds = seconds;
      if (forever) time->mDurationClass = DlgConditionTime::eIndefinitely;
      wait->mConditions.Append(time);
      node = wait;
    } else {
      return proplines::Fail(where, "unknown node kind \"" + kind + "\"");
    }
    // Words after the next node are allowed only for the kinds that read them. Any other kind with
    // leftover words is deleted and the line fails.
    if (!rest.empty() && (kind != "script" && kind != "script-blocking" && kind != "notes" && kind != "wait" &&
                          kind != "sequence" && kind != "jump" && kind != "exchange")) {
      delete node;
      return proplines::Fail(where, "node " + kind + " takes no members");
    }
    node->PostLoad();
    node->mDlgObjID = Id(name);
    node->mName = Symbol(name.c_str());
    mDlg.mNodes.Append(node);
    mNodes[name] = node;
    // A next of "-" leaves the node without one. Other names are linked in Finish, so they may
    // refer to nodes described later.
    if (next != "-") mNexts.push_back({name, next, where});
    return true;
  }

  // The words may come in any order, and a later word overrides an earlier one of the same group.
  // For example, "shuffle looping single" ends with shuffle playback and a single sequence. No
  // words keep the node's defaults, and any unknown word fails.
  static bool SequenceModes(const std::string& rest, DlgNodeSequence& sequence) {
    std::istringstream words(rest);
    std::string word;
    while (words >> word) {
      if (word == "sequential") sequence.mPlaybackMode = DlgNodeSequence::eSequential;
      else if (word == "shuffle") sequence.mPlaybackMode = DlgNodeSequence::eShuffle;
      else if (word == "looping") sequence.mLifetimeMode = DlgNodeSequence::eLooping;
      else if (word == "single") sequence.mLifetimeMode = DlgNodeSequence::eSingleSequence;
      else if (word == "repeat-final") sequence.mLifetimeMode = DlgNodeSequence::eSingleSequenceRepeatFinal;
      else return false;
    }
    return true;
  }

  // The target (a node's name, "^parent" or "^return"), then the words.
  static bool JumpMembers(const std::string& rest, DlgNodeJump& jump) {
    std::istringstream words(rest);
    std::string target, word;
    if (!(words >> target)) return false;
    // "^parent" and "^return" leave mJumpToName unset; only a plain name is stored as the target.
    if (target == "^parent") jump.mJumpTargetClass = DlgNodeJump::eToParent;
    else if (target == "^return") jump.mJumpBehavior = DlgNodeJump::eReturn;
    else jump.mJumpToName = Symbol(target.c_str());
    while (words >> word) {
      // After "^return", "and-return" matches neither test, so "^return and-return" returns false
      // and fails the line rather than being ignored.
      if (word == "and-return" && jump.mJumpBehavior != DlgNodeJump::eReturn)
        jump.mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
      else if (word == "obey") jump.mVisibilityBehavior = DlgNodeJump::eObeyVisibility;
      else return false;
    }
    return true;
  }

  // Adds a new language resource for the line, with its speaker as the prefix. A text node points
  // to it, and a second line for the same text node repoints the node, leaving the earlier
  // resource in the database. For an exchange, the line also gets an id in the exchange's line
  // collection and an entry of type eLine, appended in description order.
  bool AddLine(const std::string& nodeName, const std::string& speaker, const std::string& text,
               const std::string& where) {
    DlgNode* node = Find(nodeName);
    auto* textNode = dynamic_cast<DlgNodeText*>(node);
    auto* exchange = dynamic_cast<DlgNodeExchange*>(node);
    if (!textNode && !exchange) return proplines::Fail(where, "no text or exchange node \"" + nodeName + "\"");
    LanguageDB& db = mDlg.mLangDB;
    const uint32_t id = uint32_t(db.GetNextUniqueID(true));
    LanguageRes& line = db.mLanguageResources[ULong32(id)];
    line.mID = id;
    LanguageResLocal local;
    local.mPrefix = speaker.c_str();
    local.mText = text.c_str();
    line.mLocalData.Append(local);
    if (textNode) {
      textNode->mLangResProxy.mID = id;
      return true;
    }
    // The collection is made by the exchange's first line, which is also the only line that sets
    // bit 0x2 in the exchange's flags.
    if (!exchange->mpLines) {
      exchange->mpLines = new DlgLineCollection();
      exchange->mFlags.mFlags |= 0x2;
    }
    const int32_t lineID = exchange->mpLines->GetNextUniqueID(true);
    DlgLine& entry = exchange->mpLines->mLines[lineID];
    entry.miUniqueID = lineID;
    entry.mLangResProxy.mID = id;
    DlgNodeExchange::Entry record;
    record.mID = lineID;
    record.mType = DlgNodeExchange::Entry::eLine;
    exchange->mEntries.Append(record);
    return true;
  }

  // The dialog's name, the prefix of every id Id makes.
  std::string mName;
  std::map<std::string, DlgFolder*> mFolders;
  // Nodes by name; Node refuses a repeated name.
  std::map<std::string, DlgNode*> mNodes;
  std::map<std::string, DlgChild*> mChildren;
  // A link to a node that may come later in the description, with the
  // place of the line that names it.
  struct Link {
    // `node` is the linked node's name, `other` is the chain head or the next node, and `where` is
    // the describing line's place for error messages.
    std::string node, other, where;
  };
  std::vector<Link> mFirstNodes; // node, its chain's head
  std::vector<Link> mNexts;      // node, the node after it
};

int WriteDialog(const char* description, const char* output) {
  // The dialog is named after the output's file name, extension included.
  DialogBuilder builder(BaseName(output));
  if (!proplines::ReadDescriptionLines(
          description, "a dialog needs a \"dialog <flags>\" line",
          [&](const std::string& line, const std::string& where) { return builder.Line(line, where); }))
    return 1;
  // Links are resolved and referenced files checked only once every line has been read. Nothing is
  // written when either step fails.
  if (!builder.Finish() || !builder.mRefs.FoundBeside(output)) return 1;
  return proplines::WriteFile(WriteRootToBytes(&builder.mDlg, GetMetaClassDescription<Dlg>()), output) ? 0 : 1;
}

std::string DumpHex(uint64_t value) {
  char text[24];
  // Always 16 lowercase hex digits, zero-padded: 0x1f prints as "000000000000001f". The 24-byte
  // buffer holds these and the terminator.
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// A rule's keys, item by item: " <item>: <key id> = <value>".
std::string DumpRuleKeys(Rule& rule) {
  std::string out;
  // Symbols keep no text, so each key is printed by its CRC. The value is tried as bool, int,
  // float and String in that order; any other type prints "?".
  for (auto& [name, item] : rule.mConditions.mItems) {
    out += std::string(" ") + name.c_str() + ":";
    Set<Symbol> keys;
    item.GetKeys(keys, false);
    for (const Symbol& key : keys) {
      char number[32];
      std::string value = "?";
      if (const bool* b = item.GetKeyValuePtr<bool>(key, false)) {
        value = *b ? "true" : "false";
      } else if (const int* i = item.GetKeyValuePtr<int>(key, false)) {
        value = std::to_string(*i);
      } else if (const float* f = item.GetKeyValuePtr<float>(key, false)) {
        std::snprintf(number, sizeof number, "%g", double(*f));
        value = number;
      } else if (const String* text = item.GetKeyValuePtr<String>(key, false)) {
        value = std::string("\"") + text->c_str() + "\"";
      }
      out += " " + DumpHex(key.GetCRC()) + " = " + value;
    }
  }
  return out;
}

// A condition set's conditions, a time as " <seconds> s".
std::string DumpConditions(DlgConditionSet& set) {
  std::string out;
  // Conditions of any class other than these three add nothing to the text.
  for (const Ptr<DlgCondition>& condition : set.mConditions) {
    char text[64];
    if (auto* time = dynamic_cast<DlgConditionTime*>(condition.Get())) {
      if (time->mDurationClass == DlgConditionTime::eIndefinitely) std::snprintf(text, sizeof text, " forever");
      else std::snprintf(text, sizeof text, " %g s", double(time->mSeconds));
      out += text;
    } else if (dynamic_cast<DlgConditionInput*>(condition.Get())) {
      out += " input";
    } else if (auto* rule = dynamic_cast<DlgConditionRule*>(condition.Get())) {
      out += " [rule" + DumpRuleKeys(rule->mRule) + "]";
    }
  }
  return out;
}

std::string DumpVisibility(DlgVisibilityConditions& visibility) {
  std::string out;
  if (visibility.mScriptVisCond.size() > 0)
    out += std::string(" [visible if \"") + visibility.mScriptVisCond.c_str() + "\"]";
  if (visibility.HasRule(true)) out += " [visible by rule" + DumpRuleKeys(*visibility.GetRule()) + "]";
  if (visibility.mbDiesOff) out += " [dies off]";
  const DlgDownstreamVisibilityConditions& downstream = visibility.mDownstreamVisCond;
  // The downstream part is shown unless the flags are 0 and the most evaluations are -999.
  if (downstream.mNodeTypeFlags.mFlags != 0 || downstream.mMaxNumNodeEvals != -999)
    out += " [downstream " + std::to_string(downstream.mNodeTypeFlags.mFlags) + " within " +
           std::to_string(downstream.mMaxNumNodeEvals) + "]";
  return out;
}

// The dump's text of one object.
std::string Describe(Dlg& dlg, const DlgObjID& id) {
  // Each object starts with its class's type name and the CRC of its id in hex.
  std::string out = std::string(dlg.GetObjectDescription(id)->GetTypeName().c_str()) + " " + DumpHex(id.mID.GetCRC());
  DlgNode* node = dlg.FindNode(id);
  // A child is looked up only when no node has the id, so an object is treated as a node or a
  // child, never both.
  const Ptr<DlgChild> child = node ? Ptr<DlgChild>() : dlg.FindChild(id);
  auto* textNode = dynamic_cast<DlgNodeText*>(node);
  auto* exchange = dynamic_cast<DlgNodeExchange*>(node);
  // Shows only the resource's first local data. For example, prefix "Guard" and text "Halt" give `
  // Guard: "Halt"`, and an empty prefix gives just ` "Halt"`. A missing or empty resource shows "
  // (no line)".
  auto line = [&](uint32_t lineID) {
    LanguageRes* res = dlg.GetLanguageDB()->FindLanguageRes(lineID);
    if (!res || res->mLocalData.mSize == 0) return std::string(" (no line)");
    const std::string speaker = res->mLocalData[0].mPrefix.c_str();
    return (speaker.empty() ? std::string(" \"") : " " + speaker + ": \"") + res->mLocalData[0].mText.c_str() + "\"";
  };
  if (textNode) out += line(textNode->mLangResProxy.mID);
  if (exchange && !exchange->mhChore.GetObjectName().empty())
    out += std::string(" chore ") + exchange->mhChore.GetObjectName().c_str();
  if (exchange && exchange->mpLines)
    for (auto& [lineID, entry] : exchange->mpLines->mLines) out += line(entry.mLangResProxy.mID);
  // Only objects that are condition sets list conditions, such as wait nodes and choices.
  auto* conditions = node ? dynamic_cast<DlgConditionSet*>(node) : dynamic_cast<DlgConditionSet*>(child.Get());
  if (conditions) out += DumpConditions(*conditions);
  if (node) out += DumpVisibility(node->mVisCond);
  if (child) out += DumpVisibility(child->mVisCond);
  return out;
}

int Dump(const char* path) {
  // The whole file is read into `bytes`, which the memory buffer below points into; `bytes`
  // outlives every read because both live until Dump returns.
  std::string bytes = toolmain::ReadInput(path);
  FileInterface_MemBuffer memory;
  memory.SetName(path); // what the engine's lines (-v) name it by
  memory.SetBuffer(reinterpret_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), 0, false);
  MetaStream stream;
  Dlg dlg;
  // Either a bad header or a failed or erroring serialize gives the same message and result 1, so
  // a partly read dialog is never printed.
  if (!stream.ReadHeader(&memory, eMetaStreamMode_Read) ||
      PerformMetaOperation(&dlg, GetMetaClassDescription<Dlg>(), nullptr, eMetaOperation_Serialize, &stream) ==
          eMetaOpFailed ||
      stream.HasError()) {
    proplines::Fail(path, "not a dialog file");
    return 1;
  }
  std::printf("dialog %s flags %d: %d folders, %d nodes, %d lines\n", dlg.mName.c_str(), int(dlg.mFlags.mFlags),
              int(dlg.mFolders.mSize), int(dlg.mNodes.mSize), int(dlg.mLangDB.mLanguageResources.size()));
  // Indents by two spaces per level, reading dlg's mPrintDepth at each call: depth 0 gives two
  // spaces, depth 1 gives four.
  struct Printer {
    Dlg* dlg;
    void Print(DlgObjID id) {
      std::printf("%s%s\n", std::string(size_t(2 * (dlg->mPrintDepth + 1)), ' ').c_str(), Describe(*dlg, id).c_str());
    }
  } printer{&dlg};
  CallbackList callbacks;
  callbacks.PushBack(new Method1<Printer, DlgObjID>(&printer, &Printer::Print));
  // Walks each folder's tree in folder order, printing each object it visits through the callback.
  for (const Ptr<DlgFolder>& folder : dlg.mFolders) dlg.VisitTree(folder->mDlgObjID, callbacks);
  return 0;
}

// The command, its operands counted with its name.
int Main(const toolmain::Args& args) {
  // Operand counts include the command: the writing commands take two operands and the others take
  // one.
  if (args.empty()) throw UsageError("missing a command");
  const std::string& command = args[0];
  const bool writes = command == "settings" || command == "dialog" || command == "branch";
  if (!writes && command != "dump" && command != "records" && command != "toolprefs")
    throw UsageError("unknown command \"" + command + "\"");
  toolmain::ExpectCount(args, writes ? 3 : 2);
  // Output extensions are checked before any class is registered, so a wrong name fails as a usage
  // error without loading anything.
  if (command == "settings") toolmain::ExpectExtension(args[2], "a dialog settings file's name", {".dss"});
  if (command == "dialog") toolmain::ExpectExtension(args[2], "a dialog's name", {".dlog"});
  if (command == "branch") toolmain::ExpectExtension(args[2], "a branch-dialog file's name", {".dlg"});
  // The classes are described and the resource cache is made before any command runs, and the
  // cache lives until Main returns.
  RegisterIntrinsicMetaOperations();
  DescribeDlgStoredClasses();
  DescribeBranchDialogClasses();
  ObjCacheMgr cache;
  const char* first = args[1].c_str();
  if (command == "branch") return WriteBranchDialogs(first, args[2].c_str());
  if (command == "records") return PrintBranchLineRecords(first);
  if (command == "toolprefs") return WriteDialogToolPrefs(first);
  // A ".dlg" file goes to the branch-dialog dumper, and any other file is read as a Dlg by Dump.
  if (command == "dump" && args[1].ends_with(".dlg")) return DumpBranchDialogs(first);
  if (command == "settings") return WriteSettings(first, args[2].c_str());
  if (command == "dialog") return WriteDialog(first, args[2].c_str());
  return Dump(first);
}

} // namespace

int main(int argc, char** argv) {
  // The joined help text is kept in `format` so that mpFormat points to a string that lives
  // through Run.
  const std::string format = std::string(kFormat) + "\n" + BranchOutlineForm();
  return toolmain::Run(argc, argv, {.mpName = kTool, .mpUsage = kUsage, .mpFormat = format.c_str()}, &Main);
}
