/*
 * Implements a language line: its localized texts chosen by localisation info, its voice and
 * animation taken from stored handles or from names built from its id, and its play length. The
 * line is served to the resource cache as a .lang resource. Load and exists operations turn the
 * resource name into an id and take the line from the global database search. Lock and unlock pin
 * the dialogs whose databases hold the line, and SetHandle ties the line to its cache record. The
 * description never creates or frees a line; lines live inside their databases.
 */
#include "language/LanguageRes.h"

#include "app/GameEngine.h"
#include "core/ConsoleHook.h"
#include "core/Long32.h"
#include "language/LanguageDB.h"
#include "language/LanguageHooks.h"
#include "language/LanguageResID.h"
#include "language/LinePlayback.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaFunctionTable.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "sound/SoundData.h"

#include <cmath>

// ---- local data

const LanguageResLocal& LanguageResLocal::Empty() {
  // A shared empty local, returned by reference when no localisation fits.
  static const LanguageResLocal sEmpty;
  return sEmpty;
}

void LanguageResLocal::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  d.mFlags |= 0x8;
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(LanguageResLocal, mPrefix), META_MEMBER(LanguageResLocal, mText),
                  META_MEMBER(LanguageResLocal, mLocalInfo, 0x20)});
}

// ---- the line

LanguageRes::LanguageRes(const LanguageRes& other)
    : mID(other.mID),
      mIDAlias(other.mIDAlias),
      mFlags(other.mFlags),
      mhAnimation(other.mhAnimation),
      mhVoiceData(other.mhVoiceData),
      mLocalData(other.mLocalData),
      mResolvedLocalData(other.mResolvedLocalData),
      mRuntimeWord(other.mRuntimeWord),
      mLengthOverride(other.mLengthOverride),
      mRuntimeWord2(other.mRuntimeWord2) {}

// Self-assignment returns early. mpObjectInfo is not copied, here or in the copy constructor, so
// each line keeps its own cache record.
LanguageRes& LanguageRes::operator=(const LanguageRes& other) {
  if (this == &other) return *this;
  mID = other.mID;
  mIDAlias = other.mIDAlias;
  mFlags = other.mFlags;
  mhAnimation = other.mhAnimation;
  mhVoiceData = other.mhVoiceData;
  mLocalData = other.mLocalData;
  mResolvedLocalData = other.mResolvedLocalData;
  mRuntimeWord = other.mRuntimeWord;
  mLengthOverride = other.mLengthOverride;
  mRuntimeWord2 = other.mRuntimeWord2;
  return *this;
}

// Resets every field but mRuntimeWord2, then detaches the cache record last.
void LanguageRes::Clear() {
  mID = 0;
  mIDAlias = 0;
  mFlags.mFlags = 0;
  mResolvedLocalData.mPrefix.clear();
  mResolvedLocalData.mText.clear();
  mResolvedLocalData.mLocalInfo.Clear();
  mhAnimation.Clear();
  mhVoiceData.Clear();
  mLocalData.Clear();
  mRuntimeWord = 0;
  mLengthOverride = 0.0f;
  DetachObjectInfo();
}

// The pointer is cleared before the record is touched. The record is then made non-purgeable,
// asked to load again and left with no object, so it no longer refers to this line.
void LanguageRes::DetachObjectInfo() {
  HandleObjectInfo* record = mpObjectInfo;
  if (!record) return;
  mpObjectInfo = nullptr;
  record->SetPurgeable(false);
  record->RequestLoad();
  record->SetHandleObjectPointer(nullptr);
}

// Passing null drops the pointer without updating the record held before.
void LanguageRes::AttachObjectInfo(HandleObjectInfo* record) {
  mpObjectInfo = record;
  if (record) record->SetPurgeable(true);
}

// A resolved local always wins. Otherwise the highest MatchScore wins, and a tie keeps the earlier
// entry: scores 2, 5, 5 pick the second. With no entries the result is null.
const LanguageResLocal* LanguageRes::FindBestLocalData(const LocalizeInfo& wanted) const {
  if (HasFlag(eResolvedLocalData)) return &mResolvedLocalData;
  const LanguageResLocal* best = nullptr;
  int bestScore = -1;
  for (int32_t i = 0; i < mLocalData.mSize; ++i) {
    const int score = mLocalData[i].mLocalInfo.MatchScore(wanted);
    if (!best || score > bestScore) {
      best = &mLocalData[i];
      bestScore = score;
    }
  }
  return best;
}

// Exact means equal mFlags only, and the first equal entry wins.
const LanguageResLocal* LanguageRes::FindExactLocalData(const LocalizeInfo& wanted) const {
  if (HasFlag(eResolvedLocalData))
    return mResolvedLocalData.mLocalInfo.mFlags == wanted.mFlags ? &mResolvedLocalData : nullptr;
  for (int32_t i = 0; i < mLocalData.mSize; ++i)
    if (mLocalData[i].mLocalInfo.mFlags == wanted.mFlags) return &mLocalData[i];
  return nullptr;
}

const LanguageResLocal& LanguageRes::GetLocalData(const LocalizeInfo& wanted, bool exact) const {
  const LanguageResLocal* local = exact ? FindExactLocalData(wanted) : FindBestLocalData(wanted);
  return local ? *local : LanguageResLocal::Empty();
}

String LanguageRes::GetText(const LocalizeInfo& wanted, bool exact) const { return GetTextRef(wanted, exact); }

// With no match, returns a reference to a static empty string. An empty text that is found is
// still returned, after a console warning.
const String& LanguageRes::GetTextRef(const LocalizeInfo& wanted, bool exact) const {
  static const String sNone;
  const LanguageResLocal* local = exact ? FindExactLocalData(wanted) : FindBestLocalData(wanted);
  if (!local) return sNone;
  if (local->mText.empty())
    ConsoleHookPrint(0, nullptr, ("Missing text for localization " + LanguageResIDToString(mID) + "\n").c_str());
  return local->mText;
}

String LanguageRes::GetResourceName() const { return LanguageResIDToString(mID) + ".lang"; }

// A stored voice name wins. Otherwise the name is VoiceAndAnimationID as text with a wav
// extension. With mustExist, that built handle is returned only if its record has an object or
// reports itself available; otherwise the stored handle is returned, and its name is empty.
Handle<SoundData> LanguageRes::GetVoiceData(bool mustExist) const {
  if (!mhVoiceData.GetObjectName().empty()) return mhVoiceData;
  String name = LanguageResIDToString(VoiceAndAnimationID());
  name.SetExtension("wav");
  Handle<SoundData> voice(name);
  if (!mustExist) return voice;
  HandleObjectInfo* record = voice.GetHandleObjectInfo();
  if (record && (record->GetObject() || record->IsAvailable())) return voice;
  return mhVoiceData;
}

float LanguageRes::GetVoiceLength() const {
  SoundData* sound = GetVoiceData(true).GetObject();
  return sound ? sound->GetLength() : 0.0f;
}

// No Anim gives an empty handle even when an animation is stored. A built name gets the Animation
// type's extension and is not checked for existence.
Handle<Animation> LanguageRes::GetAnimation() const {
  if (HasFlag(eNoAnim)) return Handle<Animation>();
  if (!mhAnimation.GetObjectName().empty()) return mhAnimation;
  String name = LanguageResIDToString(VoiceAndAnimationID());
  name.SetExtension(GetMetaClassDescription<Animation>()->mpFileExtension);
  return Handle<Animation>(name);
}

// The defaults are 0.075 seconds per letter and a 1 second minimum, unless the preferences set
// other values. Example: 40 letters give 3 seconds; 10 letters give 0.75, raised to 1.
float LanguageRes::GetTextDuration(const LocalizeInfo& wanted) const {
  float perLetter = 0.075f, minimum = 1.0f;
  if (PropertySet* prefs = GameEngine::GetPreferenceSet()) {
    prefs->GetKeyValue<float>(Symbol("Timed Text Seconds Per Letter"), perLetter, 1);
    prefs->GetKeyValue<float>(Symbol("Timed Text Min Seconds"), minimum, 1);
  }
  const LanguageResLocal* local = FindBestLocalData(wanted);
  const float letters = local ? static_cast<float>(local->mText.size()) : 0.0f;
  const float duration = letters * perLetter;
  return duration < minimum ? minimum : duration;
}

// The order is a cached or parsed override, then the voice length, then the text duration.
float LanguageRes::GetLength(const LocalizeInfo& wanted) {
  const LanguageResLocal* local = FindBestLocalData(wanted);
  // The scan runs only for silent lines whose override is still zero, so a positive parsed length
  // is cached in mLengthOverride and later calls skip the scan.
  if (local && HasFlag(eIsSilent) && std::fabs(mLengthOverride) <= 0.000001f) {
    // The length of a silent line may be an acting command in its text:
    // "{...}" sections, the first silent command with parameters decides.
    const auto& parse = GetLanguageHooks().parseLineLength;
    const String& text = local->mText;
    size_t open = text.find('{');
    while (parse && open != String::npos) {
      const size_t close = text.find('}', open + 1);
      // An unclosed brace ends the scan.
      if (close == String::npos) break;
      String section = text.substr(open + 1, close - open - 1);
      section.TrimWhitespace();
      const ActingLineLength command = parse(section, String());
      if (command.mbSilent && command.mbHasParams) {
        // A silent command with parameters ends the scan even when its length is zero or less, and
        // then the override stays unset.
        if (command.mLineLength > 0.0f) mLengthOverride = command.mLineLength;
        break;
      }
      open = text.find('{', close + 1);
    }
  }
  if (mLengthOverride > 0.0f) return mLengthOverride;
  // A voice whose object does not load falls through to the text duration.
  if (GetVoiceData(true).GetObject()) return GetVoiceLength();
  return GetTextDuration(wanted);
}

// ---- cache operations

namespace {

// The line a resource name's id names, asking which database answers (the
// alias not followed); null, and the id as the warning shows it, otherwise.
// Digits past 32 bits name no line and are shown as they stand.
LanguageRes* FindByName(const String& name, String& shownID) {
  const std::optional<uint32_t> id = LanguageResIDFromName(name);
  if (!id) {
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    shownID = name.substr(0, digits);
    return nullptr;
  }
  shownID = LanguageResIDToString(*id);
  LanguageDB* db = nullptr;
  // With followAlias false, the aliasing line itself is what loads. Passing &db moves the
  // answering database to the head of the list.
  return LanguageDB::FindLanguageResGlobal(*id, &db, false);
}

void PrintMissing(const String& id, const char* operation) {
  ConsoleHookPrint(0, nullptr,
                   ("Warning, attempting to load non-existent language resource with id: " + id + operation).c_str());
}

// userData is this line's cache record; the line keeps it and marks it purgeable.
int SetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  static_cast<LanguageRes*>(object)->AttachObjectInfo(static_cast<HandleObjectInfo*>(userData));
  return eMetaOpDone;
}

// The length comes from the line the search reaches with aliases followed, read with the answering
// database's localisation. With no answer the length is 0, and a null output still runs the
// search.
int LineLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* line = static_cast<LanguageRes*>(object);
  LanguageDB* db = nullptr;
  LanguageRes* found = LanguageDB::FindLanguageResGlobal(line->mID, &db, true);
  const float length = found && db ? found->GetLength(db->GetLocalizeInfo()) : 0.0f;
  if (userData) *static_cast<float*>(userData) = length;
  return eMetaOpDone;
}

int LoadDependents(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  LanguageRes* line = static_cast<LanguageRes*>(object);
  // An aliasing line loads the dependents of the line its alias leads to, not its own; if that
  // line is missing, nothing loads.
  if (line->mIDAlias != 0) line = LanguageDB::FindLanguageResGlobal(line->mIDAlias, nullptr, true);
  if (!line) return eMetaOpDone;
  const Handle<Animation> animation = line->GetAnimation();
  // The pointer is requested only to bring the object in; the result is discarded.
  if (!animation.IsEmpty()) animation.GetHandleObjectPointer();
  const Handle<SoundData> voice = line->GetVoiceData(true);
  if (!voice.IsEmpty()) voice.GetHandleObjectPointer();
  return eMetaOpDone;
}

// The cache receives the line inside its database, not a copy. A missing id fails the load after a
// warning.
int Load(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* load = static_cast<MetaLoadRecord*>(userData);
  if (!load) return eMetaOpFailed;
  String id;
  LanguageRes* line = FindByName(load->mName, id);
  if (!line) {
    PrintMissing(id, " MetaOperation_Load\n");
    return eMetaOpFailed;
  }
  load->mpObject = line;
  load->mbLoaded = true;
  return eMetaOpDone;
}

// Unlike Load, a missing line still answers done, with mbFound false; only a missing record fails.
int Exists(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ExistsResourceRecord*>(userData);
  if (!record) return eMetaOpFailed;
  String id;
  record->mbFound = FindByName(record->mName, id) != nullptr;
  if (!record->mbFound) PrintMissing(id, " MetaOperation_ExistsResource \n");
  return eMetaOpDone;
}

// Locks (and unlocks) the dialogs whose databases hold the line, so they
// stay while the line is locked.
void ModifyDialogLocks(const LanguageRes& line, int delta) {
  // Without the dialog hook, neither lock nor unlock changes any count.
  const auto& dialogOf = GetLanguageHooks().dialogOfDatabase;
  if (!dialogOf) return;
  DCArray<Ptr<LanguageDB>> holders;
  // Looks up by the line's own id, not its alias, and skips databases flagged not searched.
  LanguageDB::FindDatabasesHolding(line.mID, holders, true);
  for (int32_t i = 0; i < holders.mSize; ++i) {
    HandleBase dialog = dialogOf(holders[i].Get());
    // Only a dialog whose object pointer is obtained has its lock count changed.
    if (dialog.IsEmpty() || !dialog.GetHandleObjectPointer()) continue;
    dialog.GetHandleObjectInfo()->ModifyLockCount(delta);
  }
}

int Lock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  ModifyDialogLocks(*static_cast<LanguageRes*>(object), 1);
  return eMetaOpDone;
}

int Unlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  ModifyDialogLocks(*static_cast<LanguageRes*>(object), -1);
  return eMetaOpDone;
}

int NotHandled(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpNotHandled; }

} // namespace

// Eight member rows; mFlags is the eighth, so the flag-name chain hangs off sMembers[7].
void LanguageRes::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[8]{};
  static constinit MetaFlagName sFlagNames[6]{};
  static constinit MetaOperationDescription sOps[13]{};
  // Lines exist only inside databases: nothing makes or frees one alone.
  static constexpr MetaClassFunctionTable kFunctions = [] {
    // The default table for LanguageRes, with New cleared and Delete doing nothing.
    MetaClassFunctionTable t = kMetaClassFunctionTable<LanguageRes>;
    t.New = nullptr;
    t.Delete = [](void*) {};
    return t;
  }();
  d.mpFileExtension = "lang";
  d.mFlags |= 0x8;
  d.mpFunctions = &kFunctions;
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mID", int32_t(offsetof(LanguageRes, mID)), GetMetaClassDescription<ULong32>, 0x20},
       MetaMemberRow{"mIDAlias", int32_t(offsetof(LanguageRes, mIDAlias)), GetMetaClassDescription<ULong32>},
       META_MEMBER(LanguageRes, mhAnimation), META_MEMBER(LanguageRes, mhVoiceData),
       META_MEMBER(LanguageRes, mLocalData, 0x20), META_MEMBER(LanguageRes, mLengthOverride, 0x20),
       META_MEMBER(LanguageRes, mResolvedLocalData, 0x20), META_MEMBER(LanguageRes, mFlags, MetaFlag_BitFlagsMember)});
  static constexpr struct {
    const char* name;
    uint32_t mask;
  } kNames[] = {{"No Anim", eNoAnim},
                {"Is Silent", eIsSilent},
                {"Is Voiced", eIsVoiced},
                {"Hide Subtitles", eHideSubtitles},
                {"Lipsync ignore text", eLipsyncIgnoreText},
                {"Synthesized", eSynthesized}};
  // Links the six names into a chain in table order; the last one ends with null.
  for (size_t i = 0; i < 6; ++i)
    sFlagNames[i] = {kNames[i].name, kNames[i].mask, i + 1 < 6 ? &sFlagNames[i + 1] : nullptr};
  sMembers[7].mpFlagNames = &sFlagNames[0];
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_SetHandle, SetHandle},
                         {eMetaOperation_SetupChoreResource, LanguageResSetupChoreResource},
                         {eMetaOperation_CreateValue, LanguageResCreateChoreValues},
                         {eMetaOperation_GetLength, LineLength},
                         {eMetaOperation_LoadDependentResources, LoadDependents},
                         {eMetaOperation_ObjectState, MetaOperation_AsDefault<eMetaOperation_ObjectState>},
                         {eMetaOperation_AttachScriptObject, MetaOperation_AnswerDone},
                         {eMetaOperation_DetachScriptObject, MetaOperation_AnswerDone},
                         {eMetaOperation_Load, Load},
                         {eMetaOperation_Unlock, Unlock},
                         {eMetaOperation_Lock, Lock},
                         {eMetaOperation_ExistsResource, Exists},
                         {53, NotHandled}});
}
