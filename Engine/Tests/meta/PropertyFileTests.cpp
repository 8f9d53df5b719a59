// ".prop" files: the engine against the independent writer and reader in
// Engine/Tests/oracles/propset_stream.py, and the stored form's edge cases.
#include "PropertyTestKit.h"
#include "core/Vector.h"
#include "meta/propertyset/PropertySetFile.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using proptest::PropertyTest;
using testsupport::RunPython;

// Casts to unsigned char so any buffer (String data, written streams) can be turned into the hex
// text that the oracle prints and compares.
std::string Hex(const void* data, size_t n) { return testsupport::Hex(static_cast<const unsigned char*>(data), n); }

// Copies the float's four bytes into an integer and prints them as eight zero-padded hex digits,
// so floats are compared bit for bit. For example, 1.0f gives "3f800000".
std::string FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  char text[9];
  std::snprintf(text, sizeof text, "%08x", bits);
  return text;
}

// The value a key holds, in the oracle's text form.
std::string ValueText(void* value, MetaClassDescription* type, std::string& typeName) {
  // Each branch sets typeName through the comma operator and then returns the value text. Ints are
  // printed in decimal, and any type not listed here comes back as "?" for both parts.
  if (type == GetMetaClassDescription<int>()) return typeName = "int", std::to_string(*static_cast<int*>(value));
  if (type == GetMetaClassDescription<float>()) return typeName = "float", FloatBits(*static_cast<float*>(value));
  if (type == GetMetaClassDescription<bool>()) return typeName = "bool", *static_cast<bool*>(value) ? "1" : "0";
  if (type == GetMetaClassDescription<String>()) {
    auto* s = static_cast<String*>(value);
    typeName = "String";
    // An empty String is written as "-". Hex of zero bytes would give an empty field, and
    // LoadFixtures reads fields split by whitespace, so an empty one would shift the tokens that
    // follow.
    return s->empty() ? "-" : Hex(s->data(), s->size());
  }
  if (type == GetMetaClassDescription<Symbol>()) {
    char text[17];
    // A Symbol is its CRC as sixteen zero-padded hex digits. This is the same text the KEY lines
    // use, which the test parses back with stoull in base 16.
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)static_cast<Symbol*>(value)->GetCRC());
    return typeName = "Symbol", text;
  }
  if (type == GetMetaClassDescription<Vector3>()) {
    auto* v = static_cast<Vector3*>(value);
    // A Vector3 is three FloatBits strings joined together, 24 hex digits in x, y, z order.
    return typeName = "Vector3", FloatBits(v->x) + FloatBits(v->y) + FloatBits(v->z);
  }
  return typeName = "?", "?";
}

// Holds what the oracle reports for one file: the stored bytes (decoded), the canonical hex the
// engine's own writing must match, the flags, the parent names in order, and each key's "type
// value" text.
struct Fixture {
  std::string mStored, mCanonical;
  int mFlags = 0;
  std::vector<std::string> mParents;
  std::map<std::string, std::string> mKeys; // key hash -> "type value"
};

std::map<std::string, Fixture> LoadFixtures() {
  // Each output line starts with a kind and a fixture name, and out[name] makes the fixture on
  // first mention, so its lines may come in any order. FLAGS reads one more field, PARENT one, KEY
  // three and FIXTURE two.
  auto py = RunPython({"Engine/Tests/oracles/propset_stream.py", "write-all"});
  EXPECT_EQ(py.exitCode, 0);
  std::map<std::string, Fixture> out;
  std::istringstream lines(py.out);
  std::string kind, name;
  while (lines >> kind >> name) {
    Fixture& f = out[name];
    if (kind == "FIXTURE") {
      std::string stored, canonical;
      lines >> stored >> canonical;
      // The stored form is decoded to raw bytes for writing to disk. The canonical form stays hex
      // because it is compared with Hex() of the engine's output.
      f.mStored = metatest::FromHex(stored);
      f.mCanonical = canonical;
    } else if (kind == "FLAGS") {
      lines >> f.mFlags;
    } else if (kind == "PARENT") {
      std::string parent;
      lines >> parent;
      f.mParents.push_back(parent);
    } else if (kind == "KEY") {
      std::string key, type, value;
      lines >> key >> type >> value;
      f.mKeys[key] = type + " " + value;
    }
  }
  return out;
}

class PropertyFileTest : public PropertyTest {
protected:
  // Gets Vector3's description before any file is read. It then wraps the temp folder as a
  // directory on the engine path, puts it on the search list and sets it as the game data
  // directory, so a handle to "x.prop" finds what WriteFile put there.
  void SetUp() override {
    PropertyTest::SetUp();
    GetMetaClassDescription<Vector3>();
    mFolder = new DirectoryWin32(diskpath::ToEnginePath(mTemp.Path() + "/"), true);
    mFileSys.AddSearchDirectory(mFolder, false);
    mFileSys.SetDirectory(FileSysBase::eGameDataDirectory, mFolder);
  }
  ~PropertyFileTest() override { delete mFolder; }

  // Binary mode writes the bytes as they are, into the folder the handles search.
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(mTemp.Path() + "/" + name, std::ios::binary) << bytes;
  }

  testsupport::TempDir mTemp;
  FileSysBase mFileSys;
  DirectoryWin32* mFolder = nullptr;
};

TEST_F(PropertyFileTest, FixturesReadAndWriteAsTheOracleDoes) {
  // The five names match check-all's expected lines below, which come in the map's sorted order:
  // empty, groups, legacy, parents, version0.
  std::map<std::string, Fixture> fixtures = LoadFixtures();
  ASSERT_EQ(fixtures.size(), 5u);
  std::string written;
  for (auto& [name, f] : fixtures) {
    SCOPED_TRACE(name);
    WriteFile(name + ".prop", f.mStored);
    Handle<PropertySet> handle(String((name + ".prop").c_str()));
    PropertySet* set = handle.GetObject();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->mPropertyFlags.mFlags, f.mFlags);
    std::vector<std::string> parents;
    // Parents are compared by name and in list order.
    for (const Handle<PropertySet>& parent : set->mParentList) parents.push_back(parent.GetObjectName().c_str());
    EXPECT_EQ(parents, f.mParents);
    EXPECT_EQ(set->GetNumKeys(false), int(f.mKeys.size()));
    for (auto& [key, expected] : f.mKeys) {
      PropertySet::KeyInfo* info = nullptr;
      PropertySet* holder = nullptr;
      // kFindOwn limits the look-up to the set's own records, so a key that only a parent holds
      // leaves info null.
      set->GetKeyInfo(Symbol(std::stoull(key, nullptr, 16)), &info, &holder, PropertySet::kFindOwn);
      ASSERT_NE(info, nullptr) << key;
      std::string type;
      std::string value = ValueText(info->mValue.GetValuePtr(), info->mValue.mpDescription, type);
      EXPECT_EQ(type + " " + value, expected) << key;
    }
    // The engine writes the loaded set again and must produce the oracle's canonical bytes. Each
    // "name hex" line is also collected for the oracle's own check.
    const std::string mine = metatest::WriteRoot(*set);
    EXPECT_EQ(Hex(mine.data(), mine.size()), f.mCanonical);
    written += name + " " + Hex(mine.data(), mine.size()) + "\n";

    // A loaded set is marked modified by its first change only.
    mConsole.Clear();
    // Two changes in a row, but only the first one prints the modified notice.
    Put(set, "changed", 1);
    Put(set, "changed", 2);
    EXPECT_EQ(CountLines(mConsole, "\"" + name + ".prop\" has been modified, marking it a non-purgable."), 1);
  }
  // The engine's written files are given to check-all, which must answer "ok" for every fixture.
  auto py = RunPython({"Engine/Tests/oracles/propset_stream.py", "check-all"}, {}, written);
  EXPECT_EQ(py.out, "empty ok\ngroups ok\nlegacy ok\nparents ok\nversion0 ok\n");
}

TEST_F(PropertyFileTest, FilesNamingEachOtherLoadAndAnswer) {
  // Builds two files that name each other as parents. Ping holds "in ping" and names pong.prop,
  // and pong holds "in pong" and names ping.prop. Their hex is printed one per line, ping first.
  const std::string code = "import sys; sys.path.insert(0, '" + testsupport::SourcePath("Engine/Tests/oracles") +
                           "'); import propset_stream as p\n"
                           "for key, parent in (('in ping', 'pong.prop'), ('in pong', 'ping.prop')):\n"
                           "    print(p.write_file(p.PropSet({key: ('int', 1)}, [parent])).hex())\n";
  auto py = RunPython({"-c", code});
  std::istringstream files(py.out);
  std::string pingHex, pongHex;
  ASSERT_TRUE(files >> pingHex >> pongHex);
  WriteFile("ping.prop", metatest::FromHex(pingHex));
  WriteFile("pong.prop", metatest::FromHex(pongHex));
  Handle<PropertySet> ping(String("ping.prop"));
  PropertySet* set = ping.GetObject();
  ASSERT_NE(set, nullptr);
  // Loading ping brings pong in through its parent list, and the look-up crosses into pong. Asking
  // for a key neither file has must still end, even though the parents form a cycle.
  EXPECT_EQ(Int(set, "in pong"), 1);
  EXPECT_FALSE(set->ExistKey(K("in neither"), true));
  PropertySet* other = Handle<PropertySet>(String("pong.prop")).GetObject();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Int(other, "in ping"), 1);
  // Counting through parents gives 2: each set's single key, with each set counted once despite
  // the cycle.
  EXPECT_EQ(other->GetNumKeys(true), 2);
}

// A stream of a set followed by an int, for the reading edge cases.
struct SetThenInt {
  std::string mBytes;
  // Writes the set and then the int 77 into one plain stream. After a failed set read, reading the
  // int shows whether the stream was left at the right place.
  static SetThenInt Make(PropertySet& set) {
    FileMemory out;
    {
      MetaStream s;
      s.ReadHeader(&out, eMetaStreamMode_Write);
      s.SetWritePlain();
      PerformMetaOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &s);
      int marker = 77;
      PerformMetaOperation(&marker, GetMetaClassDescription<int>(), nullptr, eMetaOperation_Serialize, &s);
      s.Close();
    }
    SetThenInt result{metatest::Contents(out)};
    out.Close();
    return result;
  }
  // Replaces the first occurrence of the 8 bytes of from.
  void Patch(uint64_t from, const void* to, size_t n, size_t offset = 0) {
    // Searches for the 8-byte in-memory image of from, such as a type hash, and writes n bytes
    // starting offset bytes after where it begins.
    size_t at = mBytes.find(std::string(reinterpret_cast<const char*>(&from), 8));
    ASSERT_NE(at, std::string::npos);
    mBytes.replace(at + offset, n, static_cast<const char*>(to), n);
  }
  struct Outcome {
    int mResult;
    uint32_t mFlags;
    int mAfter = 0;
  };
  // Reads the header, the set, and then the marker into mAfter. mFlags holds the stream's flags
  // after both reads, so an error set while reading the set shows up there.
  Outcome Read(PropertySet& set) const {
    metatest::OptionFile file(mBytes);
    MetaStream s;
    EXPECT_TRUE(s.ReadHeader(&file, eMetaStreamMode_Read));
    Outcome o{PerformMetaOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &s),
              0};
    PerformMetaOperation(&o.mAfter, GetMetaClassDescription<int>(), nullptr, eMetaOperation_Serialize, &s);
    o.mFlags = s.GetFlags();
    return o;
  }
};

TEST_F(PropertyFileTest, BadGroupsStopTheSetAndKeepWhatWasRead) {
  // Two groups, int first: a float group needs a hash above int's.
  const uint64_t intHash = GetMetaClassDescription<int>()->mTypeHash;
  const uint64_t floatHash = GetMetaClassDescription<float>()->mTypeHash;
  const bool intFirst = intHash < floatHash;
  PropertySet source;
  Put(&source, "first", 1);
  Put(&source, "second", 2.0f);
  const uint64_t laterHash = intFirst ? floatHash : intHash;
  const char* earlierKey = intFirst ? "first" : "second";
  const char* laterKey = intFirst ? "second" : "first";
  const SetThenInt clean = SetThenInt::Make(source);

  struct Case {
    const char* mpWhat;
    uint64_t mPatchAt;
    uint64_t mValue;
    size_t mSize, mOffset;
    uint32_t mFlags; // stream flags expected (besides the version match)
    bool mbEarlierKept;
  } cases[] = {
      {"unknown type", laterHash, 0x0123456789ABCDEFull, 8, 0, 0, true},
      {"inflated key count", laterHash, 0x7FFFFFF0u, 4, 12, MetaStream::kFlagError, true},
  };
  // The unknown type is given no error flag, and the 77 marker must still read after it. The
  // inflated key count is 4 bytes written 12 bytes past the later hash, and it is expected to
  // raise the error flag.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpWhat);
    // Each case patches its own copy of the clean stream.
    SetThenInt stream = clean;
    stream.Patch(c.mPatchAt, &c.mValue, c.mSize, c.mOffset);
    PropertySet set;
    auto o = stream.Read(set);
    EXPECT_EQ(o.mResult, eMetaOpFailed);
    EXPECT_EQ(o.mFlags & MetaStream::kFlagError, c.mFlags);
    EXPECT_EQ(set.HasLocalKey(K(earlierKey)), c.mbEarlierKept);
    EXPECT_FALSE(set.HasLocalKey(K(laterKey)));
    if (!c.mFlags) {
      EXPECT_EQ(o.mAfter, 77); // the next object still reads
    }
  }
  // An inflated group count: nothing is read.
  SetThenInt stream = clean;
  const uint32_t two = 2;
  // Finds the group count 2 as the 4 bytes right before the first group's hash and sets it to
  // 0xFFFFFFFF. The read must fail with the error flag and keep no key.
  size_t at = stream.mBytes.find(std::string(reinterpret_cast<const char*>(&two), 4) +
                                 std::string(reinterpret_cast<const char*>(intFirst ? &intHash : &floatHash), 8));
  ASSERT_NE(at, std::string::npos);
  const uint32_t huge = 0xFFFFFFFFu;
  stream.mBytes.replace(at, 4, reinterpret_cast<const char*>(&huge), 4);
  PropertySet set;
  auto o = stream.Read(set);
  EXPECT_EQ(o.mResult, eMetaOpFailed);
  EXPECT_TRUE(o.mFlags & MetaStream::kFlagError);
  EXPECT_EQ(set.GetNumKeys(false), 0);
}

TEST_F(PropertyFileTest, FlagsParentsAndRefusals) {
  // No serialisation: a line with the name, answer 2, nothing written.
  PropertySet* prefs = Make("prefs.prop");
  // A set marked no-serialize answers not-handled, leaves the stream at position 0 and logs its
  // name once.
  prefs->mPropertyFlags.mFlags |= PropertySet::kPropNoSerialize;
  {
    FileMemory out;
    MetaStream s;
    s.ReadHeader(&out, eMetaStreamMode_Write);
    EXPECT_EQ(
        PerformMetaOperation(prefs, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &s),
        eMetaOpNotHandled);
    EXPECT_EQ(s.GetPosition(), 0);
    s.Close();
    out.Close();
  }
  EXPECT_EQ(CountLines(mConsole, "Cannot serialize \"prefs.prop\".\n"), 1);

  // Transient parents stay out of the file and in the set.
  PropertySet* transient = Make("transient_parent.prop");
  transient->mPropertyFlags.mFlags |= PropertySet::kPropTransient;
  PropertySet* kept = Make("kept_parent.prop");
  PropertySet source;
  ASSERT_TRUE(source.AddParent(H(transient), false));
  ASSERT_TRUE(source.AddParent(H(kept), false));
  // 0x20 stands for any other flag bit, stored and read back unchanged. The keep-on-load bit is
  // written too, but reading does not take it from the file.
  source.mPropertyFlags.mFlags |= PropertySet::kPropKeepOnLoad | 0x20;
  const std::string bytes = metatest::WriteRoot(source);
  // Writing does not touch the source: the transient parent is still first in its list, and only
  // the file leaves it out.
  ASSERT_EQ(source.mParentList.size(), 2u);
  EXPECT_EQ(source.mParentList.front().GetObject(), transient);
  PropertySet read;
  EXPECT_EQ(metatest::ReadRoot(bytes, read).mResult, eMetaOpDone);
  ASSERT_EQ(read.mParentList.size(), 1u);
  EXPECT_EQ(read.mParentList.front().GetObject(), kept);
  EXPECT_EQ(read.mPropVersion, 1);
  // The stored keep-on-load bit is ignored; the set's own stays.
  EXPECT_EQ(read.mPropertyFlags.mFlags, 0x20);
  PropertySet keeps;
  keeps.mPropertyFlags.mFlags = PropertySet::kPropKeepOnLoad;
  // A set that already has keep-on-load keeps it and gains the stored 0x20.
  metatest::ReadRoot(bytes, keeps);
  EXPECT_EQ(keeps.mPropertyFlags.mFlags, PropertySet::kPropKeepOnLoad | 0x20);
}

// A key that holds no value (made by a find-or-create look-up that stored
// nothing) has no type to group it under: the set is written without it,
// and reads back with its other keys only.
TEST_F(PropertyFileTest, AKeyWithoutAValueIsLeftOut) {
  PropertySet source;
  const int answer = 42;
  source.SetKeyValue(Symbol("Kept"), &answer, true);
  PropertySet::KeyInfo* empty = nullptr;
  PropertySet* holder = nullptr;
  // kFindOrCreate adds an own record for "Empty" without giving it a value, which is why its
  // description is null.
  source.GetKeyInfo(Symbol("Empty"), &empty, &holder, PropertySet::kFindOrCreate);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(empty->mValue.mpDescription, nullptr);
  const std::string bytes = metatest::WriteRoot(source);
  PropertySet read;
  EXPECT_EQ(metatest::ReadRoot(bytes, read).mResult, eMetaOpDone);
  EXPECT_FALSE(read.HasLocalKey(Symbol("Empty")));
  const int* kept = read.GetKeyValuePtr<int>(Symbol("Kept"), false);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, 42);
}

// A file written for authors goes through a stream opened for writing on
// its folder's path: with the folder, the file lands there and ends
// read-only; without it, the stream says where it writes instead and the
// file lands in the game data folder itself, read-only too. A file of the
// same name that another folder on the search list holds is left as it
// was.
TEST_F(PropertyFileTest, FilesForAuthorsGoWhereTheirStreamWrites) {
  const auto fill = [](PropertySet& set) {
    const int answer = 42;
    set.SetKeyValue<int>(Symbol("Answer"), &answer, true);
  };
  // Read-only here means stat succeeds and none of the write bits (0222) for owner, group or
  // others is set.
  const auto readOnly = [](const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
  };
  // Gives -1 when the bytes do not read as a set or when "Answer" is missing or is not an int.
  const auto answerIn = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PropertySet set;
    if (metatest::ReadRoot(bytes, set).mResult != eMetaOpDone) return -1;
    int answer = -1;
    set.GetKeyValue<int>(Symbol("Answer"), answer, 0);
    return answer;
  };
  // Another folder, earlier on the search list, with a file of that name.
  testsupport::TempDir elsewhere;
  const std::string shadow = elsewhere.Path() + "/module_x.prop";
  // The shadow file holds plain text, and the second argument true puts its folder on the search
  // list ahead of the temp folder.
  std::ofstream(shadow) << "theirs";
  DirectoryWin32 other(diskpath::ToEnginePath(elsewhere.Path() + "/"), true);
  mFileSys.AddSearchDirectory(&other, true);
  // The folder's engine path ends with its separator, so the console message's paths are built by
  // appending to it.
  const std::string data = mFolder->GetPath().c_str();

  // Without the folder.
  mConsole.Clear();
  // The Properties\Modules subfolder does not exist yet, so the stream reports the fallback once
  // and nothing else, and the file lands in the temp folder's root.
  EXPECT_TRUE(WriteModuleTemplateFile("module_x.prop", fill));
  EXPECT_EQ(CountLines(mConsole,
                       "Can't write to \"" + data + "Properties\\Modules\\\", writing to \"" + data + "\" instead.\n"),
            1);
  EXPECT_EQ(mConsole.Lines().size(), 1u);
  EXPECT_EQ(answerIn(mTemp.Path() + "/module_x.prop"), 42);
  EXPECT_TRUE(readOnly(mTemp.Path() + "/module_x.prop"));

  // With the folder.
  ASSERT_NE(mFileSys.CreateDirectory(String(data.c_str()) + "Properties\\Modules\\"), nullptr);
  mConsole.Clear();
  EXPECT_TRUE(WriteModuleTemplateFile("module_x.prop", fill));
  EXPECT_TRUE(mConsole.Lines().empty());
  const std::string placed = mTemp.Path() + "/Properties/Modules/module_x.prop";
  EXPECT_EQ(answerIn(placed), 42);
  EXPECT_TRUE(readOnly(placed));
  // Written again over its read-only self.
  EXPECT_TRUE(WriteModuleTemplateFile("module_x.prop", fill));
  EXPECT_EQ(answerIn(placed), 42);

  // The shadow file in the other folder is still writable and still holds its text, so the write
  // never went there.
  EXPECT_FALSE(readOnly(shadow));
  std::ifstream in(shadow);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "theirs");
  // Takes the other folder off the search list before the stack-allocated directory is destroyed.
  mFileSys.RemoveDirectoryA(&other);
}

} // namespace
