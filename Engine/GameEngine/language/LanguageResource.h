#pragma once
// One line of the first-generation language data: id, speaker prefix,
// text, the voice and animation that go with it and a flag word. A line
// lives by value in its LanguageDatabase's map; as a resource
// ("<id>.langres") the cache's record points at that very entry, which
// the game language database answers for.
#include "animation/AnimationTypes.h"
#include "core/Flags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/MetaTypes.h"
#include "resource/Handle.h"
#include "sound/SoundTypes.h"

#include <cstdint>

class HandleObjectInfo;

class LanguageResource {
public:
  static constexpr char kMetaTypeName[] = "class LanguageResource";
  static void InitMetaClassDescription(MetaClassDescription& description);

  enum : uint32_t {
    eSynthesized = 0x1,
    eLipsyncIgnoreText = 0x2,
    eHideSubtitles = 0x4,
    eIsVoiced = 0x8,
    eIsSilent = 0x10,
  };

  LanguageResource() = default;
  // The copy starts without a lip-sync object and without a serving
  // record; assignment keeps its own of both (a record serves one entry).
  LanguageResource(const LanguageResource& other);
  LanguageResource& operator=(const LanguageResource& other);
  ~LanguageResource();

  String GetPrefix() const { return mPrefix; }
  String GetText() const { return mText; }
  Handle<Animation> GetAnimationHandle() const { return mhAnimation; }
  Handle<SoundData> GetVoiceDataHandle() const { return mhVoiceData; }
  String GetResourceName() const { return mResourceName; }
  uint32_t HasFlag(uint32_t flag) const { return static_cast<uint32_t>(mFlags.mFlags) & flag; }

  // Line breaks become "\n" and the ends are trimmed.
  void SetText(const String& text);
  void SetID(int32_t id);
  void SetAnimationHandle(const Handle<Animation>& animation);
  void SetVoiceDataHandle(const Handle<SoundData>& voice);
  void SetShared(bool shared);
  void SetNoAnim(bool noAnim);
  void SetFlags(uint32_t flags);

  // The stored voice, else "<id>.wav" when that sound is present.
  Handle<SoundData> GetVoiceSound() const;
  float GetVoiceLength() const;
  // None with mbNoAnim; the stored animation, else "<id>.anm".
  Handle<Animation> GetAnimation() const;
  float GetTextDuration() const;
  float GetLength();

  // The cache record that serves this line (set through meta operation 0);
  // a line that goes away detaches it so the record never points at it.
  void AttachObjectInfo(HandleObjectInfo* record);
  void DetachObjectInfo();

  int32_t mId = 0;
  String mPrefix;
  String mText;
  Handle<Animation> mhAnimation;
  Handle<SoundData> mhVoiceData;
  bool mShared = false;
  bool mAllowSharing = true;
  bool mbNoAnim = false;
  OwningPtr<Animation> mpLipsyncAnimation;
  Flags mFlags;

  String mResourceName;
  float mCachedLength = -1.0f;
  bool mbLengthParsed = false;
  HandleObjectInfo* mpObjectInfo = nullptr;
};
