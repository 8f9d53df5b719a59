/*
 * Gathers the Direct3D objects, device capabilities, window and back-buffer sizes, quality
 * switches and per-frame state into one struct whose members carry their start values in-class.
 * Callers reach it by reference through DeviceState().
 */
#pragma once
// The device's process-wide values, shared by the creation and the frame
// operations' files. Not for use outside render/device.
#include "render/device/RenderDevice.h"

#include <vector>

struct RenderDeviceState {
  d3d::Direct3D9* mpD3D = nullptr;
  d3d::Device* mpDevice = nullptr;
  uintptr_t mWindow = 0;
  uint32_t mAdapter = 0;
  d3d::D3DCAPS9 mCaps;
  bool mbWindowed = false;
  // The windowed default and the back-buffer default are both 800 by 450, a 16:9 size; the
  // full-screen default is 1024 by 768.
  Vector2 mWindowSize{800.0f, 450.0f};
  Vector2 mFullscreenSize{1024.0f, 768.0f};
  int32_t mBackbufferWidth = 800, mBackbufferHeight = 450;
  bool mbSoftwareVP = false;
  uint32_t mVertexShaderLevel = 0, mPixelShaderLevel = 0;
  bool mbVertexShadersEmulated = false;
  int32_t mMultisampleLevel = 0;
  bool mbSRGB = false;
  bool mbForcedAlphaZWrites = false;
  bool mbAutomaticAlphaSort = false;
  bool mbExtendedSpecular = false;
  bool mbLegacyLightLimits = true;
  bool mbFXAA = false;
  int32_t mFXAAType = 0;
  bool mbLowQualityRender = false;
  int32_t mTextureQuality = 0;
  Color mClearColor{0.0f, 0.0f, 0.0f, 0.0f};
  d3d::D3DFORMAT mBumpFormat = d3d::D3DFMT_X8R8G8B8;
  d3d::D3DTEXTUREFILTERTYPE mMinFilter = d3d::D3DTEXF_LINEAR, mMagFilter = d3d::D3DTEXF_LINEAR,
                            mMipFilter = d3d::D3DTEXF_LINEAR;
  int32_t mVertexEncodings[7] = {};
  bool mbEffectQualityInitialised = false;
  int32_t mRenderQualityLevel = 0;
  int32_t mShadowQuality = 1; // 2 from the first creation on
  bool mbReady = false;
  bool mbResetPending = false;
  bool mbPresentable = true;
  d3d::Surface* mpBackBuffer = nullptr;
  d3d::D3DPRESENT_PARAMETERS mParameters;

  // Frame operations.
  bool mbWindowViewportSet = false;
  bool mbLetterbox = false;
  // 16/9 as a float, matching the 16:9 default sizes above.
  float mAspect = 1.7777778f;
  bool mbTargetLetterbox = true;
  bool mbInScene = false;
  float mGamma = 0.5f;
  // Colour targets and depth surfaces are kept in two separate vectors, so each stacks on its own.
  std::vector<d3d::Surface*> mTargetStack;
  std::vector<d3d::Surface*> mDepthStack;
  Matrix4 mWorld, mView, mProjection;
  int32_t mFrameStats[3] = {};
  int mProcessorCountOverride = 0;
};

RenderDeviceState& DeviceState();
PropertySet* RenderPreferences();
