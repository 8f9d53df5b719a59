#pragma once
// Items (what the player meets: a branch's choices, enter and exit items,
// and solo items) with their ordered exchanges, and stand-alone texts.
#include "core/Symbol.h"
#include "dialog/legacy/data/DialogBase.h"
#include "language/LanguageResProxy.h"
#include "meta/EnumWrapper.h"
#include "render/device/Z7Texture.h"

class DialogExchange;

class DialogItem : public DialogBase {
public:
  static constexpr char kMetaTypeName[] = "class DialogItem";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // How the item's instance picks its next exchange.
  struct EnumPlaybackMode : EnumBase {
    static constexpr char kMetaTypeName[] = "class DialogItem::EnumPlaybackMode";
    static constexpr char kEnumShortName[] = "EnumPlaybackMode";
    static constexpr MetaEnumRow kEnumValues[] = {{"sequential_looping", 0},
                                                  {"sequential_repeat_final", 1},
                                                  {"sequential_die_off", 2},
                                                  {"shuffle_repeat_all", 3},
                                                  {"shuffle_repeat_final", 4},
                                                  {"shuffle_die_off", 5},
                                                  {"first_then_shuffle_repeat_remaining", 6}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumPlaybackMode>(d); }
    int32_t mVal;
  };

  DialogItem() { mPlaybackMode.mVal = 0; }
  // Kind 2; the playback mode from the preference "Default Item Playback
  // Mode", 0 without it.
  explicit DialogItem(DialogResource* resource, const String& name = String());
  // Everything but mUserData, and clones of the source's exchanges.
  // Takes the source's resource, then copies as assignment does.
  DialogItem(const DialogItem& source) : DialogBase(source.GetResource()) { *this = source; }
  DialogItem& operator=(const DialogItem& source);

  Handle<PropertySet> GetDefaultProps() override;
  void RemoveChildren() override;
  void CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) override;
  void CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) override;
  // The display name: mName unless empty or default-looking ("item " and a
  // digit 1-9 anywhere, any case), else the display text, the first
  // exchange's display text or its first line's text.
  String GetName(bool refresh) override;
  void PropagateStyleChange(const Handle<StyleGuide>&, int32_t, bool) override {}
  void UpdateStyleOverrides(const DialogStyleOverrides& inherited) override;
  // The item instance's availability test (DialogItemCanPlay).
  bool IsVisible() override { return DialogItemCanPlay(*this); }
  bool HasValidUIDs() override;
  bool MoveChild(int32_t childID, bool towardsFront) override;
  int32_t GetID() override;
  void LinkChildren() override;
  MetaClassDescription* GetMetaClassDescription() override;

  bool ContainsExchangeID(int32_t id) const { return DialogIdList::Contains(mExchanges, id); }
  Ptr<DialogExchange> GetExchange(int32_t index) const;
  int32_t IndexOfExchange(const DialogExchange* exchange) const;
  bool RemoveExchangeAt(int32_t index);
  bool RemoveLastExchange();
  bool RemoveExchange(const DialogExchange* exchange);
  bool MoveExchange(const DialogExchange* exchange, bool towardsFront);
  Ptr<DialogExchange> AddNewExchange();
  Ptr<DialogExchange> AddExchangeCopy(const DialogExchange* source);

  DArray<int32_t> mExchanges;
  String mName;
  LanguageResourceProxy mDispTextProxy;
  EnumPlaybackMode mPlaybackMode;
  String mEnterScript;
  String mExitScript;
  int32_t mExitTrigger = 0; // 0 nothing, 1 leave the branch, 2 end the dialog
  String mBranchLink;
  bool mbSpoken = true;
  bool mbFallbackModeOn = false;
  int32_t mFallbackInput = 0;
  bool mbResetCurExchangeOnBranchReEntry = false;
  bool mbAllowAutoActing = true;
  bool mbCutscene = false;
  Handle<Z7Texture> mhTexture;
  Symbol mUserData;
};

class DialogText : public DialogBase {
public:
  static constexpr char kMetaTypeName[] = "class DialogText";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DialogText() { mDialogElemType = kText; }
  explicit DialogText(DialogResource* resource, const String& name = String());
  // Takes the source's resource, then copies as assignment does.
  DialogText(const DialogText& source) : DialogBase(source.GetResource()) { *this = source; }
  DialogText& operator=(const DialogText& source);

  // Texts have no default set.
  Handle<PropertySet> GetDefaultProps() override { return Handle<PropertySet>(); }
  void CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) override;
  void CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) override;
  String GetName(bool) override { return mName; }
  int32_t GetID() override;
  MetaClassDescription* GetMetaClassDescription() override;

  LanguageResourceProxy& GetLangResProxy() { return mLangResProxy; }

  String mName;
  LanguageResourceProxy mLangResProxy;
};

// Appends (or counts) a proxy's id when the game language database has it.
void CollectProxyLangResID(const LanguageResourceProxy& proxy, DArray<int32_t>& ids);
void CountProxyLangResID(const LanguageResourceProxy& proxy, DialogLangResCounts& counts);
