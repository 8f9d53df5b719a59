// Writes the dialog system's files from text descriptions, and prints
// dialogs. Blank lines and lines starting with '#' are skipped.
//
//   dlgtool settings <description> <out.dss>
//
// The settings ("dss"): one property group a line,
//
//   group <category> <mGroupCat> <props.prop>
//
// with category 1 (user) or 2 (production) and mGroupCat 1000 (every
// object), 1001 (every node), 1002 (every child) or a node or child type
// number. The file is written through the settings' own Serialize.
//
//   dlgtool dialog <description> <out.dlog>
//
// A dialog (".dlog"), one object a line:
//
//   dialog <flags>                          the dialog's flags (its name is
//                                           the output's file name)
//   folder <name>
//   chain <folder> <name> <first node>      a chain head of a folder
//   node <kind> <name> <next node | -> [members]
//       kinds: start, text, wait <seconds>, marker, exit, script <text>,
//       notes <text>, exchange, choices
//   child <choices node> <name> <first node>  a choice with its chain
//   line <text or exchange node> <speaker | -> <text>
//
// Each object's id is the Symbol of "<dialog>/<name>"; a chain's first node
// starts its chain (flag 0x4, its previous link names the head), a node's
// next names it as its previous. Lines go into the dialog's own language
// database (and an exchange's line collection). Written through the
// dialog's own Serialize.
//
//   dlgtool dump <file.dlog>
//
// Prints the loaded dialog: its folders, chains and nodes as a tree, each
// object by its class and id (symbols keep no text), lines with their
// speaker and text.
#include "PropLines.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/model/DlgSystemSettings.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

int WriteSettings(const char* description, const char* output) {
  DlgSystemSettings settings;
  settings.mPropsMapUser.Clear();
  settings.mPropsMapProduction.Clear();
  const bool read =
      proplines::ReadDescriptionLines("dlgtool", description, [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        std::string kind, props, rest;
        int category = 0, groupCat = 0;
        DlgObjectPropsMap* map = nullptr;
        if (in >> kind >> category >> groupCat >> props && kind == "group" && !(in >> rest))
          map = settings.GetPropsMap(category);
        if (!map) {
          std::fprintf(stderr, "dlgtool: %s: expected \"group <1|2> <category> <props.prop>\"\n", where.c_str());
          return false;
        }
        DlgObjectPropsMap::GroupDefinition* group = map->AddGroupDefinition();
        group->mGroupCat = groupCat;
        group->mhProps = Handle<PropertySet>(String(props.c_str()));
        return true;
      });
  if (!read) return 1;
  return proplines::WriteFile("dlgtool", WriteRootToBytes(&settings, GetMetaClassDescription<DlgSystemSettings>()),
                              output)
             ? 0
             : 1;
}

constexpr char kTool[] = "dlgtool";

// The classes a dialog file names, so a reader finds them by their keys.
void DescribeDialogClasses() {
  Dlg::RegisterDescription();
  GetMetaClassDescription<DlgFolderChild>();
  GetMetaClassDescription<DlgChoice>();
  GetMetaClassDescription<DlgConditionTime>();
  GetMetaClassDescription<DlgNodeStart>();
  GetMetaClassDescription<DlgNodeText>();
  GetMetaClassDescription<DlgNodeWait>();
  GetMetaClassDescription<DlgNodeMarker>();
  GetMetaClassDescription<DlgNodeExit>();
  GetMetaClassDescription<DlgNodeScript>();
  GetMetaClassDescription<DlgNodeNotes>();
  GetMetaClassDescription<DlgNodeExchange>();
  GetMetaClassDescription<DlgNodeChoices>();
}

std::string BaseName(const char* path) {
  std::string name(path);
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

class DialogBuilder {
public:
  explicit DialogBuilder(const std::string& name) : mName(name) {
    mDlg.mName = name.c_str();
    mDlg.mDlgObjID = Id("");
    mDlg.mProjectID = 0;
  }

  bool Line(const std::string& line, const std::string& where) {
    std::istringstream in(line);
    std::string kind, a, b, c;
    in >> kind;
    if (kind == "dialog") {
      int flags = 0;
      if (!(in >> flags) || (in >> a)) return proplines::Fail(kTool, where, "expected dialog <flags>");
      mDlg.mFlags.mFlags = flags;
      return true;
    }
    if (kind == "folder") {
      if (!(in >> a) || (in >> b)) return proplines::Fail(kTool, where, "expected folder <name>");
      auto* folder = new DlgFolder();
      folder->mDlgObjID = Id(a);
      folder->mName = Symbol(a.c_str());
      mDlg.mFolders.Append(folder);
      mFolders[a] = folder;
      return true;
    }
    if (kind == "chain" || kind == "child") {
      if (!(in >> a >> b >> c) || (in >> kind))
        return proplines::Fail(kTool, where, "expected " + kind + " <owner> <name> <first node>");
      DlgChild* child = nullptr;
      if (kind == "chain") {
        if (!mFolders.count(a)) return proplines::Fail(kTool, where, "no folder \"" + a + "\"");
        child = new DlgFolderChild();
        mFolders[a]->Add(child);
      } else {
        auto* choices = dynamic_cast<DlgNodeChoices*>(Find(a));
        if (!choices) return proplines::Fail(kTool, where, "no choices node \"" + a + "\"");
        child = new DlgChoice();
        choices->mChoices.Add(child);
      }
      child->mDlgObjID = Id(b);
      child->mName = Symbol(b.c_str());
      child->mLink.mDlgObjID = Id(c);
      mFirstNodes.push_back({c, b});
      return true;
    }
    if (kind == "node") return Node(in, where);
    if (kind == "line") {
      if (!(in >> a >> b)) return proplines::Fail(kTool, where, "expected line <node> <speaker> <text>");
      std::string text;
      std::getline(in, text);
      return AddLine(a, b == "-" ? "" : b, proplines::Trim(text), where);
    }
    return proplines::Fail(kTool, where, "unknown object \"" + kind + "\"");
  }

  // Links every chain: first nodes start their chains, each next names
  // its node as previous.
  bool Finish() {
    for (const auto& [node, head] : mFirstNodes) {
      DlgNode* first = Find(node);
      if (!first) return proplines::Fail(kTool, mName, "no node \"" + node + "\" for \"" + head + "\"");
      first->mFlags.mFlags |= DlgNode::kFlagFirstInChain;
      first->mPrev.mDlgObjID = Id(head);
    }
    for (const auto& [node, next] : mNexts) {
      DlgNode* after = Find(next);
      if (!after) return proplines::Fail(kTool, mName, "no node \"" + next + "\" after \"" + node + "\"");
      Find(node)->mNext.mDlgObjID = after->mDlgObjID;
      after->mPrev.mDlgObjID = Id(node);
    }
    return true;
  }

  Dlg mDlg;

private:
  DlgObjID Id(const std::string& name) const { return DlgObjID(Symbol((mName + "/" + name).c_str())); }
  DlgNode* Find(const std::string& name) const {
    const auto found = mNodes.find(name);
    return found == mNodes.end() ? nullptr : found->second;
  }

  bool Node(std::istringstream& in, const std::string& where) {
    std::string kind, name, next;
    if (!(in >> kind >> name >> next)) return proplines::Fail(kTool, where, "expected node <kind> <name> <next>");
    if (mNodes.count(name)) return proplines::Fail(kTool, where, "node \"" + name + "\" given twice");
    std::string rest;
    std::getline(in, rest);
    rest = proplines::Trim(rest);
    DlgNode* node = nullptr;
    if (kind == "start") node = new DlgNodeStart();
    else if (kind == "text") node = new DlgNodeText();
    else if (kind == "marker") node = new DlgNodeMarker();
    else if (kind == "exit") node = new DlgNodeExit();
    else if (kind == "exchange") node = new DlgNodeExchange();
    else if (kind == "choices") node = new DlgNodeChoices();
    else if (kind == "script") {
      auto* script = new DlgNodeScript();
      script->mScriptText = rest.c_str();
      node = script;
    } else if (kind == "notes") {
      auto* notes = new DlgNodeNotes();
      notes->mNoteText = rest.c_str();
      node = notes;
    } else if (kind == "wait") {
      char* end = nullptr;
      const float seconds = std::strtof(rest.c_str(), &end);
      if (rest.empty() || *end) return proplines::Fail(kTool, where, "expected node wait <name> <next> <seconds>");
      auto* wait = new DlgNodeWait();
      auto* time = new DlgConditionTime();
      time->mDlgObjID = Id(name + "/time");
      time->mSeconds = seconds;
      wait->mConditions.Append(time);
      node = wait;
    } else {
      return proplines::Fail(kTool, where, "unknown node kind \"" + kind + "\"");
    }
    if (!rest.empty() && (kind != "script" && kind != "notes" && kind != "wait")) {
      delete node;
      return proplines::Fail(kTool, where, "node " + kind + " takes no members");
    }
    node->PostLoad();
    node->mDlgObjID = Id(name);
    node->mName = Symbol(name.c_str());
    mDlg.mNodes.Append(node);
    mNodes[name] = node;
    if (next != "-") mNexts.push_back({name, next});
    return true;
  }

  bool AddLine(const std::string& nodeName, const std::string& speaker, const std::string& text,
               const std::string& where) {
    DlgNode* node = Find(nodeName);
    auto* textNode = dynamic_cast<DlgNodeText*>(node);
    auto* exchange = dynamic_cast<DlgNodeExchange*>(node);
    if (!textNode && !exchange) return proplines::Fail(kTool, where, "no text or exchange node \"" + nodeName + "\"");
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

  std::string mName;
  std::map<std::string, DlgFolder*> mFolders;
  std::map<std::string, DlgNode*> mNodes;
  std::vector<std::pair<std::string, std::string>> mFirstNodes; // node, head
  std::vector<std::pair<std::string, std::string>> mNexts;      // node, next
};

int WriteDialog(const char* description, const char* output) {
  DialogBuilder builder(BaseName(output));
  if (!proplines::ReadDescriptionLines(kTool, description, [&](const std::string& line, const std::string& where) {
        return builder.Line(line, where);
      }))
    return 1;
  if (!builder.Finish()) return 1;
  return proplines::WriteFile(kTool, WriteRootToBytes(&builder.mDlg, GetMetaClassDescription<Dlg>()), output) ? 0 : 1;
}

// The dump's text of one object.
std::string Describe(Dlg& dlg, const DlgObjID& id) {
  char text[64];
  std::snprintf(text, sizeof text, "%016" PRIx64, id.mID.GetCRC());
  std::string out = std::string(dlg.GetObjectDescription(id)->GetTypeName().c_str()) + " " + text;
  auto* textNode = dynamic_cast<DlgNodeText*>(dlg.FindNode(id));
  auto* wait = dynamic_cast<DlgNodeWait*>(dlg.FindNode(id));
  auto* exchange = dynamic_cast<DlgNodeExchange*>(dlg.FindNode(id));
  auto line = [&](uint32_t lineID) {
    LanguageRes* res = dlg.GetLanguageDB()->FindLanguageRes(lineID);
    if (!res || res->mLocalData.mSize == 0) return std::string(" (no line)");
    const std::string speaker = res->mLocalData[0].mPrefix.c_str();
    return (speaker.empty() ? std::string(" \"") : " " + speaker + ": \"") + res->mLocalData[0].mText.c_str() + "\"";
  };
  if (textNode) out += line(textNode->mLangResProxy.mID);
  if (wait)
    for (const Ptr<DlgCondition>& condition : wait->mConditions)
      if (auto* time = dynamic_cast<DlgConditionTime*>(condition.Get())) {
        std::snprintf(text, sizeof text, " %g s", double(time->mSeconds));
        out += text;
      }
  if (exchange && exchange->mpLines)
    for (auto& [lineID, entry] : exchange->mpLines->mLines) out += line(entry.mLangResProxy.mID);
  return out;
}

int Dump(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) return proplines::Fail(kTool, path, "cannot read"), 1;
  FileInterface_MemBuffer memory;
  memory.SetBuffer(reinterpret_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), 0, false);
  MetaStream stream;
  Dlg dlg;
  if (!stream.ReadHeader(&memory, eMetaStreamMode_Read) ||
      PerformMetaOperation(&dlg, GetMetaClassDescription<Dlg>(), nullptr, eMetaOperation_Serialize, &stream) ==
          eMetaOpFailed ||
      stream.HasError()) {
    proplines::Fail(kTool, path, "not a dialog file");
    return 1;
  }
  std::printf("dialog %s flags %d: %d folders, %d nodes, %d lines\n", dlg.mName.c_str(), int(dlg.mFlags.mFlags),
              int(dlg.mFolders.mSize), int(dlg.mNodes.mSize), int(dlg.mLangDB.mLanguageResources.size()));
  struct Printer {
    Dlg* dlg;
    void Print(DlgObjID id) {
      std::printf("%s%s\n", std::string(size_t(2 * (dlg->mPrintDepth + 1)), ' ').c_str(), Describe(*dlg, id).c_str());
    }
  } printer{&dlg};
  CallbackList callbacks;
  callbacks.PushBack(new Method1<Printer, DlgObjID>(&printer, &Printer::Print));
  for (const Ptr<DlgFolder>& folder : dlg.mFolders) dlg.VisitTree(folder->mDlgObjID, callbacks);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const bool settings = argc == 4 && std::strcmp(argv[1], "settings") == 0;
  const bool dialog = argc == 4 && std::strcmp(argv[1], "dialog") == 0;
  const bool dump = argc == 3 && std::strcmp(argv[1], "dump") == 0;
  if (!settings && !dialog && !dump) {
    std::fprintf(stderr,
                 "usage: dlgtool settings <description> <out.dss>\n"
                 "       dlgtool dialog <description> <out.dlog>\n"
                 "       dlgtool dump <file.dlog>\n");
    return 2;
  }
  RegisterIntrinsicMetaOperations();
  DescribeDialogClasses();
  ObjCacheMgr cache;
  if (settings) return WriteSettings(argv[2], argv[3]);
  if (dialog) return WriteDialog(argv[2], argv[3]);
  return Dump(argv[2]);
}
