/*
 * Shared helpers of the branch-dialog elements and DialogBase's own operations. They cover cache
 * lookups for default property sets and resource handles, the dialog console channel, an optional
 * item-playability hook, unique-name search, plain id-list edits, and the element's rule,
 * style-guide list, parent lookup and dependent-branch test. An element reaches its parent and
 * siblings only through its DialogResource, by unique id or element id, so most operations here
 * answer empty or false when no resource is set. GetRule creates the rule on first use and sets
 * kFlagHasRule; DeleteRule clears both, and the destructor calls it.
 */
#include "dialog/legacy/data/DialogBase.h"

#include "app/GameEngine.h"
#include "core/ConsoleHook.h"
#include "dialog/legacy/data/DialogResource.h"
#include "language/LanguageDatabase.h"
#include "resource/ObjCacheMgr.h"
#include "scene/GameLogic.h"
#include "scene/Rules.h"

namespace {

constexpr const char* kDialogSystemChannel = "Dialog System";
// constinit makes this null before any dynamic initializer runs, so a registration made during
// static start-up is not overwritten afterwards.
constinit DialogItemPlayableTest sDialogItemPlayableTest = nullptr;

} // namespace

Handle<PropertySet> DialogElementDefaultProps(const String& name) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return Handle<PropertySet>();
  HandleObjectInfo* info = cache->FindCachedObject(name);
  // The cache's null record counts as no entry, so the caller gets an empty handle rather than one
  // bound to the null record.
  if (!info || info == cache->GetNullRecord()) return Handle<PropertySet>();
  return Handle<PropertySet>(info);
}

PropertySet* DialogPreferencesSet() {
  Handle<PropertySet>* prefs = GameEngine::GetPreferences();
  return prefs ? prefs->GetObject() : nullptr;
}

void DialogSystemMessage(const String& text) { ConsoleHookPrint(0, kDialogSystemChannel, text.c_str()); }

void SetDialogItemPlayableTest(DialogItemPlayableTest test) { sDialogItemPlayableTest = test; }

bool DialogItemCanPlay(DialogItem& item) { return sDialogItemPlayableTest ? sDialogItemPlayableTest(item) : true; }

String MakeUniqueNameAmong(const DCArray<String>& names, const char* prefix) {
  // n has no upper bound, but the loop still ends: a list of mSize names can block at most mSize
  // candidates, so some n up to mSize+1 is free. Example: names {"Line1","line2"} with prefix
  // "Line" give "Line3", because the compare ignores case.
  for (int32_t n = 1;; ++n) {
    String candidate = String(prefix) + String(n);
    bool taken = false;
    for (int32_t i = 0; i < names.mSize && !taken; ++i) taken = names[i].EqualsNoCase(candidate);
    if (!taken) return candidate;
  }
}

// ---- id lists

int32_t DialogIdList::IndexOf(const DArray<int32_t>& ids, int32_t id) {
  for (int32_t i = 0; i < ids.mSize; ++i)
    if (ids.mpStorage[i] == id) return i;
  return -1;
}

bool DialogIdList::RemoveAt(DArray<int32_t>& ids, int32_t index) {
  if (index < 0 || index >= ids.mSize) return false;
  // Later ids shift left over the removed slot and only mSize falls; storage is neither shrunk nor
  // cleared. Example: {4,7,9} with index 0 becomes {7,9}.
  for (int32_t i = index + 1; i < ids.mSize; ++i) ids.mpStorage[i - 1] = ids.mpStorage[i];
  --ids.mSize;
  return true;
}

void DialogIdList::RemoveEvery(DArray<int32_t>& ids, int32_t id) {
  // Each removal is followed by a new search from the front, so every copy goes.
  for (int32_t i = IndexOf(ids, id); i >= 0; i = IndexOf(ids, id)) RemoveAt(ids, i);
}

bool DialogIdList::Swap(DArray<int32_t>& ids, int32_t a, int32_t b) {
  if (a < 0 || b < 0 || a >= ids.mSize || b >= ids.mSize) return false;
  std::swap(ids.mpStorage[a], ids.mpStorage[b]);
  return true;
}

bool DialogIdList::MoveAt(DArray<int32_t>& ids, int32_t index, bool towardsFront) {
  if (index < 0) return false;
  // Swap rejects the neighbour index -1 (before the first id) and mSize (after the last), so
  // moving the first id forward or the last back returns false.
  return Swap(ids, index, towardsFront ? index - 1 : index + 1);
}

// ---- the element base

DialogBase::~DialogBase() {
  delete mpStyleGuides;
  mpStyleGuides = nullptr;
  DeleteRule();
  mhBackgroundChore.Clear();
}

void DialogBase::CollectLangResIDs(DArray<int32_t>&, bool, bool) {}

void DialogBase::CountLangResIDs(DialogLangResCounts&, bool, bool) {}

String DialogBase::GetName(bool) { return String(); }

void DialogBase::PropagateStyleChange(const Handle<StyleGuide>&, int32_t, bool rebuild) {
  if (rebuild && mpResource) mpResource->UpdateAllActorStyleOverrides();
}

bool DialogBase::Move(bool towardsFront) {
  // A parent reorders this element in its own child list by element id. A top-level element is
  // moved in the resource by its unique id. With neither, the result is false.
  if (Ptr<DialogBase> parent = GetParent()) return parent->MoveChild(GetID(), towardsFront);
  return mpResource && mpResource->MoveElementByUID(mUID, towardsFront);
}

void DialogBase::CopyBaseFrom(const DialogBase& source) {
  // An existing resource is kept, so the copy stays in the resource it already belongs to.
  if (!mpResource) mpResource = source.mpResource;
  mDialogElemType = source.mDialogElemType;
  // The source's rule is assigned into this element's own rule, which GetRule makes if needed, so
  // the two never share one. A source without a rule leaves this element's rule unchanged.
  if (source.mpRule) *GetRule() = *source.mpRule;
  mhBackgroundChore = source.mhBackgroundChore;
  mDependentVisBranch = source.mDependentVisBranch;
}

Rule* DialogBase::GetRule() {
  if (mpRule) return mpRule;
  mpRule = new Rule();
  mpRule->mFlags.mFlags |= 0x4;
  if (Handle<PropertySet>* logic = GameLogic::GetPropertySet()) mpRule->SetRuntimeProps(*logic);
  mFlags.mFlags |= kFlagHasRule;
  return mpRule;
}

void DialogBase::DeleteRule() {
  delete mpRule;
  mpRule = nullptr;
  mFlags.mFlags &= ~kFlagHasRule;
}

void DialogBase::NameRule() {
  if (!mpRule) return;
  // Example: resource "intro" and element name "Greeting" give "intro:Greeting".
  mpRule->mName = mpRule->IsEmpty() ? String() : GetResourceName() + ":" + GetName(true);
}

const String& DialogBase::GetResourceName() const { return mpResource ? mpResource->GetName() : String::EmptyString(); }

Handle<DialogResource> DialogBase::GetResourceHandle() const {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  // The lookup is by the resource's name. A missing cache, a missing resource or only the null
  // record gives an empty handle.
  HandleObjectInfo* info = cache && mpResource ? cache->FindCachedObject(mpResource->GetName()) : nullptr;
  return info && info != cache->GetNullRecord() ? Handle<DialogResource>(info) : Handle<DialogResource>();
}

Ptr<DialogBase> DialogBase::GetParent() const {
  // A parent link of 0 means none; looking it up would find any element
  // still without a unique id.
  if (!mpResource || mParentUID == 0) return Ptr<DialogBase>();
  return mpResource->FindElementByUID(uint32_t(mParentUID));
}

Handle<Chore> DialogBase::GetBackgroundChore(bool inherit) {
  // A set handle whose object does not load counts as no chore, so the parent may be tried
  // instead.
  if (!mhBackgroundChore.IsEmpty() && mhBackgroundChore.GetObject()) return mhBackgroundChore;
  if (inherit && mpResource && mParentUID != 0) {
    // The parent is asked with inherit off, so the lookup climbs one level only; a grandparent's
    // chore is never used.
    if (Ptr<DialogBase> parent = GetParent()) return parent->GetBackgroundChore(false);
  }
  return Handle<Chore>();
}

bool DialogBase::TestDependentVisBranch() {
  if (mDependentVisBranch.empty()) return true;
  // The element lives in its resource, so the resource is there: the cache
  // would only hand back the same object.
  if (!mpResource || mbTestingDependentVis) return false;
  Ptr<DialogBranch> branch;
  for (const auto& [id, candidate] : mpResource->mResBranches)
    if (candidate && candidate->mName.EqualsNoCase(mDependentVisBranch)) {
      branch = candidate;
      break;
    }
  if (!branch) return false;
  // The guard is set only around the item loop and cleared before the return, so any early exit
  // placed between the two must clear it too.
  mbTestingDependentVis = true;
  bool visible = false;
  for (int32_t i = 0; i < branch->mItems.mSize && !visible; ++i) {
    Ptr<DialogItem> item = mpResource->GetResItem(branch->mItems.mpStorage[i]);
    // The loop stops at the first visible item that is not in fallback mode; an item id that finds
    // no item counts as not visible.
    visible = item && item->IsVisible() && !item->mbFallbackModeOn;
  }
  mbTestingDependentVis = false;
  return visible;
}

void DialogBase::UpdateActorStyleOverrides(const DialogStyleOverrides& inherited, DialogStyleOverrides& result) {
  if (mpStyleGuides) {
    for (int32_t i = 0; i < mpStyleGuides->mSize; ++i) {
      const StyleGuideRef& ref = (*mpStyleGuides)[i];
      String key = ref.GetStyleGuide().GetObjectName();
      // Example: a style guide named "Bob.style" gives the key "bob".
      key.RemoveExtension();
      key.ToLower();
      if (!result.FindValue(key)) {
        result.Set(key, ref);
      } else {
        DialogSystemMessage(String("DialogBase::UpdateActorStyleOverrides") + " Warning: dialog element \"" +
                            GetName(false) + "\" has > 1 style guide reference for actor \"" + key + "\"\n");
      }
    }
  }
  // Inherited references are added last and only for keys still missing. An own reference, or one
  // the caller already put in result, therefore shadows the inherited one.
  for (const auto& [key, ref] : inherited)
    if (!result.FindValue(key)) result.Set(key, ref);
}

DCArray<StyleGuideRef>& DialogBase::EnsureStyleGuides() {
  if (!mpStyleGuides) mpStyleGuides = new DCArray<StyleGuideRef>();
  return *mpStyleGuides;
}

int32_t DialogBase::SetLangDBText(int32_t id, const String& text, const char* caller) {
  Handle<LanguageDatabase> database = LanguageDatabase::GetGameLangDB();
  LanguageDatabase* db = database.GetObject();
  if (!db) {
    DialogSystemMessage(String("Error in ") + caller + ", cannot open game language database\n");
    return -1;
  }
  LanguageResource* line = db->FindLanguageResource(id);
  // The result is 0 when the id has no line, -1 when the database is missing or the new text is
  // empty, and the id otherwise.
  if (!line) return 0;
  line->SetText(text);
  return text.empty() ? -1 : id;
}

String DialogBase::GetLangDBText(int32_t id, const char* caller) {
  Handle<LanguageDatabase> database = LanguageDatabase::GetGameLangDB();
  LanguageDatabase* db = database.GetObject();
  if (!db) {
    DialogSystemMessage(String("Error in ") + caller + ", cannot open game language database\n");
    return String();
  }
  LanguageResource* line = db->FindLanguageResource(id);
  // A missing line gives the same empty string as a line with empty text.
  return line ? line->GetText() : String();
}
