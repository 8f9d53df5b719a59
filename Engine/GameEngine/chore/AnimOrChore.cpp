/*
 * AnimOrChore holds an animation handle and a chore handle, and SetByName fills at most one of
 * them, picked by the name's file extension. The accessors look at the animation first and fall
 * back to the chore. Its reflection operations convert from either handle type, round-trip through
 * the resource name and compare through operator==. They also forward dependent loading to
 * whichever handle is named, and touch the object when handles are passed over.
 */
#include "chore/ChoreTypes.h"
#include "core/ConsoleHook.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"

namespace {

AnimOrChore& Of(void* object) { return *static_cast<AnimOrChore*>(object); }

// The source is matched by the identity of its description. Any other source type, or a record
// without an object, goes to the default conversion.
int ConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (record && record->mpFromObject) {
    const auto& from = *static_cast<const HandleBase*>(record->mpFromObject);
    if (record->mpFromType == GetMetaClassDescription<Handle<Animation>>()) {
      Of(object).SetAnimation(from);
      return eMetaOpDone;
    }
    if (record->mpFromType == GetMetaClassDescription<Handle<Chore>>()) {
      Of(object).SetChore(from);
      return eMetaOpDone;
    }
  }
  return MetaOperation_ConvertFrom(object, type, member, userData);
}

// With no other object, the record's mbEqual is left as it was.
int Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (record && record->mpOther) record->mbEqual = Of(object) == *static_cast<const AnimOrChore*>(record->mpOther);
  return eMetaOpDone;
}

int FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) Of(object).SetByName(*static_cast<const String*>(userData));
  return eMetaOpDone;
}

int ToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) *static_cast<String*>(userData) = Of(object).GetName();
  return eMetaOpDone;
}

// The named handle's own dependent load (the animation first); a failure
// is reported with the resource's name.
int LoadDependents(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  AnimOrChore& value = Of(object);
  HandleBase* handle = nullptr;
  MetaClassDescription* handleType = nullptr;
  // The choice goes by which handle has a name, not by which is loaded; when both are named, only
  // the animation's dependents are loaded.
  if (!value.mhAnim.GetObjectName().empty()) {
    handle = &value.mhAnim;
    handleType = GetMetaClassDescription<Handle<Animation>>();
  } else if (!value.mhChore.GetObjectName().empty()) {
    handle = &value.mhChore;
    handleType = GetMetaClassDescription<Handle<Chore>>();
  } else {
    return eMetaOpDone;
  }
  const int result = PerformMetaOperation(handle, handleType, nullptr, eMetaOperation_LoadDependentResources, userData);
  // The name is fetched through the handle's own operation, and no message is printed when it
  // comes back empty; the failure result is still returned.
  if (result == eMetaOpFailed) {
    String name;
    PerformMetaOperation(handle, handleType, nullptr, eMetaOperation_GetObjectName, &name);
    if (!name.empty())
      ConsoleHookPrint(0, nullptr, ("\"" + name + "\": Failed to load all dependant resources.\n").c_str());
  }
  return result;
}

// Takes the first available handle, which loads it when it can; the
// resource cache's per-resource hook it is then handed to does nothing here.
int PassToHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  Of(object).GetObject();
  return eMetaOpFailed;
}

} // namespace

// Clearing first means the handle not chosen never keeps an old name, and a name whose extension
// matches neither type leaves both empty. For example, "intro.chore" sets only mhChore.
void AnimOrChore::SetByName(const String& name) {
  Clear();
  const String extension = name.Extension();
  if (extension == GetMetaClassDescription<Chore>()->mpFileExtension)
    mhChore.SetObjectByName(name, GetMetaClassDescription<Chore>());
  else if (extension == GetMetaClassDescription<Animation>()->mpFileExtension)
    mhAnim.SetObjectByName(name, GetMetaClassDescription<Animation>());
}

float AnimOrChore::GetLength() const {
  if (Available(mhAnim))
    if (Animation* animation = mhAnim.GetObject()) return animation->mLength;
  if (Available(mhChore))
    if (Chore* chore = mhChore.GetObject()) return chore->mLength;
  return 0.0f;
}

// An available animation handle whose object pointer is null still falls through to the chore.
void* AnimOrChore::GetObject() const {
  if (Available(mhAnim))
    if (void* animation = mhAnim.GetHandleObjectPointer()) return animation;
  if (Available(mhChore)) return mhChore.GetHandleObjectPointer();
  return nullptr;
}

MetaClassDescription* AnimOrChore::GetTypeDescription() const {
  // Answers the chore's description whenever the animation handle is not available, including when
  // neither handle is set.
  return Available(mhAnim) ? GetMetaClassDescription<Animation>() : GetMetaClassDescription<Chore>();
}

void AnimOrChore::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[6]{};
  d.mFlags |= MetaFlag_Intrinsic;
  SetMetaMembers(d, sMembers, {META_MEMBER(AnimOrChore, mhAnim), META_MEMBER(AnimOrChore, mhChore)});
  // Operation 7 (its mixer) is the animation registration's.
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_ConvertFrom, ConvertFrom},
                         {eMetaOperation_ToString, ToString},
                         {eMetaOperation_FromString, FromString},
                         {eMetaOperation_Equivalence, Equivalence},
                         {eMetaOperation_LoadDependentResources, LoadDependents},
                         {eMetaOperation_PassToHandles, PassToHandles}});
}
