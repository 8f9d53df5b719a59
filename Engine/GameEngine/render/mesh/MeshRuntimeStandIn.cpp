// The mesh runtime's steps after loading, until the mesh runtime is built:
// they record their calls and change nothing.
#include "core/StandInCalls.h"
#include "meta/MetaOperation.h"
#include "render/mesh/D3DMesh.h"

using standin::Record;

void D3DMesh::SetupTriangleSetEffects(TriangleSet&) { Record("D3DMesh::SetupTriangleSetEffects"); }
void D3DMesh::SetupProperties() { Record("D3DMesh::SetupProperties"); }

int MeshSetHandleOperation(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
  Record("D3DMesh::MetaOperation_SetHandle");
  return eMetaOpDone;
}

int MeshVisitResourcesOperation(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
  Record("D3DMesh::MetaOperation_VisitResources");
  return eMetaOpDone;
}
