/*
 * First-generation proxies copy a line's data out of a LanguageDatabase and refresh that copy when
 * asked, while second-generation proxies hold only an id and resolve it through LanguageDB on
 * every call. Copying a proxy carries the id and the cached data but not mProxyFlags. After
 * serialization reads a first-generation proxy, the cache is refilled from the game database. A
 * ToString operation hands out the second-generation line's text, with the alias followed.
 */
#include "language/LanguageResProxy.h"

#include "core/ConsoleHook.h"
#include "core/Long32.h"
#include "language/LanguageDB.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"

// ---- first generation

LanguageResourceProxy::LanguageResourceProxy(const LanguageResourceProxy& other) : mLangID(other.mLangID) {
  // Only mLangID and the line data are taken. mProxyFlags keeps its default of 0, so a copy of a
  // detached proxy is not marked detached.
  CopyDataFrom(other);
}

LanguageResourceProxy& LanguageResourceProxy::operator=(const LanguageResourceProxy& other) {
  if (this == &other) return *this;
  mLangID = other.mLangID;
  CopyDataFrom(other);
  return *this;
}

void LanguageResourceProxy::CopyDataFrom(const LanguageResourceProxy& other) {
  mPrefix = other.mPrefix;
  mText = other.mText;
  mShared = other.mShared;
  mAllowSharing = other.mAllowSharing;
  mbNoAnim = other.mbNoAnim;
  mFlags = other.mFlags;
  mhAnimation = other.mhAnimation;
  mhVoiceData = other.mhVoiceData;
}

void LanguageResourceProxy::CopyFrom(const LanguageResource& line) {
  mPrefix = line.mPrefix;
  mText = line.mText;
  mShared = line.mShared;
  mAllowSharing = line.mAllowSharing;
  mhAnimation = line.mhAnimation;
  mhVoiceData = line.mhVoiceData;
  mbNoAnim = line.mbNoAnim;
  // The line stores its flag word signed, and the cast keeps the bit pattern unchanged.
  mFlags = static_cast<uint32_t>(line.mFlags.mFlags);
}

void LanguageResourceProxy::ClearLineData() {
  mhVoiceData.Clear();
  mhAnimation.Clear();
  mText.clear();
  mPrefix.clear();
  mShared = mAllowSharing = mbNoAnim = false;
  mFlags = 0;
}

void LanguageResourceProxy::Initialize(const Handle<LanguageDatabase>& database) {
  LanguageDatabase* db = database.IsEmpty() ? nullptr : database.GetObject();
  // Both an empty handle and one whose object cannot be had fall back to the game database.
  if (!db) db = LanguageDatabase::GetGameLangDB().GetObject();
  if (!db) {
    ConsoleHookPrint(0, nullptr, "Error in LanguageResourceProxy::Initialize(), cannot open game language database\n");
    return;
  }
  // An id the database lacks leaves the earlier cached data as it was, whereas RefreshFromDB
  // clears it.
  if (const LanguageResource* line = db->FindLanguageResource(mLangID)) CopyFrom(*line);
}

void LanguageResourceProxy::RefreshFromDB() {
  LanguageDatabase* db = LanguageDatabase::GetGameLangDB().GetObject();
  if (!db) {
    ConsoleHookPrint(0, nullptr,
                     "Error in LanguageResourceProxy::RefreshFromDB(), cannot open game language database\n");
    return;
  }
  if (const LanguageResource* line = db->FindLanguageResource(mLangID)) CopyFrom(*line);
  else ClearLineData();
}

String LanguageResourceProxy::GetPrefix(bool refresh) {
  if (refresh) RefreshFromDB();
  return mPrefix;
}

String LanguageResourceProxy::GetText(bool refresh) {
  if (refresh) RefreshFromDB();
  return mText;
}

// Unlike GetPrefix and GetText, this always re-reads from the game database before answering.
bool LanguageResourceProxy::GetShared() {
  RefreshFromDB();
  return mShared;
}

LanguageResource* LanguageResourceProxy::GetLanguageResource() const {
  LanguageDatabase* db = LanguageDatabase::GetGameLangDB().GetObject();
  return db ? db->FindLanguageResource(mLangID) : nullptr;
}

void LanguageResourceProxy::DetachFromDB() {
  // Only a proxy whose id the game database still resolves is detached. The refresh runs before
  // the id becomes -1, so the data it keeps is current, and later lookups use -1.
  if (!GetLanguageResource()) return;
  RefreshFromDB();
  mLangID = -1;
  mProxyFlags |= kDetached;
}

namespace {

int SerializeResourceProxy(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  const int result = MetaOperation_Serialize(object, type, member, userData);
  // Initialize runs whatever the serializer returned, with an empty handle, so the data comes from
  // the game database. The serializer's result is passed back unchanged.
  static_cast<LanguageResourceProxy*>(object)->Initialize(Handle<LanguageDatabase>());
  return result;
}

int ProxyText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // A caller that gets no text must not be told it did.
  if (!object || !userData) return eMetaOpFailed;
  *static_cast<String*>(userData) = static_cast<LanguageResProxy*>(object)->GetText(true);
  // userData must point at a String, and it receives the aliased line's text as the database's
  // localisation gives it.
  return eMetaOpDone;
}

int ObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  // The default ObjectState answer is worked out but not used, and done is reported in every case.
  MetaOperation_AsDefault<eMetaOperation_ObjectState>(object, type, member, userData);
  return eMetaOpDone;
}

} // namespace

void LanguageResourceProxy::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(LanguageResourceProxy, mLangID)});
  MetaDeclareMinSerializedBytes(SerializeResourceProxy, 0, true);
  // The member list holds only mLangID, so the cached text, flags and handles come from Initialize
  // after reading rather than from the stream.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeResourceProxy}});
}

// ---- second generation

namespace {

// The line and its answering database's key; null when no database holds
// the id.
const LanguageRes* FindLine(uint32_t id, bool followAlias, LocalizeInfo& key) {
  LanguageDB* db = nullptr;
  const LanguageRes* line = LanguageDB::FindLanguageResGlobal(id, &db, followAlias);
  // Both the line and the answering database are required, because the database supplies the
  // localisation key that picks the line's text.
  if (!line || !db) return nullptr;
  key = db->GetLocalizeInfo();
  return line;
}

} // namespace

String LanguageResProxy::GetPrefix(bool followAlias, bool) const {
  LocalizeInfo key;
  const LanguageRes* line = FindLine(mID, followAlias, key);
  // Passing false for exact lets GetLocalData settle for the closest localisation. An id no
  // database holds gives an empty prefix.
  return line ? line->GetLocalData(key, false).mPrefix : String::EmptyString();
}

String LanguageResProxy::GetText(bool followAlias, bool) const {
  LocalizeInfo key;
  const LanguageRes* line = FindLine(mID, followAlias, key);
  return line ? line->GetText(key, false) : String::EmptyString();
}

void LanguageResProxy::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(d, sMembers,
                 {MetaMemberRow{"mID", int32_t(offsetof(LanguageResProxy, mID)), GetMetaClassDescription<ULong32>}});
  // mID is described as an unsigned 32-bit value, and ToString answers with the line's text
  // through ProxyText.
  InstallMetaOperations(d, sOps, {{eMetaOperation_ObjectState, ObjectState}, {eMetaOperation_ToString, ProxyText}});
}
