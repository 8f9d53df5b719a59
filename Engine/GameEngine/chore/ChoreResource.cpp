#include "chore/ChoreResource.h"

#include "meta/MetaOperation.h"

KeyframedValue<float>* ChoreResource::AddControlValue(Symbol name, int kind) {
  auto* value = new KeyframedValue<float>();
  value->mName = name;
  value->SetValueKind(kind);
  mControlAnimation.mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  return value;
}

int EnsureTimeAndContributionValues(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* resource = static_cast<ChoreResource*>(userData);
  if (!resource) return eMetaOpDone;
  Animation& control = resource->GetControlAnimation();
  if (!control.FindAnimatedValue(Symbol("time"), nullptr, 0)) {
    KeyframedValue<float>* time = resource->AddControlValue(Symbol("time"), 1);
    time->mMinVal = 0.0f;
    time->mMaxVal = resource->mResLength;
  }
  if (!control.FindAnimatedValue(Symbol("contribution"), nullptr, 0)) {
    KeyframedValue<float>* contribution = resource->AddControlValue(Symbol("contribution"), 2);
    contribution->mMinVal = 0.0f;
    contribution->mMaxVal = 1.0f;
  }
  return eMetaOpDone;
}
