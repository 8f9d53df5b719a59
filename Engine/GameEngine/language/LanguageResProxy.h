#pragma once
// Proxies: how dialog data names the lines it speaks. A
// LanguageResourceProxy names a first-generation line of the game
// language database and keeps a copy of its data; a LanguageResProxy names
// a second-generation line by id and looks it up on every question.
#include "animation/AnimationTypes.h"
#include "core/String.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageResource.h"
#include "meta/MetaTypes.h"
#include "resource/Handle.h"
#include "sound/SoundTypes.h"

#include <cstdint>

class LanguageResourceProxy {
public:
  static constexpr char kMetaTypeName[] = "class LanguageResourceProxy";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // mProxyFlags: the proxy keeps its data without an id.
  static constexpr uint32_t kDetached = 0x2;

  LanguageResourceProxy() = default;
  // The copy's proxy flags start at 0; assignment keeps its own.
  LanguageResourceProxy(const LanguageResourceProxy& other);
  LanguageResourceProxy& operator=(const LanguageResourceProxy& other);

  // Fills the cached data from the database given, else from the game
  // database; an id the database lacks keeps the data.
  void Initialize(const Handle<LanguageDatabase>& database);
  // Re-reads the data from the game database; an id it lacks clears it.
  void RefreshFromDB();
  String GetPrefix(bool refresh);
  String GetText(bool refresh);
  bool GetShared();
  LanguageResource* GetLanguageResource() const;
  bool Exists() const { return GetLanguageResource() != nullptr; }
  void DetachFromDB();

  int32_t mLangID = -1;
  uint32_t mProxyFlags = 0;
  String mPrefix;
  String mText;
  bool mShared = false;
  bool mAllowSharing = false;
  bool mbNoAnim = false;
  uint32_t mFlags = 0;
  Handle<Animation> mhAnimation;
  Handle<SoundData> mhVoiceData;

private:
  void CopyFrom(const LanguageResource& line);
  void CopyDataFrom(const LanguageResourceProxy& other);
  void ClearLineData();
};

class LanguageResProxy {
public:
  static constexpr char kMetaTypeName[] = "class LanguageResProxy";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The second argument is accepted and not read.
  String GetPrefix(bool followAlias, bool = false) const;
  String GetText(bool followAlias, bool = false) const;

  uint32_t mID = 0;
};
