#pragma once
// The values the dialog preference callbacks store. So far a stand-in
// (DialogModelSettingsStandIn.cpp) that keeps them.
struct DialogModelSettings {
  bool mbScaledFrameBufferEnabled = false;
  float mScaledFrameBufferFactor = 1.0f;
  bool mbDebuggingMode = false;
  int mLanguageChanges = 0;
};
DialogModelSettings& GetDialogModelSettings();
