/*
 * Implements first-generation lines in five parts: setters that normalise text and reset the
 * cached length, voice and animation handles derived from the id, a playing length, and the meta
 * operations through which the resource cache serves "<id>.langres" names from the game database.
 * The length comes from a silent-line command, else the voice, else the text. The cache never
 * creates or frees a line itself. It hands the line its record through SetHandle, and the line's
 * destructor releases that record.
 */
#include "language/LanguageResource.h"

#include "app/GameEngine.h"
#include "core/ConsoleHook.h"
#include "core/runtime/TextMarkup.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageHooks.h"
#include "language/LinePlayback.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaFunctionTable.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "sound/SoundData.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Built on first use: the line-break texts a stored text is normalised
// with.
const String& CrLf() {
  // Function statics are built on their first call, so a caller running during static
  // initialisation still gets a ready string.
  static const String s("\r\n");
  return s;
}
const String& Cr() {
  static const String s("\r");
  return s;
}
const String& Lf() {
  static const String s("\n");
  return s;
}

// A handle counts as present when it names something and already has an object pointer behind it.
bool IsPresent(const HandleBase& handle) { return !handle.IsEmpty() && handle.GetHandleObjectPointer() != nullptr; }

} // namespace

// mCachedLength and mbLengthParsed are copied too, so a copy keeps a silent length that was
// already parsed and does not parse it again.
LanguageResource::LanguageResource(const LanguageResource& other)
    : mId(other.mId),
      mPrefix(other.mPrefix),
      mText(other.mText),
      mhAnimation(other.mhAnimation),
      mhVoiceData(other.mhVoiceData),
      mShared(other.mShared),
      mAllowSharing(other.mAllowSharing),
      mbNoAnim(other.mbNoAnim),
      mFlags(other.mFlags),
      mResourceName(other.mResourceName),
      mCachedLength(other.mCachedLength),
      mbLengthParsed(other.mbLengthParsed) {}

LanguageResource& LanguageResource::operator=(const LanguageResource& other) {
  if (this == &other) return *this;
  mId = other.mId;
  mPrefix = other.mPrefix;
  mText = other.mText;
  mhAnimation = other.mhAnimation;
  mhVoiceData = other.mhVoiceData;
  mShared = other.mShared;
  mAllowSharing = other.mAllowSharing;
  mbNoAnim = other.mbNoAnim;
  mFlags = other.mFlags;
  mResourceName = other.mResourceName;
  mCachedLength = other.mCachedLength;
  mbLengthParsed = other.mbLengthParsed;
  return *this;
}

LanguageResource::~LanguageResource() { DetachObjectInfo(); }

void LanguageResource::AttachObjectInfo(HandleObjectInfo* record) {
  mpObjectInfo = record;
  // The database owns the line: the cache must not try to free it.
  if (record) record->SetPurgeable(true);
}

void LanguageResource::DetachObjectInfo() {
  HandleObjectInfo* record = mpObjectInfo;
  if (!record) return;
  mpObjectInfo = nullptr;
  // The record may have been pointed at another object since it was attached. In that case it is
  // only forgotten, and the other object stays untouched.
  if (record->GetObject() != this) return;
  // The record is made non-purgeable, marked to load again and emptied, so its next use reloads
  // rather than reaching this line.
  record->SetPurgeable(false);
  record->RequestLoad();
  record->SetHandleObjectPointer(nullptr);
}

void LanguageResource::SetText(const String& text) {
  mText = text;
  // CRLF must be replaced before a lone CR. In that order "a\r\nb" becomes "a\nb"; in the reverse
  // order it would become "a\n\nb".
  mText.ReplaceAll(CrLf(), Lf());
  mText.ReplaceAll(Cr(), Lf());
  mText.TrimWhitespace();
  // Every setter clears mbLengthParsed, so the next GetLength parses the silent command again from
  // the current data.
  mbLengthParsed = false;
}

void LanguageResource::SetID(int32_t id) {
  mId = id;
  char name[32];
  // "%d" keeps the sign, so id -3 gives "-3.langres". 32 bytes hold any int32 together with the
  // extension.
  std::snprintf(name, sizeof name, "%d.langres", id);
  mResourceName = name;
  mbLengthParsed = false;
}

void LanguageResource::SetAnimationHandle(const Handle<Animation>& animation) {
  mhAnimation = animation;
  mbLengthParsed = false;
}
void LanguageResource::SetVoiceDataHandle(const Handle<SoundData>& voice) {
  mhVoiceData = voice;
  mbLengthParsed = false;
}
void LanguageResource::SetShared(bool shared) {
  mShared = shared;
  mbLengthParsed = false;
}
void LanguageResource::SetNoAnim(bool noAnim) {
  mbNoAnim = noAnim;
  mbLengthParsed = false;
}
void LanguageResource::SetFlags(uint32_t flags) {
  mFlags.mFlags = static_cast<int32_t>(flags);
  mbLengthParsed = false;
}

Handle<SoundData> LanguageResource::GetVoiceSound() const {
  // A stored voice name wins even when it is not loaded. Otherwise id 1234 gives "1234.wav", but
  // only when that sound is present; if not, the stored handle with its empty name is returned.
  if (!mhVoiceData.GetObjectName().empty()) return mhVoiceData;
  String name = String(std::to_string(mId).c_str());
  name.SetExtension("wav");
  Handle<SoundData> voice(name);
  if (IsPresent(voice)) return voice;
  return mhVoiceData;
}

float LanguageResource::GetVoiceLength() const {
  SoundData* sound = GetVoiceSound().GetObject();
  // A voice that cannot be had counts as length 0.
  return sound ? sound->GetLength() : 0.0f;
}

Handle<Animation> LanguageResource::GetAnimation() const {
  // Unlike the voice, the derived animation name is returned without any check that it exists.
  if (mbNoAnim) return Handle<Animation>();
  if (!mhAnimation.GetObjectName().empty()) return mhAnimation;
  // The extension comes from Animation's meta description, so for id 12 the name is "12." followed
  // by that extension.
  String name = String(std::to_string(mId).c_str()) + "." + GetMetaClassDescription<Animation>()->mpFileExtension;
  return Handle<Animation>(name);
}

float LanguageResource::GetTextDuration() const {
  const float minimum = GetTimedTextMinSeconds();
  // For example, 20 letters at 0.05 s per letter give 1.0 s; with a 2 s minimum the result is 2 s.
  const float duration = static_cast<float>(mText.size()) * GetTimedTextSecondsPerLetter();
  return duration < minimum ? minimum : duration;
}

float LanguageResource::GetLength() {
  // Only silent lines parse commands, and only once per change. mCachedLength is reset to -1
  // first, so a line without an accepted command falls through to the voice or the text.
  if (HasFlag(eIsSilent) && !mbLengthParsed) {
    mCachedLength = -1.0f;
    DCArray<String> sections;
    // The sections are the texts between the command open and close markers, each one trimmed
    // before it is parsed.
    ExtractDelimitedText(mText, sections, kCommandOpen.c_str(), kCommandClose.c_str());
    // Without a parse hook nothing is parsed, yet the line is still marked as parsed, so no later
    // call tries again until a setter runs.
    if (const auto& parse = GetLanguageHooks().parseLineLength) {
      for (int32_t i = 0; i < sections.mSize; ++i) {
        String section = sections[i];
        section.TrimWhitespace();
        // The first silent command taken whole ends the search, with its
        // length or without one.
        const ActingLineLength command = parse(section, mPrefix);
        if (!command.mbSilent || !command.mbAccepted) continue;
        // A silent command that is accepted but has no positive length still ends the search. It
        // leaves -1, so the length comes from the voice or the text.
        if (command.mLineLength > 0.0f) mCachedLength = command.mLineLength;
        break;
      }
    }
    mbLengthParsed = true;
  }
  // The order of precedence is the parsed silent length, then the voice's length when a voice is
  // present, then the text duration.
  if (mCachedLength > 0.0f) return mCachedLength;
  if (IsPresent(GetVoiceSound())) return GetVoiceLength();
  return GetTextDuration();
}

// ---- description and cache operations

namespace {

// The name's leading number at the reader's full width: a number past the
// 32-bit range is no line's id, where cut to 32 bits it would name another.
long long IdFromName(const String& name) { return std::strtoll(name.c_str(), nullptr, 10); }

void PrintMissing(long long id, const char* operation) {
  ConsoleHookPrint(
      0, nullptr,
      ("Warning, attempting to load non-existent language resource with id: " + std::to_string(id) + operation)
          .c_str());
}

// The line of the game database with the name's id; null (and whether a
// database answered) otherwise.
LanguageResource* FindByName(const String& name, bool& databasePresent, long long& id) {
  const Handle<LanguageDatabase> database(LanguageDatabase::GetGameLangDB());
  LanguageDatabase* db = database.GetObject();
  databasePresent = db != nullptr;
  id = IdFromName(name);
  // Negative ids are looked up as they are, since first-generation ids are signed. Only numbers
  // outside int32 name no line.
  if (!db || id < INT32_MIN || id > INT32_MAX) return nullptr;
  return db->FindLanguageResource(static_cast<int32_t>(id));
}

int ResourceLoad(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* load = static_cast<MetaLoadRecord*>(userData);
  if (!load) return eMetaOpFailed;
  load->mbLoaded = false;
  bool present = false;
  long long id = 0;
  LanguageResource* line = FindByName(load->mName, present, id);
  // With no game database the operation reports done and not loaded, and prints no warning. A
  // warning is printed only when a database answered without the id.
  if (!present) return eMetaOpDone;
  // The cache is given the database's own entry, which is why New and Delete are disabled below.
  load->mpObject = line;
  load->mbLoaded = line != nullptr;
  if (!line) PrintMissing(id, " LanguageResource::MetaOperation_Load \n");
  return eMetaOpDone;
}

int ResourceExists(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ExistsResourceRecord*>(userData);
  if (!record) return eMetaOpFailed;
  record->mbFound = false;
  bool present = false;
  long long id = 0;
  LanguageResource* line = FindByName(record->mName, present, id);
  if (!present) return eMetaOpDone;
  record->mbFound = line != nullptr;
  if (!line) PrintMissing(id, " LanguageResource::MetaOperation_ExistsResource\n");
  return eMetaOpDone;
}

int ResourceSetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // userData is the cache record, which AttachObjectInfo marks purgeable while the database owns
  // the line.
  static_cast<LanguageResource*>(object)->AttachObjectInfo(static_cast<HandleObjectInfo*>(userData));
  return eMetaOpDone;
}

int Length(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  const float length = static_cast<LanguageResource*>(object)->GetLength();
  // A null userData still runs GetLength, so a silent command is parsed and cached, but the result
  // is not handed back.
  if (userData) *static_cast<float*>(userData) = length;
  return eMetaOpDone;
}

int ResourceSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  const int result = MetaOperation_Serialize(object, type, member, userData);
  auto* line = static_cast<LanguageResource*>(object);
  // mResourceName and the parsed-length flag are not serialized members. Calling SetID again
  // rebuilds the name from the id just read and clears the flag.
  line->SetID(line->mId);
  return result;
}

int ResourceNotHandled(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpNotHandled; }

} // namespace

void LanguageResource::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[10]{};
  static constinit MetaFlagName sFlagNames[5]{};
  static constinit MetaOperationDescription sOps[10]{};
  // Lines exist only inside databases: nothing makes or frees one alone.
  static constexpr MetaClassFunctionTable kFunctions = [] {
    MetaClassFunctionTable t = kMetaClassFunctionTable<LanguageResource>;
    // The cache cannot create a line. Delete does nothing because the line belongs to its
    // database's map.
    t.New = nullptr;
    t.Delete = [](void*) {};
    return t;
  }();
  d.mpFileExtension = "langres";
  d.mpFunctions = &kFunctions;
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(LanguageResource, mId), META_MEMBER(LanguageResource, mPrefix),
                  META_MEMBER(LanguageResource, mText), META_MEMBER(LanguageResource, mhAnimation),
                  META_MEMBER(LanguageResource, mhVoiceData), META_MEMBER(LanguageResource, mShared),
                  META_MEMBER(LanguageResource, mAllowSharing), META_MEMBER(LanguageResource, mbNoAnim),
                  MetaMemberRow{"mpLipsyncAnimation", int32_t(offsetof(LanguageResource, mpLipsyncAnimation)),
                                GetMetaClassDescription<Ptr<PtrBase>>},
                  META_MEMBER(LanguageResource, mFlags, MetaFlag_BitFlagsMember)});
  static constexpr struct {
    const char* name;
    uint32_t mask;
  } kNames[] = {{"Is Silent", eIsSilent},
                {"Is Voiced", eIsVoiced},
                {"Hide Subtitles", eHideSubtitles},
                {"Lipsync ignore text", eLipsyncIgnoreText},
                {"Synthesized", eSynthesized}};
  // The flag names form a chain in which each entry points at the next and the last points at
  // null. The count 5 must match kNames.
  for (size_t i = 0; i < 5; ++i)
    sFlagNames[i] = {kNames[i].name, kNames[i].mask, i + 1 < 5 ? &sFlagNames[i + 1] : nullptr};
  // Index 9 is mFlags, the last of the ten member rows, so reordering the member list would attach
  // these names to another member.
  sMembers[9].mpFlagNames = &sFlagNames[0];
  MetaDeclareMinSerializedBytes(ResourceSerialize, 0, true);
  // Chore setup and attaching or detaching a script object are answered as done without doing
  // anything for a line.
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_SetHandle, ResourceSetHandle},
                         {eMetaOperation_SetupChoreResource, MetaOperation_AnswerDone},
                         {eMetaOperation_GetLength, Length},
                         {eMetaOperation_AttachScriptObject, MetaOperation_AnswerDone},
                         {eMetaOperation_DetachScriptObject, MetaOperation_AnswerDone},
                         {eMetaOperation_Serialize, ResourceSerialize},
                         {eMetaOperation_Load, ResourceLoad},
                         {eMetaOperation_ExistsResource, ResourceExists},
                         {eMetaOperation_CreateValue, LanguageResourceCreateChoreValues},
                         {53, ResourceNotHandled}});
}
