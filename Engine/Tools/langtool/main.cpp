// Writes a language database (".landb"), the language lookup map (".llm"),
// a first-generation language database (".langdb") or a word list (".dic")
// from a text description. The first line says which, and the output's
// name must end in that kind's extension:
//
//   database <number> <project>   a database with its own id block
//     line <id> [<alias id>]      a new line (decimal ids)
//     text <key> <text>           a text of the last line; the key is a
//                                 language name, then "+<localisation>"
//                                 for each localisation it is meant for
//     prefix <text>               the prefix of the last text
//   lookupmap                     the lookup map
//     dialog <name> <min> <max>   an entry: the dialog and its id range
//     id <id>                     a further id of the last entry
//   lines                         a first-generation database
//     line <id>                   a new line (decimal id)
//     text <text>                 the last line's text
//     prefix <text>               the last line's speaker prefix
//     flags <number>              the last line's flag word
//   words                         a word list for the dictionary
//     word <text>                 one word (1 to 127 bytes)
//
// Blank lines and lines starting with '#' are skipped. The file is written
// by the type's own serialisation (a word list: a 4-byte header, then each
// word as a length byte and its bytes). A dialog the lookup map names must
// be a file in or below the output's folder. Used by the build to make the sample game's
// language data. Usage: kUsage below.
#include "PropLines.h"
#include "ToolMain.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageLookupMap.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

constexpr const char* kTool = "langtool";

const char kUsage[] =
    "usage: langtool <description> <output>\n"
    "\n"
    "Writes a language database (.landb), the language lookup map (.llm), a\n"
    "first-generation language database (.langdb) or a word list (.dic) from a\n"
    "description; its first line says which, and the output's extension must\n"
    "be that kind's.\n";

bool ReadID(const std::string& text, uint32_t& id) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end || value > 0xFFFFFFFFull) return false;
  id = static_cast<uint32_t>(value);
  return true;
}

struct Description {
  enum Kind { eNone, eDatabase, eLookupMap, eLines, eWords } kind = eNone;
  std::string words = "WDIC";
  LanguageDB* db = nullptr;
  LanguageRes* line = nullptr;
  LanguageDatabase lines;
  LanguageResource* oldLine = nullptr;
  LanguageLookupMap map;
  proplines::References refs;

  bool Add(const std::string& text, const std::string& where) {
    std::istringstream in(text);
    std::string word, rest;
    in >> word;
    std::getline(in, rest);
    rest = proplines::Trim(rest);
    std::istringstream args(rest);
    std::string a, b, c, extra;
    args >> a >> b >> c >> extra;
    uint32_t x = 0, y = 0;
    if (kind == eNone) {
      if (word == "database" && ReadID(a, x) && ReadID(b, y) && c.empty()) {
        kind = eDatabase;
        db->miUniqueID = static_cast<int32_t>(x);
        db->mProjectID = y;
        return true;
      }
      if (word == "lookupmap" && rest.empty()) {
        kind = eLookupMap;
        return true;
      }
      if (word == "lines" && rest.empty()) {
        kind = eLines;
        return true;
      }
      if (word == "words" && rest.empty()) {
        kind = eWords;
        return true;
      }
      return proplines::FailValue(where, "expected database <number> <project>, lookupmap, lines or words", text);
    }
    if (kind == eWords) {
      if (word != "word") return proplines::FailValue(where, "expected word <text>", word);
      if (rest.empty()) return proplines::Fail(where, "expected word <text> of 1 to 127 bytes");
      if (rest.size() > 127)
        return proplines::Fail(where, "a word is 1 to 127 bytes, not " + std::to_string(rest.size()));
      words += char(rest.size());
      words += rest;
      return true;
    }
    if (kind == eLines) return AddOldLine(word, a, rest, where);
    if (kind == eDatabase) {
      if (word == "line") {
        if (!ReadID(a, x)) return proplines::FailValue(where, "a line id is a decimal number up to 4294967295", a);
        if (!b.empty() && !ReadID(b, y))
          return proplines::FailValue(where, "an alias id is a decimal number up to 4294967295", b);
        if (!c.empty()) return proplines::Fail(where, "unexpected \"" + c + "\" at the end of the line");
        if (db->FindLanguageRes(x)) return proplines::Fail(where, "line " + a + " given twice");
        line = &db->mLanguageResources[ULong32(x)];
        line->mID = x;
        line->mIDAlias = b.empty() ? 0 : y;
        return true;
      }
      if (!line) return proplines::FailValue(where, "expected line <id> [<alias>]", word);
      if (word == "text") {
        if (a.empty()) return proplines::Fail(where, "expected text <key> <text>");
        LanguageResLocal local;
        local.mText = proplines::Trim(rest.substr(a.size())).c_str();
        std::istringstream names(a);
        std::string name;
        std::getline(names, name, '+');
        const int language = LocalizeInfo::GetLanguageIndex(String(name.c_str()));
        if (language == 0) return proplines::Fail(where, "unknown language \"" + name + "\"");
        local.mLocalInfo.SetLanguage(language);
        while (std::getline(names, name, '+'))
          if (!local.mLocalInfo.AddName(db->mRegistry, String(name.c_str()), true))
            return proplines::Fail(where, "no room for localisation \"" + name + "\"");
        line->mLocalData.Append(local);
        return true;
      }
      if (word == "prefix") {
        if (line->mLocalData.mSize == 0)
          return proplines::Fail(where, "a prefix belongs to a text: a text line comes first");
        line->mLocalData[line->mLocalData.mSize - 1].mPrefix = rest.c_str();
        return true;
      }
      return proplines::FailValue(where, "expected line, text <key> <text> or prefix <text>", word);
    }
    if (word == "dialog") {
      if (a.empty()) return proplines::Fail(where, "expected dialog <name> <min> <max>");
      if (!ReadID(b, x)) return proplines::FailValue(where, "a dialog's <min> is a decimal number up to 4294967295", b);
      if (!ReadID(c, y)) return proplines::FailValue(where, "a dialog's <max> is a decimal number up to 4294967295", c);
      if (!extra.empty()) return proplines::Fail(where, "unexpected \"" + extra + "\" at the end of the line");
      LanguageLookupMap::DlgIDSet set;
      set.mIDRange = {x, y};
      set.mhDlg = Handle<Dlg>(String(a.c_str()));
      map.mIDSets.Append(set);
      refs.Add(a, where);
      return true;
    }
    if (word == "id") {
      if (map.mIDSets.mSize == 0) return proplines::Fail(where, "an id belongs to a dialog: a dialog line comes first");
      if (!ReadID(a, x)) return proplines::FailValue(where, "an id is a decimal number up to 4294967295", a);
      if (!b.empty()) return proplines::Fail(where, "unexpected \"" + b + "\" at the end of the line");
      map.mIDSets[map.mIDSets.mSize - 1].mAdditionalIDs.insert(ULong32(x));
      return true;
    }
    return proplines::FailValue(where, "expected dialog <name> <min> <max> or id <id>", word);
  }

  bool AddOldLine(const std::string& word, const std::string& a, const std::string& rest, const std::string& where) {
    char* end = nullptr;
    const long value = std::strtol(a.c_str(), &end, 10);
    const bool number = !a.empty() && !*end && value >= INT32_MIN && value <= INT32_MAX && a == rest;
    if (word == "line") {
      if (!number)
        return proplines::FailValue(where, "a line id is a whole number from -2147483648 to 2147483647", rest);
      const int32_t id = static_cast<int32_t>(value);
      if (lines.FindLanguageResource(id)) return proplines::Fail(where, "line " + a + " given twice");
      oldLine = &lines.mLanguageResources[id];
      oldLine->SetID(id);
      return true;
    }
    if (!oldLine) return proplines::FailValue(where, "expected line <id>", word);
    if (word == "text") {
      oldLine->SetText(String(rest.c_str()));
      return true;
    }
    if (word == "prefix") {
      oldLine->mPrefix = rest.c_str();
      return true;
    }
    if (word == "flags") {
      if (!number) return proplines::FailValue(where, "flags is a whole number", rest);
      oldLine->SetFlags(static_cast<uint32_t>(value));
      return true;
    }
    return proplines::FailValue(where, "expected line <id>, text, prefix or flags <number>", word);
  }
};

int Main(const toolmain::Args& args) {
  toolmain::ExpectCount(args, 2);
  const char* input = args[0].c_str();
  const char* output = args[1].c_str();
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache; // handle names get records
  LanguageDB db;
  Description description;
  description.db = &db;
  if (!proplines::ReadDescriptionLines(
          input, [&](const std::string& line, const std::string& where) { return description.Add(line, where); }))
    return 1;
  std::string bytes;
  if (description.kind == Description::eNone) return proplines::Fail(input, "empty description"), 1;
  // The description says the kind, and the kind the name the engine finds
  // it by.
  if (description.kind == Description::eDatabase) {
    toolmain::ExpectExtension(output, "a language database's name", {".landb"});
    bytes = WriteRootToBytes(&db, GetMetaClassDescription<LanguageDB>());
  } else if (description.kind == Description::eLines) {
    toolmain::ExpectExtension(output, "a first-generation language database's name", {".langdb"});
    bytes = WriteRootToBytes(&description.lines, GetMetaClassDescription<LanguageDatabase>());
  } else if (description.kind == Description::eWords) {
    toolmain::ExpectExtension(output, "a word list's name", {".dic"});
    bytes = description.words;
  } else {
    toolmain::ExpectExtension(output, "a language lookup map's name", {".llm"});
    bytes = WriteRootToBytes(&description.map, GetMetaClassDescription<LanguageLookupMap>());
  }
  if (!description.refs.FoundBeside(output)) return 1;
  return proplines::WriteFile(bytes, output) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return toolmain::Run(argc, argv, {kTool, kUsage}, &Main); }
