// The branch-dialog outline: one element a line, nested by two spaces a
// level, its name and then key=value fields that differ from a new
// element's. Writing goes through the resource's own creation operations
// and Serialize; reading loads the file through the resource cache, as the
// game does.
#include "Branch.h"

#include "Platform/LastError/LastError.h"
#include "PropLines.h"
#include "ToolMain.h"
#include "dialog/legacy/data/DialogDialog.h"
#include "dialog/legacy/data/DialogExchange.h"
#include "dialog/legacy/data/DialogItem.h"
#include "dialog/legacy/data/DialogResource.h"
#include "meta/MetaStream.h"
#include "resource/Handle.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One key=value field of an element kind: its text as the outline writes
// it, and its setter (false for a value it does not take).
struct BranchField {
  // Matched exactly against the text before '=' on a line; the reader scans every field without
  // stopping, so if two fields of one kind shared a key, the later one in the list would win.
  const char* key;
  // Returns the value as outline text; printing compares this with fallback to decide whether the
  // field appears on the line.
  std::function<std::string(DialogBase&)> get;
  // A false return makes the reader reject the whole line as a bad value, and the outline is not
  // written.
  std::function<bool(DialogBase&, const std::string&)> set;
  std::string fallback; // a new element's value: not printed
  bool names = false;   // the value names another file
  std::string form;     // the values it takes, as --help shows them
};

// "a|b|c"
std::string Alternatives(const std::vector<std::string>& names) {
  // Joins with '|' only between entries: {"none","branch","dialog"} gives "none|branch|dialog",
  // and an empty list gives "".
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : "|") + name;
  return out;
}

// Text fields accept any value, so the setter never rejects one. The fallback is "", so an empty
// text is never printed.
template <class T>
BranchField BranchTextField(const char* key, const char* form, String T::*member) {
  return {key,
          [member](DialogBase& e) { return std::string((static_cast<T&>(e).*member).c_str()); },
          [member](DialogBase& e, const std::string& v) {
            // The cast is only as right as the kind: the reader and the printer only apply fields
            // from BranchFieldsOf of the element's own type.
            static_cast<T&>(e).*member = String(v.c_str());
            return true;
          },
          "",
          false,
          form};
}

// A chore field prints the handle's object name. It is marked as naming a file, so the reader
// records each value for the beside-the-output check.
template <class T>
BranchField BranchChoreField(const char* key, Handle<Chore> T::*member) {
  return {key,
          [member](DialogBase& e) { return std::string((static_cast<T&>(e).*member).GetObjectName().c_str()); },
          [member](DialogBase& e, const std::string& v) {
            Handle<Chore>& chore = static_cast<T&>(e).*member;
            // "chore=" with nothing after '=' clears the handle instead of making one named by an
            // empty string.
            if (v.empty()) chore.Clear();
            else chore = Handle<Chore>(String(v.c_str()));
            return true;
          },
          "",
          true,
          "<chore>"};
}

// The fallback comes from the caller. Flags whose new-element value is 1 (persist, spoken, acting)
// are printed only when they are 0.
template <class T>
BranchField BranchFlagField(const char* key, bool T::*member, bool fallback) {
  return {key,
          [member](DialogBase& e) { return std::string((static_cast<T&>(e).*member) ? "1" : "0"); },
          [member](DialogBase& e, const std::string& v) {
            // Only the exact words "0" and "1" are taken; "true" or "yes" rejects the line.
            if (v != "0" && v != "1") return false;
            static_cast<T&>(e).*member = v == "1";
            return true;
          },
          fallback ? "1" : "0",
          false,
          "0|1"};
}

// A field whose int32 values have names (in table order from 0).
template <class T>
BranchField BranchNamedField(const char* key, int32_t T::*member, std::vector<std::string> names) {
  // Stores the table index, so with kBranchTriggers, "exit=dialog" stores 2 and the fallback is
  // the first name.
  return {key,
          [member, names](DialogBase& e) {
            const int32_t value = static_cast<T&>(e).*member;
            // A value outside the table, such as 5 or -1, is printed as its decimal number instead
            // of a name.
            return value >= 0 && size_t(value) < names.size() ? names[size_t(value)] : std::to_string(value);
          },
          [member, names](DialogBase& e, const std::string& v) {
            // Matching is by exact name only; a numeric value is not looked up.
            for (size_t i = 0; i < names.size(); ++i)
              if (names[i] == v) return static_cast<T&>(e).*member = int32_t(i), true;
            return false;
          },
          names[0],
          false,
          Alternatives(names)};
}

// The fallback is "0", so a zero count is never printed.
template <class T>
BranchField BranchIntField(const char* key, int32_t T::*member) {
  return {key,
          [member](DialogBase& e) { return std::to_string(static_cast<T&>(e).*member); },
          [member](DialogBase& e, const std::string& v) {
            int value = 0;
            // When parsing fails the member keeps the value it had, and the line is rejected.
            if (!proplines::ParseInt(v, value)) return false;
            static_cast<T&>(e).*member = value;
            return true;
          },
          "0",
          false,
          "<number>"};
}

// The order fixes the stored values: none=0, branch=1, dialog=2.
const std::vector<std::string> kBranchTriggers = {"none", "branch", "dialog"};

// The item's playback mode by its enum names.
BranchField BranchModeField() {
  using Mode = DialogItem::EnumPlaybackMode;
  // Finds the enum row with this value. A value no row has is printed as a number, and the setter
  // cannot take that number back.
  auto modeName = [](int32_t value) -> std::string {
    for (const MetaEnumRow& row : Mode::kEnumValues)
      if (row.mValue == value) return row.mpName;
    return std::to_string(value);
  };
  // The playback mode is read and written through the enum's mVal, using the row names from its
  // meta table.
  return {"mode",
          [modeName](DialogBase& e) { return modeName(static_cast<DialogItem&>(e).mPlaybackMode.mVal); },
          [](DialogBase& e, const std::string& v) {
            for (const MetaEnumRow& row : Mode::kEnumValues)
              if (v == row.mpName) return static_cast<DialogItem&>(e).mPlaybackMode.mVal = row.mValue, true;
            return false;
          },
          modeName(0),
          false,
          "<mode>"};
}

// These come first for every kind. BranchOutlineForm uses their count to split the shared fields
// from a kind's own, so this order matters.
std::vector<BranchField> BranchBaseFields() {
  return {BranchChoreField<DialogBase>("background", &DialogBase::mhBackgroundChore),
          BranchTextField<DialogBase>("depends", "<branch>", &DialogBase::mDependentVisBranch),
          BranchTextField<DialogBase>("about", "<text>", &DialogBase::mDescriptiveName)};
}

// Kinds other than branch, item and exchange (a dialog or a text) get only the base fields. Solo
// items have the item type, so they get the item fields.
std::vector<BranchField> BranchFieldsOf(DialogBase::ElemType kind) {
  std::vector<BranchField> fields = BranchBaseFields();
  // Appends the kind's own fields after the base ones, keeping the base fields as the prefix.
  auto add = [&](std::vector<BranchField> more) { fields.insert(fields.end(), more.begin(), more.end()); };
  if (kind == DialogBase::kBranch) {
    add({BranchTextField<DialogBranch>("enter-script", "<script>", &DialogBranch::mEnterScript),
         BranchTextField<DialogBranch>("exit-script", "<script>", &DialogBranch::mExitScript),
         BranchFlagField<DialogBranch>("persist", &DialogBranch::mPersistBGChore, true)});
  } else if (kind == DialogBase::kItem) {
    add({BranchTextField<DialogItem>("branch", "<branch>", &DialogItem::mBranchLink),
         BranchNamedField<DialogItem>("exit", &DialogItem::mExitTrigger, kBranchTriggers),
         BranchTextField<DialogItem>("enter-script", "<script>", &DialogItem::mEnterScript),
         BranchTextField<DialogItem>("exit-script", "<script>", &DialogItem::mExitScript),
         BranchFlagField<DialogItem>("spoken", &DialogItem::mbSpoken, true),
         BranchFlagField<DialogItem>("fallback", &DialogItem::mbFallbackModeOn, false),
         BranchIntField<DialogItem>("input", &DialogItem::mFallbackInput),
         BranchFlagField<DialogItem>("reset", &DialogItem::mbResetCurExchangeOnBranchReEntry, false),
         BranchFlagField<DialogItem>("acting", &DialogItem::mbAllowAutoActing, true),
         BranchFlagField<DialogItem>("cutscene", &DialogItem::mbCutscene, false), BranchModeField()});
  } else if (kind == DialogBase::kExchange) {
    add({BranchTextField<DialogExchange>("branch", "<branch>", &DialogExchange::mBranchLink),
         BranchNamedField<DialogExchange>("exit", &DialogExchange::mExitTrigger, kBranchTriggers),
         BranchTextField<DialogExchange>("enter-script", "<script>", &DialogExchange::mEnterScript),
         BranchTextField<DialogExchange>("exit-script", "<script>", &DialogExchange::mExitScript),
         BranchChoreField<DialogExchange>("chore", &DialogExchange::mhChore)});
  }
  return fields;
}

// Words split at blanks; double quotes group blanks into a word and are
// dropped. False for an unclosed quote.
bool BranchWords(const std::string& text, std::vector<std::string>& words) {
  // Words are appended to the caller's vector, which is not cleared first.
  std::string word;
  bool quoted = false, inWord = false;
  for (char c : text) {
    // A quote toggles grouping and marks a word as started, so `""` yields an empty word and
    // `about="a b"` yields the single word `about=a b`.
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  // An odd number of quotes leaves quoted set, and the caller rejects the line.
  return !quoted;
}

std::string BranchQuoted(const std::string& word) {
  // Empty values and values with a blank or '#' are quoted, so BranchWords reads them back as one
  // word. An empty value prints as `""`.
  return word.empty() || word.find_first_of(" \t#") != std::string::npos ? "\"" + word + "\"" : word;
}

// Called once for each non-comment line in file order, then Finish once. It keeps the open dialog,
// branch and item so each line attaches to the nearest element above it.
class BranchOutlineReader {
public:
  BranchOutlineReader(DialogResource& res, proplines::References& refs) : mRes(res), mRefs(refs) {}

  // Returns false after reporting at `where`. The element may already have been created by then,
  // but the caller stops and writes nothing.
  bool Line(const std::string& raw, const std::string& where) {
    size_t indent = 0;
    while (indent < raw.size() && raw[indent] == ' ') ++indent;
    std::vector<std::string> words;
    if (!BranchWords(raw.substr(indent), words)) return proplines::Fail(where, "unclosed quote");
    const std::string kind = words[0];
    // An exchange has no name, so its fields start at word 1 instead of word 2.
    const bool named = kind != "exchange";
    if (named && words.size() < 2) return proplines::Fail(where, kind + " needs a name");
    const String name(named ? words[1].c_str() : "");
    // The level this kind must sit at. The indentation check below needs 2*depth spaces.
    int depth = 0;
    DialogBase* element = nullptr;
    if (kind == "dialog") {
      Ptr<DialogDialog> dialog = mRes.CreateDialog();
      dialog->mName = name;
      // A new dialog closes any open dialog, branch and item before it becomes the one later
      // branches attach to.
      Enter(0);
      mDialog = dialog.Get();
      // Resetting per dialog makes the first branch line of each dialog rename that dialog's start
      // branch.
      mBranchesNamed = 0;
      element = dialog.Get();
    } else if (kind == "branch") {
      depth = 1;
      if (!mDialog) return proplines::Fail(where, "a branch belongs to a dialog");
      // A dialog is made with its start branch: the first branch line names it.
      Ptr<DialogBranch> branch = mBranchesNamed++ == 0 ? mDialog->GetBranch(0) : mDialog->AddNewBranch();
      branch->mName = name;
      Enter(1);
      mBranch = branch.Get();
      element = branch.Get();
    } else if (kind == "enter" || kind == "item" || kind == "exit") {
      depth = 2;
      if (!mBranch) return proplines::Fail(where, "an item belongs to a branch");
      // The kind word picks which of the branch's three item lists gets the new item.
      Ptr<DialogItem> item = kind == "enter"  ? mBranch->AddNewEnterItem()
                             : kind == "exit" ? mBranch->AddNewExitItem()
                                              : mBranch->AddNewItem();
      item->mName = name;
      Enter(2);
      mItem = item.Get();
      // Exchanges of a branch item belong at depth 3; those of a solo item belong at depth 1.
      mItemDepth = 2;
      element = item.Get();
    } else if (kind == "solo") {
      // Solo items belong to the resource, not to a branch, so they sit at level 0 and close any
      // open dialog.
      Ptr<DialogItem> item = mRes.CreateSoloItem();
      item->mName = name;
      Enter(0);
      mItem = item.Get();
      mItemDepth = 0;
      element = item.Get();
    } else if (kind == "text") {
      Ptr<DialogText> text = mRes.CreateText();
      text->mName = name;
      // A text closes the open item too, so an exchange line right after a text is rejected.
      Enter(0);
      element = text.Get();
    } else if (kind == "exchange") {
      if (!mItem) return proplines::Fail(where, "an exchange belongs to an item");
      // An exchange's depth depends on which item is open, not on a fixed level.
      depth = mItemDepth + 1;
      element = mItem->AddNewExchange().Get();
    } else {
      return proplines::Fail(where, "unknown element \"" + kind + "\"");
    }
    // The element is already attached when this check fails, but the caller then stops without
    // writing.
    if (indent != size_t(2 * depth))
      return proplines::Fail(where, kind + " is indented " + std::to_string(2 * depth) + " spaces");
    // Ids count up from 1 in line order. A start branch no line named keeps 0 here until Finish.
    element->mUID = ++mLastUID;
    const std::vector<BranchField> fields = BranchFieldsOf(DialogBase::ElemType(element->mDialogElemType));
    // Each remaining word must be key=value for a field of this element's kind.
    for (size_t i = named ? 2 : 1; i < words.size(); ++i) {
      const size_t equals = words[i].find('=');
      const std::string key = words[i].substr(0, equals);
      const BranchField* field = nullptr;
      for (const BranchField& f : fields)
        if (key == f.key) field = &f;
      // A word with no '=' is reported as an unknown field named by the whole word.
      if (equals == std::string::npos || !field) return proplines::Fail(where, "no field \"" + key + "\" on " + kind);
      if (!field->set(*element, words[i].substr(equals + 1)))
        return proplines::Fail(where, "bad value for " + key + ": \"" + words[i].substr(equals + 1) + "\"");
      // Only fields that name files (chores) are recorded, together with the line they came from.
      if (field->names) mRefs.Add(words[i].substr(equals + 1), where);
    }
    return true;
  }

  // Start branches no line named take the next unique ids; then every
  // element's parent link.
  void Finish() {
    // Example: with five element lines taking ids 1 to 5, a dialog's unnamed start branch gets 6.
    for (int32_t d = 0; d < mRes.mDialogs.mSize; ++d)
      if (Ptr<DialogDialog> dialog = mRes.GetDialog(d))
        for (int32_t b = 0; b < dialog->mBranches.mSize; ++b)
          if (Ptr<DialogBranch> branch = dialog->GetBranch(b); branch && branch->mUID == 0) branch->mUID = ++mLastUID;
    // Parent links are set only here, after every element and id exists.
    mRes.LinkAllChildren();
  }

private:
  // A line at this depth closes the deeper elements.
  void Enter(int depth) {
    // Depth 0 closes everything, depth 1 keeps the dialog, and depth 2 keeps the dialog and
    // branch.
    if (depth <= 0) mDialog = nullptr;
    if (depth <= 1) mBranch = nullptr;
    // Any new element line ends the previous item's exchanges.
    mItem = nullptr;
  }

  DialogResource& mRes;
  proplines::References& mRefs;
  DialogDialog* mDialog = nullptr;
  DialogBranch* mBranch = nullptr;
  DialogItem* mItem = nullptr;
  // Exchange depth for the open item: 0 for a solo item and 2 for a branch item, plus one.
  int mItemDepth = 0;
  // Counts branch lines under the current dialog, so that only the first reuses the start branch.
  int mBranchesNamed = 0;
  // The last id handed out; Finish continues from it.
  uint32_t mLastUID = 0;
};

// ---- printing

void BranchPrint(DialogBase& element, int depth, const char* kind, const std::string& name, bool named) {
  // Example: an item at depth 2 with spoken=1 and exit=none prints just "    item name", since
  // both equal their fallbacks.
  std::string line(size_t(2 * depth), ' ');
  line += kind;
  if (named) line += " " + BranchQuoted(name);
  // A field equal to its fallback is left out, because reading the line back into a new element
  // gives that value anyway.
  for (const BranchField& field : BranchFieldsOf(DialogBase::ElemType(element.mDialogElemType))) {
    const std::string value = field.get(element);
    if (value != field.fallback) line += std::string(" ") + field.key + "=" + BranchQuoted(value);
  }
  std::printf("%s\n", line.c_str());
}

void BranchPrintItem(DialogItem& item, int depth, const char* kind) {
  // The item line comes first, then each exchange one level deeper, which matches mItemDepth+1 in
  // the reader.
  BranchPrint(item, depth, kind, item.mName.c_str(), true);
  for (int32_t i = 0; i < item.mExchanges.mSize; ++i)
    if (Ptr<DialogExchange> exchange = item.GetExchange(i)) BranchPrint(*exchange, depth + 1, "exchange", "", false);
}

// Prints dialogs with their branches and items, then solo items, then texts. Null entries are
// skipped.
void BranchPrintOutline(DialogResource& res) {
  for (int32_t d = 0; d < res.mDialogs.mSize; ++d) {
    Ptr<DialogDialog> dialog = res.GetDialog(d);
    if (!dialog) continue;
    BranchPrint(*dialog, 0, "dialog", dialog->mName.c_str(), true);
    for (int32_t b = 0; b < dialog->mBranches.mSize; ++b) {
      Ptr<DialogBranch> branch = dialog->GetBranch(b);
      if (!branch) continue;
      BranchPrint(*branch, 1, "branch", branch->mName.c_str(), true);
      // Enter, plain and exit lists are printed in that order under each branch, using the kind
      // words the reader expects.
      const std::pair<DialogBranch::ItemList, const char*> lists[] = {
          {DialogBranch::kEnterItems, "enter"}, {DialogBranch::kItems, "item"}, {DialogBranch::kExitItems, "exit"}};
      for (const auto& [list, kind] : lists)
        for (int32_t i = 0; i < branch->List(list).mSize; ++i)
          if (Ptr<DialogItem> item = branch->GetItem(list, i)) BranchPrintItem(*item, 2, kind);
    }
  }
  for (int32_t i = 0; i < res.mSoloItems.mSize; ++i)
    if (Ptr<DialogItem> item = res.GetSoloItem(i)) BranchPrintItem(*item, 0, "solo");
  for (int32_t i = 0; i < res.mTexts.mSize; ++i)
    if (Ptr<DialogText> text = res.GetText(i)) BranchPrint(*text, 0, "text", text->mName.c_str(), true);
}

} // namespace

void DescribeBranchDialogClasses() { DialogResource::RegisterDescription(); }

std::string BranchOutlineForm() {
  // Words after a lead, wrapped at 78 columns under its indent.
  const auto wrapped = [](const std::string& lead, const std::vector<std::string>& words) {
    // `out` collects the result; `line` holds only the current output line, for measuring width.
    std::string out = lead, line = lead;
    const std::string indent(lead.size(), ' ');
    for (const std::string& word : words) {
      // A line breaks only when it already holds a word past the indent, so a single word wider
      // than 78 columns still goes on a line of its own.
      if (line.size() + 1 + word.size() > 78 && line.size() > indent.size()) {
        out += "\n" + indent;
        line = indent;
      }
      // A space goes before each word, except the first word after a lead that already ends in a
      // space.
      const std::string piece = (line.size() > indent.size() || lead.back() != ' ' ? " " : "") + word;
      out += piece;
      line += piece;
    }
    return out + "\n";
  };
  // The fields a kind adds to every kind's, as the reader takes them.
  const size_t common = BranchBaseFields().size();
  // A comma follows every mode name but the last, so the list reads as a series.
  std::vector<std::string> modes;
  for (const MetaEnumRow& row : DialogItem::EnumPlaybackMode::kEnumValues)
    modes.push_back(row.mpName +
                    std::string(&row == std::end(DialogItem::EnumPlaybackMode::kEnumValues) - 1 ? "" : ","));
  // With own false it lists the shared prefix [0, common); with own true it lists the kind's own
  // fields [common, size).
  const auto fields = [&](const char* lead, DialogBase::ElemType kind, bool own) {
    const std::vector<BranchField> all = BranchFieldsOf(kind);
    std::vector<std::string> words;
    for (size_t i = own ? common : 0; i < (own ? all.size() : common); ++i) {
      const BranchField& field = all[i];
      words.push_back(std::string(field.key) + "=" + field.form);
      // Only fallbacks other than "" and "0" get brackets, for example persist=0|1 [1] and
      // exit=none|branch|dialog [none].
      if (!field.fallback.empty() && field.fallback != "0") words.back() += " [" + field.fallback + "]";
    }
    return wrapped(lead, words);
  };
  return "branch (\".dlg\"): branch dialogs from an outline, one element a line,\n"
         "indented two spaces a level: the kind, the name (none for an exchange),\n"
         "then key=value fields. Double quotes group blanks into a word and are\n"
         "dropped (about=\"the town square\"); names and values hold no double quote.\n"
         "  dialog <name>         level 0; its first branch line names its start\n"
         "                        branch (\"START\" unless one does)\n"
         "  branch <name>         level 1: a branch of the dialog above\n"
         "  enter <name>          level 2: an enter item, an item or an exit item of\n"
         "  item <name>           the branch above\n"
         "  exit <name>\n"
         "  solo <name>           level 0: an item of no branch\n"
         "  exchange              one level below its item: an exchange of the item\n"
         "                        above\n"
         "  text <name>           level 0: a display text\n"
         "Fields (in brackets a new element's value, which a field not given keeps;\n"
         "the others start empty or 0):\n" +
         fields("  every kind:", DialogBase::kBranch, false) + fields("  branch:", DialogBase::kBranch, true) +
         fields("  enter, item, exit, solo:", DialogBase::kItem, true) +
         fields("  exchange:", DialogBase::kExchange, true) + wrapped("  <mode>:", modes) +
         "A chore a field names must be a file in or below the output's folder.\n"
         "\"dlgtool dump <file.dlg>\" prints a file's outline in this form; lines and\n"
         "display texts are not part of it.\n";
}

// Returns 0 once the file is written and 1 after a message. The first bad line stops it before
// anything is written.
int WriteBranchDialogs(const char* outline, const char* output) {
  std::ifstream in = toolmain::OpenInput(outline);
  DialogResource res;
  proplines::References refs;
  BranchOutlineReader reader(res, refs);
  std::string line;
  // Lines are numbered from 1 so that messages read "outline:number".
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string trimmed = proplines::Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // The untrimmed line is passed so the reader can count its indentation.
    if (!reader.Line(line, std::string(outline) + ":" + std::to_string(number))) return 1;
  }
  // A file of no dialog is nothing the game could start.
  if (res.mDialogs.mSize == 0)
    return proplines::Fail(outline, "no dialog: an outline needs a \"dialog <name>\" line"), 1;
  // Finish runs only after every line has been read, since start-branch ids must follow all line
  // ids.
  reader.Finish();
  // Chores named by fields are checked against the output's folder before anything is written.
  if (!refs.FoundBeside(output)) return 1;
  // Serializes the whole resource with its meta description and writes the bytes to the output
  // path.
  return proplines::WriteFile(WriteRootToBytes(&res, GetMetaClassDescription<DialogResource>()), output) ? 0 : 1;
}

// Loads the file through the resource cache from its folder, as the game
// does, and hands the resource to use; 1 after a message when it does not
// load.
template <class F>
int WithLoadedBranchDialogs(const char* path, F&& use) {
  // The stream is not kept; the call is made for its refusal of bad inputs.
  toolmain::OpenInput(path); // a folder or an unreadable file is refused as every input is
  const std::string linuxPath = diskpath::ToLinuxPath(toolmain::AbsolutePath(path));
  // Example: "/a/b/x.dlg" gives the folder "/a/b" and the name "x.dlg"; a bare name uses ".".
  const size_t slash = linuxPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : linuxPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? linuxPath : linuxPath.substr(slash + 1);
  // A file system local to this call, whose only search directory is the file's folder, so the
  // handle's name resolves there.
  FileSysBase files;
  DirectoryWin32 directory(diskpath::ToEnginePath(folder + "/"), true);
  files.AddSearchDirectory(&directory, false);
  Handle<DialogResource> handle{String(name.c_str())};
  // GetObject loads through the cache and returns null when the file does not load as this
  // resource.
  DialogResource* res = handle.GetObject();
  if (!res) return proplines::Fail(path, "not a branch-dialog file"), 1;
  // `use` runs only on a loaded resource, and it runs before the file system and directory go out
  // of scope.
  use(*res);
  return 0;
}

int DumpBranchDialogs(const char* path) {
  return WithLoadedBranchDialogs(path, [](DialogResource& res) { BranchPrintOutline(res); });
}

int PrintBranchLineRecords(const char* path) {
  return WithLoadedBranchDialogs(path, [](DialogResource& res) {
    DCArray<String> records;
    // Collects the resource's line records into `records`; each is then printed on its own line.
    res.CollectLineRecords(records, nullptr);
    for (const String& record : records) std::printf("%s\n", record.c_str());
  });
}

int WriteDialogToolPrefs(const char* folder) {
  toolmain::ExpectOutputFolder(folder);
  // The engine's writer writes into a stage of its own, and the file goes
  // from there to the folder as every output of a tool does, following
  // the author's links (ToolMain.h).
  const toolmain::StagingFolder stage("Preferences");
  {
    // The engine path is made from the stage's absolute path, with a trailing slash to mark a
    // folder.
    const std::string linuxFolder = diskpath::ToLinuxPath(toolmain::AbsolutePath(stage.Path()));
    // The folder outlives the file system, which lets it go without a
    // word (its search list is the tool's own).
    const auto tool = std::make_unique<DirectoryWin32>(diskpath::ToEnginePath(linuxFolder + "/"), true);
    FileSysBase files;
    // As the engine's start-up places it: in its slot and on the search list.
    files.SetDirectory(FileSysBase::eToolDirectory, tool.get());
    files.AddSearchDirectory(tool.get(), true);
    // The error is cleared first so that `reason` reflects only this write.
    plat::SetLastError(plat::kErrorSuccess);
    const bool written = DialogResource::CreateDefaultDialogToolPrefs();
    // The reason is read right after the write, before later calls can change it.
    const int reason = plat::GetLastErrno();
    // Clears the tool slot set above so that it does not keep pointing at the directory freed at
    // the end of this block.
    files.SetDirectory(FileSysBase::eToolDirectory, nullptr);
    if (!written) {
      // Named where the write failed, in the stage.
      toolmain::WriteError(stage.Path() + "/Preferences/tool_dialog.prop", reason);
      return 1;
    }
  }
  // The file is replaced whole: a write that fails leaves the old one.
  const std::string preferences = toolmain::LayOutFolder(folder, "Preferences");
  // Publishing happens only after the staged write succeeded, with names chosen by NameToWrite.
  stage.Publish("Preferences/tool_dialog.prop", preferences, &DiskNameIndex::NameToWrite);
  return 0;
}
