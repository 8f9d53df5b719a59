// Writes a property-set file (".prop") from a text description in the line
// form of Engine/Tools/proplines/PropLines.h, an animation (".anm", version
// 4: keyed float, Transform and String values, see Sample/Anims/), an input map (".imap") from
// lines "<input code> <event> <function> [<controller override>]", an
// authoring note (".note") from lines "<author> <category> <text>", or walk
// boxes (".wbox") from lines "vertex <x>, <y>, <z>" and "quad <a>, <b>, <c>,
// <d>" (vertex indices from 0; the loader turns the quads into triangles),
// or a skeleton (".skl") from lines "<joint> <parent> <x>, <y>, <z>" (parent
// "-" for a root, named before its children; the position is the rest
// position in the parent's space).
// A chore (".chore") from lines "length <seconds>", "agent <name>" and
// "resource <file name> <agent>" (the track's index goes to that agent; a
// language line, "<id>.lang" or "<id>.langres", is named so and is no file),
// or an actor-to-agent map (".aam") from lines "actor <actor> <agent>" and
// "action <actor>", or a style guide (".style") from lines "class <name>"
// (the first is the default), "alternate <name>" and "palette <name>" (of
// the last class) and "resource <file name>" (of the last palette). A
// property file's lines may also be "idleslot <key> = <base priority>" (idle
// slot defaults). The output's extension says which; a file a description
// names (a parent, a handle's resource, a chore's or a palette's resource)
// must be a file in or below the output's folder.
// Used by the build to make the sample game's preference, property, input,
// note, walk-box, skeleton, chore, actor-map and style-guide files. Usage:
// kUsage below.
#include "PropLines.h"
#include "ToolMain.h"
#include "animation/AnimationTypes.h"
#include "animation/Skeleton.h"
#include "animation/agents/AnimationManager.h"
#include "animation/values/KeyframedValue.h"
#include "app/AuthoringNotes.h"
#include "app/input/InputMapper.h"
#include "chore/ChoreTypes.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "navigation/WalkBoxes.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: proptool <description> <output>\n"
    "\n"
    "Writes the file the output's extension names from a description:\n"
    "  .prop   a property set            .anm    an animation\n"
    "  .imap   an input map              .note   an authoring note\n"
    "  .wbox   walk boxes                .skl    a skeleton\n"
    "  .chore  a chore                   .aam    an actor-to-agent map\n"
    "  .style  a style guide\n";

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "idleslot <key> = <base priority>": idle slot defaults with that priority
// and the default transitions; any other line is the common line form.
bool AddPropertyLine(PropertySet& set, const std::string& line, const std::string& where, proplines::References& refs) {
  const auto [type, rest] = proplines::SplitWord(line);
  if (type != "idleslot") return proplines::AddLine(set, line, where, refs);
  const size_t eq = rest.find('=');
  IdleSlotDefaults defaults;
  const std::string value = proplines::Trim(eq == std::string::npos ? std::string() : rest.substr(eq + 1));
  const std::string key = proplines::Trim(rest.substr(0, eq));
  int priority = 0;
  if (key.empty() || eq == std::string::npos) return proplines::Fail(where, "idleslot is <key> = <base priority>");
  if (!proplines::ParseInt(value, priority))
    return proplines::FailValue(where, "the base priority is a whole number", value);
  defaults.mBasePriority = priority;
  return set.SetKeyValue<IdleSlotDefaults>(Symbol(key.c_str()), &defaults, true);
}

int WriteInputMap(const char* description, const char* output, const char* needs) {
  InputMapper mapper;
  mapper.mName = BaseName(output).c_str();
  if (!proplines::ReadDescriptionLines(description, needs, [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        int code = 0, event = 0, override = -1;
        std::string function, overrideText;
        if (!(in >> code >> event >> function)) return proplines::Fail(where, "expected <code> <event> <function>");
        if (in >> overrideText && !proplines::ParseInt(overrideText, override))
          return proplines::FailValue(where, "the controller override is a whole number", overrideText);
        if (!proplines::NothingLeft(in, where)) return false;
        mapper.AddMapping(code, event, function.c_str(), override);
        return true;
      }))
    return 1;
  return proplines::WriteFile(WriteRootToBytes(&mapper, GetMetaClassDescription<InputMapper>()), output) ? 0 : 1;
}

// Entries get ids from 1 in line order and a fixed time, so the same
// description always makes the same bytes; the note is named after its file.
int WriteNote(const char* description, const char* output, const char* needs) {
  RegisterAuthoringNoteTypes();
  Note note;
  std::string name = BaseName(output);
  note.mName = name.substr(0, name.rfind('.')).c_str();
  if (!proplines::ReadDescriptionLines(description, needs, [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        std::string author, category, text;
        if (!(in >> author >> category) || !std::getline(in, text))
          return proplines::Fail(where, "expected <author> <category> <text>");
        auto* entry = new Note::Entry;
        entry->miUniqueID = note.GetNextUniqueID(true);
        entry->mAuthor = author.c_str();
        entry->mCategory = category.c_str();
        entry->mText = proplines::Trim(text).c_str();
        entry->mStamp = DateStamp(std::tm{});
        note.AddEntry(entry);
        return true;
      }))
    return 1;
  return proplines::WriteFile(WriteRootToBytes(&note, GetMetaClassDescription<Note>()), output) ? 0 : 1;
}

// A quad may name a vertex given further down; one that names a vertex
// given nowhere is refused once all are read (the loader would drop it,
// leaving a hole in the floor).
int WriteWalkBoxes(const char* description, const char* output, const char* needs) {
  WalkBoxes boxes;
  boxes.mName = BaseName(output).c_str();
  std::vector<std::string> quadWhere;
  if (!proplines::ReadDescriptionLines(description, needs, [&](const std::string& line, const std::string& where) {
        const auto [kind, rest] = proplines::SplitWord(line);
        std::string numbers = rest;
        for (char& c : numbers)
          if (c == ',') c = ' ';
        std::istringstream in(numbers);
        if (kind == "vertex") {
          WalkBoxes::Vert v;
          if (in >> v.mPos.x >> v.mPos.y >> v.mPos.z) {
            boxes.mVerts.Append(v);
            return proplines::NothingLeft(in, where);
          }
        } else if (kind == "quad") {
          WalkBoxes::Quad q;
          if (in >> q.mVerts[0] >> q.mVerts[1] >> q.mVerts[2] >> q.mVerts[3]) {
            boxes.mQuads.Append(q);
            quadWhere.push_back(where);
            return proplines::NothingLeft(in, where);
          }
        }
        return proplines::Fail(where, "expected vertex <x>, <y>, <z> or quad <a>, <b>, <c>, <d>");
      }))
    return 1;
  const int32_t vertices = boxes.mVerts.size();
  for (int32_t q = 0; q < boxes.mQuads.size(); ++q)
    for (int32_t v : boxes.mQuads[q].mVerts) {
      if (v >= 0 && v < vertices) continue;
      const std::string& where = quadWhere[size_t(q)];
      if (vertices == 0) return proplines::Fail(where, "a quad names a vertex, and no \"vertex\" line gives one"), 1;
      return proplines::FailValue(where, "a quad's vertex index is 0 to " + std::to_string(vertices - 1),
                                  std::to_string(v)),
             1;
    }
  return proplines::WriteFile(WriteRootToBytes(&boxes, GetMetaClassDescription<WalkBoxes>()), output) ? 0 : 1;
}

// Written through the engine's own serialisation; the run-time members
// (rest transforms, bone lengths) are derived again when the file loads.
int WriteSkeleton(const char* description, const char* output, const char* needs) {
  Skeleton skeleton;
  if (!proplines::ReadDescriptionLines(description, needs, [&](const std::string& line, const std::string& where) {
        const auto [joint, rest] = proplines::SplitWord(line);
        const auto [parent, position] = proplines::SplitWord(rest);
        std::string numbers = position;
        for (char& c : numbers)
          if (c == ',') c = ' ';
        std::istringstream in(numbers);
        Skeleton::Entry entry;
        if (parent.empty() || !(in >> entry.mLocalPos.x >> entry.mLocalPos.y >> entry.mLocalPos.z))
          return proplines::Fail(where, "expected <joint> <parent> <x>, <y>, <z>");
        if (!proplines::NothingLeft(in, where)) return false;
        entry.mJointName = Symbol(joint.c_str());
        if (parent != "-") {
          entry.mParentName = Symbol(parent.c_str());
          entry.mParentIndex = skeleton.FindEntryIndex(entry.mParentName);
          if (entry.mParentIndex < 0) return proplines::Fail(where, "parent " + parent + " not listed yet");
        }
        skeleton.mEntries.Append(entry);
        return true;
      }))
    return 1;
  return proplines::WriteFile(WriteRootToBytes(&skeleton, GetMetaClassDescription<Skeleton>()), output) ? 0 : 1;
}

// An animation of version 4 from lines "<float|transform|string> [style]
// <kind> <name>" (a keyed value; "style" marks a value of the agent's style)
// and key lines "<time> <value...>" (a string key's value is the rest of its
// line). The values are written by their own serialisers; the block around
// them (count, no key data, one class entry per run of one class, flag words
// with the kinds, plain names) is the animation file's.
int WriteAnimation(const char* description, const char* output, const char* needs) {
  struct Track {
    std::unique_ptr<AnimationValueInterfaceBase> mValue;
    KeyframedValue<float>* mpFloat = nullptr;
    KeyframedValue<Transform>* mpTransform = nullptr;
    KeyframedValue<String>* mpString = nullptr;
  };
  std::vector<Track> tracks;
  float length = 0.0f;
  if (!proplines::ReadDescriptionLines(description, needs, [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first == "float" || first == "transform" || first == "string") {
          // "style" ahead of the kind marks a value of the agent's style.
          const std::streampos afterClass = in.tellg();
          std::string word;
          const bool style = (in >> word) && word == "style";
          if (!style) {
            in.clear();
            in.seekg(afterClass);
          }
          int kind = 0;
          std::string name;
          if (in >> kind) std::getline(in >> std::ws, name);
          if (name.empty()) return proplines::Fail(where, "expected " + first + " [style] <kind> <name>");
          Track t;
          if (first == "float") t.mValue.reset(t.mpFloat = new KeyframedValue<float>);
          else if (first == "string") t.mValue.reset(t.mpString = new KeyframedValue<String>);
          else t.mValue.reset(t.mpTransform = new KeyframedValue<Transform>);
          t.mValue->mName = Symbol(name.c_str());
          t.mValue->SetValueKind(kind);
          if (style) t.mValue->mFlags |= AnimationManager::kValueStyle;
          tracks.push_back(std::move(t));
          return true;
        }
        std::istringstream key(line);
        float time = 0.0f, v[7] = {};
        key >> time;
        const int n = tracks.empty() || tracks.back().mpString ? 0 : tracks.back().mpFloat ? 1 : 7;
        for (int i = 0; i < n; ++i) key >> v[i];
        if (tracks.empty() || key.fail()) return proplines::Fail(where, "expected a value line or a key of it");
        std::string text;
        if (tracks.back().mpString) std::getline(key >> std::ws, text); // an empty text is a key too
        else if (!proplines::NothingLeft(key, where)) return false;
        if (time > length) length = time;
        if (tracks.back().mpString) tracks.back().mpString->AddKey(time, String(text.c_str()), eTangentKnot);
        else if (tracks.back().mpFloat) tracks.back().mpFloat->AddKey(time, v[0], eTangentKnot);
        else
          tracks.back().mpTransform->AddKey(
              time, Transform(Quaternion(v[0], v[1], v[2], v[3]), Vector3(v[4], v[5], v[6])), eTangentKnot);
        return true;
      }))
    return 1;
  Animation animation;
  animation.mVersion = 4;
  animation.mName = Symbol(BaseName(output).c_str());
  animation.mLength = length;
  FileMemory out;
  {
    MetaStream s;
    s.ReadHeader(&out, eMetaStreamMode_Write);
    s.SetWritePlain();
    MetaOperation_Serialize(&animation, GetMetaClassDescription<Animation>(), nullptr, &s);
    s.BeginBlock();
    auto u32 = [&](uint32_t v) { s.WriteBytes(&v, 4); };
    auto u16 = [&](uint16_t v) { s.WriteBytes(&v, 2); };
    u32(uint32_t(tracks.size()));
    u32(0);
    std::vector<std::pair<MetaClassDescription*, uint16_t>> classes;
    for (const Track& t : tracks) {
      MetaClassDescription* type = t.mValue->GetConcreteMetaClassDescription();
      if (!classes.empty() && classes.back().first == type) ++classes.back().second;
      else classes.emplace_back(type, 1);
    }
    u32(uint32_t(classes.size()));
    for (const auto& [type, count] : classes) {
      const uint64_t hash = type->mTypeHash;
      s.WriteBytes(&hash, 8);
      u16(count);
      u16(0);
    }
    for (const Track& t : tracks)
      PerformMetaOperation(t.mValue->GetObject(), t.mValue->GetConcreteMetaClassDescription(), nullptr,
                           eMetaOperation_Serialize, &s);
    for (const Track& t : tracks) u32(t.mValue->mFlags);
    u16(0);
    for (const Track& t : tracks) {
      const uint64_t name = t.mValue->mName.GetCRC();
      s.WriteBytes(&name, 8);
    }
    s.EndBlock();
    s.Close();
  }
  std::string bytes(size_t(out.GetSize()), '\0');
  out.Seek(0, 0);
  out.Read(bytes.data(), int32_t(bytes.size()));
  return proplines::WriteFile(bytes, output) ? 0 : 1;
}

int WriteChore(const char* description, const char* output, const char* needs) {
  // Track names find their types by extension.
  GetMetaClassDescription<Animation>();
  GetMetaClassDescription<ChoreResource>();
  Chore chore;
  chore.mName = BaseName(output).c_str();
  proplines::References refs;
  if (!proplines::ReadDescriptionLines(description, needs, [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        std::string word, name, agent;
        in >> word >> name;
        if (word == "resource") in >> agent;
        if (!proplines::NothingLeft(in, where)) return false;
        char* end = nullptr;
        const float seconds = std::strtof(name.c_str(), &end);
        if (word == "length" && !name.empty() && !*end && std::isfinite(seconds) && seconds >= 0.0f) {
          chore.SetLength(seconds);
        } else if (word == "length") {
          return proplines::FailValue(where, "length is a number of seconds", name);
        } else if (word == "agent" && !name.empty()) {
          chore.AddAgent(name.c_str());
        } else if (word == "resource" && !agent.empty() && chore.FindAgentIndex(agent.c_str()) >= 0) {
          const int32_t index = chore.AddResource(name.c_str(), 0);
          // The engine stores no animation values: a control animation is
          // written as a count alone, so the track keeps none.
          chore.GetResource(index)->GetControlAnimation().ReleaseValues();
          chore.GetAgent(chore.FindAgentIndex(agent.c_str()))->AddResourceIndex(index);
          refs.Add(name, where);
        } else {
          return proplines::Fail(where, "expected length, agent or resource <name> <agent>");
        }
        return true;
      }))
    return 1;
  if (!refs.FoundBeside(output)) return 1;
  return proplines::WriteFile(WriteRootToBytes(&chore, GetMetaClassDescription<Chore>()), output) ? 0 : 1;
}

int WriteActorMap(const char* description, const char* output, const char* needs) {
  ActorAgentMapper map;
  if (!proplines::ReadDescriptionLines(description, needs, [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        std::string word, actor, agent;
        in >> word >> actor;
        if (word == "actor") in >> agent;
        if (!proplines::NothingLeft(in, where)) return false;
        if (word == "actor" && !agent.empty()) {
          const String value(agent.c_str());
          map.mActorAgentMap.SetKeyValue<String>(Symbol(actor.c_str()), &value, true);
        } else if (word == "action" && !actor.empty()) {
          map.mActionActors.insert(String(actor.c_str()));
        } else {
          return proplines::Fail(where, "expected actor <actor> <agent> or action <actor>");
        }
        return true;
      }))
    return 1;
  return proplines::WriteFile(WriteRootToBytes(&map, GetMetaClassDescription<ActorAgentMapper>()), output) ? 0 : 1;
}

int WriteStyleGuide(const char* description, const char* output, const char* needs) {
  // Resource names find their types by extension.
  GetMetaClassDescription<Animation>();
  StyleGuide guide;
  ActingPaletteClass* paletteClass = nullptr;
  ActingPalette* palette = nullptr;
  proplines::References refs;
  if (!proplines::ReadDescriptionLines(description, needs, [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        std::string word, name;
        in >> word >> name;
        if (!proplines::NothingLeft(in, where)) return false;
        if (word == "class" && !name.empty()) {
          paletteClass = guide.CreatePaletteClass(true);
          paletteClass->mName = name.c_str();
          palette = nullptr;
        } else if (word == "alternate" && paletteClass && !name.empty()) {
          paletteClass->mAlternateNames.Append(String(name.c_str()));
        } else if (word == "palette" && paletteClass && !name.empty()) {
          palette = paletteClass->AddPalette();
          palette->mName = name.c_str();
        } else if (word == "resource" && palette && !name.empty()) {
          palette->AddResource(name.c_str());
          refs.Add(name, where);
        } else {
          return proplines::Fail(where, "expected class, alternate, palette or resource <name>");
        }
        return true;
      }))
    return 1;
  if (!refs.FoundBeside(output)) return 1;
  return proplines::WriteFile(WriteRootToBytes(&guide, GetMetaClassDescription<StyleGuide>()), output) ? 0 : 1;
}

int WriteProperties(const char* description, const char* output, const char* needs) {
  PropertySet set;
  proplines::References refs;
  if (!proplines::ReadDescriptionLines(
          description, needs,
          [&](const std::string& line, const std::string& where) { return AddPropertyLine(set, line, where, refs); }) ||
      !refs.FoundBeside(output))
    return 1;
  return proplines::WriteFile(WriteRootToBytes(&set, GetMetaClassDescription<PropertySet>()), output) ? 0 : 1;
}

int Main(const toolmain::Args& args) {
  toolmain::ExpectCount(args, 2);
  struct Kind {
    const char* mpExtension;
    int (*mpWrite)(const char* description, const char* output, const char* needs);
    // What a description of comments only lacks; none for a property set,
    // which may be empty (a template of no keys).
    const char* mpNeeds;
  };
  static const Kind kKinds[] = {
      {".prop", &WriteProperties, nullptr},
      {".anm", &WriteAnimation, "an animation needs a \"float\", \"transform\" or \"string\" value line"},
      {".imap", &WriteInputMap, "an input map needs a \"<code> <event> <function>\" line"},
      {".note", &WriteNote, "a note needs an \"<author> <category> <text>\" line"},
      {".wbox", &WriteWalkBoxes, "walk boxes need \"vertex\" and \"quad\" lines"},
      {".skl", &WriteSkeleton, "a skeleton needs a \"<joint> <parent> <x>, <y>, <z>\" line"},
      {".chore", &WriteChore, "a chore needs a \"length\", \"agent\" or \"resource\" line"},
      {".aam", &WriteActorMap, "an actor-to-agent map needs an \"actor\" or \"action\" line"},
      {".style", &WriteStyleGuide, "a style guide needs a \"class <name>\" line"}};
  std::vector<std::string> extensions;
  for (const Kind& kind : kKinds) extensions.push_back(kind.mpExtension);
  const Kind& kind = kKinds[toolmain::ExpectExtension(args[1], "the output's name", extensions)];
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache;
  return kind.mpWrite(args[0].c_str(), args[1].c_str(), kind.mpNeeds);
}

} // namespace

int main(int argc, char** argv) { return toolmain::Run(argc, argv, {"proptool", kUsage}, &Main); }
