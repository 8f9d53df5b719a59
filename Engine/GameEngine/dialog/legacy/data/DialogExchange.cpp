/*
 * An exchange keeps its content as one ordered mElems list that mixes line elements and note
 * elements. Line element IDs name DialogLine objects owned by the DialogResource, while note
 * element IDs name notes in the exchange's own mNotes. Line indexes given to GetLine and
 * RemoveLine count only line elements and skip notes. Removing an element also removes what it
 * names: a line from the resource, or a note from mNotes. A DialogLine holds one language resource
 * proxy and no children.
 */
#include "dialog/legacy/data/DialogExchange.h"

#include "app/EngineKeys.h"
#include "core/ConsoleHook.h"
#include "dialog/legacy/data/DialogResource.h"
#include "scene/Rules.h"

// ---- DialogExchange

DialogExchange::DialogExchange(DialogResource* resource) : DialogBase(resource) { mDialogElemType = kExchange; }

DialogExchange& DialogExchange::operator=(const DialogExchange& source) {
  if (this == &source) return *this;
  RemoveChildren();
  CopyBaseFrom(source);
  mBranchLink = source.mBranchLink;
  mEnterScript = source.mEnterScript;
  mExitScript = source.mExitScript;
  mDispTextProxy = source.mDispTextProxy;
  // Copied only after RemoveChildren, which clears mNotes.
  mNotes = source.mNotes;
  mExitTrigger = source.mExitTrigger;
  mhChore = source.mhChore;
  CopyLinesFrom(source);
  return *this;
}

void DialogExchange::CopyLinesFrom(const DialogExchange& source) {
  DialogResource* from = source.GetResource();
  DialogResource* to = GetResource();
  // Clears mElems without removing any lines from the resource; operator= calls RemoveChildren
  // first for that.
  mElems.Clear();
  for (int32_t i = 0; i < source.mElems.mSize; ++i) {
    ExchangeElem elem = source.mElems.mpStorage[i];
    // Note elements are copied as they are; a line element is cloned into this resource and takes
    // the clone's new ID.
    if (elem.mType == ExchangeElem::kLine) {
      Ptr<DialogLine> line = from ? from->GetResLine(elem.mID) : Ptr<DialogLine>();
      // Line elements whose line cannot be found, or that have no target resource, are dropped
      // from the copy.
      if (!line || !to) continue;
      Ptr<DialogLine> clone;
      elem.mID = to->CloneResLine(*line, &clone);
      clone->mParentUID = int32_t(mUID);
    }
    mElems.Append(elem);
  }
}

Handle<PropertySet> DialogExchange::GetDefaultProps() {
  return DialogElementDefaultProps(DefaultDialogExchangeProps());
}

void DialogExchange::RemoveChildren() {
  DialogResource* resource = GetResource();
  // Walks backwards so shifting the tail down never moves an unvisited element. Each line element
  // is taken out and its line removed; note elements stay until the Clear below.
  for (int32_t i = mElems.mSize - 1; i >= 0; --i) {
    if (mElems.mpStorage[i].mType != ExchangeElem::kLine) continue;
    const int32_t id = mElems.mpStorage[i].mID;
    for (int32_t j = i + 1; j < mElems.mSize; ++j) mElems.mpStorage[j - 1] = mElems.mpStorage[j];
    --mElems.mSize;
    if (resource) resource->RemoveResLine(id);
  }
  // Drops the remaining note elements along with the notes themselves.
  mElems.Clear();
  mNotes.Clear();
}

void DialogExchange::CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) {
  // The display text proxy is the exchange's own text; lines add theirs only when recurse is set.
  if (!skipOwn) CollectProxyLangResID(mDispTextProxy, ids);
  if (!recurse) return;
  for (int32_t i = 0; i < GetNumLines(); ++i)
    if (Ptr<DialogLine> line = GetLine(i)) line->CollectLangResIDs(ids, skipOwn, recurse);
}

void DialogExchange::CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) {
  if (!skipOwn) CountProxyLangResID(mDispTextProxy, counts);
  if (!recurse) return;
  for (int32_t i = 0; i < GetNumLines(); ++i)
    if (Ptr<DialogLine> line = GetLine(i)) line->CountLangResIDs(counts, skipOwn, recurse);
}

String DialogExchange::GetName(bool refresh) {
  String text = mDispTextProxy.GetText(refresh);
  // Example: an empty display text and a first line reading "Hi" give "Hi"; with no lines the name
  // is empty.
  if (!text.empty()) return text;
  if (Ptr<DialogLine> line = GetLine(0)) return line->mLangResProxy.GetText(refresh);
  return String();
}

void DialogExchange::UpdateStyleOverrides(const DialogStyleOverrides& inherited) {
  mStyleOverrides.clear();
  // The merged set is kept in mStyleOverrides; nothing is passed on to the lines.
  UpdateActorStyleOverrides(inherited, mStyleOverrides);
}

bool DialogExchange::IsVisible() {
  if (!(mFlags.mFlags & kFlagHasRule)) return true;
  return GetRule()->TestConditions();
}

bool DialogExchange::HasValidUIDs() {
  bool valid = mUID != 0;
  for (int32_t i = 0; i < GetNumLines(); ++i)
    if (Ptr<DialogLine> line = GetLine(i)) valid = line->HasValidUIDs() && valid;
  return valid;
}

int32_t DialogExchange::GetID() { return GetResource() ? GetResource()->GetResExchangeID(this) : 0; }

void DialogExchange::LinkChildren() {
  for (int32_t i = 0; i < GetNumLines(); ++i)
    if (Ptr<DialogLine> line = GetLine(i)) line->mParentUID = int32_t(mUID);
}

void DialogExchange::CollectElemIDs(int32_t type, DArray<int32_t>& ids) const {
  ids.Clear();
  for (int32_t i = 0; i < mElems.mSize; ++i)
    if (mElems.mpStorage[i].mType == type) ids.Append(mElems.mpStorage[i].mID);
}

int32_t DialogExchange::GetNumLines() const {
  int32_t count = 0;
  // Each line element adds 1, as the comparison converts to 0 or 1.
  for (int32_t i = 0; i < mElems.mSize; ++i) count += mElems.mpStorage[i].mType == ExchangeElem::kLine;
  return count;
}

Ptr<DialogLine> DialogExchange::GetLine(int32_t index) const {
  if (!GetResource() || index < 0) return Ptr<DialogLine>();
  // Example: elements [note, line A, note, line B] and index 1. At A the test sees 1 and index
  // drops to 0; at B it sees 0, so B is returned. An index past the last line gives null.
  for (int32_t i = 0; i < mElems.mSize; ++i)
    if (mElems.mpStorage[i].mType == ExchangeElem::kLine && index-- == 0)
      return GetResource()->GetResLine(mElems.mpStorage[i].mID);
  return Ptr<DialogLine>();
}

bool DialogExchange::HasLine(int32_t lineID) const {
  for (int32_t i = 0; i < mElems.mSize; ++i)
    if (mElems.mpStorage[i].mType == ExchangeElem::kLine && mElems.mpStorage[i].mID == lineID) return true;
  return false;
}

Ptr<DialogLine> DialogExchange::AddLine() {
  DialogResource* resource = GetResource();
  if (!resource) return Ptr<DialogLine>();
  Ptr<DialogLine> line;
  // The new line is appended after all existing elements, notes included.
  mElems.Append(ExchangeElem{resource->CreateResLine(&line), ExchangeElem::kLine});
  line->mParentUID = int32_t(mUID);
  return line;
}

Ptr<DialogLine> DialogExchange::AddLineCopy(const DialogLine* source) {
  Ptr<DialogLine> line = AddLine();
  // A null source leaves a blank new line rather than failing.
  if (line && source) *line = *source;
  return line;
}

bool DialogExchange::RemoveLine(int32_t index) {
  if (index < 0) return false;
  for (int32_t i = 0; i < mElems.mSize; ++i) {
    // Same counting as GetLine; only the index-th line element is taken out.
    if (mElems.mpStorage[i].mType != ExchangeElem::kLine || index-- != 0) continue;
    const int32_t id = mElems.mpStorage[i].mID;
    for (int32_t j = i + 1; j < mElems.mSize; ++j) mElems.mpStorage[j - 1] = mElems.mpStorage[j];
    --mElems.mSize;
    if (GetResource()) GetResource()->RemoveResLine(id);
    return true;
  }
  return false;
}

bool DialogExchange::RemoveLastOfType(int32_t type) {
  for (int32_t i = mElems.mSize - 1; i >= 0; --i) {
    // Only the last element of the type is removed; any type other than kLine is treated as a note
    // ID in mNotes.
    if (mElems.mpStorage[i].mType != type) continue;
    const int32_t id = mElems.mpStorage[i].mID;
    for (int32_t j = i + 1; j < mElems.mSize; ++j) mElems.mpStorage[j - 1] = mElems.mpStorage[j];
    --mElems.mSize;
    if (type == ExchangeElem::kLine) {
      if (GetResource()) GetResource()->RemoveResLine(id);
    } else {
      mNotes.RemoveNote(id);
    }
    return true;
  }
  return false;
}

bool DialogExchange::RemoveLastLine() { return RemoveLastOfType(ExchangeElem::kLine); }

bool DialogExchange::RemoveLastNote() { return RemoveLastOfType(ExchangeElem::kNote); }

Note* DialogExchange::AddNote() {
  Note* note = nullptr;
  const int32_t id = mNotes.AddNote(&note);
  // The note is named after the resource only when AddNote hands one back; the element is appended
  // either way.
  if (note) note->mName = GetResourceName();
  mElems.Append(ExchangeElem{id, ExchangeElem::kNote});
  return note;
}

// ---- DialogLine

DialogLine::DialogLine(DialogResource* resource) : DialogBase(resource) { mDialogElemType = kLine; }

DialogLine& DialogLine::operator=(const DialogLine& source) {
  if (this == &source) return *this;
  // Lines have no children, so unlike the other assignments nothing is removed first.
  CopyBaseFrom(source);
  mLangResProxy = source.mLangResProxy;
  return *this;
}

Handle<PropertySet> DialogLine::GetDefaultProps() { return DialogElementDefaultProps(DefaultDialogLineProps()); }

void DialogLine::CollectLangResIDs(DArray<int32_t>& ids, bool, bool) { CollectProxyLangResID(mLangResProxy, ids); }

void DialogLine::CountLangResIDs(DialogLangResCounts& counts, bool, bool) {
  CountProxyLangResID(mLangResProxy, counts);
}

int32_t DialogLine::GetID() { return GetResource() ? GetResource()->GetResLineID(this) : 0; }

int32_t DialogLine::SwapLangResID(int32_t oldID, int32_t newID) {
  // Prints on every call, whether or not the ID matches.
  ConsoleHookPrint(0, nullptr, "Swap\n");
  const int32_t held = mLangResProxy.mLangID;
  if (held == oldID) mLangResProxy.mLangID = newID;
  return held;
}
