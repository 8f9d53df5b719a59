// Mesh animation: texture animation (mixers per animatable property of a
// diffuse texture instance, applied to its fields once per frame) and
// vertex animation (position and normal mixers per vertex animation of a
// mesh instance, blended over the rest pose into the instance's dynamic
// buffers when it is submitted).
#include "animation/AnimationMixer.h"
#include "animation/values/AnimatedValue.h"
#include "animation/values/VertexSample.h"
#include "core/TempBuffer.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaClassDescription.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/device/Z7VertexSampleDataBase.h"
#include "render/objects/mesh/RenderObject_Mesh.h"

#include <cstring>

namespace {

// Value kinds 17 to 31 by their place in mAnimatedValues; -1 for a kind
// the texture instance has no slot for.
int MeshAnimTextureSlot(int kind) {
  switch (kind) {
    case 17: return 0;
    case 18: return 1;
    case 19: return 2;
    case 20: return 3;
    case 30: return 4;
    case 31: return 5;
    case 24: return 6;
    case 25: return 7;
    case 26: return 8;
    case 27: return 9;
    case 21: return 10;
    case 28: return 11;
    case 29: return 12;
    case 22: return 13;
    case 23: return 14;
    default: return -1;
  }
}

using MeshAnimFloatField = float RenderObject_Mesh::TextureInstance::*;
constexpr MeshAnimFloatField kMeshAnimFloatFields[13] = {
    &RenderObject_Mesh::TextureInstance::mMoveU,         &RenderObject_Mesh::TextureInstance::mMoveV,
    &RenderObject_Mesh::TextureInstance::mScaleU,        &RenderObject_Mesh::TextureInstance::mScaleV,
    &RenderObject_Mesh::TextureInstance::mScaleOriginU,  &RenderObject_Mesh::TextureInstance::mScaleOriginV,
    &RenderObject_Mesh::TextureInstance::mShearU,        &RenderObject_Mesh::TextureInstance::mShearV,
    &RenderObject_Mesh::TextureInstance::mShearOriginU,  &RenderObject_Mesh::TextureInstance::mShearOriginV,
    &RenderObject_Mesh::TextureInstance::mRotate,        &RenderObject_Mesh::TextureInstance::mRotateOriginU,
    &RenderObject_Mesh::TextureInstance::mRotateOriginV,
};

// A new mixer for the value's type (meta operation 7); null when none can
// be made.
AnimationValueInterfaceBase* MeshAnimCreateMixer(MetaClassDescription* type) {
  if (!type) return nullptr;
  CreateAnimMixerInfo info;
  PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_CreateAnimMixer, &info);
  return info.mpMixer;
}

// One attribute's blend target: n vertices of 3 floats from the scratch
// allocator, filled from the rest pose when the first mixer contributes
// (the rest pose is not read at all on frames where none does).
struct MeshAnimTarget {
  Z7VertexBuffer* mpRestBuffer = nullptr;
  int mSlot = 0;
  int32_t mNumVerts = 0;
  float* mpData = nullptr;
  bool mbFilled = false;
};

// The rest pose to blend from: the vertex buffer's own memory, left locked
// (mRestLocked) when it holds exactly n packed float triples, which spares a
// copy; otherwise decoded into the target (vertices the buffer lacks, and
// components it lacks, are 0).
const float* MeshAnimRestPose(MeshAnimTarget& t, bool& restLocked) {
  Z7VertexBuffer* buffer = t.mpRestBuffer;
  restLocked = false;
  if (buffer) {
    const Z7VertexComponent& c = buffer->mVertexComponents[size_t(t.mSlot)];
    if (c.mType == eVTypeFloat && c.mCount == 3 && c.mOffset == 0 && buffer->mVertSize == 12 &&
        buffer->mNumVerts >= t.mNumVerts && !buffer->GetLockedData() && buffer->Lock(true)) {
      if (const void* rest = buffer->GetLockedData()) {
        restLocked = true;
        return static_cast<const float*>(rest);
      }
      buffer->Unlock();
    }
  }
  std::memset(t.mpData, 0, size_t(t.mNumVerts) * 12);
  if (buffer) buffer->ReadAttributeAsFloats(t.mpData, 12, std::min(t.mNumVerts, buffer->mNumVerts), t.mSlot);
  return t.mpData;
}

// The sample arrays come from scratch memory of their own and never overlap
// the vertex arrays; saying so lets the loops below run on vectors. The
// optimiser of this build leaves a loop of unknown length scalar: four
// floats a step, written out, become one vector operation (each float gets
// the same arithmetic as one at a time).
void MeshAnimLerp(float* __restrict to, const float* __restrict from, const float* __restrict src, int32_t n, float c) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    to[i] = from[i] + c * (src[i] - from[i]);
    to[i + 1] = from[i + 1] + c * (src[i + 1] - from[i + 1]);
    to[i + 2] = from[i + 2] + c * (src[i + 2] - from[i + 2]);
    to[i + 3] = from[i + 3] + c * (src[i + 3] - from[i + 3]);
  }
  for (; i < n; ++i) to[i] = from[i] + c * (src[i] - from[i]);
}

void MeshAnimLerpInPlace(float* __restrict to, const float* __restrict src, int32_t n, float c) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    to[i] = to[i] + c * (src[i] - to[i]);
    to[i + 1] = to[i + 1] + c * (src[i + 1] - to[i + 1]);
    to[i + 2] = to[i + 2] + c * (src[i + 2] - to[i + 2]);
    to[i + 3] = to[i + 3] + c * (src[i + 3] - to[i + 3]);
  }
  for (; i < n; ++i) to[i] = to[i] + c * (src[i] - to[i]);
}

void MeshAnimAdd(float* __restrict to, const float* __restrict src, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    to[i] = to[i] + src[i];
    to[i + 1] = to[i + 1] + src[i + 1];
    to[i + 2] = to[i + 2] + src[i + 2];
    to[i + 3] = to[i + 3] + src[i + 3];
  }
  for (; i < n; ++i) to[i] = to[i] + src[i];
}

// Blends one mixer's output over the target from the animation's start;
// true when it contributed. The first contribution reads the rest pose and
// blends from it straight into the target. The computed sample's memory is
// scratch memory and goes back when the marks are restored.
template <class Sample>
bool MeshAnimBlend(AnimationValueInterfaceBase* mixer, MeshAnimTarget& t, const D3DMesh::VertexAnimation& a) {
  const int32_t mark = ThreadTempBuffer::GetMark(), smallMark = ThreadTempBuffer::GetSmallMark();
  bool contributed = false;
  {
    ComputedValue<Sample> out;
    out.mValue.Set(nullptr);
    if (Z7VertexSampleDataBase* data = Z7VertexSampleDataBase::Create(&Z7VertexSampleDataBase::FastTempAllocator())) {
      out.mValue.mpData = data; // the new record's one reference
      data->Resize(a.mNumVertices);
    }
    out.mContribution = 0.0f;
    out.mAdditivePassThrough = 1.0f;
    mixer->ComputeValue(&out, 0.0f, kDefaultContributions.data());
    const float c = out.mContribution;
    if (c > 0.000001f) {
      bool restLocked = false;
      const float* base = t.mbFilled ? t.mpData : MeshAnimRestPose(t, restLocked);
      float* dst = t.mpData;
      // Samples reaching past the animated vertices are clipped to them:
      // [first, last) in floats.
      const Z7VertexSampleDataBase* value = out.mValue.mpData;
      const int32_t room = t.mNumVerts - a.mStartIndex;
      const bool blend = value && value->mpData && room > 0 && a.mStartIndex >= 0;
      const int32_t first = blend ? a.mStartIndex * 3 : 0;
      const int32_t last = blend ? first + std::min(value->mNumVerts, room) * 3 : 0;
      if (base != dst) {
        std::memcpy(dst, base, size_t(first) * sizeof(float));
        std::memcpy(dst + last, base + last, size_t(t.mNumVerts * 3 - last) * sizeof(float));
      }
      if (blend) {
        const auto* src = static_cast<const float*>(value->mpData);
        if (base == dst) MeshAnimLerpInPlace(dst + first, src, last - first, c);
        else MeshAnimLerp(dst + first, base + first, src, last - first, c);
      }
      if (restLocked) t.mpRestBuffer->Unlock();
      t.mbFilled = true;
      const Z7VertexSampleDataBase* additive = out.mAdditiveValue.mpData;
      if (additive && additive->mpData && room > 0 && a.mStartIndex >= 0) {
        float* to = dst + a.mStartIndex * 3;
        const auto* src = static_cast<const float*>(additive->mpData);
        MeshAnimAdd(to, src, std::min(additive->mNumVerts, room) * 3);
      }
      contributed = true;
    }
  }
  ThreadTempBuffer::SetSmallMark(smallMark);
  ThreadTempBuffer::SetMark(mark);
  return contributed;
}

void MeshAnimUpload(Z7VertexBuffer* buffer, const MeshAnimTarget& t) {
  if (!buffer || !t.mbFilled || t.mNumVerts <= 0 || !buffer->Lock(false)) return;
  if (void* dst = buffer->GetLockedData())
    std::memcpy(dst, t.mpData, size_t(std::min(t.mNumVerts, buffer->mNumVerts)) * 12);
  buffer->Unlock();
}

} // namespace

// ---------------------------------------------------------------- texture animation

bool RenderObject_Mesh::AddTextureAnimation(PlaybackController* controller, AnimationValueInterfaceBase* value) {
  if (!value || value->mName == Symbol()) return false;
  PrepareToDraw();
  const int slot = MeshAnimTextureSlot(value->GetValueKind());
  bool taken = false;
  bool refused = false;
  ForEachMeshInstance([&](MeshInstance& mi) {
    if (refused) return;
    for (TextureInstance& texture : mi.Textures(eKindDiffuse)) {
      if (texture.mTextureName != value->mName) continue;
      if (slot < 0) {
        refused = true;
        return;
      }
      AnimationValueInterfaceBase*& mixer = texture.mAnimatedValues[size_t(slot)];
      if (!mixer) mixer = MeshAnimCreateMixer(value->GetValueDescription());
      if (!mixer) return;
      mixer->AddValue(controller, value, kDefaultContributions.data(), 1);
      taken = true;
      return;
    }
  });
  return refused ? false : taken;
}

void RenderObject_Mesh::ApplyTextureAnimation() {
  bool floatWritten = false;
  ForEachMeshInstance([&](MeshInstance& mi) {
    for (TextureInstance& texture : mi.Textures(eKindDiffuse)) {
      for (int slot = 0; slot < 13; ++slot) {
        AnimationValueInterfaceBase* mixer = texture.mAnimatedValues[size_t(slot)];
        if (!mixer) continue;
        ComputedValue<float> out;
        mixer->ComputeValue(&out, 0.0f, kDefaultContributions.data());
        float& field = texture.*kMeshAnimFloatFields[slot];
        field = field + (out.mValue - field) * out.mContribution + out.mAdditiveValue;
        floatWritten = true;
      }
      if (AnimationValueInterfaceBase* names = texture.mAnimatedValues[13]) {
        const String current = texture.mhCurrentTexture.GetObjectName();
        const String wanted = SampleStringValue(names, current, 0.0f);
        if (!wanted.empty() && wanted != current) {
          Handle<Z7Texture> handle;
          handle.SetObjectByName(wanted, GetMetaClassDescription<Z7Texture>());
          if (handle.GetObject()) texture.SetCurrentTexture(handle);
        }
      }
      if (AnimationValueInterfaceBase* visibility = texture.mAnimatedValues[14]) {
        ComputedValue<bool> out;
        out.mValue = !texture.mbHidden;
        out.mContribution = 0.0f;
        out.mAdditivePassThrough = 1.0f;
        visibility->ComputeValue(&out, 0.0f, kDefaultContributions.data());
        if (out.mContribution >= 0.5f && out.mValue != !texture.mbHidden) texture.mbHidden = !out.mValue;
      }
    }
  });
  if (floatWritten) SetUpdateFlags(2);
}

void RenderObject_Mesh::RemoveController(PlaybackController* controller) {
  ForEachMeshInstance([&](MeshInstance& mi) {
    for (TextureInstance& texture : mi.Textures(eKindDiffuse))
      for (AnimationValueInterfaceBase* mixer : texture.mAnimatedValues)
        if (mixer) mixer->RemoveController(controller);
    for (VertexAnimationInstance& va : mi.mVertexAnimationInstances) {
      if (va.mpPositionMixer) va.mpPositionMixer->RemoveController(controller);
      if (va.mpNormalMixer) va.mpNormalMixer->RemoveController(controller);
    }
  });
}

// ---------------------------------------------------------------- vertex animation

bool RenderObject_Mesh::AddVertexAnimationValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
  if (!value) return false;
  PrepareToDraw();
  const int kind = value->GetValueKind();
  bool result = false;
  ForEachMeshInstance([&](MeshInstance& mi) {
    D3DMesh* mesh = mi.mhD3DMesh.GetObject();
    if (!mesh) return;
    const int32_t count = std::min(mesh->mVertexAnimations.size(), mi.mVertexAnimationInstances.size());
    for (int32_t i = 0; i < count; ++i) {
      if (mesh->mVertexAnimations[i].mName != value->mName) continue;
      result = true;
      if (kind != 65 && kind != 66) return;
      VertexAnimationInstance& va = mi.mVertexAnimationInstances[i];
      AnimationValueInterfaceBase*& slot = kind == 65 ? va.mpPositionMixer : va.mpNormalMixer;
      if (!slot)
        slot = MeshAnimCreateMixer(kind == 65 ? GetMetaClassDescription<Z7PositionSample>()
                                              : GetMetaClassDescription<Z7NormalSample>());
      if (slot) slot->AddValue(controller, value, kDefaultContributions.data(), 1);
      return;
    }
  });
  return result;
}

void RenderObject_Mesh::ApplyVertexAnimations(MeshInstance& instance) {
  const int32_t mark = ThreadTempBuffer::GetMark(), smallMark = ThreadTempBuffer::GetSmallMark();
  instance.mbPositionsAnimated = false;
  instance.mbNormalsAnimated = false;
  D3DMesh* mesh = instance.mhD3DMesh.GetObject();
  const int32_t n = mesh ? mesh->mAnimatedVertexCount : 0;
  if (mesh && instance.mVertexAnimationInstances.size() > 0 && n > 0) {
    IZ7Allocator& temp = Z7VertexSampleDataBase::FastTempAllocator();
    MeshAnimTarget positions{mesh->GetVertexBufferForAttribute(0), 0, n};
    MeshAnimTarget normals{mesh->GetVertexBufferForAttribute(2), 2, n};
    positions.mpData = static_cast<float*>(temp.Allocate(size_t(n) * 12));
    normals.mpData = static_cast<float*>(temp.Allocate(size_t(n) * 12));
    if (positions.mpData && normals.mpData) {
      const int32_t count = std::min(mesh->mVertexAnimations.size(), instance.mVertexAnimationInstances.size());
      for (int32_t k = 0; k < count; ++k) {
        const VertexAnimationInstance& va = instance.mVertexAnimationInstances[k];
        const D3DMesh::VertexAnimation& a = mesh->mVertexAnimations[k];
        if (va.mpPositionMixer && MeshAnimBlend<Z7PositionSample>(va.mpPositionMixer, positions, a))
          instance.mbPositionsAnimated = true;
        if (va.mpNormalMixer && MeshAnimBlend<Z7NormalSample>(va.mpNormalMixer, normals, a))
          instance.mbNormalsAnimated = true;
      }
      if (instance.mbPositionsAnimated) MeshAnimUpload(instance.mpAnimatedPositions, positions);
      if (instance.mbNormalsAnimated) MeshAnimUpload(instance.mpAnimatedNormals, normals);
    }
    temp.Free(normals.mpData);
    temp.Free(positions.mpData);
  }
  ThreadTempBuffer::SetSmallMark(smallMark);
  ThreadTempBuffer::SetMark(mark);
}
