#pragma once
// The render driver's frame parameters that scenes fill before drawing
// (Scene::SetupFrameEffects): the 2D-shadow intensities and the post
// effects, each group from the view camera where it overrides the scene.
#include "core/Color.h"

struct PostEffectParams {
  float m2DShadowBIntensity = 0.0f;
  float m2DShadowCIntensity = 0.0f;
  float mColorOpacity = 0.0f;
  Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mLevelsBlack = 0.0f, mLevelsWhite = 0.0f, mLevelsIntensity = 0.0f;
  float mLevelsSaturationR = 0.0f, mLevelsSaturationG = 0.0f, mLevelsSaturationB = 0.0f, mLevelsSaturationRGB = 0.0f;
  float mRadialBlurIntensity = 0.0f, mRadialBlurInnerRadius = 0.0f, mRadialBlurOuterRadius = 1.0f;
  Color mRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
  float mRadialBlurTintIntensity = 0.0f, mRadialBlurScale = 0.5f;
  float mMotionBlurIntensity = 0.0f;
  bool mbCartoon = false;

  // The one record of the render driver.
  static PostEffectParams& Frame() {
    static PostEffectParams params;
    return params;
  }
};
