#pragma once
// One line of the second-generation language data: its texts per
// localisation, its voice and animation, flags, an optional alias and an
// optional fixed length. A line lives by value in its database's map; as a
// resource ("<id>.lang") the cache's record points at that very entry.
#include "animation/AnimationTypes.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/String.h"
#include "language/LocalizeInfo.h"
#include "meta/MetaTypes.h"
#include "resource/Handle.h"
#include "sound/SoundTypes.h"

#include <cstdint>

class HandleObjectInfo;

// One localisation of a line.
class LanguageResLocal {
public:
  static constexpr char kMetaTypeName[] = "class LanguageResLocal";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Stands for a missing local data.
  static const LanguageResLocal& Empty();

  String mPrefix;
  String mText;
  LocalizeInfo mLocalInfo;
};

class LanguageRes {
public:
  static constexpr char kMetaTypeName[] = "class LanguageRes";
  static void InitMetaClassDescription(MetaClassDescription& description);

  enum : uint32_t {
    eSynthesized = 1,
    eLipsyncIgnoreText = 2,
    eHideSubtitles = 4,
    eIsVoiced = 8,
    eIsSilent = 16,
    eNoAnim = 32,
    eResolvedLocalData = 64,
  };

  LanguageRes() { Clear(); }
  // A copy starts without a serving record and assignment keeps its own: a
  // record serves one entry, and the entry that dies detaches it.
  LanguageRes(const LanguageRes& other);
  LanguageRes& operator=(const LanguageRes& other);
  ~LanguageRes() { DetachObjectInfo(); }

  void Clear();
  // Lets the record go: it becomes purgeable, asks for a reload and has no
  // object, so it never points at a line that no longer exists.
  void DetachObjectInfo();
  void AttachObjectInfo(HandleObjectInfo* record);
  HandleObjectInfo* GetObjectInfo() const { return mpObjectInfo; }

  const LanguageResLocal* FindBestLocalData(const LocalizeInfo& wanted) const;
  const LanguageResLocal* FindExactLocalData(const LocalizeInfo& wanted) const;
  const LanguageResLocal& GetLocalData(const LocalizeInfo& wanted, bool exact) const;
  String GetText(const LocalizeInfo& wanted, bool exact) const;
  // GetText without the copy: the stored text, or an empty one.
  const String& GetTextRef(const LocalizeInfo& wanted, bool exact) const;
  String GetResourceName() const;

  // The explicit voice, else "<id>.wav" (the alias's id when it has one).
  // mustExist: a derived voice that is neither loaded nor loadable gives the
  // explicit (empty) handle.
  Handle<SoundData> GetVoiceData(bool mustExist) const;
  float GetVoiceLength() const;
  Handle<Animation> GetAnimation() const;
  float GetTextDuration(const LocalizeInfo& wanted) const;
  float GetLength(const LocalizeInfo& wanted);

  uint32_t HasFlag(uint32_t flag) const { return static_cast<uint32_t>(mFlags.mFlags) & flag; }

  uint32_t mID;
  uint32_t mIDAlias;
  Flags mFlags;
  Handle<Animation> mhAnimation;
  Handle<SoundData> mhVoiceData;
  DCArray<LanguageResLocal> mLocalData;
  LanguageResLocal mResolvedLocalData;
  uint32_t mRuntimeWord = 0;
  float mLengthOverride;
  HandleObjectInfo* mpObjectInfo = nullptr;
  uint32_t mRuntimeWord2 = 0;

private:
  uint32_t VoiceAndAnimationID() const { return mIDAlias != 0 && mIDAlias != mID ? mIDAlias : mID; }
};
