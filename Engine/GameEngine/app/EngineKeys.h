#pragma once
#include "core/String.h"
#include "core/Symbol.h"

// The engine's key constants, each defined once: Symbols of the keys looked
// up in property sets (made at compile time, so they exist before any code
// runs), and Strings of file names and of keys whose Symbol is made where
// it is used (function-local statics, made on first use and given back at
// exit). As Symbols the keys match whatever the case of their letters.
// Keys that targets below this one read are theirs (the render device's
// window keys are in render/device/RenderStatics.h).

#define ENGINE_STRING_CONSTANT(Function, Text) \
  inline const String& Function() {            \
    static const String sText(Text);           \
    return sText;                              \
  }

// ---- engine preferences
inline constexpr Symbol kKeyVolumeMaster = MakeSymbol("Volume Master");
inline constexpr Symbol kKeyVolumeMusic = MakeSymbol("Volume Music");
inline constexpr Symbol kKeyVolumeSound = MakeSymbol("Volume Sound");
inline constexpr Symbol kKeyVolumeVoice = MakeSymbol("Volume Voice");
inline constexpr Symbol kKeyVolumeAmbient = MakeSymbol("Volume Ambient");
inline constexpr Symbol kKeyAudioMixMaster = MakeSymbol("Audio Mix Master");
inline constexpr Symbol kKeyAudioMixMusic = MakeSymbol("Audio Mix Music");
inline constexpr Symbol kKeyAudioMixSound = MakeSymbol("Audio Mix Sound");
inline constexpr Symbol kKeyAudioMixVoice = MakeSymbol("Audio Mix Voice");
inline constexpr Symbol kKeyAudioMixAmbient = MakeSymbol("Audio Mix Ambient");
inline constexpr Symbol kKeyTimedTextMinSeconds = MakeSymbol("Timed Text Min Seconds");
inline constexpr Symbol kKeyTimedTextSecondsPerLetter = MakeSymbol("Timed Text Seconds Per Letter");
inline constexpr Symbol kKeyUsageOS = MakeSymbol("Usage OS");
inline constexpr Symbol kKeyUsageCPU = MakeSymbol("Usage CPU");
inline constexpr Symbol kKeyUsageGPU = MakeSymbol("Usage GPU");
inline constexpr Symbol kKeyUsageLaunchCount = MakeSymbol("Usage Launch Count");
inline constexpr Symbol kKeyUsageShutdownCount = MakeSymbol("Usage Shutdown Count");
inline constexpr Symbol kKeyUsageSessionExecutionTime = MakeSymbol("Usage Session Execution Time");
inline constexpr Symbol kKeyUsageTotalExecutionTime = MakeSymbol("Usage Total Execution Time");
inline constexpr Symbol kKeyChoreAgentGroupFilterIncludesNonskeleton =
    MakeSymbol("Chore Agent Group Filter Includes Nonskeleton");
inline constexpr Symbol kKeyOpenLocalizations = MakeSymbol("Open Localizations");
inline constexpr Symbol kKeyGameLanguageDatabase = MakeSymbol("Game Language Database");
inline constexpr Symbol kKeyGameLanguage = MakeSymbol("Game Language");
inline constexpr Symbol kKeySystemLanguage = MakeSymbol("System Language");
inline constexpr Symbol kKeyDefaultGameLogicProperties = MakeSymbol("Default Game Logic Properties");
inline constexpr Symbol kKeyProjectScript = MakeSymbol("Project Script");
inline constexpr Symbol kKeyLuaSystemFile = MakeSymbol("LUA System File");
inline constexpr Symbol kKeyEnableSubtitles = MakeSymbol("Enable Subtitles");
inline constexpr Symbol kKeyScaledFrameBufferEnabled = MakeSymbol("Scaled Frame Buffer Enabled");
inline constexpr Symbol kKeyScaledFrameBufferFactor = MakeSymbol("Scaled Frame Buffer Factor");
inline constexpr Symbol kKeyLangRespectVolumeContribution = MakeSymbol("Lang Respect Volume Contribution");
// Further preferences the engine reads and writes.
inline constexpr Symbol kKeyProjectName = MakeSymbol("Project Name");
inline constexpr Symbol kKeyEnableDialogSystem2 = MakeSymbol("Enable Dialog System 2.0");
inline constexpr Symbol kKeyDialogDebuggingMode = MakeSymbol("Dialog Debugging Mode");
inline constexpr Symbol kKeyChoicePresentationProperties = MakeSymbol("Choice Presentation Properties");

// ---- the game window's preferences ("prefs_gamewindow.prop")
inline constexpr Symbol kKeyGameWindowPosition = MakeSymbol("Game Window Position");
inline constexpr Symbol kKeyGameWindowName = MakeSymbol("Game Window Name");

// ---- idle slot defaults: the key is the Symbol of the text, made where it
// is used; the prefix keeps its trailing blank, and a slot number appended
// to it names the same key as that slot's constant.
ENGINE_STRING_CONSTANT(IdleDefaultsBackgroundSlot, "Idle Defaults: Background Slot")
ENGINE_STRING_CONSTANT(IdleDefaultsIdleSlotPrefix, "Idle Defaults: Idle Slot ")
inline constexpr int kIdleSlotCount = 10;
// Slots 1 to 10; any other slot gives the empty text.
const String& IdleDefaultsIdleSlot(int slot);

// ---- the platform's preferences
ENGINE_STRING_CONSTANT(PlatformPrefsFileName, "prefs_platform.prop")
inline constexpr Symbol kKeySaveGameFile = MakeSymbol("Save Game File");
inline constexpr Symbol kKeySaveGameTitle = MakeSymbol("Save Game Title");
inline constexpr Symbol kKeySaveGameSubtitle = MakeSymbol("Save Game Subtitle");
inline constexpr Symbol kKeySaveGameDescription = MakeSymbol("Save Game Description");
inline constexpr Symbol kKeyGlobalDataTitle = MakeSymbol("Global Data Title");
inline constexpr Symbol kKeyGlobalDataSubtitle = MakeSymbol("Global Data Subtitle");
inline constexpr Symbol kKeyGlobalDataDescription = MakeSymbol("Global Data Description");
inline constexpr Symbol kKeySaveGameSize = MakeSymbol("Save Game Size");
inline constexpr Symbol kKeyRequireSignIn = MakeSymbol("Require Sign In");
inline constexpr Symbol kKeyResetTexture = MakeSymbol("Reset Texture");
// This platform's own: the host its online test looks up.
inline constexpr Symbol kKeyOnlineTestHost = MakeSymbol("Online Test Host");
// The web service the online code signs its requests for: its API base
// address (scheme, host, "/1/"), the game's consumer credentials and a
// certificate bundle to trust besides the system's. Empty by default.
inline constexpr Symbol kKeyOnlineApiBase = MakeSymbol("Online API Base");
inline constexpr Symbol kKeyOnlineConsumerKey = MakeSymbol("Online Consumer Key");
inline constexpr Symbol kKeyOnlineConsumerSecret = MakeSymbol("Online Consumer Secret");
inline constexpr Symbol kKeyOnlineCaFile = MakeSymbol("Online CA File");
ENGINE_STRING_CONSTANT(PlatformDefaultSaveGameFile, "KZG")

// ---- the authoring notes' preferences
ENGINE_STRING_CONSTANT(NoteUserNameKey, "Note User Name")
ENGINE_STRING_CONSTANT(NoteCurrentCategoryKey, "Note Current Category")
ENGINE_STRING_CONSTANT(NoteFilterByCategoryKey, "Note Filter By Category")
ENGINE_STRING_CONSTANT(NoteEditorPositionKey, "Note Editor Position")

// ---- the dialog system
ENGINE_STRING_CONSTANT(DialogSystemInfoFileName, "dialog_system_info.prop")
inline constexpr Symbol kKeyDialogSystemVersion = MakeSymbol("Dialog System Version");
inline constexpr Symbol kKeyIsPaused = MakeSymbol("is_paused");

// Shared with the branch dialogs, localisation, style guides, rules and
// input; the dialog graph itself reads none of these.
// Localisation: the object data of a line's controller that carries the id
// of the dialog instance playing it; the line-text delimiters are the
// core's (core/runtime/TextMarkup.h: "[", "]" comments, "{", "}" commands);
// the extension of first-generation lines (the LanguageResource type's own).
ENGINE_STRING_CONSTANT(DialogInstanceObjDataName, "dialog_instance")
ENGINE_STRING_CONSTANT(LanguageResourceExtension, "langres")
// Branch dialogs: an item instance's bool key of a used exchange index is
// this prefix and the index's decimal digits.
ENGINE_STRING_CONSTANT(BranchExchangeStatePrefix, "sp_")
ENGINE_STRING_CONSTANT(DefaultItemPlaybackModeKey, "Default Item Playback Mode")
ENGINE_STRING_CONSTANT(DefaultBranchBackgroundChorePersistKey, "Default Branch Background Chore Persist Across Jumps")
ENGINE_STRING_CONSTANT(StyleGuideOverrideMapKey, "Style Guide Override Map")
// The branch dialogs' five default property sets, in the order start-up
// makes them, and the item set's keys.
ENGINE_STRING_CONSTANT(DefaultDialogDialogProps, "Default_Dialog_Dialog.prop")
ENGINE_STRING_CONSTANT(DefaultDialogBranchProps, "Default_Dialog_Branch.prop")
ENGINE_STRING_CONSTANT(DefaultDialogItemProps, "Default_Dialog_Item.prop")
ENGINE_STRING_CONSTANT(DefaultDialogExchangeProps, "Default_Dialog_Exchange.prop")
ENGINE_STRING_CONSTANT(DefaultDialogLineProps, "Default_Dialog_Line.prop")
ENGINE_STRING_CONSTANT(DialogItemVisibleKey, "dlg visible")
ENGINE_STRING_CONSTANT(DialogItemCurrentExchangeIndexKey, "dlg current exchange index")
ENGINE_STRING_CONSTANT(DialogItemVisitedKey, "dlg visited")
ENGINE_STRING_CONSTANT(DialogItemUsedExchangeIDsKey, "dlg used exchange IDs")
// Rules: the bool key of a rule's runtime set that marks it inactive.
ENGINE_STRING_CONSTANT(RuleInactiveKey, "Inactive")
// Input: where the game-pad cursor starts, so no move is reported until
// the stick has moved it from there.
inline constexpr float kGamePadCursorStartX = 640.0f;
inline constexpr float kGamePadCursorStartY = 480.0f;

// ---- the frame loop: the script global it calls after its update
ENGINE_STRING_CONSTANT(EnginePostUpdateFunction, "EnginePostUpdate")

// ---- other keys
ENGINE_STRING_CONSTANT(ActorToAgentMapKey, "Actor to Agent Map")
ENGINE_STRING_CONSTANT(SqlUseOnlyLocalDatabaseKey, "SQL Use Only Local Database")
inline constexpr Symbol kKeySkeletonInstance = MakeSymbol("Skeleton Instance");
inline constexpr Symbol kKeySkeletonFile = MakeSymbol("Skeleton File");

#undef ENGINE_STRING_CONSTANT
