// Every program of Engine/Tools as a command-line tool: --help on standard
// output with exit 0, a wrong argument's reason and the usage on standard
// error with exit 2 (an unknown option named wherever it stands), a run
// that succeeds printing its result and nothing else and one that fails
// its own line alone (the failure table; the engine's log lines held back,
// shown with -v or where they may be the cause), input bytes a terminal
// would act on escaped, relative paths taken as their absolute forms, a
// file the description names that is not beside the output refused by
// name, a failure deep in a tool reported as "tool: reason", and an output
// left whole or as it was.
#include "ToolMain.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Ran {
  int exitCode;
  std::string out, err;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The tool with its standard output and standard error apart, run in the
// folder given (the test's own when none) under the shell's settings given
// ("ulimit -f 2").
Ran RunTool(const std::string& tool, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::string& folder = ".", const std::string& settings = ":") {
  testsupport::TempDir scratch;
  const std::string errPath = scratch.Path() + "/stderr";
  const char* script = "e=$1; cd \"$2\" || exit 90; eval \"$3\"; shift 3; exec \"$@\" 2>\"$e\"";
  std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh", errPath, folder, settings, tool};
  argv.insert(argv.end(), args.begin(), args.end());
  const testsupport::ProcessResult result = testsupport::Run(argv, env);
  return {result.exitCode, result.out, Read(errPath)};
}

// A line of text starts with start.
bool HasLine(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

std::string Shown(const Ran& ran) {
  return "exit " + std::to_string(ran.exitCode) + "\nstdout:\n" + ran.out + "\nstderr:\n" + ran.err;
}

struct Tool {
  const char* name;
  const char* path;
};
const Tool kTools[] = {
    {"archtool", ARCHTOOL_PATH},
    {"dlgtool", DLGTOOL_PATH},
    {"engine_types_fuzz_seeds", ENGINE_TYPES_FUZZ_SEEDS_PATH},
    {"fxbtool", FXBTOOL_PATH},
    {"langtool", LANGTOOL_PATH},
    {"meshtool", MESHTOOL_PATH},
    {"metastream_fuzz_seeds", METASTREAM_FUZZ_SEEDS_PATH},
    {"proptool", PROPTOOL_PATH},
    {"registry_dump", REGISTRY_DUMP_PATH},
    {"scenetool", SCENETOOL_PATH},
    {"scriptref", SCRIPTREF_PATH},
    {"scriptrun", SCRIPTRUN_PATH},
    {"soundtool", SOUNDTOOL_PATH},
    {"texturetool", TEXTURETOOL_PATH},
};

std::string PathOf(const std::string& name) {
  for (const Tool& tool : kTools)
    if (name == tool.name) return tool.path;
  ADD_FAILURE() << "no tool " << name;
  return {};
}

// The arguments of a tool's form (its command word, or none) on a
// description, written at path.
std::vector<std::string> DescriptionArgs(const char* form, const std::string& path, const std::string& text,
                                         const std::string& output) {
  Write(path, text);
  std::vector<std::string> args = {path, output};
  if (*form) args.insert(args.begin(), form);
  return args;
}

// Three vertices, one triangle: the smallest mesh.
const char kTriangle[] = "v 0 0 0 0 0 1 0 0\nv 1 0 0 0 0 1 1 0\nv 0 1 0 0 0 1 0 1\nt 0 1 2\n";

TEST(ToolCommandLine, HelpPrintsTheUsageOnStandardOutput) {
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    const Ran ran = RunTool(tool.path, {"--help"});
    EXPECT_EQ(ran.exitCode, 0) << Shown(ran);
    EXPECT_EQ(ran.out.rfind(std::string("usage: ") + tool.name + " ", 0), 0u) << Shown(ran);
    EXPECT_NE(ran.out.find("--help"), std::string::npos) << Shown(ran);
    EXPECT_EQ(ran.err, "");
  }
}

TEST(ToolCommandLine, AWrongArgumentGivesItsReasonAndTheUsage) {
  const struct {
    const char* tool;
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {"archtool", {"frobnicate"}, "unknown command \"frobnicate\""},
      {"archtool", {"build", "in", "out.kzarch", "--version"}, "option \"--version\" needs a value"},
      {"archtool", {"build", "in", "out.kzarch", "--version", "x"}, "--version takes a whole number"},
      {"archtool", {"build", "in", "out.kzarch", "--version", "99"}, "the version is 1 to 9"},
      {"archtool", {"build", "in", "out.kzarch", "--version", "-1"}, "the version is 1 to 9"},
      {"dlgtool", {"dump"}, "missing arguments"},
      {"dlgtool", {"frobnicate", "x"}, "unknown command \"frobnicate\""},
      {"engine_types_fuzz_seeds", {}, "missing arguments"},
      {"fxbtool", {"a", "b", "c"}, "unexpected argument \"c\""},
      {"langtool", {"a"}, "missing arguments"},
      {"meshtool", {}, "missing arguments"},
      {"metastream_fuzz_seeds", {"a", "b"}, "unexpected argument \"b\""},
      {"proptool",
       {"in.txt", "out.xyz"},
       "\"out.xyz\": the output's name must end in \".prop\", \".anm\", \".imap\", \".note\", \".wbox\", \".skl\", "
       "\".chore\", \".aam\" or \".style\"\n"},
      {"proptool", {"in.txt", "prop"}, "\"prop\": the output's name must end in \".prop\", "},
      {"proptool", {"in.txt", "out/.prop"}, "\"out/.prop\": the output's name must end in \".prop\", "},
      {"registry_dump", {"--shape", "x"}, "unexpected argument \"x\""},
      {"scenetool", {"rules", "a"}, "missing arguments"},
      {"scriptref", {"a", "b"}, "unexpected argument \"b\""},
      {"scriptrun", {}, "no script given"},
      {"soundtool", {"abc"}, "unknown kind of file \"abc\""},
      {"soundtool", {"wav", "t.wav", "-1", "8000"}, "<seconds> is a number above 0"},
      {"soundtool", {"hmov", "m.hmov", "3", "10", "16", "x"}, "<height> is a whole number"},
      {"texturetool", {"--mips", "--font", "a.ppm", "b.font"}, "--mips and --font do not go together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + ": " + c.reason);
    const Ran ran = RunTool(PathOf(c.tool), c.args);
    EXPECT_EQ(ran.exitCode, 2) << Shown(ran);
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(HasLine(ran.err, std::string(c.tool) + ": " + c.reason)) << Shown(ran);
    EXPECT_NE(ran.err.find(std::string("\nusage: ") + c.tool + " "), std::string::npos) << Shown(ran);
  }
}

// An argument that starts with '-' is an option wherever it stands (not "-"
// alone, nor a negative number); one the tool does not know ends the run
// before anything is read or written, naming it, with the usage. After
// "--" every argument is an operand, and so is everything after the
// script runner's script.
TEST(ToolCommandLine, AnUnknownOptionIsNamedWhereverItStands) {
  testsupport::TempDir temp;
  const std::string d = temp.Path();
  fs::create_directories(d + "/in");
  Write(d + "/a.txt", "int a = 1\n");
  Write(d + "/hello.lua", "print(...)\n");
  const struct {
    const char* tool;
    std::vector<std::string> args;
    const char* option;
  } cases[] = {
      {"archtool", {"build", d + "/in", d + "/a.kzarch", "--chunky"}, "--chunky"},
      {"archtool", {"--chunky", "build", d + "/in", d + "/a.kzarch"}, "--chunky"},
      {"archtool", {"list", d + "/a.kzarch", "--encrypt"}, "--encrypt"}, // build's alone
      {"dlgtool", {"dialog", "--bogus", d + "/a.txt", d + "/o.dlog"}, "--bogus"},
      {"dlgtool", {"toolprefs", d, "-x"}, "-x"},
      {"engine_types_fuzz_seeds", {"--bogus", d}, "--bogus"},
      {"fxbtool", {d + "/a.txt", d + "/o.z7fxb", "--bogus"}, "--bogus"},
      {"langtool", {"--bogus", d + "/a.txt", d + "/o.landb"}, "--bogus"},
      {"meshtool", {d + "/a.txt", "--bogus", d + "/o.d3dmesh"}, "--bogus"},
      {"metastream_fuzz_seeds", {d, "--bogus"}, "--bogus"},
      {"proptool", {"--bogus", d + "/a.txt", d + "/o.prop"}, "--bogus"},
      {"proptool", {d + "/a.txt", "--bogus", d + "/o.prop"}, "--bogus"},
      {"proptool", {"--bogus", d + "/o.prop"}, "--bogus"},
      {"registry_dump", {"--shapes"}, "--shapes"},
      {"registry_dump", {"--shape", "-s"}, "-s"},
      {"scenetool", {"templates", "--bogus", d}, "--bogus"},
      {"scenetool", {"rules", d + "/a.txt", d + "/o.rules", "--bogus"}, "--bogus"},
      {"scriptref", {"--bogus"}, "--bogus"},
      {"scriptref", {d + "/o.md", "-o"}, "-o"},
      {"scriptrun", {"-e", d + "/hello.lua"}, "-e"},
      {"soundtool", {"wav", d + "/o.wav", "0.1", "8000", "--bogus"}, "--bogus"},
      {"texturetool", {"--mip", d + "/a.ppm", d + "/o.d3dtx"}, "--mip"},
      {"texturetool", {d + "/a.ppm", d + "/o.font", "--fonts"}, "--fonts"},
  };
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(d)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.option);
    const Ran ran = RunTool(PathOf(c.tool), c.args);
    EXPECT_EQ(ran.exitCode, 2) << Shown(ran);
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(HasLine(ran.err, std::string(c.tool) + ": unknown option \"" + c.option + "\"")) << Shown(ran);
    EXPECT_NE(ran.err.find(std::string("\nusage: ") + c.tool + " "), std::string::npos) << Shown(ran);
    EXPECT_EQ(listing(), before);
  }

  // After "--", an operand: here a description that is not there.
  const Ran operand = RunTool(PathOf("proptool"), {"--", "--bogus", d + "/o.prop"});
  EXPECT_EQ(operand.exitCode, 1) << Shown(operand);
  EXPECT_TRUE(HasLine(operand.err, "proptool: --bogus: cannot read")) << Shown(operand);
  // The script's arguments are the script's, whatever they look like.
  const Ran script = RunTool(PathOf("scriptrun"), {d + "/hello.lua", "--bogus", "-v", "--"});
  EXPECT_EQ(script.exitCode, 0) << Shown(script);
  EXPECT_EQ(script.out, "--bogus\t-v\t--\n");
  // A known option may stand anywhere too.
  Write(d + "/skin.ppm", std::string("P6\n2 2\n255\n") + std::string(12, '\x40'));
  const std::vector<std::vector<std::string>> forms = {
      {"--mips", d + "/skin.ppm", d + "/first/t.d3dtx"},
      {d + "/skin.ppm", "--mips", d + "/middle/t.d3dtx"},
      {d + "/skin.ppm", d + "/last/t.d3dtx", "--mips"},
      {d + "/skin.ppm", d + "/plain/t.d3dtx"},
  };
  for (const auto& args : forms) {
    for (const std::string& arg : args)
      if (arg.ends_with(".d3dtx")) fs::create_directories(fs::path(arg).parent_path());
    const Ran ran = RunTool(PathOf("texturetool"), args);
    ASSERT_EQ(ran.exitCode, 0) << Shown(ran);
  }
  EXPECT_EQ(Read(d + "/middle/t.d3dtx"), Read(d + "/first/t.d3dtx"));
  EXPECT_EQ(Read(d + "/last/t.d3dtx"), Read(d + "/first/t.d3dtx"));
  EXPECT_NE(Read(d + "/plain/t.d3dtx"), Read(d + "/first/t.d3dtx"));
}

// Each tool on a small input of its own: exit 0, its result on standard
// output, nothing on standard error though most of them make the engine's
// layers log as they work; with -v, the log lines are there.
TEST(ToolCommandLine, ASuccessfulRunPrintsOnlyItsResult) {
  testsupport::TempDir temp;
  const std::string d = temp.Path();
  fs::create_directories(d + "/in");
  fs::create_directories(d + "/seeds1");
  fs::create_directories(d + "/seeds2");
  Write(d + "/in/a.txt", "abc");
  Write(d + "/hello.lua", "print(\"hello\")\n");
  Write(d + "/base.txt", "int depth = 1\n");
  Write(d + "/props.txt", "parent base.prop\nstring name = x\n");
  Write(d + "/empty.txt", "# a template of no keys\n");
  Write(d + "/effect.txt", "effect 0\nvariant 0\npass\nvs 2.0\nps 2.0\n");
  Write(d + "/words.txt", "words\nword HOUSE\n");
  Write(d + "/skin.ppm", std::string("P6\n1 1\n255\n") + "\x10\x20\x30");
  Write(d + "/mesh.txt", std::string(kTriangle) + "set 0 1 skin.d3dtx\n");
  // A language line, of a dialog's or of the game's database, is no file:
  // nothing to find beside the chore.
  Write(d + "/chore.txt", "length 1\nagent lamp\nresource 101.lang lamp\nresource 1.langres lamp\n");
  Write(d + "/dialog.txt", "dialog 0\nfolder Main\nchain Main c s\nnode start s t\nnode text t -\nline t - Hello.\n");
  ASSERT_EQ(RunTool(PathOf("proptool"), {d + "/base.txt", d + "/base.prop"}).exitCode, 0);
  ASSERT_EQ(RunTool(PathOf("texturetool"), {d + "/skin.ppm", d + "/skin.d3dtx"}).exitCode, 0);
  ASSERT_EQ(RunTool(PathOf("dlgtool"), {"dialog", d + "/dialog.txt", d + "/small.dlog"}).exitCode, 0);

  const struct {
    const char* tool;
    std::vector<std::string> args;
    const char* result; // in standard output; empty: standard output is empty
  } cases[] = {
      {"archtool", {"build", d + "/in", d + "/a.kzarch"}, "a.kzarch: 1 files, 3 data bytes\n"},
      {"dlgtool", {"dump", d + "/small.dlog"}, "Hello."},
      {"engine_types_fuzz_seeds", {d + "/seeds1"}, ""},
      {"fxbtool", {d + "/effect.txt", d + "/e.z7fxb"}, ""},
      {"langtool", {d + "/words.txt", d + "/w.dic"}, ""},
      {"meshtool", {d + "/mesh.txt", d + "/m.d3dmesh"}, ""},
      {"metastream_fuzz_seeds", {d + "/seeds2"}, ""},
      {"proptool", {d + "/props.txt", d + "/p.prop"}, ""},
      {"proptool", {d + "/empty.txt", d + "/e.prop"}, ""},
      // A ':' further on is a character of the name, as the engine reads it.
      {"proptool", {d + "/empty.txt", d + "/ab:c.prop"}, ""},
      {"proptool", {d + "/chore.txt", d + "/c.chore"}, ""},
      {"registry_dump", {}, "\nPropertySet "},
      {"scenetool", {"templates", d}, ""},
      {"scriptref", {}, "# Scripting reference\n"},
      {"scriptrun", {d + "/hello.lua"}, "hello\n"},
      {"soundtool", {"wav", d + "/t.wav", "0.05", "8000"}, ""},
      {"texturetool", {d + "/skin.ppm", d + "/t.d3dtx"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const Ran ran = RunTool(PathOf(c.tool), c.args);
    EXPECT_EQ(ran.exitCode, 0) << Shown(ran);
    EXPECT_EQ(ran.err, "") << Shown(ran);
    if (*c.result) EXPECT_NE(ran.out.find(c.result), std::string::npos) << Shown(ran);
    else EXPECT_EQ(ran.out, "");
  }
  EXPECT_GT(std::distance(fs::directory_iterator(d + "/seeds1"), fs::directory_iterator()), 10);
  EXPECT_GT(std::distance(fs::directory_iterator(d + "/seeds2"), fs::directory_iterator()), 10);

  // The lines were held back, not lost: -v shows them, and the result is
  // the same.
  const Ran verbose = RunTool(PathOf("scenetool"), {"-v", "templates", d});
  EXPECT_EQ(verbose.exitCode, 0) << Shown(verbose);
  EXPECT_NE(verbose.err.find("Game Data directory is: "), std::string::npos) << Shown(verbose);
  const Ran dumped = RunTool(PathOf("dlgtool"), {"dump", d + "/small.dlog", "-v"});
  EXPECT_NE(dumped.err.find("ObjCacheMgr"), std::string::npos) << Shown(dumped);
  EXPECT_EQ(dumped.out, RunTool(PathOf("dlgtool"), {"dump", d + "/small.dlog"}).out);
}

// A relative path works as its absolute form does, also where the tool
// hands it to the engine's file layer, which takes absolute paths only (the
// look-at template, the dialog tools' preferences, a branch dialog loaded
// to print it): the same files with the same bytes, the same output.
TEST(ToolCommandLine, ARelativePathWorksAsItsAbsoluteFormDoes) {
  testsupport::TempDir temp;
  const std::string relative = temp.Path() + "/relative", absolute = temp.Path() + "/absolute";
  for (const std::string& top : {relative, absolute}) {
    fs::create_directories(top + "/data");
    fs::create_directories(top + "/tf3");
    Write(top + "/props.txt", "int a = 1\n");
    Write(top + "/outline.txt", "dialog D\n  branch START\n");
    ASSERT_EQ(RunTool(PathOf("dlgtool"), {"branch", top + "/outline.txt", top + "/data/b.dlg"}).exitCode, 0);
  }
  // Every file below a folder, by its path there, with its bytes.
  const auto tree = [](const std::string& top) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), top).string()] = Read(entry.path().string());
    return files;
  };
  const struct {
    const char* tool;
    std::vector<std::string> args; // "@<path>": a path below the folder
  } cases[] = {
      {"scenetool", {"templates", "@data"}},   {"scenetool", {"templates", "@."}},
      {"dlgtool", {"toolprefs", "@tf3"}},      {"dlgtool", {"toolprefs", "@."}},
      {"dlgtool", {"records", "@data/b.dlg"}}, {"dlgtool", {"dump", "@data/b.dlg"}},
      {"proptool", {"@props.txt", "@p.prop"}}, {"archtool", {"build", "@data", "@a.kzarch"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> given, full;
    for (const std::string& arg : c.args) {
      given.push_back(arg[0] == '@' ? arg.substr(1) : arg);
      full.push_back(arg[0] == '@' ? absolute + "/" + arg.substr(1) : arg);
    }
    SCOPED_TRACE(std::string(c.tool) + " " + given[0] + " " + given[1]);
    const Ran byRelative = RunTool(PathOf(c.tool), given, {}, relative);
    const Ran byAbsolute = RunTool(PathOf(c.tool), full);
    EXPECT_EQ(byRelative.exitCode, 0) << Shown(byRelative);
    EXPECT_EQ(byRelative.err, "") << Shown(byRelative);
    EXPECT_EQ(byAbsolute.exitCode, 0) << Shown(byAbsolute);
    // Only a path the tool prints may differ, each as it was given.
    std::string outAbsolute = byAbsolute.out;
    for (size_t at; (at = outAbsolute.find(absolute + "/")) != std::string::npos;)
      outAbsolute.erase(at, absolute.size() + 1);
    EXPECT_EQ(byRelative.out, outAbsolute);
    EXPECT_EQ(tree(relative), tree(absolute));
  }
  EXPECT_TRUE(fs::exists(relative + "/data/Properties/Modules/module_procedual_look_at.prop"));
  EXPECT_TRUE(fs::exists(relative + "/Preferences/tool_dialog.prop"));
  EXPECT_TRUE(fs::exists(relative + "/tf3/Preferences/tool_dialog.prop"));
}

// A name a description gives for another file (a parent, a handle's
// resource, a chore's animation, a scene's module or referenced scene, a
// dialog setting's properties, an exchange's or a branch's chore, a lookup
// map's dialog, a mesh's texture) is refused with its line when no file beside the output
// has it, and nothing is written; found without regard to case, the same
// description writes its file quietly.
TEST(ToolCommandLine, AReferenceToAMissingFileIsAnError) {
  const struct {
    const char* tool;
    const char* form; // the command word before the description, if any
    std::string description;
    const char* output;
    const char* missing;
    int line;
  } cases[] = {
      {"proptool", "", "int a = 1\nparent gone.prop\n", "p.prop", "gone.prop", 2},
      {"proptool", "", "walkboxes Walk Boxes = gone.wbox\n", "p.prop", "gone.wbox", 1},
      {"proptool", "", "bool b = true\nanimorchore Idle = gone.chore\n", "p.prop", "gone.chore", 2},
      {"proptool", "", "length 1\nagent lamp\nresource gone.anm lamp\n", "c.chore", "gone.anm", 3},
      {"proptool", "", "class Happy\npalette wave\nresource gone.anm\n", "s.style", "gone.anm", 3},
      {"scenetool", "", "scene S.scene\nagent table\nparent gone.prop\n", "S.scene", "gone.prop", 3},
      {"scenetool", "", "scene S.scene\nreference gone.scene\n", "S.scene", "gone.scene", 2},
      {"scenetool", "rules", "rule r\nconditions\nitem Game Logic\nskeleton k = gone.skl\n", "r.rules", "gone.skl", 4},
      {"dlgtool", "settings", "group 1 1001 gone.prop\n", "d.dss", "gone.prop", 1},
      {"dlgtool", "dialog", "dialog 0\nnode wait w - 1\ncondition w rule font f = gone.font\n", "d.dlog", "gone.font",
       3},
      {"dlgtool", "dialog", "dialog 0\nnode exchange e - gone.chore\n", "d.dlog", "gone.chore", 2},
      {"dlgtool", "branch", "dialog D background=gone.chore\n  branch START\n", "b.dlg", "gone.chore", 1},
      {"langtool", "", "lookupmap\ndialog gone.dlog 1 2\n", "l.llm", "gone.dlog", 2},
      {"meshtool", "", std::string(kTriangle) + "set 0 1 gone.d3dtx\n", "m.d3dmesh", "gone.d3dtx", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.output);
    testsupport::TempDir temp;
    const std::string description = temp.Path() + "/desc.txt", output = temp.Path() + "/" + c.output;
    const std::vector<std::string> args = DescriptionArgs(c.form, description, c.description, output);
    const Ran refused = RunTool(PathOf(c.tool), args);
    EXPECT_EQ(refused.exitCode, 1) << Shown(refused);
    EXPECT_NE(refused.err.find(std::string(c.tool) + ": " + description + ":" + std::to_string(c.line) +
                               ": missing reference \"" + c.missing + "\""),
              std::string::npos)
        << Shown(refused);
    EXPECT_FALSE(fs::exists(output));

    std::string upper = c.missing;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    Write(temp.Path() + "/" + upper, "");
    const Ran written = RunTool(PathOf(c.tool), args);
    EXPECT_EQ(written.exitCode, 0) << Shown(written);
    EXPECT_EQ(written.err, "") << Shown(written);
    EXPECT_TRUE(fs::exists(output));
  }
}

// A line a tool cannot read stops it with the line's place and the reason,
// and nothing is written, also where the fault shows only once the whole
// description is read (a triangle of a vertex given nowhere, a link to a
// node no line makes).
TEST(ToolCommandLine, ALineTheToolCannotReadStopsItWithItsPlace) {
  const struct {
    const char* tool;
    const char* form;
    std::string description;
    const char* output;
    int line;
  } cases[] = {
      {"proptool", "", "int a = 1\nint b\n", "p.prop", 2},
      {"proptool", "", "int a = 1\nint b = 4294967297\n", "p.prop", 2},
      {"proptool", "", "int = 3\n", "p.prop", 1},
      {"proptool", "", "bool a = true\nidleslot = 3\n", "p.prop", 2},
      {"proptool", "", "float 5 Light Intensity\n0 0.5\n1 0 junk\n", "a.anm", 3},
      {"proptool", "", "transform 3 arm\n0 0 0 0 1 0.5 0.5 0 0\n", "a.anm", 2},
      {"proptool", "", "float 5\n0 1\n", "a.anm", 1},
      {"proptool", "", "32 0 OnSpace 1 junk\n", "i.imap", 1},
      {"proptool", "", "32 0 OnSpace soon\n", "i.imap", 1},
      {"proptool", "", "vertex 0, 0, 0, 0\n", "w.wbox", 1},
      {"proptool", "", "root - 0, 0, 0 junk\n", "s.skl", 1},
      {"proptool", "", "length 1 s\n", "c.chore", 1},
      {"proptool", "", "actor Host lamp junk\n", "a.aam", 1},
      {"proptool", "", "class Happy Sad\n", "s.style", 1},
      {"proptool", "", "length 1\nagent lamp\nresource a.anm nobody\n", "c.chore", 3},
      {"scenetool", "", "scene S.scene\nwalls\n", "S.scene", 2},
      {"scenetool", "rules", "rule r\nitem Game Logic\n", "r.rules", 2},
      {"dlgtool", "dialog", "dialog 0\nnode teleport t -\n", "d.dlog", 2},
      {"dlgtool", "dialog", "dialog 0\nfolder Main\nchain Main c nowhere\n", "d.dlog", 3},
      {"dlgtool", "dialog", "dialog 0\nfolder Main\nchain Main c s\nnode start s nowhere\n", "d.dlog", 4},
      {"dlgtool", "branch", "dialog D\n      branch START\n", "b.dlg", 2},
      {"langtool", "", "words\nword HOUSE\nphrase OLD HOUSE\n", "w.dic", 3},
      {"fxbtool", "", "effect 0\nvariant 0\nvs 2.0\n", "e.z7fxb", 3},
      {"meshtool", "", std::string(kTriangle) + "t 0 1 3\n", "m.d3dmesh", 5},
      {"meshtool", "", std::string(kTriangle) + "set 0 2\n", "m.d3dmesh", 5},
      {"meshtool", "", std::string(kTriangle) + "set 800000000 1\n", "m.d3dmesh", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.output + ":" + std::to_string(c.line));
    testsupport::TempDir temp;
    const std::string description = temp.Path() + "/desc.txt", output = temp.Path() + "/" + c.output;
    const std::vector<std::string> args = DescriptionArgs(c.form, description, c.description, output);
    const Ran ran = RunTool(PathOf(c.tool), args);
    EXPECT_EQ(ran.exitCode, 1) << Shown(ran);
    EXPECT_TRUE(HasLine(ran.err, std::string(c.tool) + ": " + description + ":" + std::to_string(c.line) + ": "))
        << Shown(ran);
    EXPECT_FALSE(fs::exists(output));
  }
}

// The one escape every tool's lines pass through: a byte a terminal would
// act on, or one that is not UTF-8, becomes "\xNN"; printable UTF-8 stays.
TEST(ToolCommandLine, EscapedShowsWhatATerminalWouldActOn) {
  const std::string printable = "plain ~ back\\slash \xc2\xa0\xc3\xa9\xe5\x90\x8d\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf";
  const struct {
    std::string in, out;
  } cases[] = {
      {printable, printable}, // no-break space, é, 名, an emoji, U+10FFFF
      {"\x07\x1b[31m\t\n\r\x7f", "\\x07\\x1b[31m\\x09\\x0a\\x0d\\x7f"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f", "\\xc2\\x80\\xc2\\x85\\xc2\\x9b\\xc2\\x9f"}, // C1 controls
      {"\x80\xbf\xc0\xaf\xc1\xbf", "\\x80\\xbf\\xc0\\xaf\\xc1\\xbf"},                   // stray, overlong
      {"\xe0\x80\xaf\xf0\x8f\xbf\xbf", "\\xe0\\x80\\xaf\\xf0\\x8f\\xbf\\xbf"},          // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                                              // a surrogate
      {"\xf4\x90\x80\x80\xf5\xfe\xff", "\\xf4\\x90\\x80\\x80\\xf5\\xfe\\xff"},          // past U+10FFFF
      {"\xe2\x82", "\\xe2\\x82"},                                                       // cut short
      {"\xe2\x82x\xf0\x9f\x98", "\\xe2\\x82x\\xf0\\x9f\\x98"},
      {"\xe2\x82\xac\xe2", "\xe2\x82\xac\\xe2"},
  };
  for (const auto& c : cases) EXPECT_EQ(toolmain::Escaped(c.in), c.out) << testsupport::Hex(c.in);
}

// The failure table: a run that fails prints one line, the tool's own,
// naming the path as given and the reason, exits non-zero and leaves the
// old output as it was. The engine's lines that have nothing to do with the
// fault (effects and settings it looks for, the cache, the tool directory)
// stay back, and bytes of the input that a terminal would act on (C0 and C1
// controls, DEL, bytes that are not UTF-8) are shown as escapes while
// printable UTF-8 stays as it is. An output name the engine would not
// find the file by is a wrong argument: its line is followed by the usage,
// exit 2. Each row runs in a folder of its own, holding its files ("ro/"
// made read-only after they are written).
TEST(ToolCommandLine, AFailureIsOneLineOfTheToolsOwn) {
  using namespace std::string_literals;
  const std::string bytes = std::string("a\x07") + "b\x0e\x7f" + "\xc2\x85" + "\xff" + "\xe2\x82\xac\xe5\x90\x8d";
  const std::string shown = "a\\x07b\\x0e\\x7f\\xc2\\x85\\xff\xe2\x82\xac\xe5\x90\x8d";
  const std::string image2x2 = std::string("P6\n2 2\n255\n") + std::string(12, '\x40');
  const std::string effect = "effect 0\nvariant 0\npass\nvs 2.0\nps 2.0\n";
  const std::string outline = "dialog D\n  branch START\n";
  const struct Row {
    const char* tool;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    std::string line;        // the whole of standard error, less its line end
    const char* output = ""; // a file the run would replace: "the old output" stays
    bool wrongName = false;  // the line is a wrong argument's: the usage follows, exit 2
  } rows[] = {
      // An output under a name the engine does not read that kind of file
      // by, for each kind each tool writes.
      {"meshtool",
       {"m.txt", "out.prop"},
       {{"m.txt", kTriangle}},
       "meshtool: \"out.prop\": a mesh's name must end in \".d3dmesh\"",
       "out.prop",
       true},
      {"meshtool",
       {"m.txt", ".d3dmesh"},
       {{"m.txt", kTriangle}},
       "meshtool: \".d3dmesh\": a mesh's name must end in \".d3dmesh\"",
       ".d3dmesh",
       true},
      {"fxbtool",
       {"e.txt", "out.prop"},
       {{"e.txt", effect}},
       "fxbtool: \"out.prop\": an effect binary's name must end in \".z7fxb\"",
       "out.prop",
       true},
      {"texturetool",
       {"t.ppm", "out.prop"},
       {{"t.ppm", image2x2}},
       "texturetool: \"out.prop\": a texture's name must end in \".d3dtx\"",
       "out.prop",
       true},
      {"texturetool",
       {"--font", "t.ppm", "out.d3dtx"},
       {{"t.ppm", image2x2}},
       "texturetool: \"out.d3dtx\": a font's name must end in \".font\"",
       "out.d3dtx",
       true},
      {"scenetool",
       {"s.txt", "x.prop"},
       {{"s.txt", "scene x.scene\n"}},
       "scenetool: \"x.prop\": a scene's name must end in \".scene\"",
       "x.prop",
       true},
      {"scenetool",
       {"rules", "r.txt", "x.scene"},
       {{"r.txt", "rule r\n"}},
       "scenetool: \"x.scene\": a rule set's name must end in \".rules\"",
       "x.scene",
       true},
      {"dlgtool",
       {"branch", "b.txt", "x.dlog"},
       {{"b.txt", outline}},
       "dlgtool: \"x.dlog\": a branch-dialog file's name must end in \".dlg\"",
       "x.dlog",
       true},
      {"dlgtool",
       {"dialog", "d.txt", "x.dlg"},
       {{"d.txt", "dialog 0\n"}},
       "dlgtool: \"x.dlg\": a dialog's name must end in \".dlog\"",
       "x.dlg",
       true},
      {"dlgtool",
       {"settings", "s.txt", "x.prop"},
       {{"s.txt", "# no groups\n"}},
       "dlgtool: \"x.prop\": a dialog settings file's name must end in \".dss\"",
       "x.prop",
       true},
      {"langtool",
       {"w.txt", "x.xyz"},
       {{"w.txt", "words\nword HOUSE\n"}},
       "langtool: \"x.xyz\": a word list's name must end in \".dic\"",
       "x.xyz",
       true},
      // The kind is the description's, and each kind has its own name.
      {"langtool",
       {"l.txt", "x.landb"},
       {{"l.txt", "lines\nline 1\ntext Hello.\n"}},
       "langtool: \"x.landb\": a first-generation language database's name must end in \".langdb\"",
       "x.landb",
       true},
      {"langtool",
       {"l.txt", "x.langdb"},
       {{"l.txt", "database 1 2\nline 1\ntext english Hello.\n"}},
       "langtool: \"x.langdb\": a language database's name must end in \".landb\"",
       "x.langdb",
       true},
      {"langtool",
       {"l.txt", "x.landb"},
       {{"l.txt", "lookupmap\n"}},
       "langtool: \"x.landb\": a language lookup map's name must end in \".llm\"",
       "x.landb",
       true},
      {"soundtool",
       {"wav", "out.vox", "0.1", "8000"},
       {},
       "soundtool: \"out.vox\": a wave file's name must end in \".wav\"",
       "out.vox",
       true},
      {"soundtool",
       {"vox", "out.wav", "0.1"},
       {},
       "soundtool: \"out.wav\": a voice file's name must end in \".vox\"",
       "out.wav",
       true},
      {"soundtool",
       {"aud", "out.vox", "0.1", "8000"},
       {},
       "soundtool: \"out.vox\": an audio file's name must end in \".aud\"",
       "out.vox",
       true},
      {"soundtool",
       {"hmov", "out.wav", "3", "10", "16", "8"},
       {},
       "soundtool: \"out.wav\": a movie's name must end in \".hmov\"",
       "out.wav",
       true},
      {"archtool",
       {"build", "pack", "x.zip"},
       {{"pack/a.txt", "a"}},
       "archtool: \"x.zip\": an archive's name must end in \".kzarch\"",
       "x.zip",
       true},
      {"archtool",
       {"encipher", "s.lua", "s.lua.out"},
       {{"s.lua", "print(1)\n"}},
       "archtool: \"s.lua.out\": an enciphered script's name must end in \".lenc\"",
       "s.lua.out",
       true},
      // A name the engine reads as a path, its file never found by name:
      // one on a drive (the second character ':'), in each tool that
      // writes, and one holding a backslash. The folder part is no name
      // the engine looks up, and may hold a ':'.
      {"meshtool",
       {"m.txt", "x:y.d3dmesh"},
       {{"m.txt", kTriangle}},
       "meshtool: \"x:y.d3dmesh\": a mesh's name must not start with \"x:\", which the engine reads as a drive",
       "x:y.d3dmesh",
       true},
      {"fxbtool",
       {"e.txt", "c:e.z7fxb"},
       {{"e.txt", effect}},
       "fxbtool: \"c:e.z7fxb\": an effect binary's name must not start with \"c:\", which the engine reads as a drive",
       "c:e.z7fxb",
       true},
      {"texturetool",
       {"--font", "t.ppm", "f:t.font"},
       {{"t.ppm", image2x2}},
       "texturetool: \"f:t.font\": a font's name must not start with \"f:\", which the engine reads as a drive",
       "f:t.font",
       true},
      {"scenetool",
       {"rules", "r.txt", "r:r.rules"},
       {{"r.txt", "rule r\n"}},
       "scenetool: \"r:r.rules\": a rule set's name must not start with \"r:\", which the engine reads as a drive",
       "r:r.rules",
       true},
      {"dlgtool",
       {"settings", "s.txt", "s:s.dss"},
       {{"s.txt", "# no groups\n"}},
       "dlgtool: \"s:s.dss\": a dialog settings file's name must not start with \"s:\", which the engine reads as "
       "a drive",
       "s:s.dss",
       true},
      {"langtool",
       {"l.txt", "l:l.llm"},
       {{"l.txt", "lookupmap\n"}},
       "langtool: \"l:l.llm\": a language lookup map's name must not start with \"l:\", which the engine reads as "
       "a drive",
       "l:l.llm",
       true},
      {"soundtool",
       {"aud", "a:a.aud", "0.1", "8000"},
       {},
       "soundtool: \"a:a.aud\": an audio file's name must not start with \"a:\", which the engine reads as a drive",
       "a:a.aud",
       true},
      {"archtool",
       {"build", "pack", "p:p.kzarch"},
       {{"pack/a.txt", "a"}},
       "archtool: \"p:p.kzarch\": an archive's name must not start with \"p:\", which the engine reads as a drive",
       "p:p.kzarch",
       true},
      {"proptool",
       {"w.txt", "c:d/w:b.wbox"},
       {{"w.txt", "vertex 0, 0, 0\n"}, {"c:d/w:b.wbox", ""}},
       "proptool: \"c:d/w:b.wbox\": the output's name must not start with \"w:\", which the engine reads as a drive",
       "c:d/w:b.wbox",
       true},
      {"proptool",
       {"w.txt", "c\\w.wbox"},
       {{"w.txt", "vertex 0, 0, 0\n"}},
       "proptool: \"c\\w.wbox\": the output's name must not hold a \"\\\", which the engine reads as a folder "
       "separator",
       "c\\w.wbox",
       true},
      // A description with nothing in it makes no file.
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", ""}},
       "meshtool: m.txt: no triangle: a mesh needs a \"t <a> <b> <c>\" line",
       "m.d3dmesh"},
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", "v 0 0 0 0 0 1 0 0\n"}},
       "meshtool: m.txt: no triangle: a mesh needs a \"t <a> <b> <c>\" line",
       "m.d3dmesh"},
      {"fxbtool",
       {"e.txt", "e.z7fxb"},
       {{"e.txt", "# nothing\n"}},
       "fxbtool: e.txt: no effect: an effect binary needs an \"effect <name or index>\" line",
       "e.z7fxb"},
      {"dlgtool",
       {"branch", "b.txt", "b.dlg"},
       {{"b.txt", ""}},
       "dlgtool: b.txt: no dialog: an outline needs a \"dialog <name>\" line",
       "b.dlg"},
      {"scenetool", {"s.txt", "s.scene"}, {{"s.txt", ""}}, "scenetool: s.txt: no scene <name> line", "s.scene"},
      {"langtool", {"w.txt", "w.dic"}, {{"w.txt", ""}}, "langtool: w.txt: empty description", "w.dic"},
      {"dlgtool",
       {"dialog", "d.txt", "d.dlog"},
       {{"d.txt", "# nothing yet\n"}},
       "dlgtool: d.txt: empty description: a dialog needs a \"dialog <flags>\" line",
       "d.dlog"},
      {"dlgtool",
       {"settings", "s.txt", "s.dss"},
       {{"s.txt", ""}},
       "dlgtool: s.txt: empty description: a settings file needs a \"group <category> <mGroupCat> <props.prop>\" line",
       "s.dss"},
      {"proptool",
       {"d.txt", "x.anm"},
       {{"d.txt", ""}},
       "proptool: d.txt: empty description: an animation needs a \"float\", \"transform\" or \"string\" value line",
       "x.anm"},
      {"proptool",
       {"d.txt", "x.imap"},
       {{"d.txt", ""}},
       "proptool: d.txt: empty description: an input map needs a \"<code> <event> <function>\" line",
       "x.imap"},
      {"proptool",
       {"d.txt", "x.note"},
       {{"d.txt", ""}},
       "proptool: d.txt: empty description: a note needs an \"<author> <category> <text>\" line",
       "x.note"},
      {"proptool",
       {"d.txt", "x.wbox"},
       {{"d.txt", ""}},
       "proptool: d.txt: empty description: walk boxes need \"vertex\" and \"quad\" lines",
       "x.wbox"},
      {"proptool",
       {"d.txt", "x.skl"},
       {{"d.txt", ""}},
       "proptool: d.txt: empty description: a skeleton needs a \"<joint> <parent> <x>, <y>, <z>\" line",
       "x.skl"},
      {"proptool",
       {"d.txt", "x.chore"},
       {{"d.txt", "# nothing yet\n"}},
       "proptool: d.txt: empty description: a chore needs a \"length\", \"agent\" or \"resource\" line",
       "x.chore"},
      {"proptool",
       {"d.txt", "x.aam"},
       {{"d.txt", ""}},
       "proptool: d.txt: empty description: an actor-to-agent map needs an \"actor\" or \"action\" line",
       "x.aam"},
      {"proptool",
       {"d.txt", "x.style"},
       {{"d.txt", ""}},
       "proptool: d.txt: empty description: a style guide needs a \"class <name>\" line",
       "x.style"},
      // A word left over is a slip, not something to drop; a number the
      // line cannot take is named.
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", std::string(kTriangle) + "t 0 1 2 7\n"}},
       "meshtool: m.txt:5: unexpected \"7\" at the end of the line",
       "m.d3dmesh"},
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", "v 0 0 0 0 0 1 0 0 9\n"}},
       "meshtool: m.txt:1: unexpected \"9\" at the end of the line",
       "m.d3dmesh"},
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", std::string(kTriangle) + "set 0 1 skin.d3dtx more\n"}},
       "meshtool: m.txt:5: unexpected \"more\" at the end of the line",
       "m.d3dmesh"},
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", "v 1e999 0 0 0 0 1 0 0\n"}},
       "meshtool: m.txt:1: a vertex takes eight finite numbers, not \"1e999\"",
       "m.d3dmesh"},
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", "v 0 0 0 0 nan 1 0 0\n"}},
       "meshtool: m.txt:1: a vertex takes eight finite numbers, not \"nan\"",
       "m.d3dmesh"},
      {"fxbtool",
       {"e.txt", "e.z7fxb"},
       {{"e.txt", "effect 0\nquality 2 extra\n"}},
       "fxbtool: e.txt:2: unexpected \"extra\" at the end of the line",
       "e.z7fxb"},
      {"fxbtool",
       {"e.txt", "e.z7fxb"},
       {{"e.txt", "effect 0\nvariant 0\npass\nvparam sWorldMatrix 4 5\n"}},
       "fxbtool: e.txt:4: unexpected \"5\" at the end of the line",
       "e.z7fxb"},
      {"langtool",
       {"l.txt", "l.llm"},
       {{"l.txt", "lookupmap\ndialog a.dlog 1 2 3\n"}},
       "langtool: l.txt:2: unexpected \"3\" at the end of the line",
       "l.llm"},
      // A value outside its range.
      {"scenetool",
       {"rules", "r.txt", "r.rules"},
       {{"r.txt", "rule r\nactions\nitem Game Logic\nint k = 1\ncompare k = 9\n"}},
       "scenetool: r.txt:5: the compare kind is 0 to 4, not \"9\"",
       "r.rules"},
      {"scenetool",
       {"rules", "r.txt", "r.rules"},
       {{"r.txt", "rule r\nactions\nitem Game Logic\nint k = 1\naction k = 7\n"}},
       "scenetool: r.txt:5: the action kind is 0 to 2, not \"7\"",
       "r.rules"},
      {"scenetool",
       {"rules", "r.txt", "r.rules"},
       {{"r.txt", "rule r\nconditions\nitem Game Logic\nint k = 1\ncompare j = 1\n"}},
       "scenetool: r.txt:5: compare of \"j\", a key the item does not hold (its key line comes first)",
       "r.rules"},
      {"scenetool",
       {"rules", "r.txt", "r.rules"},
       {{"r.txt", "rule r\nconditions\nitem Game Logic\nnegate k\nint k = 1\n"}},
       "scenetool: r.txt:4: negate of \"k\", a key the item does not hold (its key line comes first)",
       "r.rules"},
      {"dlgtool",
       {"dialog", "d.txt", "d.dlog"},
       {{"d.txt", "dialog 0\nnode wait w - -5\n"}},
       "dlgtool: d.txt:2: expected node wait <name> <next> <seconds | forever>",
       "d.dlog"},
      {"dlgtool",
       {"dialog", "d.txt", "d.dlog"},
       {{"d.txt", "dialog 0\nnode wait w - 1\ncondition w time nan\n"}},
       "dlgtool: d.txt:3: expected time <seconds>",
       "d.dlog"},
      {"proptool",
       {"p.txt", "p.prop"},
       {{"p.txt", "float f = nan\n"}},
       "proptool: p.txt:1: float is a finite number, not \"nan\"",
       "p.prop"},
      {"proptool",
       {"p.txt", "p.prop"},
       {{"p.txt", "vector3 v = 0, inf, 0\n"}},
       "proptool: p.txt:1: vector3 is x, y, z, not \"0, inf, 0\"",
       "p.prop"},
      // A NUL byte: shown, not a place the line is cut.
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", "ab\0cd 1 2\n"s}},
       "meshtool: m.txt:1: unknown directive \"ab\\x00cd\"",
       "m.d3dmesh"},
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", std::string(kTriangle) + "set 0 1 a\0b\n"s}},
       "meshtool: m.txt:5: a texture's name holds no NUL byte, not \"a\\x00b\"",
       "m.d3dmesh"},
      {"fxbtool",
       {"e.txt", "e.z7fxb"},
       {{"e.txt", "effect 0\nvariant 0\npass\nvparam sWorldMatrix\0x 4\n"s}},
       "fxbtool: e.txt:4: unknown parameter, not \"sWorldMatrix\\x00x\"",
       "e.z7fxb"},
      {"proptool",
       {"p.txt", "p.prop"},
       {{"p.txt", "int a\0b = 1\n"s}},
       "proptool: p.txt:1: a line holds no NUL byte, not \"int a\\x00b = 1\"",
       "p.prop"},
      // A quad naming a vertex that is not there, known once every vertex
      // is read (those after the quad count too).
      {"proptool",
       {"w.txt", "w.wbox"},
       {{"w.txt", "quad 0, 1, 2, 3\nvertex 0, 0, 0\nvertex 1, 0, 0\nvertex 1, 0, 1\n"}},
       "proptool: w.txt:1: a quad's vertex index is 0 to 2, not \"3\"",
       "w.wbox"},
      {"proptool",
       {"w.txt", "w.wbox"},
       {{"w.txt", "vertex 0, 0, 0\nvertex 1, 0, 0\nvertex 1, 0, 1\nquad 0, 1, 2, 2\nquad 2, -1, 0, 1\n"}},
       "proptool: w.txt:5: a quad's vertex index is 0 to 2, not \"-1\"",
       "w.wbox"},
      {"proptool",
       {"w.txt", "w.wbox"},
       {{"w.txt", "quad 0, 0, 0, 0\n"}},
       "proptool: w.txt:1: a quad names a vertex, and no \"vertex\" line gives one",
       "w.wbox"},
      // A reason that names the value it refuses, escaped.
      {"fxbtool",
       {"e.txt", "e.z7fxb"},
       {{"e.txt", "effect 0\nquality 7\n"}},
       "fxbtool: e.txt:2: quality is 0 to 3, not \"7\"",
       "e.z7fxb"},
      {"fxbtool",
       {"e.txt", "e.z7fxb"},
       {{"e.txt", "effect NoSuch" + bytes + "\n"}},
       "fxbtool: e.txt:1: unknown effect \"NoSuch" + shown + "\"",
       "e.z7fxb"},
      {"fxbtool",
       {"e.txt", "e.z7fxb"},
       {{"e.txt", "effect 0\nqualty 1\n"}},
       "fxbtool: e.txt:2: unknown directive \"qualty\"",
       "e.z7fxb"},
      {"proptool",
       {"p.txt", "p.prop"},
       {{"p.txt", "float f = 1.5" + bytes + "\n"}},
       "proptool: p.txt:1: float is a finite number, not \"1.5" + shown + "\"",
       "p.prop"},
      {"langtool",
       {"l.txt", "l.landb"},
       {{"l.txt", "database 1 2\nline 12x\n"}},
       "langtool: l.txt:2: a line id is a decimal number up to 4294967295, not \"12x\"",
       "l.landb"},
      {"langtool",
       {"w.txt", "w.dic"},
       {{"w.txt", "words\n" + bytes + " HOUSE\n"}},
       "langtool: w.txt:2: expected word <text>, not \"" + shown + "\"",
       "w.dic"},
      {"texturetool",
       {"t.dds", "t.d3dtx"},
       {{"t.dds", std::string(128, '\x5a')}},
       "texturetool: t.dds: not a DDS file (it does not start with \"DDS \")",
       "t.d3dtx"},
      {"texturetool",
       {"t.ppm", "t.d3dtx"},
       {{"t.ppm", std::string("P6\n2 2\n256\x07\n") + std::string(12, '\x40')}},
       "texturetool: t.ppm: the PPM header's maxval \"256\\x07\" is not a number",
       "t.d3dtx"},
      {"texturetool",
       {"t.ppm", "t.d3dtx"},
       {{"t.ppm", std::string("P6\n2 2\n256\n") + std::string(24, '\x40')}},
       "texturetool: t.ppm: only 8-bit PPM images (maxval 255, not 256)",
       "t.d3dtx"},
      {"texturetool",
       {"--font", "f.ppm", "f.font"},
       {{"f.ppm", image2x2}},
       "texturetool: f.ppm: a font's image is a 16 x 16 grid of glyphs: its sides are multiples of 16, not 2 x 2",
       "f.font"},
      // Each description tool on a line it cannot read.
      {"meshtool",
       {"m.txt", "m.d3dmesh"},
       {{"m.txt", "v 0 0 0\n"}},
       "meshtool: m.txt:1: a vertex takes eight numbers",
       "m.d3dmesh"},
      {"proptool",
       {"p.txt", "p.prop"},
       {{"p.txt", "int a\n"}},
       "proptool: p.txt:1: expected <type> <key> = <value>",
       "p.prop"},
      {"scenetool",
       {"s.txt", "s.scene"},
       {{"s.txt", "scene s.scene\nwalls\n"}},
       "scenetool: s.txt:2: expected hidden, reference <scene> or agent <name>",
       "s.scene"},
      {"langtool",
       {"w.txt", "w.dic"},
       {{"w.txt", "words\nword\n"}},
       "langtool: w.txt:2: expected word <text> of 1 to 127 bytes",
       "w.dic"},
      {"dlgtool",
       {"dialog", "d.txt", "d.dlog"},
       {{"d.txt", "dialog 0\nnode teleport t -\n"}},
       "dlgtool: d.txt:2: unknown node kind \"teleport\"",
       "d.dlog"},
      {"texturetool",
       {"t.ppm", "t.d3dtx"},
       {{"t.ppm", "P3\n1 1\n255\n0 0 0\n"}},
       "texturetool: t.ppm: not a binary PPM (P6)",
       "t.d3dtx"},
      // Bytes of the input echoed in the message, and a path given.
      {"proptool",
       {"p.txt", "p.prop"},
       {{"p.txt", bytes + " key = 1\n"}},
       "proptool: p.txt:1: unknown type \"" + shown + "\"",
       "p.prop"},
      {"dlgtool",
       {"dialog", "d.txt", "d.dlog"},
       {{"d.txt", "dialog 0\n\x1b[2J" + bytes + " x\n"}},
       "dlgtool: d.txt:2: unknown object \"\\x1b[2J" + shown + "\"",
       "d.dlog"},
      {"proptool",
       {"gone\x1b]0;x\x07.txt", "p.prop"},
       {},
       "proptool: gone\\x1b]0;x\\x07.txt: cannot read: No such file or directory",
       "p.prop"},
      // archtool: a file that is not an archive, a file given as a folder.
      {"archtool",
       {"list", "garbage.bin"},
       {{"garbage.bin", std::string(64, '\x5a')}},
       "archtool: garbage.bin: not an archive (its header does not read)"},
      {"archtool",
       {"extract", "garbage.bin", "out"},
       {{"garbage.bin", "\x01"}, {"out/keep.txt", "kept"}},
       "archtool: garbage.bin: not an archive (its header does not read)",
       "out/keep.txt"},
      {"archtool", {"build", "f.txt", "a.kzarch"}, {{"f.txt", "a"}}, "archtool: f.txt: not a folder", "a.kzarch"},
      // dlgtool: a branch dialog into a folder that cannot be written, and
      // files that are not dialogs.
      {"dlgtool",
       {"branch", "b.txt", "ro/b.dlg"},
       {{"b.txt", "dialog D\n  branch START\n"}, {"ro/b.dlg", ""}},
       "dlgtool: cannot write ro/b.dlg: Permission denied",
       "ro/b.dlg"},
      {"dlgtool", {"dump", "x.dlog"}, {{"x.dlog", "not a dialog"}}, "dlgtool: x.dlog: not a dialog file"},
      {"dlgtool", {"dump", "x.dlg"}, {{"x.dlg", "not a dialog"}}, "dlgtool: x.dlg: not a branch-dialog file"},
      {"dlgtool", {"records", "x.dlg"}, {{"x.dlg", ""}}, "dlgtool: x.dlg: not a branch-dialog file"},
      // scriptrun: a script's error starts with the tool's name, not the
      // path the runner was started by.
      {"scriptrun", {"bad.lua"}, {{"bad.lua", "x = = 1\n"}}, "scriptrun: bad.lua:1: unexpected symbol near '='"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tool + (" " + row.args[0]) + ": " + row.line);
    testsupport::TempDir temp;
    const std::string d = temp.Path();
    for (const auto& [name, text] : row.files) {
      fs::create_directories(fs::path(d + "/" + name).parent_path());
      Write(d + "/" + name, text);
    }
    if (*row.output) Write(d + "/" + row.output, "the old output");
    std::vector<std::string> args = row.args;
    std::string tool = PathOf(row.tool);
    if (fs::exists(d + "/ro")) {
      fs::permissions(d + "/ro", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      if (geteuid() == 0) { // the power to override permissions given up
        args.insert(args.begin(), {"--bounding-set=-dac_override,-dac_read_search", tool});
        tool = "/usr/bin/setpriv";
      }
    }
    const Ran ran = RunTool(tool, args, {}, d);
    EXPECT_EQ(ran.exitCode, row.wrongName ? 2 : 1) << Shown(ran);
    if (row.wrongName) {
      EXPECT_TRUE(ran.err.starts_with(row.line + "\nusage: " + row.tool + " ")) << Shown(ran);
    } else {
      EXPECT_EQ(ran.err, row.line + "\n") << Shown(ran);
    }
    EXPECT_EQ(ran.out, "");
    if (*row.output) {
      EXPECT_EQ(Read(d + "/" + row.output), "the old output");
    }
    if (fs::exists(d + "/ro")) fs::permissions(d + "/ro", fs::perms::owner_all, fs::perm_options::add);
  }

  // An archive whose header fails its checksum (its last header byte, the
  // one before the data, changed) is told from one that is no archive.
  testsupport::TempDir temp;
  fs::create_directories(temp.Path() + "/in");
  Write(temp.Path() + "/in/a.txt", "a");
  ASSERT_EQ(RunTool(PathOf("archtool"), {"build", "in", "a.kzarch"}, {}, temp.Path()).exitCode, 0);
  const Ran listed = RunTool(PathOf("archtool"), {"list", "a.kzarch"}, {}, temp.Path());
  const size_t at = listed.out.find("\ndata offset: ");
  ASSERT_NE(at, std::string::npos) << Shown(listed);
  std::string archive = Read(temp.Path() + "/a.kzarch");
  archive[std::stoul(listed.out.substr(at + 14)) - 1] ^= 0x20;
  Write(temp.Path() + "/a.kzarch", archive);
  const Ran ran = RunTool(PathOf("archtool"), {"list", "a.kzarch"}, {}, temp.Path());
  EXPECT_EQ(ran.exitCode, 1) << Shown(ran);
  EXPECT_EQ(ran.err,
            "archtool: a.kzarch: its header fails its checksum (a damaged archive, or one enciphered with another "
            "key)\n");
}

// The engine's lines a failing run holds back are there on request: -v or
// --verbose shows them as they are written, in order with the tool's own
// line, which is the same as in the quiet run.
TEST(ToolCommandLine, VerboseShowsTheLinesAFailureHoldsBack) {
  testsupport::TempDir temp;
  Write(temp.Path() + "/m.txt", "v 0 0 0\n");
  const std::vector<std::string> args = {temp.Path() + "/m.txt", temp.Path() + "/m.d3dmesh"};
  const std::string own = "meshtool: " + temp.Path() + "/m.txt:1: a vertex takes eight numbers\n";
  EXPECT_EQ(RunTool(PathOf("meshtool"), args).err, own);
  for (const char* option : {"-v", "--verbose"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> verbose = args;
    verbose.insert(verbose.begin() + 1, option);
    const Ran ran = RunTool(PathOf("meshtool"), verbose);
    EXPECT_EQ(ran.exitCode, 1) << Shown(ran);
    const size_t engineLine = ran.err.find("\nFailed to load effect "), toolLine = ran.err.find(own);
    EXPECT_NE(toolLine, std::string::npos) << Shown(ran);
    EXPECT_LT(engineLine, toolLine) << Shown(ran);
  }
}

// A failure that reaches the top of a tool as an exception (here the
// staging folder's, in a temporary folder that is not there, which it
// names) ends it with "tool: reason" and exit 1, not an abort.
TEST(ToolCommandLine, AnExceptionEndsTheRunWithItsReason) {
  testsupport::TempDir temp;
  fs::create_directories(temp.Path() + "/in");
  Write(temp.Path() + "/in/a.txt", "a");
  const Ran ran = RunTool(PathOf("archtool"), {"build", temp.Path() + "/in", temp.Path() + "/a.kzarch"},
                          {"TMPDIR=" + temp.Path() + "/no-such-folder"});
  EXPECT_EQ(ran.exitCode, 1) << Shown(ran);
  EXPECT_TRUE(HasLine(ran.err, "archtool: cannot make a staging folder in " + temp.Path() +
                                   "/no-such-folder: No such file or directory\n"))
      << Shown(ran);
  EXPECT_EQ(ran.err.find("terminate"), std::string::npos) << Shown(ran);
  EXPECT_FALSE(fs::exists(temp.Path() + "/a.kzarch"));

  // A length the standard library would refuse by exception, or take as
  // no length at all, is refused by the tool, naming its line.
  for (const char* length : {"soon", "1e999", "inf", "nan", "-1"}) {
    SCOPED_TRACE(length);
    Write(temp.Path() + "/chore.txt", std::string("length ") + length + "\n");
    const Ran chore = RunTool(PathOf("proptool"), {temp.Path() + "/chore.txt", temp.Path() + "/c.chore"});
    EXPECT_EQ(chore.exitCode, 1) << Shown(chore);
    EXPECT_TRUE(HasLine(chore.err, "proptool: " + temp.Path() + "/chore.txt:1: length is a number of seconds"))
        << Shown(chore);
    EXPECT_FALSE(fs::exists(temp.Path() + "/c.chore"));
  }
}

// Output that cannot be written fails the run, naming where.
TEST(ToolCommandLine, OutputThatCannotBeWrittenFailsTheRun) {
  testsupport::TempDir temp;
  const std::string missing = temp.Path() + "/no-such-folder";
  Write(temp.Path() + "/props.txt", "int a = 1\n");
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"engine_types_fuzz_seeds", {missing}},
      {"metastream_fuzz_seeds", {missing}},
      {"proptool", {temp.Path() + "/props.txt", missing + "/p.prop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const Ran ran = RunTool(PathOf(c.tool), c.args);
    EXPECT_EQ(ran.exitCode, 1) << Shown(ran);
    EXPECT_TRUE(HasLine(ran.err, std::string(c.tool) + ": ")) << Shown(ran);
    EXPECT_NE(ran.err.find(missing), std::string::npos) << Shown(ran);
  }
}

// A run that cannot write its whole output fails, and leaves the file it
// would have replaced as it was, with nothing beside it: here the output
// outgrows the file size the shell allows (its signal ignored, so the
// write fails).
TEST(ToolCommandLine, AFailedWriteLeavesTheOldOutputAsItWas) {
  testsupport::TempDir temp;
  const std::string d = temp.Path();
  std::string keys;
  for (int i = 0; i < 300; ++i) keys += "int key " + std::to_string(i) + " = " + std::to_string(i) + "\n";
  Write(d + "/props.txt", keys);
  Write(d + "/plain.bin", std::string(5000, 'p'));
  Write(d + "/big.ppm", "P6\n64 64\n255\n" + std::string(64 * 64 * 3, 'x'));
  const struct {
    const char* tool;
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {"proptool", {d + "/props.txt", d + "/out.prop"}, "out.prop"},
      {"archtool", {"encipher", d + "/plain.bin", d + "/out.lenc"}, "out.lenc"},
      {"scriptref", {d + "/out.md"}, "out.md"},
      {"soundtool", {"wav", d + "/out.wav", "1", "22050"}, "out.wav"},
      {"texturetool", {d + "/big.ppm", d + "/out.d3dtx"}, "out.d3dtx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string output = d + "/" + c.output;
    Write(output, "the old output");
    const Ran ran = RunTool(PathOf(c.tool), c.args, {}, ".", "trap '' XFSZ; ulimit -f 2");
    EXPECT_EQ(ran.exitCode, 1) << Shown(ran);
    EXPECT_TRUE(HasLine(ran.err, std::string(c.tool) + ": cannot write " + output)) << Shown(ran);
    EXPECT_EQ(Read(output), "the old output");
    for (const auto& entry : fs::directory_iterator(d))
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    // Without the limit the same run replaces it.
    const Ran again = RunTool(PathOf(c.tool), c.args);
    EXPECT_EQ(again.exitCode, 0) << Shown(again);
    EXPECT_GT(Read(output).size(), 1024u);
  }
}

// Each form of each tool that reads or writes a file, on the inputs
// WriteFormInputs puts in a folder. "@in" stands for the input, "@out" for
// the output: a file in the output folder, or the folder itself for a form
// that writes into one (old: the file of it that an earlier run left,
// below the folders the form lays out).
struct FileForm {
  const char* tool;
  std::vector<std::string> args;
  const char* input;
  const char* output; // empty: writes nothing
  bool intoFolder = false;
  const char* old = "";
  const char* beside = ""; // a file the description names, beside the output
};
const FileForm kFileForms[] = {
    {"proptool", {"@in", "@out"}, "props.txt", "x.prop"},
    {"dlgtool", {"dialog", "@in", "@out"}, "dialog.txt", "x.dlog"},
    {"dlgtool", {"settings", "@in", "@out"}, "settings.txt", "x.dss", false, "", "n.prop"},
    {"dlgtool", {"branch", "@in", "@out"}, "outline.txt", "x.dlg"},
    {"dlgtool", {"dump", "@in"}, "a.dlog", ""},
    {"dlgtool", {"records", "@in"}, "a.dlog", ""},
    {"dlgtool", {"toolprefs", "@out"}, "", "tool", true, "Preferences/tool_dialog.prop"},
    {"fxbtool", {"@in", "@out"}, "effect.txt", "x.z7fxb"},
    {"langtool", {"@in", "@out"}, "words.txt", "x.dic"},
    {"meshtool", {"@in", "@out"}, "mesh.txt", "x.d3dmesh"},
    {"scenetool", {"@in", "@out"}, "scene.txt", "x.scene"},
    {"scenetool", {"rules", "@in", "@out"}, "rules.txt", "x.rules"},
    {"scenetool", {"templates", "@out"}, "", "game", true, "Properties/Modules/module_null.prop"},
    {"texturetool", {"@in", "@out"}, "image.ppm", "x.d3dtx"},
    {"archtool", {"encipher", "@in", "@out"}, "props.txt", "x.lenc"},
    {"archtool", {"build", "data", "@out"}, "", "x.kzarch"},
    {"archtool", {"list", "@in"}, "a.kzarch", ""},
    {"archtool", {"extract", "@in", "@out"}, "a.kzarch", "files", true, "a.txt"},
    {"soundtool", {"wav", "@out", "1", "22050"}, "", "x.wav"},
    {"scriptref", {"@out"}, "", "x.md"},
};

void WriteFormInputs(const std::string& d) {
  fs::create_directories(d + "/adir");
  fs::create_directories(d + "/data");
  Write(d + "/data/a.txt", "a");
  Write(d + "/props.txt", "int a = 1\n");
  Write(d + "/dialog.txt", "dialog 0\n");
  Write(d + "/settings.txt", "group 1 1001 n.prop\n");
  Write(d + "/outline.txt", "dialog D\n  branch START\n");
  Write(d + "/effect.txt", "effect 0\n");
  Write(d + "/words.txt", "words\nword hello\n");
  Write(d + "/mesh.txt", kTriangle);
  Write(d + "/scene.txt", "scene s\n");
  Write(d + "/rules.txt", "rule r\n");
  Write(d + "/image.ppm", std::string("P6\n1 1\n255\n") + "abc");
  ASSERT_EQ(RunTool(PathOf("archtool"), {"build", "data", "a.kzarch"}, {}, d).exitCode, 0);
  ASSERT_EQ(RunTool(PathOf("dlgtool"), {"dialog", "dialog.txt", "a.dlog"}, {}, d).exitCode, 0);
}

// The form's arguments with its input and its output.
std::vector<std::string> FormArgs(const FileForm& form, const std::string& input, const std::string& output) {
  std::vector<std::string> args;
  for (const std::string& arg : form.args) args.push_back(arg == "@in" ? input : arg == "@out" ? output : arg);
  return args;
}

// Every tool's files under one rule, each form of each tool that reads or
// writes a file in each of four runs that must fail: a folder given as the
// input; an output folder that cannot be written (as root too: the run
// gives up the power to override permissions); a missing output folder,
// which is never made; and a write that fails after it began (the file
// size limit is 0). Each run exits non-zero with one line of the tool's
// own that names the path as given and the reason, and leaves the old
// output byte for byte, with no temporary beside it.
TEST(ToolCommandLine, EveryToolFailsAFileRunWithOneLineAndKeepsTheOldOutput) {
  testsupport::TempDir temp;
  const std::string d = temp.Path();
  WriteFormInputs(d);
  if (HasFatalFailure()) return;
  // The read-only folders writable again, so they can be removed.
  const auto unlock = [&] {
    if (!fs::exists(d + "/ro")) return;
    fs::permissions(d + "/ro", fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(d + "/ro"))
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  };
  enum Case { kFolderAsInput, kReadOnlyFolder, kMissingFolder, kFailedWrite };
  const char* const caseNames[] = {"folder as input", "read-only output folder", "missing output folder",
                                   "failed write"};
  for (const FileForm& form : kFileForms) {
    for (const Case c : {kFolderAsInput, kReadOnlyFolder, kMissingFolder, kFailedWrite}) {
      if (c == kFolderAsInput ? !*form.input : !*form.output) continue;
      SCOPED_TRACE(std::string(form.tool) + " " + form.args[0] + ": " + caseNames[c]);
      // The output folder: "ro" made read-only, "gone" never made.
      const std::string folder = c == kReadOnlyFolder ? "ro" : c == kMissingFolder ? "gone" : "o";
      fs::remove_all(d + "/o");
      unlock();
      fs::remove_all(d + "/ro");
      const std::string out = !*form.output ? "" : folder + "/" + form.output;
      const std::string oldFile = !*form.output ? "" : form.intoFolder ? out + "/" + form.old : out;
      if (!oldFile.empty() && c != kMissingFolder) {
        fs::create_directories(d + "/" + fs::path(oldFile).parent_path().string());
        Write(d + "/" + oldFile, "the old output");
        if (*form.beside) Write(d + "/" + fs::path(out).parent_path().string() + "/" + form.beside, "");
      }
      if (c == kReadOnlyFolder) // the folder the file is in, and those above it
        for (fs::path p = fs::path(oldFile).parent_path(); !p.empty(); p = p.parent_path())
          fs::permissions(d + "/" + p.string(),
                          fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                          fs::perm_options::remove);
      std::vector<std::string> args = FormArgs(form, c == kFolderAsInput ? "adir" : form.input, out);
      std::string tool = PathOf(form.tool);
      if (c == kReadOnlyFolder && geteuid() == 0) {
        args.insert(args.begin(), {"--bounding-set=-dac_override,-dac_read_search", tool});
        tool = "/usr/bin/setpriv";
      }
      const Ran ran = RunTool(tool, args, {}, d, c == kFailedWrite ? "trap '' XFSZ; ulimit -f 0" : ":");
      EXPECT_NE(ran.exitCode, 0) << Shown(ran);
      if (!oldFile.empty() && c != kMissingFolder) {
        EXPECT_EQ(Read(d + "/" + oldFile), "the old output");
      }
      if (c == kMissingFolder) {
        EXPECT_FALSE(fs::exists(d + "/gone"));
      }
      if (fs::exists(d + "/" + folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(d + "/" + folder))
          EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
      }
      if (c == kFailedWrite) continue; // no line can reach a file under the limit
      // One line of the tool's own, and no line of the engine's that reads
      // as if a folder of the user's were removed.
      std::vector<std::string> own;
      std::istringstream lines(ran.err);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind(std::string(form.tool) + ": ", 0) == 0) own.push_back(line);
      EXPECT_EQ(own.size(), 1u) << Shown(ran);
      if (own.size() != 1) continue;
      EXPECT_EQ(ran.err.find("RemoveDirectoryA"), std::string::npos) << Shown(ran);
      if (c == kFolderAsInput) {
        EXPECT_EQ(own[0], std::string(form.tool) + ": adir: is a folder");
      } else if (c == kReadOnlyFolder) {
        EXPECT_NE(own[0].find(" ro/"), std::string::npos) << own[0];
        EXPECT_NE(own[0].find(": Permission denied"), std::string::npos) << own[0];
      } else {
        EXPECT_NE(own[0].find(" gone"), std::string::npos) << own[0];
      }
    }
  }
  unlock();
}

// Every path below a folder, links and folders too, never followed.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    out.insert(entry.path().lexically_relative(folder).string());
  return out;
}

// Links are the author's own, and every tool follows them as the system's
// commands do (README "Tools"). Each form that writes, its output folder
// reached through a link: the old output in the folder the link leads to
// is replaced and the link stays. Each form that lays out folders inside
// its output folder, the first of them a link: to a folder outside, the
// write goes there; leading nowhere, a file in its place, or leading to a
// folder nothing can be made in, the run fails with one line naming it and
// the real reason, and nothing is made anywhere (a link to a link that
// leads nowhere, or a loop, is named as leading nowhere). No run leaves
// anything in the temporary folder, where the engine's writers stage their
// files.
TEST(ToolCommandLine, EveryToolFollowsTheAuthorsLinks) {
  testsupport::TempDir temp;
  const std::string d = temp.Path();
  WriteFormInputs(d);
  if (HasFatalFailure()) return;
  fs::create_directories(d + "/tmp");
  const std::vector<std::string> env = {"TMPDIR=" + d + "/tmp"};
  for (const FileForm& form : kFileForms) {
    if (!*form.output) continue;
    SCOPED_TRACE(std::string(form.tool) + " " + form.args[0] + " through a linked folder");
    fs::remove_all(d + "/o");
    fs::remove_all(d + "/real");
    const std::string out = std::string("o/") + form.output;
    const std::string old = "real/" + std::string(form.output) + (form.intoFolder ? "/" + std::string(form.old) : "");
    fs::create_directories(d + "/" + fs::path(old).parent_path().string());
    Write(d + "/" + old, "the old output");
    if (*form.beside) Write(d + "/real/" + form.beside, "");
    fs::create_directory_symlink(d + "/real", d + "/o");
    const Ran ran = RunTool(PathOf(form.tool), FormArgs(form, form.input, out), env, d);
    EXPECT_EQ(ran.exitCode, 0) << Shown(ran);
    EXPECT_TRUE(fs::is_symlink(d + "/o"));
    EXPECT_NE(Read(d + "/" + old), "the old output");
    EXPECT_TRUE(fs::is_empty(d + "/tmp"));
  }
  fs::remove_all(d + "/o");
  fs::remove_all(d + "/real");

  enum Target { kFolderOutside, kNowhere, kLinkToNowhere, kLoop, kFile, kReadOnlyFolder };
  const char* const targetNames[] = {"a folder outside", "nowhere", "a link that leads nowhere",
                                     "a loop",           "a file",  "a read-only folder"};
  for (const FileForm& form : kFileForms) {
    const std::string old = form.old;
    if (!form.intoFolder || old.find('/') == std::string::npos) continue;
    // "game/Properties", and "Modules/module_null.prop" below it.
    const std::string laidOut = std::string(form.output) + "/" + old.substr(0, old.find('/'));
    const std::string below = old.substr(old.find('/') + 1);
    for (const Target target : {kFolderOutside, kNowhere, kLinkToNowhere, kLoop, kFile, kReadOnlyFolder}) {
      SCOPED_TRACE(std::string(form.tool) + " " + form.args[0] + ": " + laidOut + " to " + targetNames[target]);
      fs::remove_all(d + "/" + form.output);
      fs::remove_all(d + "/outside");
      fs::remove(d + "/L2");
      if (fs::exists(d + "/ro")) fs::permissions(d + "/ro", fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(d + "/ro");
      fs::create_directories(d + "/" + form.output);
      if (target == kFile) {
        Write(d + "/" + laidOut, "a file");
      } else if (target == kLinkToNowhere || target == kLoop) {
        fs::create_symlink(target == kLoop ? d + "/" + laidOut : d + "/outside", d + "/L2");
        fs::create_symlink(d + "/L2", d + "/" + laidOut);
      } else {
        const std::string to = d + (target == kReadOnlyFolder ? "/ro" : "/outside");
        if (target != kNowhere) fs::create_directories(to);
        if (target == kReadOnlyFolder) fs::permissions(to, fs::perms::owner_read | fs::perms::owner_exec);
        fs::create_directory_symlink(to, d + "/" + laidOut);
      }
      const std::set<std::string> before = Entries(d);
      std::vector<std::string> args = FormArgs(form, form.input, form.output);
      std::string tool = PathOf(form.tool);
      if (target == kReadOnlyFolder && geteuid() == 0) {
        args.insert(args.begin(), {"--bounding-set=-dac_override,-dac_read_search", tool});
        tool = "/usr/bin/setpriv";
      }
      const Ran ran = RunTool(tool, args, env, d);
      EXPECT_TRUE(fs::is_empty(d + "/tmp"));
      if (target == kFolderOutside) {
        EXPECT_EQ(ran.exitCode, 0) << Shown(ran);
        EXPECT_TRUE(fs::is_regular_file(d + "/outside/" + below));
        EXPECT_TRUE(fs::is_symlink(d + "/" + laidOut));
        continue;
      }
      EXPECT_EQ(ran.exitCode, 1) << Shown(ran);
      const std::string start = std::string(form.tool) + ": ";
      if (target == kNowhere) {
        EXPECT_EQ(ran.err, start + laidOut + ": a link to \"" + d + "/outside\", which is not there\n");
      } else if (target == kLinkToNowhere || target == kLoop) {
        EXPECT_EQ(ran.err, start + laidOut + ": a link to \"" + d + "/L2\", which leads nowhere\n");
      } else if (target == kFile) {
        EXPECT_EQ(ran.err, start + laidOut + ": not a folder\n");
      } else {
        // The reason the system gives for the first folder the run would
        // make there, or for a file it would write there.
        EXPECT_TRUE(ran.err.starts_with(start + "cannot ")) << ran.err;
        EXPECT_NE(ran.err.find(" " + laidOut), std::string::npos) << ran.err;
        EXPECT_TRUE(ran.err.ends_with(": Permission denied\n")) << ran.err;
      }
      EXPECT_EQ(Entries(d), before);
    }
  }
  if (fs::exists(d + "/ro")) fs::permissions(d + "/ro", fs::perms::owner_all, fs::perm_options::add);
}

// The file a form that writes into a folder puts there is the one the
// engine reads by that name, found in any letter case as its disk layer
// finds names: among names that differ only in case the byte-wise smallest,
// and a link that leads nowhere is taken the place of. The run replaces
// that file and makes no second name beside it; a twin the engine does not
// read stays as it was.
TEST(ToolCommandLine, AFormThatWritesIntoAFolderReplacesTheFileTheEngineReads) {
  testsupport::TempDir temp;
  const std::string d = temp.Path();
  const struct {
    const char* tool;
    const char* form;
    const char* folder;             // the folder the form lays out
    std::vector<std::string> there; // "name" holds "old"; "name>target" a link
    const char* replaced;
  } cases[] = {
      {"scenetool", "templates", "Properties/Modules", {"Module_Null.prop"}, "Module_Null.prop"},
      {"scenetool", "templates", "Properties/Modules", {"module_null.prop", "MODULE_NULL.prop"}, "MODULE_NULL.prop"},
      {"dlgtool", "toolprefs", "Preferences", {"Tool_Dialog.prop"}, "Tool_Dialog.prop"},
      {"dlgtool", "toolprefs", "Preferences", {"TOOL_DIALOG.PROP>gone.prop"}, "TOOL_DIALOG.PROP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.form + " over " + c.there.front() + " in " + c.folder);
    fs::remove_all(d + "/o");
    const std::string folder = d + "/o/" + c.folder;
    fs::create_directories(folder);
    for (const std::string& entry : c.there) {
      const size_t link = entry.find('>');
      if (link == std::string::npos) Write(folder + "/" + entry, "old");
      else fs::create_symlink(entry.substr(link + 1), folder + "/" + entry.substr(0, link));
    }
    const Ran ran = RunTool(PathOf(c.tool), {c.form, "o"}, {}, d);
    ASSERT_EQ(ran.exitCode, 0) << Shown(ran);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/" + c.replaced))) << c.replaced;
    EXPECT_NE(Read(folder + "/" + c.replaced), "old");
    EXPECT_FALSE(fs::exists(folder + "/gone.prop"));
    // The names there before, and no other name of the file in any case.
    const auto folded = [](std::string name) {
      for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      return name;
    };
    std::set<std::string> before, after;
    for (const std::string& entry : c.there) {
      const std::string name = entry.substr(0, entry.find('>'));
      before.insert(name);
      if (name != c.replaced) {
        EXPECT_EQ(Read(folder + "/" + name), "old") << name;
      }
    }
    for (const auto& entry : fs::directory_iterator(folder))
      if (folded(entry.path().filename().string()) == folded(c.replaced))
        after.insert(entry.path().filename().string());
    EXPECT_EQ(after, before);
  }
}

// A write that fails in the private folder where the engine's writers
// stage a form's files names that folder, where it failed, and not the
// output the run was to write (whose disk may have room to spare): here
// every write is over the file size the shell allows. The output folder
// and the temporary folder are left as they were.
TEST(ToolCommandLine, AWriteThatFailsInTheStagingFolderNamesIt) {
  testsupport::TempDir temp;
  const std::string d = temp.Path();
  fs::create_directories(d + "/tmp");
  fs::create_directories(d + "/o");
  const struct {
    const char* tool;
    const char* form;
    const char* file; // the first the form stages
  } cases[] = {
      {"scenetool", "templates", "Properties/Modules/module_null.prop"},
      {"dlgtool", "toolprefs", "Preferences/tool_dialog.prop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.form);
    // Standard error goes to the pipe, which the limit does not reach.
    const testsupport::ProcessResult ran =
        testsupport::Run({"/bin/sh", "-c", "cd \"$1\" && trap '' XFSZ && ulimit -f 0 && exec \"$2\" \"$3\" o 2>&1",
                          "sh", d, PathOf(c.tool), c.form},
                         {"TMPDIR=" + d + "/tmp"});
    EXPECT_EQ(ran.exitCode, 1) << ran.out;
    const std::string start = std::string(c.tool) + ": cannot write " + d + "/tmp/" + c.tool + "-";
    EXPECT_TRUE(ran.out.starts_with(start)) << ran.out;
    EXPECT_TRUE(ran.out.ends_with(std::string("/") + c.file + ": File too large\n")) << ran.out;
    EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 1) << ran.out;
    EXPECT_TRUE(fs::is_empty(d + "/o"));
    EXPECT_TRUE(fs::is_empty(d + "/tmp"));
  }
}

// Nothing of a tool's staging outlives it, however it ends: a signal that
// stops it (TERM, INT or HUP; sent to the tool, to a run with -v that has
// no supervising process, or to the whole process group as a terminal's
// interrupt is) while its staging folder is there ends it by that signal
// with the folder gone. Each case runs until the signal lands while the
// folder is there (its making seen through inotify); a run that ends first
// is run again.
TEST(ToolCommandLine, NothingOfAToolsStagingOutlivesASignal) {
  testsupport::TempDir temp;
  const std::string d = temp.Path();
  fs::create_directories(d + "/tmp");
  fs::create_directories(d + "/o");
  // Enough for the archive's build to take a while.
  fs::create_directories(d + "/in");
  std::string noise(size_t(4) << 20, '\0');
  for (size_t i = 0, x = 1; i < noise.size(); ++i) noise[i] = char((x = x * 6364136223846793005u + 1) >> 56);
  Write(d + "/in/noise.bin", noise);
  const struct {
    const char* tool;
    std::vector<std::string> args;
    int signal;
    bool group;
  } cases[] = {
      {"scenetool", {"templates", "o"}, SIGTERM, false}, {"scenetool", {"-v", "templates", "o"}, SIGTERM, false},
      {"dlgtool", {"toolprefs", "o"}, SIGHUP, false},    {"dlgtool", {"-v", "toolprefs", "o"}, SIGINT, false},
      {"scenetool", {"templates", "o"}, SIGINT, true},   {"archtool", {"build", "in", "o/a.kzarch"}, SIGTERM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args[0] + ", " + strsignal(c.signal) + (c.group ? " to its group" : ""));
    bool landed = false;
    for (int attempt = 0; attempt < 50 && !landed; ++attempt) {
      const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, (d + "/tmp").c_str(), IN_CREATE), 0);
      const std::string tool = PathOf(c.tool), tmpdir = "TMPDIR=" + d + "/tmp";
      std::vector<char*> argv = {const_cast<char*>(tool.c_str())}, envp;
      for (const std::string& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("TMPDIR=")) envp.push_back(*e);
      envp.push_back(const_cast<char*>(tmpdir.c_str()));
      envp.push_back(nullptr);
      const pid_t parent = getpid();
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        testsupport::EndWithParent(parent);
        if (c.group) setpgid(0, 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (chdir(d.c_str()) != 0) _exit(90);
        execve(argv[0], argv.data(), envp.data());
        _exit(91);
      }
      if (c.group) setpgid(pid, pid);
      // The signal goes as soon as the staging folder is made.
      pollfd wait{watch, POLLIN, 0};
      bool sent = false;
      for (int waited = 0; !sent && waited < 20000; waited += 10) {
        if (poll(&wait, 1, 10) <= 0) {
          int status = 0;
          if (waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "ended before its staging folder was made, status " << status;
            return;
          }
          continue;
        }
        alignas(inotify_event) char events[4096];
        const ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0 && std::string(event->name).starts_with(std::string(c.tool) + "-")) sent = true;
          at += ssize_t(sizeof(inotify_event) + event->len);
        }
        if (sent) kill(c.group ? -pid : pid, c.signal);
      }
      close(watch);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(sent) << "no staging folder was made";
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue; // done before the signal came
      landed = true;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(d + "/tmp")) left.push_back(entry.path().filename().string());
      EXPECT_TRUE(left.empty()) << left.front();
      fs::remove_all(d + "/tmp");
      fs::create_directories(d + "/tmp");
    }
    EXPECT_TRUE(landed) << "every run ended before the signal came";
  }
}

// --help prints the form of what the tool reads where that is more than
// its usage: the dialog settings, dialog and branch-dialog descriptions,
// the effect description with the file name each quality index is loaded
// by, the mesh and scene descriptions.
TEST(ToolCommandLine, HelpPrintsTheDescriptionForms) {
  const struct {
    const char* tool;
    std::vector<const char*> lines;
  } cases[] = {
      {"dlgtool",
       {"  group <category> <mGroupCat> <props.prop>", "  node <kind> <name> <next node | -> [members]",
        "  visibility <node | child> <form>", "branch (\".dlg\"): ", "  dialog <name> ", "  exchange ",
        "  branch: enter-script=<script> exit-script=<script> persist=0|1 [1]",
        "  enter, item, exit, solo: branch=<branch> exit=none|branch|dialog [none]", "  <mode>: sequential_looping, "}},
      {"fxbtool",
       {"  effect <catalogue name or index>", "  vparam <parameter> <register>", "  sampler <texture",
        "  quality 1  \"_Q3\"  ", "  quality 2  \"_Q2\"  "}},
      {"meshtool", {"  v <x y z> <nx ny nz> <u v>", "  t <a> <b> <c>"}},
      {"scenetool", {"  scene <name>", "  agent <name>", "  compare <key> = <kind>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const Ran ran = RunTool(PathOf(c.tool), {"--help"});
    EXPECT_EQ(ran.exitCode, 0) << Shown(ran);
    for (const char* line : c.lines) EXPECT_TRUE(HasLine(ran.out, line)) << line << "\n" << ran.out;
  }
}

// A tool stopped by a signal ends by the same signal, whatever part of it
// the signal reached: here the worker, waiting on a description that never
// comes.
TEST(ToolCommandLine, ASignalEndsTheToolAsItEndedTheWorker) {
  testsupport::TempDir temp;
  const std::string script =
      "mkfifo \"$1/desc\" || exit 90\n"
      "\"$2\" \"$1/desc\" \"$1/out.prop\" 2>/dev/null & tool=$!\n"
      "for i in $(seq 200); do worker=$(pgrep -P $tool) && break; sleep 0.05; done\n"
      "[ -n \"$worker\" ] || { kill $tool; exit 91; }\n"
      "kill -TERM $worker\n"
      "wait $tool 2>/dev/null; echo $?\n";
  const testsupport::ProcessResult result =
      testsupport::Run({"/bin/sh", "-c", script, "sh", temp.Path(), PathOf("proptool")});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out, "143\n"); // 128 + SIGTERM, as the shell reports a signal
}

// An end the tool did not come to by itself may have its cause among the
// engine's lines: those it held back are shown. Here the worker is killed
// by the file size limit (SIGXFSZ) as it writes its output, after the
// device it made logged the effects it looked for.
TEST(ToolCommandLine, AnEndNotTheToolsOwnShowsTheLinesItHeldBack) {
  testsupport::TempDir temp;
  Write(temp.Path() + "/m.txt", kTriangle);
  const std::string script =
      "(ulimit -f 0; exec \"$2\" \"$1/m.txt\" \"$1/m.d3dmesh\") 2>&1\n"
      "echo \"exit $?\"\n";
  const testsupport::ProcessResult result =
      testsupport::Run({"/bin/sh", "-c", script, "sh", temp.Path(), PathOf("meshtool")});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_TRUE(result.out.ends_with("exit 153\n")) << result.out; // 128 + SIGXFSZ
  EXPECT_TRUE(HasLine(result.out, "Failed to load effect ")) << result.out;
  EXPECT_FALSE(fs::exists(temp.Path() + "/m.d3dmesh"));
}

} // namespace
