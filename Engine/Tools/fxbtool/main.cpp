// Writes a compiled effect binary ("z7fxb") through the engine's own writer
// from a text description; the build makes the sample game's effect
// binaries with it. The shaders are stand-ins: a version token, one
// instruction-like token and the end token, which is all the headless
// device needs. Usage: kUsage below; the description's form: kFormat,
// which --help prints after the usage.
#include "PropLines.h"
#include "ToolMain.h"
#include "meta/IntrinsicMeta.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectParameterRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr const char* kTool = "fxbtool";

const char kUsage[] =
    "usage: fxbtool <description.txt> <output.z7fxb>\n"
    "\n"
    "Writes a compiled effect binary, with stand-in shaders, from a description.\n";

const char kFormat[] =
    "The description: one directive a line ('#' starts a comment anywhere):\n"
    "  effect <catalogue name or index>   the effect\n"
    "  features <word>                    the effect's features\n"
    "  quality <0-3>                      the quality index (technique) it is\n"
    "                                     for; its name's suffix: below\n"
    "  variant <variance word>            starts a variant\n"
    "  pass                               starts a pass of the variant\n"
    "  vs <major.minor | none>            the pass's vertex shader version\n"
    "  ps <major.minor | none>            the pass's pixel shader version\n"
    "  vparam <parameter> <register>      a vertex shader parameter's place\n"
    "  pparam <parameter> <register or stage>\n"
    "                                     a pixel shader parameter's place\n"
    "  uses <parameter>                   the pass reads it (its parameter set)\n"
    "  streams <word>                     the pass's vertex stream flags\n"
    "  needed <word>                      the interface the pass needs\n"
    "  state <field> <value>              a field of the pass's state block\n"
    "  mask <field> <value>               a field of the pass's state mask\n"
    "  sampler <texture parameter> <state word> <mask word>\n"
    "                                     a sampler state of the variant\n"
    "Parameters are registry names or indices; fields are state block field\n"
    "numbers; words take C number syntax (0x10, 010, 16). A directive that\n"
    "does not fit stops the tool with its line.\n";

// Which binary the engine loads for a quality index, from the effect
// manager's own tables; the render quality levels that start at each.
std::string QualityForm() {
  // One phrase per quality index, in index order, so the array needs exactly kQualityCount
  // entries; the loop below reads levels[quality] for each index.
  const char* const levels[Z7EffectManager::kQualityCount] = {"levels 7 to 9", "levels 5 and 6", "level 4",
                                                              "levels 0 to 3"};
  std::string text =
      "\nThe engine loads an effect's binary by its name, \"<effect><feature\n"
      "suffixes><quality suffix>.z7fxb\", so the output is named for its quality\n"
      "index (last: the render quality levels that start at it):\n";
  // Each row pairs a quality index with the file-name suffix and technique name the effect manager
  // gives it. This is what ties the "quality" directive to the output's name.
  for (int quality = 0; quality < Z7EffectManager::kQualityCount; ++quality) {
    String suffix;
    Z7EffectManager::AppendQualitySuffix(suffix, quality);
    std::string technique = Z7EffectManager::GetTechniqueName(quality);
    // Pads the technique name to 25 characters so the level phrases line up in a column. A longer
    // name is kept whole, because std::max never shortens it.
    technique.resize(std::max<size_t>(technique.size(), 25), ' ');
    text +=
        "  quality " + std::to_string(quality) + "  \"" + suffix.c_str() + "\"  " + technique + levels[quality] + "\n";
  }
  return text +
         "A device starts at level 5 with two or more processors, 4 with one\n"
         "(RenderSetCurQualityLevel changes it); from its level's index the\n"
         "engine steps to lower qualities until the lit material's binary\n"
         "(NormalMap3Lights) is there and draws.\n";
}

// Base 0 lets strtoll read "0x10" as 16, "010" as 8 and "16" as 16. The whole text must be
// consumed, so "16px" fails. The empty check is needed because, on an empty string, strtoll's end
// already points at the terminator and the text would pass as 0.
bool Number(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 0);
  return *end == '\0';
}

int Parameter(const std::string& text) {
  // Names are looked up as C strings, which a NUL would cut.
  if (text.find('\0') != std::string::npos) return -1;
  int64_t index = -1;
  // A word that reads as a number is taken as a registry index and must lie in 0 to kCount-1. Any
  // other word is looked up by name.
  if (Number(text, index)) return index >= 0 && index < Z7EffectParameterRegistry::kCount ? int(index) : -1;
  return Z7EffectParameterRegistry::FindParameter(text.c_str());
}

// "2.0" -> the version's low half (0x0200); "none" -> 0.
bool Version(const std::string& text, uint32_t kind, BinaryBuffer& buffer) {
  // "none" leaves the buffer as it was, so the pass gets no shader of that kind.
  if (text == "none") return true;
  unsigned major = 0, minor = 0;
  // Both numbers must be read, with major at most 3 and minor at most 9.
  if (std::sscanf(text.c_str(), "%u.%u", &major, &minor) != 2 || major > 3 || minor > 9) return false;
  // The version goes into the first word as kind | major << 8 | minor. For example, "3.1" gives
  // kind | 0x0301.
  const uint32_t tokens[] = {kind | major << 8 | minor, 0x02000001u, 0x0000FFFFu};
  // The buffer receives all three 32-bit words, 12 bytes in all.
  buffer.SetData(int32_t(sizeof(tokens)), tokens);
  return true;
}

// Same rule as Parameter: a number is an index checked against eEffect_Count; otherwise the word
// must equal one of the catalogue's effect names exactly. Either way, -1 means no match.
int Effect(const std::string& text) {
  int64_t index = -1;
  if (Number(text, index)) return index >= 0 && index < eEffect_Count ? int(index) : -1;
  for (int i = 0; i < eEffect_Count; ++i)
    if (text == Z7EffectManager::GetEffectName(i)) return i;
  return -1;
}

int Main(const toolmain::Args& args) {
  // Argument count and output extension are checked before the description is opened.
  toolmain::ExpectCount(args, 2);
  toolmain::ExpectExtension(args[1], "an effect binary's name", {".z7fxb"});
  const char* description = args[0].c_str();
  const char* output = args[1].c_str();
  std::ifstream in = toolmain::OpenInput(description);
  // Set up once before any directive is read, so the parameter lookups and state block writes in
  // the loop come after this setup.
  RegisterIntrinsicMetaOperations();
  Z7RenderStateBlock::InitLayout();
  Z7SamplerStateBlock::InitLayout();
  Z7EffectParameterRegistry::Initialize();
  // Effect, features and technique are filled in by directives. Whatever no directive sets keeps
  // the value this constructor gave it.
  Z7EffectBinary binary(0, 0, 0);
  // Tracked on its own because effect index 0 is valid, so mEffectType cannot show whether an
  // effect line was seen.
  bool effectGiven = false;
  // The variant and pass that later directives write into. A new variant clears pass, so
  // pass-level directives need a fresh "pass" line under each variant.
  Z7EffectBinaryDataHlsl_D3D* variant = nullptr;
  Z7EffectBinaryDataCg::Pass* pass = nullptr;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    // Cuts at the first '#' anywhere in the line. With no '#', find gives npos and the whole line
    // is kept.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string key, a, b, c;
    // Blank and comment-only lines are skipped, but lineNumber has already counted them, so
    // messages point at the real file line.
    if (!(words >> key)) continue;
    int64_t x = 0, y = 0, z = 0;
    const std::string where = std::string(description) + ":" + std::to_string(lineNumber);
    // The comma operator makes fail yield 1, so "return fail(...)" ends Main with exit status 1.
    auto fail = [&](const std::string& why) { return proplines::Fail(where, why), 1; };
    // Each directive and the words it takes, and no more: one left over is
    // a slip, not something to drop.
    static const std::map<std::string, int> kWordsTaken = {
        {"effect", 1},  {"features", 1}, {"quality", 1}, {"variant", 1}, {"pass", 0},
        {"vs", 1},      {"ps", 1},       {"vparam", 2},  {"pparam", 2},  {"uses", 1},
        {"streams", 1}, {"needed", 1},   {"state", 2},   {"mask", 2},    {"sampler", 3}};
    // Unknown keys are rejected before any words are read.
    const auto directive = kWordsTaken.find(key);
    if (directive == kWordsTaken.end()) return fail("unknown directive \"" + key + "\"");
    std::string* const values[] = {&a, &b, &c};
    // Exactly the directive's count of words is read. A missing word stays an empty string, which
    // each branch's checks then reject; for example, Number refuses empty text.
    for (int i = 0; i < directive->second; ++i) words >> *values[i];
    // A word left over fails here. For example, "pass 2" stops the tool.
    if (!proplines::NothingLeft(words, where)) return 1;
    // A value the directive cannot take, shown as given.
    auto bad = [&](const std::string& rule, const std::string& value) {
      return proplines::FailValue(where, rule, value), 1;
    };
    // Pass-level directives need a current pass, and pass and sampler lines need a current
    // variant. These checks guarantee that the pass and variant pointers used below are non-null.
    const bool passDirective = key == "vs" || key == "ps" || key == "vparam" || key == "pparam" || key == "uses" ||
                               key == "streams" || key == "needed" || key == "state" || key == "mask";
    if (passDirective && !pass) return fail(key + " belongs to a pass: a \"pass\" line comes first");
    if ((key == "pass" || key == "sampler") && !variant)
      return fail(key + " belongs to a variant: a \"variant <variance word>\" line comes first");
    if (key == "effect") {
      if (a.empty()) return fail("effect takes a catalogue name or index");
      // The assignment happens inside the test, so a bad name stores -1 before the tool stops.
      if ((binary.mEffectType = Effect(a)) < 0) return fail("unknown effect \"" + a + "\"");
      effectGiven = true;
    } else if (key == "features") {
      if (!Number(a, x)) return bad("features is a number", a);
      binary.mEffectFeatures = uint32_t(x);
    } else if (key == "quality") {
      // The index must be 0 to kQualityCount-1, the same range QualityForm lists for --help.
      if (!Number(a, x) || x < 0 || x >= Z7EffectManager::kQualityCount)
        return bad("quality is 0 to " + std::to_string(Z7EffectManager::kQualityCount - 1), a);
      binary.mEffectTechnique = int32_t(x);
    } else if (key == "variant") {
      if (!Number(a, x)) return bad("variant is a number", a);
      // Each variant line starts a new variant with no passes. It is added to the binary at once,
      // and later directives fill it in through this pointer.
      variant = new Z7EffectBinaryDataHlsl_D3D;
      variant->mVariance = uint32_t(x);
      binary.AddData(variant);
      pass = nullptr;
    } else if (key == "pass") {
      // Appends a default pass and points at it. The pointer into mPasses is re-taken after each
      // append, and only this branch appends to the pass list.
      variant->mPasses.Append(Z7EffectBinaryDataCg::Pass());
      pass = &variant->mPasses[variant->mPasses.mSize - 1];
    } else if (key == "vs" || key == "ps") {
      // The key chooses both the kind word given to Version and the buffer it fills, vertex or
      // fragment program.
      if (!Version(a, key == "vs" ? 0xFFFE0000u : 0xFFFF0000u,
                   key == "vs" ? pass->mVertexProgram : pass->mFragmentProgram))
        return bad(key + " is <major.minor> (0.0 to 3.9) or none", a);
    } else if (key == "vparam" || key == "pparam") {
      // Parameter is called again below, with the same text and the same result, once this check
      // passes.
      if (Parameter(a) < 0) return bad("unknown parameter", a);
      if (!Number(b, y)) return bad(key + "'s register is a number", b);
      Z7EffectBinaryDataCg::ParameterLocation location;
      location.mParameter = Parameter(a);
      location.mLocation = int32_t(y);
      (key == "vparam" ? pass->mVertexParameters : pass->mFragmentParameters).Append(location);
      // The parameter's bit is set on both the pass and its variant. The variant's set thus
      // becomes the union of its passes' sets.
      pass->mParameters.SetBit(location.mParameter);
      variant->mParameters.SetBit(location.mParameter);
    } else if (key == "uses") {
      if (Parameter(a) < 0) return bad("unknown parameter", a);
      // Marks a parameter as read without giving it a register place.
      pass->mParameters.SetBit(Parameter(a));
      variant->mParameters.SetBit(Parameter(a));
    } else if (key == "streams" || key == "needed") {
      if (!Number(a, x)) return bad(key + " is a number", a);
      (key == "streams" ? pass->mVertexDecl.mStreamFlags : pass->mNeededInterface) = uint32_t(x);
    } else if (key == "state" || key == "mask") {
      // The field number must be 0 to kFieldCount-1. The value keeps its low 32 bits when it is
      // stored.
      if (!Number(a, x) || x < 0 || x >= Z7RenderStateBlock::kFieldCount)
        return bad("a state block field is 0 to " + std::to_string(Z7RenderStateBlock::kFieldCount - 1), a);
      if (!Number(b, y)) return bad(key + "'s value is a number", b);
      Z7RenderStateBlock::SetField(key == "state" ? pass->mStateBlock : pass->mStateMask, int(x), uint32_t(y));
    } else if (key == "sampler") {
      // Only a texture parameter may carry sampler state.
      if (!Z7EffectParameterRegistry::IsTexture(Parameter(a)))
        return bad("a sampler's parameter is a texture parameter", a);
      if (!Number(b, y)) return bad("a sampler's state word is a number", b);
      if (!Number(c, z)) return bad("a sampler's mask word is a number", c);
      // Sampler states belong to the variant, not to the current pass.
      Z7EffectBinaryDataCg::SamplerState state;
      state.mParameter = Parameter(a);
      state.mStateBlock.mData = uint32_t(y);
      state.mStateMask.mData = uint32_t(z);
      variant->mSamplerState.Append(state);
    }
  }
  // Without one the binary would claim effect 0, which nothing asked for.
  if (!effectGiven)
    return proplines::Fail(description, "no effect: an effect binary needs an \"effect <name or index>\" line"), 1;
  // The whole binary is serialised through its meta description; the output file is written only
  // after every line has been read and checked.
  const std::string out = WriteRootToBytes(&binary, GetMetaClassDescription<Z7EffectBinary>());
  return proplines::WriteFile(out, output) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  // The quality table is appended to the format, so --help prints both. format lives until main
  // returns, which keeps the c_str pointer valid while Run uses it.
  const std::string format = kFormat + QualityForm();
  return toolmain::Run(argc, argv, {.mpName = kTool, .mpUsage = kUsage, .mpFormat = format.c_str()}, &Main);
}
