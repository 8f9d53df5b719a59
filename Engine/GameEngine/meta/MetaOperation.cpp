/*
 * Resolves which handler runs for an operation id and dispatches to it. PerformMetaOperation
 * prefers the type's own node, then a default its owner installed, then the fixed table, and
 * finally AnswerNotHandled. PerformOperationOnMembers applies one id across a type's members,
 * falling back to a given default per member. The installed-defaults array is the only mutable
 * shared state, written by SetDefaultMetaOperation.
 */
#include "meta/MetaOperation.h"

#include "core/MetaTypeAccess.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/SerializedVersionInfo.h"

namespace {

// Failure means the operation applies but could not be done; NotHandled means it was declined.
int AnswerFailed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpFailed; }

int AnswerNotHandled(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpNotHandled; }

// A type without a length plays for 0 seconds.
int GetLengthDefault(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The length is written as 0 even though the answer is failure, so a caller that ignores the
  // result still reads a defined value.
  if (userData) *static_cast<float*>(userData) = 0.0f;
  return eMetaOpFailed;
}

// Empty slots resolve to AnswerNotHandled when looked up, so a dispatch never calls a null
// handler.
constexpr MetaOperation kNoDefault = nullptr; // answers eMetaOpNotHandled

// The fixed answers, indexed by id.
constexpr MetaOperation kFixedDefaults[kMetaOperationIdCount] = {
    /* 0 SetHandle */ AnswerNotHandled,
    /* 1 */ kNoDefault,
    /* 2 SetupChoreResource */ kNoDefault,
    /* 3 CreateValue */ AnswerFailed,
    /* 4 */ kNoDefault,
    /* 5 */ kNoDefault,
    /* 6 ConvertFrom */ MetaOperation_ConvertFrom,
    /* 7 CreateAnimMixer */ AnswerFailed,
    /* 8 */ kNoDefault,
    /* 9 Equivalence */ MetaOperation_Equivalence,
    /* 10 FromString */ AnswerFailed,
    /* 11 GetLength */ GetLengthDefault,
    /* 12 Interpolate */ kNoDefault,
    /* 13 LoadDependentResources */ AnswerNotHandled,
    /* 14 */ kNoDefault,
    /* 15 ObjectState */ MetaOperation_ObjectState,
    /* 16 */ kNoDefault,
    /* 17 */ kNoDefault,
    /* 18 AttachScriptObject */ AnswerNotHandled,
    /* 19 DetachScriptObject */ AnswerNotHandled,
    /* 20 Serialize */ MetaOperation_Serialize,
    /* 21 GetVersionInfo */ MetaOperation_GetVersionInfo,
    /* 22 SetObjectName */ AnswerNotHandled,
    /* 23 ToString */ AnswerFailed,
    /* 24 GetObjectName */ MetaOperation_GetObjectName,
    /* 25 Load */ MetaOperation_Load,
    /* 26 Unlock */ AnswerNotHandled,
    /* 27 Lock */ AnswerNotHandled,
    /* 28 CollectTyped */ MetaOperation_CollectTyped,
    /* 29, 30 */ kNoDefault,
    kNoDefault,
    /* 31 ClearDlgObjIDs */ MetaOperation_ClearDlgObjIDs,
    /* 32 .. 40 */ kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    /* 41 Comparison */ MetaOperation_Comparison,
    /* 42 .. 47 */ kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    /* 48 CreateComputedValue */ AnswerFailed,
    /* 49 .. 53 */ kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    kNoDefault,
    /* 54 PassToHandles */ AnswerNotHandled,
};

// Defaults installed by their owners, in force over the fixed answers.
constinit MetaOperation gInstalledDefaults[kMetaOperationIdCount] = {};

} // namespace

MetaOperation GetDefaultMetaOperation(int id) {
  // An id outside the table answers NotHandled instead of indexing out of range.
  if (id < 0 || id >= kMetaOperationIdCount) return AnswerNotHandled;
  if (MetaOperation installed = gInstalledDefaults[id]) return installed;
  return kFixedDefaults[id] ? kFixedDefaults[id] : AnswerNotHandled;
}

void SetDefaultMetaOperation(int id, MetaOperation handler) {
  if (id < 0 || id >= kMetaOperationIdCount) return;
  // Installing nullptr restores the fixed default for that id.
  gInstalledDefaults[id] = handler;
}

int PerformMetaOperation(void* object, MetaClassDescription* type, MetaMemberDescription* member, int id,
                         void* userData) {
  // The type must be non-null, since it is dereferenced before any check.
  MetaOperation handler = type->GetOperation(id);
  if (!handler) handler = GetDefaultMetaOperation(id);
  return handler(object, type, member, userData);
}

int PerformOperationOnMembers(void* object, MetaClassDescription* type, MetaMemberDescription*, int id,
                              MetaOperation defaultOperation, void* userData) {
  bool failed = false;
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) {
    MetaClassDescription* memberType = m->GetMemberType();
    MetaOperation handler = memberType ? memberType->GetOperation(id) : nullptr;
    if (!handler) handler = defaultOperation;
    int result =
        handler ? handler(static_cast<char*>(object) + m->mOffset, memberType, m, userData) : eMetaOpNotHandled;
    if (result == eMetaOpFailed) failed = true;
  }
  return failed ? eMetaOpFailed : eMetaOpDone;
}

String MetaToString(const void* value, MetaClassDescription* type) {
  String out;
  // When the type has no ToString node, the fixed default answers failure without writing, so the
  // result is an empty string.
  if (type) PerformMetaOperation(const_cast<void*>(value), type, nullptr, eMetaOperation_ToString, &out);
  return out;
}
