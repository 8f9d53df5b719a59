/*
 * Fills the description on first use from the stored name, extension and flags, then completes it;
 * a completion set after the fill runs at once while the size is still zero.
 */
#include "dialog/ids/DeferredDescription.h"

void DeferredDescription::Fill() {
  mDescription.Initialize(mpRawTypeName);
  mDescription.mpFileExtension = mpExtension;
  mDescription.mFlags |= mTypeFlags;
  if (mComplete) mComplete(mDescription);
}

void DeferredDescription::SetCompletion(Completion complete) {
  const bool filled = mDescription.mFlags & MetaFlag_Initialized;
  const bool completed = mDescription.mInstanceSize != 0;
  mComplete = complete;
  if (filled && !completed && complete) complete(mDescription);
}
