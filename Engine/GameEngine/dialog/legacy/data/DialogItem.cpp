/*
 * Implements dialog items and stand-alone texts. An item keeps its exchanges only as an ordered
 * list of ids in mExchanges. It resolves, creates, clones and removes those exchanges through its
 * owning DialogResource, and stamps each exchange it adds, clones or links with its own mUID as
 * mParentUID. Language-resource ids are gathered or counted from the item's display-text proxy
 * and, when recursing, from its exchanges. Without a resource, lookups return empty, GetID returns
 * 0 and the exchange list gains no entries.
 */
#include "dialog/legacy/data/DialogItem.h"

#include "app/EngineKeys.h"
#include "dialog/legacy/data/DialogResource.h"

#include <cctype>

// Appends the id only when the proxy Exists(); an id seen twice is appended twice.
void CollectProxyLangResID(const LanguageResourceProxy& proxy, DArray<int32_t>& ids) {
  if (proxy.Exists()) ids.Append(proxy.mLangID);
}

void CountProxyLangResID(const LanguageResourceProxy& proxy, DialogLangResCounts& counts) {
  // Adds one to the count kept under the proxy's mLangID, taken as uint32_t.
  if (proxy.Exists()) ++counts[uint32_t(proxy.mLangID)];
}

// ---- DialogItem

DialogItem::DialogItem(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
  mDialogElemType = kItem;
  // The mode starts at 0 (sequential_looping), and stays there when there is no preference set or
  // no key.
  mPlaybackMode.mVal = 0;
  PropertySet* prefs = DialogPreferencesSet();
  const Symbol key(DefaultItemPlaybackModeKey());
  if (prefs && prefs->ExistKey(key, true)) {
    EnumPlaybackMode mode;
    mode.mVal = 0;
    // A value of another type leaves the mode at 0.
    if (prefs->GetKeyValue<EnumPlaybackMode>(key, mode, 1)) mPlaybackMode = mode;
  }
}

DialogItem& DialogItem::operator=(const DialogItem& source) {
  // This guard matters: RemoveChildren below would otherwise drop the very exchanges the loop is
  // about to clone.
  if (this == &source) return *this;
  // Assignment replaces rather than adds: this item's own exchanges are removed before the
  // source's are cloned.
  RemoveChildren();
  CopyBaseFrom(source);
  mName = source.mName;
  mPlaybackMode = source.mPlaybackMode;
  mExitTrigger = source.mExitTrigger;
  mEnterScript = source.mEnterScript;
  mExitScript = source.mExitScript;
  mBranchLink = source.mBranchLink;
  mbSpoken = source.mbSpoken;
  mbAllowAutoActing = source.mbAllowAutoActing;
  mbCutscene = source.mbCutscene;
  mbResetCurExchangeOnBranchReEntry = source.mbResetCurExchangeOnBranchReEntry;
  mhTexture = source.mhTexture;
  mbFallbackModeOn = source.mbFallbackModeOn;
  mFallbackInput = source.mFallbackInput;
  mDispTextProxy = source.mDispTextProxy;
  DialogResource* from = source.GetResource();
  DialogResource* to = GetResource();
  // Without a resource on either side, the fields above are copied but no exchange is cloned.
  if (!from || !to) return *this;
  for (int32_t i = 0; i < source.mExchanges.mSize; ++i) {
    // Ids are resolved in the source's resource. An id that no longer resolves is skipped, so the
    // copy can have fewer exchanges than the source.
    Ptr<DialogExchange> child = from->GetResExchange(source.mExchanges.mpStorage[i]);
    if (!child) continue;
    Ptr<DialogExchange> clone;
    // CloneResExchange registers the clone in this item's resource, returns its id for the list
    // and hands back the clone so it can be reparented to this item.
    mExchanges.Append(to->CloneResExchange(*child, &clone));
    clone->mParentUID = int32_t(mUID);
  }
  return *this;
}

Handle<PropertySet> DialogItem::GetDefaultProps() { return DialogElementDefaultProps(DefaultDialogItemProps()); }

void DialogItem::RemoveChildren() {
  DialogResource* resource = GetResource();
  // Each id taken from mExchanges is handed on for removal from the resource; with no resource,
  // the resource is left as it is.
  DialogIdList::PopEach(mExchanges, [resource](int32_t id) {
    if (resource) resource->RemoveResExchange(id);
  });
}

void DialogItem::CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) {
  // skipOwn and recurse are passed down unchanged to each exchange, so the caller's choice holds
  // at every level.
  if (!skipOwn) CollectProxyLangResID(mDispTextProxy, ids);
  if (recurse)
    ForEachDialogChild(GetResource(), mExchanges, &DialogResource::GetResExchange,
                       [&](DialogExchange& exchange) { exchange.CollectLangResIDs(ids, skipOwn, recurse); });
}

void DialogItem::CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) {
  if (!skipOwn) CountProxyLangResID(mDispTextProxy, counts);
  if (recurse)
    ForEachDialogChild(GetResource(), mExchanges, &DialogResource::GetResExchange,
                       [&](DialogExchange& exchange) { exchange.CountLangResIDs(counts, skipOwn, recurse); });
}

String DialogItem::GetName(bool refresh) {
  String lower = mName;
  lower.ToLower();
  // Example: "Item 3" lowers to "item 3", the match is at 0, the digit index is 5, and '3' makes
  // the name default-looking. "Item 0" or "items 3" is kept as the name.
  const size_t at = lower.find("item ");
  const size_t digit = at == String::npos ? String::npos : at + 5;
  const bool defaultLooking =
      digit != String::npos && digit < lower.size() && lower[digit] >= '1' && lower[digit] <= '9';
  // A real name wins; an empty or default-looking one falls through to the texts below.
  if (!mName.empty() && !defaultLooking) return mName;
  String text = mDispTextProxy.GetText(refresh);
  if (!text.empty()) return text;
  if (Ptr<DialogExchange> first = GetExchange(0)) {
    text = first->mDispTextProxy.GetText(refresh);
    if (!text.empty()) return text;
    // The first line's text is returned even when it is empty.
    if (Ptr<DialogLine> line = first->GetLine(0)) return line->mLangResProxy.GetText(refresh);
  }
  // With no text anywhere, the stored name is returned, even if it is empty or default-looking.
  return mName;
}

void DialogItem::UpdateStyleOverrides(const DialogStyleOverrides& inherited) {
  DialogStyleOverrides local;
  // Only an item with style guides layers its own actor overrides over the inherited ones;
  // otherwise its exchanges see the inherited set unchanged.
  if (GetStyleGuides()) UpdateActorStyleOverrides(inherited, local);
  else local = inherited;
  ForEachDialogChild(GetResource(), mExchanges, &DialogResource::GetResExchange,
                     [&](DialogExchange& exchange) { exchange.UpdateStyleOverrides(local); });
}

bool DialogItem::HasValidUIDs() {
  // An item without a UID is invalid. The child call comes before "&& valid", so every exchange is
  // still checked after a failure.
  bool valid = mUID != 0;
  ForEachDialogChild(GetResource(), mExchanges, &DialogResource::GetResExchange,
                     [&](DialogExchange& exchange) { valid = exchange.HasValidUIDs() && valid; });
  return valid;
}

bool DialogItem::MoveChild(int32_t childID, bool towardsFront) {
  // Only an exchange listed in this item can be moved, and only when a resource can resolve it.
  if (!ContainsExchangeID(childID) || !GetResource()) return false;
  MoveExchange(GetResource()->GetResExchange(childID).Get(), towardsFront);
  return true;
}

// Returns 0 without a resource; otherwise returns the id the resource has for this item.
int32_t DialogItem::GetID() { return GetResource() ? GetResource()->GetResItemID(this) : 0; }

void DialogItem::LinkChildren() {
  ForEachDialogChild(GetResource(), mExchanges, &DialogResource::GetResExchange, [&](DialogExchange& exchange) {
    // Restamps each exchange's parent with this item's UID, then lets the exchange link its own
    // children.
    exchange.mParentUID = int32_t(mUID);
    exchange.LinkChildren();
  });
}

Ptr<DialogExchange> DialogItem::GetExchange(int32_t index) const {
  return DialogChildAt(GetResource(), mExchanges, index, &DialogResource::GetResExchange);
}

int32_t DialogItem::IndexOfExchange(const DialogExchange* exchange) const {
  return DialogChildIndex(GetResource(), mExchanges, exchange, &DialogResource::GetResExchange);
}

bool DialogItem::RemoveExchangeAt(int32_t index) {
  return DialogRemoveChildAt(GetResource(), mExchanges, index, &DialogResource::RemoveResExchange);
}

// On an empty list this asks for index -1.
bool DialogItem::RemoveLastExchange() { return RemoveExchangeAt(mExchanges.mSize - 1); }

bool DialogItem::RemoveExchange(const DialogExchange* exchange) {
  const int32_t index = IndexOfExchange(exchange);
  // An exchange not in this item gives a negative index, so the call returns false without
  // removing anything.
  return index >= 0 && RemoveExchangeAt(index);
}

bool DialogItem::MoveExchange(const DialogExchange* exchange, bool towardsFront) {
  return DialogIdList::MoveAt(mExchanges, IndexOfExchange(exchange), towardsFront);
}

Ptr<DialogExchange> DialogItem::AddNewExchange() {
  DialogResource* resource = GetResource();
  if (!resource) return Ptr<DialogExchange>();
  Ptr<DialogExchange> exchange;
  // The resource creates and registers the exchange, returns its id for the list and hands back
  // the object for the parent stamp.
  mExchanges.Append(resource->CreateResExchange(&exchange));
  exchange->mParentUID = int32_t(mUID);
  return exchange;
}

Ptr<DialogExchange> DialogItem::AddExchangeCopy(const DialogExchange* source) {
  if (!source) return Ptr<DialogExchange>();
  Ptr<DialogExchange> copy = AddNewExchange();
  // The copy is created and listed first, then filled by DialogExchange's assignment from the
  // source.
  if (copy) *copy = *source;
  return copy;
}

// ---- DialogText

DialogText::DialogText(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
  // Texts are kind kText; the proxy starts as its default.
  mDialogElemType = kText;
}

DialogText& DialogText::operator=(const DialogText& source) {
  if (this == &source) return *this;
  CopyBaseFrom(source);
  mName = source.mName;
  mLangResProxy = source.mLangResProxy;
  return *this;
}

// Texts have no children, so recurse is ignored.
void DialogText::CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool) {
  if (!skipOwn) CollectProxyLangResID(mLangResProxy, ids);
}

void DialogText::CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool) {
  if (!skipOwn) CountProxyLangResID(mLangResProxy, counts);
}

// Returns 0 without a resource; otherwise returns the id the resource has for this text.
int32_t DialogText::GetID() { return GetResource() ? GetResource()->GetResTextID(this) : 0; }
