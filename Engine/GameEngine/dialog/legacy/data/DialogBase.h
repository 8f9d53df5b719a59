#pragma once
// The base of the six branch-dialog elements (dialogs, branches, items,
// exchanges, lines, texts). Elements never own each other: parents hold
// their children's element ids and the DialogResource owns every element.
#include "chore/Chore.h"
#include "chore/acting/StyleGuideRef.h"
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>
#include <unordered_map>

class DialogResource;
class Rule;

// Per-actor style-guide references in force, by actor key (a style guide's
// resource name without extension, in lower case).
using DialogStyleOverrides = Map<String, StyleGuideRef>;
// How often each language-resource id is used; bucket counts are never
// observable, so the standard table does.
using DialogLangResCounts = std::unordered_map<uint32_t, int32_t>;

// The plain id lists of the dialog data: the few list operations the
// elements share.
namespace DialogIdList {
int32_t IndexOf(const DArray<int32_t>& ids, int32_t id);
inline bool Contains(const DArray<int32_t>& ids, int32_t id) { return IndexOf(ids, id) >= 0; }
// Later ids move down one place; false for an index outside the list.
bool RemoveAt(DArray<int32_t>& ids, int32_t index);
void RemoveEvery(DArray<int32_t>& ids, int32_t id);
// False, changing nothing, when either index lies outside the list.
bool Swap(DArray<int32_t>& ids, int32_t a, int32_t b);
// Swaps the id at index with its neighbour towards the front (or back);
// false when that neighbour does not exist.
bool MoveAt(DArray<int32_t>& ids, int32_t index, bool towardsFront);
// Takes the ids out from the back, handing each to remove.
template <class F>
void PopEach(DArray<int32_t>& ids, F&& remove) {
  while (ids.mSize > 0) remove(ids.mpStorage[--ids.mSize]);
}
} // namespace DialogIdList

class DialogBase {
public:
  static constexpr char kMetaTypeName[] = "class DialogBase";
  static void InitMetaClassDescription(MetaClassDescription& description);
  // The base part of every element record: the members, then the rule and
  // the style-guide list when present.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  // Element kind codes (mDialogElemType).
  enum ElemType : int32_t { kLine = 0, kExchange = 1, kItem = 2, kBranch = 3, kDialog = 4, kText = 5 };
  // mFlags bit 0: the element has a condition rule.
  static constexpr int32_t kFlagHasRule = 0x1;
  // CollectTypedInfo::mFlags bit 0: dialogs, branches and items also search
  // their child elements (an exchange always searches its lines).
  static constexpr uint32_t kCollectChildElements = 0x1;

  explicit DialogBase(DialogResource* resource = nullptr) : mpResource(resource) {}
  DialogBase(const DialogBase&) = delete;
  DialogBase& operator=(const DialogBase&) = delete;

  // ---- the element operations, in their fixed order
  virtual ~DialogBase();
  virtual Handle<PropertySet> GetDefaultProps() = 0;
  virtual void RemoveChildren() {}
  virtual void CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse);
  virtual void CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse);
  virtual String GetName(bool refresh);
  // With rebuild, the resource recomputes every top-level element's style
  // overrides; the change itself is not read here.
  virtual void PropagateStyleChange(const Handle<StyleGuide>& changed, int32_t change, bool rebuild);
  virtual void UpdateStyleOverrides(const DialogStyleOverrides&) {}
  virtual bool IsVisible() { return false; }
  virtual bool HasValidUIDs() { return mUID != 0; }
  virtual bool Move(bool towardsFront);
  virtual bool MoveChild(int32_t, bool) { return true; }
  virtual int32_t GetID() = 0;
  virtual void LinkChildren() {}
  virtual MetaClassDescription* GetMetaClassDescription() = 0;
  virtual void* GetObject() { return this; }
  // Reflection treats an element as its most derived class.
  MetaClassDescription* GetConcreteMetaClassDescription() const {
    return const_cast<DialogBase*>(this)->GetMetaClassDescription();
  }

  // Takes the source's resource when this element has none, its kind, a
  // rule of its own assigned from the source's, its background chore and
  // dependent branch; nothing else.
  void CopyBaseFrom(const DialogBase& source);
  // The condition rule, made on first use (flag 0x4, the game-logic set as
  // runtime properties) and marked in mFlags.
  Rule* GetRule();
  Rule* FindRule() const { return mpRule; }
  void DeleteRule();
  // The rule takes the resource's name, ":" and the element's name; an
  // empty rule the empty name.
  void NameRule();

  const String& GetResourceName() const;
  Handle<DialogResource> GetResourceHandle() const;
  DialogResource* GetResource() const { return mpResource; }
  void SetResource(DialogResource* resource) { mpResource = resource; }
  // The element whose mUID is the parent link; null when none.
  Ptr<DialogBase> GetParent() const;
  // The own chore when it loads; else, asked to inherit, the direct parent's
  // own one.
  Handle<Chore> GetBackgroundChore(bool inherit);
  // True when no branch is named, else whether some item of the first
  // branch of that name is visible and not a fallback. A test that reaches
  // itself again through a chain of dependent branches answers false.
  bool TestDependentVisBranch();
  // Adds the own references (first per actor wins, a second is reported)
  // and then the inherited ones the element does not override.
  void UpdateActorStyleOverrides(const DialogStyleOverrides& inherited, DialogStyleOverrides& result);

  DCArray<StyleGuideRef>* GetStyleGuides() const { return mpStyleGuides; }
  // Makes the (empty) list when there is none.
  DCArray<StyleGuideRef>& EnsureStyleGuides();

  // Direct accesses to the game language database; the engine never calls
  // them.
  int32_t SetLangDBText(int32_t id, const String& text, const char* caller);
  String GetLangDBText(int32_t id, const char* caller);

  int32_t mDialogElemType = 0;
  String mDependentVisBranch;
  bool mbHasStyleGuides = false;
  uint32_t mUID = 0;
  int32_t mParentUID = 0; // the parent's mUID; not stored
  String mDescriptiveName;
  Flags mFlags;
  uint32_t mTaskID = 0;
  Handle<Chore> mhBackgroundChore;

private:
  Rule* mpRule = nullptr;
  DCArray<StyleGuideRef>* mpStyleGuides = nullptr;
  DialogResource* mpResource = nullptr;
  bool mbTestingDependentVis = false;
};

// An element class's default property set, found by name in the resource
// cache; empty when the cache has none.
Handle<PropertySet> DialogElementDefaultProps(const String& name);
// The engine preferences, when they are loaded or load now.
PropertySet* DialogPreferencesSet();

// The "Dialog System" console channel of every dialog message.
void DialogSystemMessage(const String& text);

// Whether an item can play now (the item instance's availability test).
// The dialog runtime registers it at start-up; unregistered, every item can.
class DialogItem;
using DialogItemPlayableTest = bool (*)(DialogItem& item);
void SetDialogItemPlayableTest(DialogItemPlayableTest test);
bool DialogItemCanPlay(DialogItem& item);

// The first free name prefix + n (n = 1, 2, ...) among the names given,
// compared ignoring case.
template <class Elements>
String MakeUniqueElementName(const Elements& elements, const char* prefix);
String MakeUniqueNameAmong(const DCArray<String>& names, const char* prefix);

template <class Elements>
String MakeUniqueElementName(const Elements& elements, const char* prefix) {
  DCArray<String> names;
  for (int32_t i = 0; i < elements.mSize; ++i)
    if (elements[i]) names.Append(elements[i]->mName);
  return MakeUniqueNameAmong(names, prefix);
}
