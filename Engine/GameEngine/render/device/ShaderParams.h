/*
 * Declares one virtual getter per material value, each returning a neutral default. Zero heights
 * and factors. Null textures and matrices. Opaque black specular and ambient. White constant and
 * toon colours. Unit scale, zero offset, and full shadow reception. A subclass overrides only the
 * values it holds.
 */
#pragma once
// The query interface through which effect code reads material values:
// triangle sets and light-group instances derive from it and override what
// they supply; every other query gives the neutral answer below. The order
// of the operations is part of the interface. Header only.
#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"

#include <cstdint>

class Z7Texture;

class ShaderParams {
public:
  virtual ~ShaderParams() = default;
  virtual float GetBumpHeight() const { return 0.0f; }
  virtual float GetDetailBumpHeight() const { return 0.0f; }
  // Texture getters are non-const, unlike the scalar ones, so an override may create or load the
  // texture when asked.
  virtual Z7Texture* GetBumpMap() { return nullptr; }
  virtual Z7Texture* GetLightMap() { return nullptr; }
  virtual Z7Texture* GetOutlineDiscontinuityMap() { return nullptr; }
  virtual float GetEccentricity() const { return 0.0f; }
  // Black with alpha 1, so the default specular and ambient add no light but stay opaque.
  virtual Color GetSpecularColor() const { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
  virtual Color GetAmbientColor() const { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
  virtual bool IsSelfIlluminated() const { return false; }
  // Derived from GetLightMap. An override that supplies only a light map also answers true here,
  // with no second override needed.
  virtual bool HasLightMap() { return GetLightMap() != nullptr; }
  virtual int32_t GetAlphaMode() const { return 0; }
  virtual Z7Texture* GetEnvMap() { return nullptr; }
  virtual Z7Texture* GetSpecularColorMap() { return nullptr; }
  virtual Z7Texture* GetAmbientMap() { return nullptr; }
  virtual Z7Texture* GetDiffuseMap() { return nullptr; }
  virtual float GetReflectivity() const { return 0.0f; }
  // Scale (1,1,1), offset (0,0,0) and white constant colour are identities. Applying them as v *
  // scale + offset leaves (2,3,4) as (2,3,4).
  virtual Vector3 GetConstantScale() const { return Vector3(1.0f, 1.0f, 1.0f); }
  virtual Vector3 GetConstantOffset() const { return Vector3(); }
  virtual Color GetConstantColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
  virtual const Matrix4* GetProjectionMatrix() const { return nullptr; }
  virtual const Matrix4* GetViewMatrix() const { return nullptr; }
  virtual const Matrix4* GetWorldMatrix() const { return nullptr; }
  virtual bool GetToonSphericalNormals() const { return false; }
  virtual String GetToonSphericalNormalBoneName() const { return String(); }
  virtual Vector3 GetToonSphericalNormalCenter() const { return Vector3(); }
  virtual Vector3 GetBoundingSphereCenter() const { return Vector3(); }
  virtual float GetBoundingSphereRadius() const { return 0.0f; }
  // Never returns null: the default is one function-local empty Symbol that lives for the whole
  // program.
  virtual const Symbol* GetLightingGroup() const {
    // Built on the first call and shared by every instance that does not override the getter.
    static const Symbol empty;
    return &empty;
  }
  // By default a surface receives shadows at full intensity. Overrides can turn this off or weaken
  // it.
  virtual float GetReceiveShadowIntensity() const { return 1.0f; }
  virtual bool GetReceiveShadows() const { return true; }
  virtual Z7Texture* GetToonLightQuantizedMap() { return nullptr; }
  virtual Color GetToonOutlineColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
  virtual Color GetToonMaterialColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
  virtual float GetToonOutlineSize() const { return 1.0f; }
  virtual Vector2 GetToonOffset() const { return Vector2(); }
  // Both constant outline-size bounds default to zero, as does the toon offset.
  virtual float GetToonMaxZConstOutlineSize() const { return 0.0f; }
  virtual float GetToonMinZConstOutlineSize() const { return 0.0f; }
  virtual bool IsToonRendering() const { return false; }
  virtual float GetSubsurfaceScateringRadius() const { return 0.0f; }
  virtual Z7Texture* GetSubsurfaceScateringMap() { return nullptr; }
  virtual bool NeedSWSkinning() const { return false; }
  virtual bool NeedComputeOutline() const { return false; }
  virtual bool NeedRenderOutline() const { return false; }
  virtual float GetGlowIntensity() const { return 0.0f; }
  virtual bool IsBumpAsNormalMap() const { return false; }
  virtual float GetSpecularOnAlpha() const { return 0.0f; }
};
