#pragma once
#include "meta/MetaClassDescription.h"

// Meta operations: numbered services a type may implement through a node in
// its description's operation list. To perform one, look the id up in the
// value's own description and call the handler; a type without a node (or
// with a null handler) gets the id's default.

enum MetaOpResult : int {
  eMetaOpFailed = 0,
  eMetaOpDone = 1,
  eMetaOpNotHandled = 2, // nothing to do for this type or value; not a failure
};

enum MetaOperationId : int {
  eMetaOperation_SetHandle = 0,
  eMetaOperation_SetupChoreResource = 2,
  eMetaOperation_CreateValue = 3,
  eMetaOperation_ConvertFrom = 6,
  eMetaOperation_CreateAnimMixer = 7,
  eMetaOperation_Equivalence = 9,
  eMetaOperation_FromString = 10,
  eMetaOperation_GetLength = 11,
  eMetaOperation_Interpolate = 12,
  eMetaOperation_LoadDependentResources = 13,
  eMetaOperation_ObjectState = 15,
  eMetaOperation_AttachScriptObject = 18,
  eMetaOperation_DetachScriptObject = 19,
  eMetaOperation_Serialize = 20,
  eMetaOperation_GetVersionInfo = 21,
  eMetaOperation_SetObjectName = 22,
  eMetaOperation_ToString = 23,
  eMetaOperation_GetObjectName = 24,
  eMetaOperation_Load = 25,
  eMetaOperation_Unlock = 26,
  eMetaOperation_Lock = 27,
  eMetaOperation_CollectTyped = 28,
  eMetaOperation_ClearDlgObjIDs = 31,
  eMetaOperation_Comparison = 41,
  eMetaOperation_Arithmetic = 42,
  eMetaOperation_ExistsResource = 44,
  eMetaOperation_CreateComputedValue = 48,
  eMetaOperation_PassToHandles = 54,
  kMetaOperationIdCount = 55,
};

// The default of id: a fixed answer, or the handler a subsystem installed
// with SetDefaultMetaOperation. Ids without a default answer
// eMetaOpNotHandled.
MetaOperation GetDefaultMetaOperation(int id);
// Defaults that need code above the reflection layer (the animation
// subsystem's chore set-up, the rules' arithmetic, the file system's
// existence test) and the member-wise defaults are installed here by their
// owners; null restores the fixed answer.
void SetDefaultMetaOperation(int id, MetaOperation handler);

// The type's handler for id, else the default, called with the same four
// arguments.
int PerformMetaOperation(void* object, MetaClassDescription* type, MetaMemberDescription* member, int id,
                         void* userData);

// Performs id on every member of object in member order: the member type's
// handler, else defaultOperation, else eMetaOpNotHandled. Answers eMetaOpDone
// unless a call answered eMetaOpFailed; every member is visited.
int PerformOperationOnMembers(void* object, MetaClassDescription* type, MetaMemberDescription* contextMember, int id,
                              MetaOperation defaultOperation, void* userData);
