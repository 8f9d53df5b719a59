#pragma once
#include "meta/PendingType.h"

// The mesh resource, named by the type registration before the mesh work
// builds it.
class D3DMesh {
public:
  ENGINE_PENDING_RESOURCE_TYPE("class D3DMesh", "d3dmesh");
};
