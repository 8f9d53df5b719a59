#pragma once
// The mesh types the type registration names.
#include "render/mesh/D3DMesh.h"
