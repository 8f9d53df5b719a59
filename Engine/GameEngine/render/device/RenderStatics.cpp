/*
 * Hands out one of a fixed array of device transforms by slot index.
 */
#include "render/device/RenderStatics.h"

Matrix4& RenderDeviceTransform(int slot) {
  static Matrix4 sTransforms[kRenderDeviceTransformCount]; // each the identity
  return sTransforms[slot];
}
