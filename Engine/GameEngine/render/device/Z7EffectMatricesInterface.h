#pragma once
// The transforms of a draw (interface slot 0): the world matrix, the camera
// whose view and projection apply, last frame's world and view-projection
// for motion blur, the object-space axes of sphere environment maps, fog and
// the 2D-shadow depth range. And the after-effect screen-space block (slot
// 7), which carries nothing of its own and writes the frame's after-effect
// values into full-screen passes.
#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "render/device/Z7EffectParameterInterface.h"

#include <cstdint>

class Camera;

class Z7EffectMatricesInterface : public Z7EffectParameterInterface {
public:
  static constexpr uint32_t kFogVariance = 0x10000;

  // World from the agent's placement, the object's scale and its local
  // placement; camera-facing types 0 (turned to the camera) and 1 (turned
  // about the world Y axis); also the environment axes and the camera
  // scene's 2D-shadow range.
  void SetWorld(const Transform& agentWorld, Camera* camera, const Vector3& objectScale, float uniformScale,
                const Transform& local, bool cameraFacing, int32_t cameraFacingType);
  void SetPrevious(const Transform& agentWorld, Camera* camera, const Vector3& objectScale, float uniformScale,
                   const Transform& local, bool cameraFacing, int32_t cameraFacingType,
                   const Matrix4& previousViewProjection);
  void SetWorldMatrix(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
  void SetFog(float nearDistance, float farDistance, const Color& color);
  void CopyFog(const Z7EffectMatricesInterface& other);

  void ComputeStateHash() override;
  // Whether every field the hash covers equals other's bit for bit.
  bool HashedFieldsEqual(const Z7EffectMatricesInterface& other) const;
  void ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& parameters,
                     const Z7EffectParameterInterface* previous) const override;

  // The world matrix SetWorld computes (row-vector convention).
  static Matrix4 ComputeWorld(const Transform& agentWorld, const Quaternion& cameraRotation, const Vector3& objectScale,
                              float uniformScale, const Transform& local, bool cameraFacing, int32_t cameraFacingType,
                              const Matrix4& unchanged);

  Matrix4 mWorld;
  Camera* mpCamera = nullptr;
  Vector3 mEnvMapX, mEnvMapY;
  float m2DShadowNear = 0.0f, m2DShadowFar = 0.0f;
  int32_t mDiscriminator = 0;
  uint8_t mbFogEnabled = 0;
  Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mFogNear = 0.0f, mFogFar = 0.0f;
  Camera* mpPreviousCamera = nullptr;
  Matrix4 mPreviousWorld;
  Matrix4 mPreviousViewProjection;
};

// The last matrices block an object hashed: a new block whose hashed fields
// equal it bit for bit takes its hash and variance bits without the walk
// over every field (most objects keep their matrices from frame to frame).
class Z7MatricesHashCache {
public:
  void ComputeStateHash(Z7EffectMatricesInterface& block);

private:
  Z7EffectMatricesInterface mLast;
  bool mbValid = false;
};

class Z7EffectAEScreenSpaceInterface : public Z7EffectParameterInterface {
public:
  // A constant hash; the variance bits from the after-effect quality, or
  // 0x2000000 for the depth-of-field pass.
  void ComputeStateHash() override;
  void ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& parameters,
                     const Z7EffectParameterInterface* previous) const override;
};
