// The type descriptions of the branch-dialog data and the ".dlg" stored
// form: the resource's members, then an element section of six counts and,
// per kind, the ids and the element records.
#include "core/Long32.h"
#include "dialog/legacy/data/DialogResource.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "scene/Rules.h"

#include <cstddef>
#include <vector>

namespace {

// The engine's 32-bit "unsigned long" members are uint32_t fields.
static_assert(sizeof(ULong32) == sizeof(uint32_t));
// Builds a member row that describes a uint32_t field with the engine's ULong32 type; the byte
// offset from offsetof is narrowed to int32_t.
template <class Host>
MetaMemberRow DialogULongMember(const char* name, size_t offset) {
  return MetaMemberRow{name, int32_t(offset), GetMetaClassDescription<ULong32>};
}

// An operation on the element as its most derived type: the type's own
// handler, else the default given.
int PerformOnDialogElement(DialogBase& element, int id, MetaOperation fallback, void* userData) {
  // The type comes from the virtual GetMetaClassDescription, so an element held as DialogBase is
  // handled by, say, the DialogItem description and its installed operations. The object pointer
  // is element.GetObject(), and no member description is passed.
  MetaClassDescription* type = element.GetMetaClassDescription();
  const MetaOperation op = meta_container::Find(type, id, fallback);
  return op(element.GetObject(), type, nullptr, userData);
}

// The element's own Serialize, else the member-wise one.
int SerializeDialogElement(DialogBase& element, void* userData) {
  // Used both for writing each element in WriteDialogKind and for filling each new element in
  // ReadDialogKind, so both sides go through the same per-kind handler. That handler is
  // member-wise for items, exchanges and lines, DialogBranchSerialize for branches, and the
  // fallback for dialogs and texts.
  return PerformOnDialogElement(element, eMetaOperation_Serialize, ::MetaOperation_Serialize, userData);
}

// Writes a kind's keys in ascending order, then its elements in the same
// order.
template <class T>
void WriteDialogKind(Map<int32_t, Ptr<T>>& map, MetaStream& stream, void* userData) {
  // Map iteration is ascending by key, so the reader can pair the i-th id with the i-th element.
  // Keys {3, 7} are stored as 3, 7, then element 3, then element 7; each id takes four raw bytes.
  for (const auto& [id, element] : map) stream.WriteBytes(&id, 4);
  for (auto& [id, element] : map)
    if (element) SerializeDialogElement(*element, userData);
}

// Reads count ids and count elements of a kind into the map; a key read
// twice keeps the later element (the earlier is deleted, nothing else can
// refer to it).
template <class T>
void ReadDialogKind(DialogResource& resource, Map<int32_t, Ptr<T>>& map, int32_t count, MetaStream& stream,
                    void* userData) {
  // Every id is read before any element, mirroring WriteDialogKind. The caller has already checked
  // count against the bytes left, which bounds the vector size.
  std::vector<int32_t> ids(size_t(count), 0);
  for (int32_t i = 0; i < count; ++i) stream.ReadBytes(&ids[size_t(i)], 4);
  // Reading elements stops at the first stream error; elements already read stay in the map.
  for (int32_t i = 0; i < count && !stream.HasError(); ++i) {
    // Each element starts default-constructed and takes its fields from the stream through its own
    // kind's Serialize; the resource is attached only afterwards.
    T* element = new T();
    SerializeDialogElement(*element, userData);
    element->SetResource(&resource);
    Ptr<T>& slot = map[ids[size_t(i)]];
    delete slot.Get();
    slot = element;
  }
}

// Answers done without touching the object. It is installed under operation ids 4 and 16 so that
// Find returns it for those ids instead of the fallback.
int DialogOperationDone(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpDone; }

// Member-wise, answering done whatever the members answered (the stream
// keeps any error).
int DialogMemberwiseSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  ::MetaOperation_Serialize(object, type, member, userData);
  return eMetaOpDone;
}

int DialogBranchSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  ::MetaOperation_Serialize(object, type, member, userData);
  // Only when reading, once the members are in, does the branch run UpgradeSingleEnterExitItems;
  // writing stores the branch as it stands.
  if (!meta_container::Stream(userData).IsWriting()) static_cast<DialogBranch*>(object)->UpgradeSingleEnterExitItems();
  return eMetaOpDone;
}

// CollectTyped (28): the element's own members, then its children: a
// dialog's branches, a branch's items, enter items and exit items, an
// item's exchanges when the request asks for children, an exchange's lines
// always.
template <class T>
void CollectTypedInDialogChildren(DialogResource* resource, const DArray<int32_t>& ids,
                                  Ptr<T> (DialogResource::*resolve)(int32_t) const, void* userData) {
  // Each child id is resolved through the resource getter and collected as its own most derived
  // type, so an item's handler, for example, can go on into its exchanges.
  ForEachDialogChild(resource, ids, resolve, [userData](T& child) {
    PerformOnDialogElement(child, eMetaOperation_CollectTyped, ::MetaOperation_CollectTyped, userData);
  });
}

void CollectTypedInDialogChildren(DialogDialog& dialog, void* userData) {
  CollectTypedInDialogChildren(dialog.GetResource(), dialog.mBranches, &DialogResource::GetResBranch, userData);
}

void CollectTypedInDialogChildren(DialogBranch& branch, void* userData) {
  // All three id lists are walked in turn: regular items, then enter items, then exit items.
  for (const DArray<int32_t>* items : {&branch.mItems, &branch.mEnterItems, &branch.mExitItems})
    CollectTypedInDialogChildren(branch.GetResource(), *items, &DialogResource::GetResItem, userData);
}

void CollectTypedInDialogChildren(DialogItem& item, void* userData) {
  CollectTypedInDialogChildren(item.GetResource(), item.mExchanges, &DialogResource::GetResExchange, userData);
}

template <class T>
int DialogParentCollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  ::MetaOperation_CollectTyped(object, type, member, userData);
  // Children are visited only when a CollectTypedInfo is passed and its mFlags carry
  // kCollectChildElements; otherwise only the element's own members are collected.
  if (userData && (static_cast<CollectTypedInfo*>(userData)->mFlags & DialogBase::kCollectChildElements))
    CollectTypedInDialogChildren(*static_cast<T*>(object), userData);
  return eMetaOpDone;
}

int DialogExchangeCollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               void* userData) {
  ::MetaOperation_CollectTyped(object, type, member, userData);
  auto& exchange = *static_cast<DialogExchange*>(object);
  // Each line found by index is collected; an index whose line does not resolve is skipped.
  for (int32_t i = 0; i < exchange.GetNumLines(); ++i)
    if (Ptr<DialogLine> line = exchange.GetLine(i))
      PerformOnDialogElement(*line, eMetaOperation_CollectTyped, ::MetaOperation_CollectTyped, userData);
  return eMetaOpDone;
}

int DialogResourceSetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // userData, when given, is the new name as a String; without it the name is left as it was.
  if (userData) static_cast<DialogResource*>(object)->SetName(*static_cast<const String*>(userData));
  return eMetaOpDone;
}

// The descriptions, built outside the classes (whose virtual
// GetMetaClassDescription hides the getter of the same name).
void DescribeDialogResource(MetaClassDescription& d) {
  // Static storage is sized to exactly the rows installed below (19 members, 3 operations); every
  // Describe function here follows the same pattern.
  static constinit MetaMemberDescription sMembers[19]{};
  static constinit MetaOperationDescription sOps[3]{};
  // The six mRes maps are marked not serialized because the element section written after the
  // members carries them. The remaining rows go through the member-wise pass in this order, ahead
  // of the six counts.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(DialogResource, miNextDialogID), META_MEMBER(DialogResource, miNextBranchID),
                  META_MEMBER(DialogResource, miNextItemID), META_MEMBER(DialogResource, miNextExchangeID),
                  META_MEMBER(DialogResource, miNextLineID), META_MEMBER(DialogResource, miNextTextID),
                  META_MEMBER(DialogResource, miNextChoreID), META_MEMBER(DialogResource, mDialogs),
                  META_MEMBER(DialogResource, mSoloItems), META_MEMBER(DialogResource, mTexts),
                  META_MEMBER(DialogResource, mProjectID), META_MEMBER(DialogResource, mResourcePath),
                  DialogULongMember<DialogResource>("mTaskID", offsetof(DialogResource, mTaskID)),
                  META_MEMBER(DialogResource, mResDialogs, MetaFlag_NotSerialized),
                  META_MEMBER(DialogResource, mResBranches, MetaFlag_NotSerialized),
                  META_MEMBER(DialogResource, mResItems, MetaFlag_NotSerialized),
                  META_MEMBER(DialogResource, mResExchanges, MetaFlag_NotSerialized),
                  META_MEMBER(DialogResource, mResLines, MetaFlag_NotSerialized),
                  META_MEMBER(DialogResource, mResTexts, MetaFlag_NotSerialized)});
  // Operation 16 answers done without work, SetObjectName renames through
  // DialogResourceSetObjectName, and Serialize is the custom pass that writes the members and then
  // the element section.
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, DialogResource::MetaOperation_Serialize},
                         {eMetaOperation_SetObjectName, DialogResourceSetObjectName},
                         {16, DialogOperationDone}});
  // The six counts after the members.
  MetaDeclareMinSerializedBytes(DialogResource::MetaOperation_Serialize, 24, true);
}

void DescribeDialogBase(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[8]{};
  static constinit MetaOperationDescription sOps[1]{};
  // mUID and mTaskID are uint32_t fields described as ULong32 through DialogULongMember;
  // mDialogElemType is streamed as an enum member.
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(DialogBase, mDialogElemType, MetaFlag_EnumMember),
       DialogULongMember<DialogBase>("mUID", offsetof(DialogBase, mUID)), META_MEMBER(DialogBase, mhBackgroundChore),
       META_MEMBER(DialogBase, mbHasStyleGuides), META_MEMBER(DialogBase, mDependentVisBranch),
       META_MEMBER(DialogBase, mDescriptiveName), META_MEMBER(DialogBase, mFlags),
       DialogULongMember<DialogBase>("mTaskID", offsetof(DialogBase, mTaskID))});
  // This handler runs when a derived element's Baseclass_DialogBase row is streamed, so every kind
  // carries the rule and style-guide tail right after its base members.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, DialogBase::MetaOperation_Serialize}});
  MetaDeclareMinSerializedBytes(DialogBase::MetaOperation_Serialize, 0, true);
}

void DescribeDialogDialog(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<DialogDialog, DialogBase>("Baseclass_DialogBase"), META_MEMBER(DialogDialog, mName),
                  META_MEMBER(DialogDialog, mBranches)});
  // Dialogs install no Serialize handler, so Find's fallback, the plain member-wise pass, streams
  // them. CollectTyped walks their branches only when children are asked for.
  InstallMetaOperations(
      d, sOps, {{4, DialogOperationDone}, {eMetaOperation_CollectTyped, DialogParentCollectTyped<DialogDialog>}});
}

void DescribeDialogBranch(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[10]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<DialogBranch, DialogBase>("Baseclass_DialogBase"), META_MEMBER(DialogBranch, mName),
                  META_MEMBER(DialogBranch, mItems), META_MEMBER(DialogBranch, mEnterItemID),
                  META_MEMBER(DialogBranch, mExitItemID), META_MEMBER(DialogBranch, mEnterItems),
                  META_MEMBER(DialogBranch, mExitItems), META_MEMBER(DialogBranch, mEnterScript),
                  META_MEMBER(DialogBranch, mExitScript), META_MEMBER(DialogBranch, mPersistBGChore)});
  // Among the element kinds, only the branch does extra work after its members in Serialize: the
  // enter and exit upgrade on read.
  InstallMetaOperations(d, sOps,
                        {{4, DialogOperationDone},
                         {eMetaOperation_Serialize, DialogBranchSerialize},
                         {eMetaOperation_CollectTyped, DialogParentCollectTyped<DialogBranch>}});
  MetaDeclareMinSerializedBytes(DialogBranchSerialize, 0, true);
}

void DescribeDialogItem(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[17]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<DialogItem, DialogBase>("Baseclass_DialogBase"), META_MEMBER(DialogItem, mExchanges),
       META_MEMBER(DialogItem, mName), META_MEMBER(DialogItem, mDispTextProxy), META_MEMBER(DialogItem, mPlaybackMode),
       META_MEMBER(DialogItem, mEnterScript), META_MEMBER(DialogItem, mExitScript),
       META_MEMBER(DialogItem, mExitTrigger), META_MEMBER(DialogItem, mBranchLink), META_MEMBER(DialogItem, mbSpoken),
       META_MEMBER(DialogItem, mbFallbackModeOn), META_MEMBER(DialogItem, mFallbackInput),
       META_MEMBER(DialogItem, mbResetCurExchangeOnBranchReEntry), META_MEMBER(DialogItem, mbAllowAutoActing),
       META_MEMBER(DialogItem, mbCutscene), META_MEMBER(DialogItem, mhTexture), META_MEMBER(DialogItem, mUserData)});
  // Item streaming is the member-wise pass with its result forced to done. CollectTyped reaches
  // the item's exchanges only when the children flag is set.
  InstallMetaOperations(d, sOps,
                        {{4, DialogOperationDone},
                         {eMetaOperation_Serialize, DialogMemberwiseSerialize},
                         {eMetaOperation_CollectTyped, DialogParentCollectTyped<DialogItem>}});
  MetaDeclareMinSerializedBytes(DialogMemberwiseSerialize, 0, true);
}

void DescribeDialogText(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<DialogText, DialogBase>("Baseclass_DialogBase"), META_MEMBER(DialogText, mName),
                  META_MEMBER(DialogText, mLangResProxy)});
  // Texts install no Serialize or CollectTyped handler, so both streaming and collection use the
  // fallbacks.
  InstallMetaOperations(d, sOps, {{4, DialogOperationDone}});
}

void DescribeDialogExchange(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[10]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<DialogExchange, DialogBase>("Baseclass_DialogBase"), META_MEMBER(DialogExchange, mElems),
       META_MEMBER(DialogExchange, mBranchLink), META_MEMBER(DialogExchange, mEnterScript),
       META_MEMBER(DialogExchange, mExitScript), META_MEMBER(DialogExchange, mDispTextProxy),
       META_MEMBER(DialogExchange, mExitTrigger), META_MEMBER(DialogExchange, mhChore),
       META_MEMBER(DialogExchange, mhTexture), META_MEMBER(DialogExchange, mNotes)});
  // Unlike dialogs, branches and items, an exchange always collects its lines, whatever the flags.
  InstallMetaOperations(d, sOps,
                        {{4, DialogOperationDone},
                         {eMetaOperation_Serialize, DialogMemberwiseSerialize},
                         {eMetaOperation_CollectTyped, DialogExchangeCollectTyped}});
}

void DescribeDialogExchangeExchangeElem(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  // ExchangeElem has no base row and installs no operations, so it streams as mID then mType.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(DialogExchange::ExchangeElem, mID),
                  META_MEMBER(DialogExchange::ExchangeElem, mType, MetaFlag_EnumMember)});
}

void DescribeDialogLine(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<DialogLine, DialogBase>("Baseclass_DialogBase"), META_MEMBER(DialogLine, mLangResProxy)});
  // Lines install no CollectTyped handler, so collection stops at the line's own members.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, DialogMemberwiseSerialize}});
}

} // namespace

// ---- the element base part

int DialogBase::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                        void* userData) {
  // Called through Baseclass_DialogBase: object is the base part.
  DialogBase& element = *static_cast<DialogBase*>(object);
  // The steps below run in the same order for reading and writing, because the reader expects the
  // base members, then the rule if flagged, then the style guides if flagged.
  MetaStream& stream = meta_container::Stream(userData);
  // A flagged element whose rule is absent or empty has it removed through DeleteRule before the
  // members are streamed.
  if ((element.mFlags.mFlags & DialogBase::kFlagHasRule) && (!element.mpRule || element.mpRule->IsEmpty()))
    element.DeleteRule();
  // On write, the stored mbHasStyleGuides is recomputed from whether a list exists, so the flag
  // and the tail at the end agree; on read, the flag comes from the data.
  if (stream.IsWriting()) element.mbHasStyleGuides = element.mpStyleGuides != nullptr;
  ::MetaOperation_Serialize(object, type, member, userData);
  // On read, this tests the flags just loaded by the member pass, not the ones held before.
  // GetRule supplies the object that the Rule handler reads into or writes from.
  if (element.mFlags.mFlags & DialogBase::kFlagHasRule) {
    MetaClassDescription* ruleType = ::GetMetaClassDescription<Rule>();
    const MetaOperation op = meta_container::Find(ruleType, eMetaOperation_Serialize, ::MetaOperation_Serialize);
    op(element.GetRule(), ruleType, nullptr, userData);
  } else if (!stream.IsWriting()) {
    // Data without a rule drops the rule the element held: a later GetRule
    // would otherwise bring the stale rule back.
    element.DeleteRule();
  }
  // The style-guide list is streamed last, and only while the stream has no error;
  // EnsureStyleGuides makes a list to read into when the element had none.
  if (element.mbHasStyleGuides && !stream.HasError()) {
    MetaClassDescription* listType = ::GetMetaClassDescription<DCArray<StyleGuideRef>>();
    const MetaOperation op = meta_container::Find(listType, eMetaOperation_Serialize, ::MetaOperation_Serialize);
    op(&element.EnsureStyleGuides(), listType, nullptr, userData);
  }
  // Always answers done; any failure is left on the stream for callers to check.
  return eMetaOpDone;
}

// ---- the resource

int DialogResource::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                            void* userData) {
  DialogResource& res = *static_cast<DialogResource*>(object);
  MetaStream& stream = meta_container::Stream(userData);
  if (stream.IsWriting()) {
    // Unreferenced elements are purged before counting, so the counts and the element records
    // cover the same referenced elements.
    res.PurgeUnreferencedElements();
    // mName follows the stream's file name on both the writing and the reading path.
    res.mName = stream.GetName().FileName();
    ::MetaOperation_Serialize(object, type, member, userData);
    // The order dialogs, branches, items, exchanges, lines, texts must match the read side, where
    // counts[0] to counts[5] feed the kinds in that order.
    const int32_t counts[6] = {int32_t(res.mResDialogs.size()), int32_t(res.mResBranches.size()),
                               int32_t(res.mResItems.size()),   int32_t(res.mResExchanges.size()),
                               int32_t(res.mResLines.size()),   int32_t(res.mResTexts.size())};
    // Writes six int32_t values, 24 bytes, which is the minimum declared for this handler.
    stream.WriteBytes(counts, sizeof counts);
    WriteDialogKind(res.mResDialogs, stream, userData);
    WriteDialogKind(res.mResBranches, stream, userData);
    WriteDialogKind(res.mResItems, stream, userData);
    WriteDialogKind(res.mResExchanges, stream, userData);
    // Stored lines never carry a rule: emptied here, the base part drops
    // it (the lines in memory lose theirs too).
    for (auto& [id, line] : res.mResLines)
      if (line && (line->mFlags.mFlags & DialogBase::kFlagHasRule) && line->FindRule()) {
        line->FindRule()->mConditions.mItems.clear();
        line->FindRule()->mConditions.mLogicGroups.Clear();
        line->FindRule()->mActions.mItems.clear();
        line->FindRule()->mActions.mLogicGroups.Clear();
      }
    WriteDialogKind(res.mResLines, stream, userData);
    WriteDialogKind(res.mResTexts, stream, userData);
    return eMetaOpDone;
  }

  res.mName = stream.GetName().FileName();
  ::MetaOperation_Serialize(object, type, member, userData);
  int32_t counts[6] = {};
  // The counts start at zero, and if this read fails the check below zeroes every count anyway.
  stream.ReadBytes(counts, sizeof counts);
  // Every element takes at least its id, so a count is bounded by the
  // bytes left.
  for (int32_t& count : counts)
    if (stream.HasError() || count < 0 || !stream.CheckCount(count, 4)) {
      // Once any count fails, every later count also fails through HasError and is zeroed, and no
      // kind is read. For example, counts {2, -1, 5, ...} set the error at the second count and
      // read nothing.
      stream.SetError();
      count = 0;
    }
  // Kinds are read in the order they were written, each only if everything before it read without
  // error.
  if (!stream.HasError()) ReadDialogKind(res, res.mResDialogs, counts[0], stream, userData);
  if (!stream.HasError()) ReadDialogKind(res, res.mResBranches, counts[1], stream, userData);
  if (!stream.HasError()) ReadDialogKind(res, res.mResItems, counts[2], stream, userData);
  if (!stream.HasError()) ReadDialogKind(res, res.mResExchanges, counts[3], stream, userData);
  if (!stream.HasError()) ReadDialogKind(res, res.mResLines, counts[4], stream, userData);
  if (!stream.HasError()) ReadDialogKind(res, res.mResTexts, counts[5], stream, userData);
  // What was read stays owned by the maps; the purge and the fix-up run
  // whatever the stream's state.
  res.PurgeUnreferencedElements();
  // LinkAllChildren re-links the loaded elements to their parents, once the purge has removed
  // unreferenced ones.
  res.LinkAllChildren();
  res.ForEachElement([](DialogBase& element) {
    // Only elements whose loaded flags say they have a rule get it named.
    if (element.mFlags.mFlags & DialogBase::kFlagHasRule) element.NameRule();
  });
  return eMetaOpDone;
}

void DialogResource::RegisterDescription() {
  // The layers below know the description by its name (see
  // dialog/ids/DialogTypes.h); the class is whole only here.
  MetaDescriptionOf<DialogResource>::SetCompletion([](MetaClassDescription& d) {
    // The completion fills in the size and function table first, then the members and operations,
    // here where the whole class is visible.
    d.mInstanceSize = sizeof(DialogResource);
    d.mpFunctions = DefaultMetaFunctionTable<DialogResource>();
    InitMetaClassDescription(d);
  });
}

void DialogResource::InitMetaClassDescription(MetaClassDescription& d) { DescribeDialogResource(d); }

// ---- the elements

void DialogBase::InitMetaClassDescription(MetaClassDescription& d) { DescribeDialogBase(d); }

void DialogDialog::InitMetaClassDescription(MetaClassDescription& d) { DescribeDialogDialog(d); }

void DialogBranch::InitMetaClassDescription(MetaClassDescription& d) { DescribeDialogBranch(d); }

void DialogItem::InitMetaClassDescription(MetaClassDescription& d) { DescribeDialogItem(d); }

void DialogText::InitMetaClassDescription(MetaClassDescription& d) { DescribeDialogText(d); }

void DialogExchange::InitMetaClassDescription(MetaClassDescription& d) { DescribeDialogExchange(d); }

void DialogExchange::ExchangeElem::InitMetaClassDescription(MetaClassDescription& d) {
  DescribeDialogExchangeExchangeElem(d);
}

void DialogLine::InitMetaClassDescription(MetaClassDescription& d) { DescribeDialogLine(d); }

// Each kind returns its own description, which PerformOnDialogElement and the per-kind handlers
// rely on to treat an element as its most derived type.
MetaClassDescription* DialogDialog::GetMetaClassDescription() { return ::GetMetaClassDescription<DialogDialog>(); }
MetaClassDescription* DialogBranch::GetMetaClassDescription() { return ::GetMetaClassDescription<DialogBranch>(); }
MetaClassDescription* DialogItem::GetMetaClassDescription() { return ::GetMetaClassDescription<DialogItem>(); }
MetaClassDescription* DialogText::GetMetaClassDescription() { return ::GetMetaClassDescription<DialogText>(); }
MetaClassDescription* DialogExchange::GetMetaClassDescription() { return ::GetMetaClassDescription<DialogExchange>(); }
MetaClassDescription* DialogLine::GetMetaClassDescription() { return ::GetMetaClassDescription<DialogLine>(); }

void DialogResource::CollectTypedAll(CollectTypedInfo& info) {
  ::MetaOperation_CollectTyped(this, GetMetaClassDescription<DialogResource>(), nullptr, &info);
  // After the resource's own members, every element in the resource is collected as its own most
  // derived type, with info passed on as userData.
  ForEachElement([&info](DialogBase& element) {
    PerformOnDialogElement(element, eMetaOperation_CollectTyped, ::MetaOperation_CollectTyped, &info);
  });
}
