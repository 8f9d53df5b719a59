/*
 * Builds the meta class descriptions of a fixed set of handle and container instances by asking
 * each getter for its description once, so these exist before any other code asks for them. The
 * order of the calls does not change the result.
 */
#include "meta/ContainerInstances.h"

#include "core/Vector.h"
#include "meta/Containers.h"
#include "meta/PropertySet.h"
#include "meta/StringFilter.h"
#include "resource/Handle.h"

void RegisterHandleAndContainerInstances() {
  GetMetaClassDescription<Handle<PropertySet>>();
  GetMetaClassDescription<DCArray<Handle<PropertySet>>>();
  GetMetaClassDescription<DCArray<DCArray<String>>>();
  GetMetaClassDescription<Map<String, String>>();
  GetMetaClassDescription<Map<String, bool>>();
  GetMetaClassDescription<Map<String, Vector3>>();
  GetMetaClassDescription<Map<String, DCArray<String>>>();
  GetMetaClassDescription<Set<String>>();
  GetMetaClassDescription<StringFilter>();
}
