#pragma once
// Dialog preferences other subsystems read: the scaled frame buffer's
// switch and factor (the render driver reads them without the dialog
// work), "Dialog Debugging Mode" as a stored flag, and the branch dialogs'
// default property sets.

// The switch starts off and the factor at 1.0; each changes only through
// its preference callback, which stores the value as given (no clamping).
bool IsScaledFrameBufferEnabled();
float GetScaledFrameBufferFactor();
void OnScaledFrameBufferEnabledChanged(bool enabled);
void OnScaledFrameBufferFactorChanged(float factor);

bool IsDialogDebuggingMode();
void SetDialogDebuggingMode(bool on);

// The five default sets of the branch dialogs, each a new property set
// registered in the resource cache under its name and never purged; the
// item set gets its four keys first. Nothing without a cache.
void CreateDefaultDialogPropertySets();
