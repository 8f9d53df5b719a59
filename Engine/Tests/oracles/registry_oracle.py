#!/usr/bin/env python3
"""The engine's type registry recomputed from its own member tables,
written independently of the engine's registration code.

  registry_oracle.py --check   reads "NAME HASH CRC" lines (the output of
                               the registry_dump tool) on stdin and exits 0
                               when every line agrees

For every registered type the script knows its members (name, member type,
left out of the serialised layout or not) and whether it is written in a
block, and computes:
  - the type hash: CRC-64 of the lower-cased normalised name;
  - the version CRC: zlib.crc32 over four 0xFF bytes (blocked) or four 0x00
    bytes (no-block flag), then per serialised member its name and its
    type's version CRC, little-endian (metastream.version_crc).
Types whose description the type flag 0x1 keeps out of streams have CRC 0
and are left out of their owners' layouts. A printed type the tables do not
know is an error.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metastream as ms  # noqa: E402
from crc64 import symbol  # noqa: E402

BLOCKED, LOOSE, NOT_SERIALIZED = "blocked", "loose", "not-serialized"

SCALARS = ["bool", "char", "unsignedchar", "short", "unsignedshort", "int", "unsignedint", "long", "unsignedlong",
           "float", "double", "unsigned__int64"]

# name -> (kind, [(member, member type, kept out of the layout)])
TYPES = {s: (LOOSE, []) for s in SCALARS}
TYPES.update({
    "String": (BLOCKED, []),
    "DebugString": (BLOCKED, []),
    "Symbol": (LOOSE, [("mCrc64", "unsigned__int64")]),
    "Vector2": (LOOSE, [("x", "float"), ("y", "float")]),
    "Vector3": (LOOSE, [("x", "float"), ("y", "float"), ("z", "float")]),
    "Quaternion": (LOOSE, [("x", "float"), ("y", "float"), ("z", "float"), ("w", "float")]),
    "Polar": (BLOCKED, [("mR", "float"), ("mTheta", "float"), ("mPhi", "float")]),
    "Transform": (BLOCKED, [("mRot", "Quaternion"), ("mTrans", "Vector3")]),
    "Color": (LOOSE, [("r", "float"), ("g", "float"), ("b", "float"), ("a", "float")]),
    "TRange<float>": (BLOCKED, [("min", "float"), ("max", "float")]),
    "Flags": (LOOSE, [("mFlags", "int")]),
    "UID::Generator": (BLOCKED, [("miNextUniqueID", "int")]),
    "UID::Owner": (BLOCKED, [("miUniqueID", "int")]),
    "Rect": (BLOCKED, [("left", "int"), ("right", "int"), ("top", "int"), ("bottom", "int")]),
    "ContainerInterface": (BLOCKED, []),
    "HandleBase": (BLOCKED, []),
    # Property sets (the parents list and the key map, which is never stored).
    "PropertySet": (BLOCKED, [("mPropVersion", "int"), ("mPropertyFlags", "Flags"),
                              ("mParentList", "List<Handle<PropertySet>>"),
                              ("mKeyMap", "IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,less<Symbol>>")]),
    "IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,less<Symbol>>": (NOT_SERIALIZED, []),
    # Registered types, part I, and the small types their members name.
    "TextAlignmentType": (BLOCKED, [("mAlignmentType", "int")]),
    "LightType": (BLOCKED, [("mLightType", "int")]),
    "ZTestFunction": (BLOCKED, [("mZTestType", "int")]),
    "CameraFacingTypes": (BLOCKED, [("mCameraFacingType", "int")]),
    "IdleTransitionSettings": (BLOCKED, [("mTransitionTime", "float"), ("mTransitionStyleDummy", "int")]),
    "Procedural_LookAt::Constraint": (BLOCKED, [(n, "float") for n in (
        "mMaxLeftRight", "mMinLeftRight", "mMaxUp", "mMinUp", "mLeftRightFixedOffsset", "mUpDownFixedOffsset")]),
    "Z7EffectBinaryDataCg::ParameterLocation": (BLOCKED, [("mParameter", "int"), ("mLocation", "int")]),
    "Z7EffectBinaryDataCg::ParameterOffsets": (BLOCKED, [("mParameter", "int"), ("mArrayIndex", "int"),
                                                         ("mOffsetCount", "int"), ("mFirstOffset", "int")]),
    "BinaryBuffer": (BLOCKED, [("mDataSize", "int")]),
    "Z7VertexSampleDataBase": (BLOCKED, [("mNumVerts", "int"), ("mVertSize", "int")]),
    # Animated values.
    "AnimationValueInterfaceBase": (BLOCKED, [("mName", "Symbol"), ("mFlags", "int")]),
    # The key-access interface never appears in a stream.
    "KeyframedValueInterface": (NOT_SERIALIZED, []),
    "ScriptEnum": (BLOCKED, [("mCurValue", "String")]),
    "PhonemeKey": (BLOCKED, [("mPhoneme", "Symbol"), ("mFadeInTime", "float"), ("mHoldTime", "float"),
                             ("mFadeOutTime", "float"), ("mTargetContribution", "float")]),
    "AnimOrChore": (BLOCKED, [("mhAnim", "Handle<Animation>"), ("mhChore", "Handle<Chore>")]),
    "EnumBase": (NOT_SERIALIZED, []),
    "InverseKinematicsBase": (NOT_SERIALIZED, []),
    "InverseKinematicsAttach": (BLOCKED, [("Baseclass_InverseKinematicsBase", "InverseKinematicsBase")]),
    "Procedural_LookAt_Value": (BLOCKED, [("Baseclass_AnimatedValueInterface<Transform>",
                                           "AnimatedValueInterface<Transform>")]),
    "SkeletonPose": (BLOCKED, []),
    "Skeleton": (BLOCKED, [("mEntries", "DCArray<Skeleton::Entry>")]),
    "Skeleton::Entry": (BLOCKED, [("mJointName", "Symbol"), ("mParentName", "Symbol"), ("mParentIndex", "int"),
                                  ("mBoneLength", "float", True), ("mLocalPos", "Vector3"),
                                  ("mLocalQuat", "Quaternion"), ("mRestXform", "Transform"),
                                  ("mGlobalTranslationScale", "Vector3"), ("mLocalTranslationScale", "Vector3"),
                                  ("mAnimTranslationScale", "Vector3"),
                                  ("mResourceGroupMembership", "Map<String,float,less<String>>"),
                                  ("mConstraints", "BoneContraints"), ("mFlags", "Flags")]),
    "BoneContraints": (BLOCKED, [("mBoneType", "int"), ("mHingeAxis", "Vector3"),
                                 ("mAxisRange", "SArray<TRange<float>,3>")]),
    "SArray<TRange<float>,3>": (BLOCKED, []),
    "SkeletonPoseValue::BoneEntry": (BLOCKED, [("mName", "Symbol"), ("mFlags", "unsignedlong")]),
    "SkeletonPoseValue::ValueEntry": (BLOCKED, [("mValue", "Transform"), ("mTangentMode", "int")]),
    "IdleSlotDefaults": (BLOCKED, [("mTransitionInDefault", "IdleTransitionSettings"),
                                   ("mTransitionDefault", "IdleTransitionSettings"),
                                   ("mTransitionOutDefault", "IdleTransitionSettings"),
                                   ("mBasePriority", "int"), ("mSlotFriendlyName", "Symbol")]),
    # Render state and effects.
    "Z7SamplerStateBlock": (BLOCKED, [("mData", "unsignedlong")]),
    "Z7RenderStateBlock": (BLOCKED, [("mData", "SArray<unsignedlong,3>")]),
    "Z7EffectParameters": (BLOCKED, [("mParameters", "SArray<unsignedlong,8>")]),
    "Z7VertexDeclaration": (BLOCKED, [("mStreamFlags", "unsignedlong")]),
    "SArray<unsignedlong,3>": (BLOCKED, []),
    "SArray<unsignedlong,8>": (BLOCKED, []),
    "DArray<unsignedint>": (BLOCKED, [("mSize", "int"), ("mCapacity", "int")]),
    "Z7EffectBinaryDataCg::SamplerState": (BLOCKED, [("mParameter", "int"), ("mStateBlock", "Z7SamplerStateBlock"),
                                                     ("mStateMask", "Z7SamplerStateBlock")]),
    "Z7EffectBinaryDataCg::Pass": (BLOCKED, [
        ("mVertexProgram", "BinaryBuffer"), ("mFragmentProgram", "BinaryBuffer"),
        ("mVertexDecl", "Z7VertexDeclaration"),
        ("mVertexParameters", "DCArray<Z7EffectBinaryDataCg::ParameterLocation>"),
        ("mFragmentParameters", "DCArray<Z7EffectBinaryDataCg::ParameterLocation>"),
        ("mFragmentParameterOffsets", "DCArray<Z7EffectBinaryDataCg::ParameterOffsets>"),
        ("mStateBlock", "Z7RenderStateBlock"), ("mStateMask", "Z7RenderStateBlock"),
        ("mParameters", "Z7EffectParameters"), ("mFragmentOffsets", "DArray<unsignedint>"),
        ("mNeededInterface", "unsignedlong")]),
    # Language lines.
    "LocalizeInfo": (BLOCKED, [("mFlags", "Flags")]),
    "LanguageResLocal": (BLOCKED, [("mPrefix", "String"), ("mText", "String"), ("mLocalInfo", "LocalizeInfo")]),
    "LanguageRes": (BLOCKED, [("mID", "unsignedlong"), ("mIDAlias", "unsignedlong"),
                              ("mhAnimation", "Handle<Animation>"), ("mhVoiceData", "Handle<SoundData>"),
                              ("mLocalData", "DCArray<LanguageResLocal>"), ("mLengthOverride", "float"),
                              ("mResolvedLocalData", "LanguageResLocal"), ("mFlags", "Flags")]),
    "LanguageResource": (BLOCKED, [("mId", "int"), ("mPrefix", "String"), ("mText", "String"),
                                   ("mhAnimation", "Handle<Animation>"), ("mhVoiceData", "Handle<SoundData>"),
                                   ("mShared", "bool"), ("mAllowSharing", "bool"), ("mbNoAnim", "bool"),
                                   ("mpLipsyncAnimation", "Ptr<PtrBase>"), ("mFlags", "Flags")]),
    "LanguageDatabase": (BLOCKED, [("mLanguageResources", "Map<int,LanguageResource,less<int>>")]),
    "LanguageResProxy": (BLOCKED, [("mID", "unsignedlong")]),
    "LocalizationRegistry": (BLOCKED, [("mFlagIndexMap", "Map<String,int,less<String>>"),
                                       ("mFlagIndexMapReverse", "Map<int,String,less<int>>")]),
    "ProjectDatabaseIDPair": (BLOCKED, [("mProjectID", "unsignedlong"), ("mDBID", "int")]),
    "LanguageDB": (BLOCKED, [("Baseclass_UID::Owner", "UID::Owner"), ("Baseclass_UID::Generator", "UID::Generator"),
                             ("mLanguageResources", "Map<unsignedlong,LanguageRes,less<unsignedlong>>"),
                             ("mRegistry", "LocalizationRegistry"), ("mFlags", "Flags"),
                             ("mProjectID", "unsignedlong"), ("mExpandedIDRanges", "DCArray<ProjectDatabaseIDPair>")]),
    "TRange<unsignedlong>": (BLOCKED, [("min", "unsignedlong"), ("max", "unsignedlong")]),
    "LanguageLookupMap::DlgIDSet": (BLOCKED, [("mIDRange", "TRange<unsignedlong>"),
                                              ("mAdditionalIDs", "Set<unsignedlong,less<unsignedlong>>"),
                                              ("mhDlg", "Handle<Dlg>")]),
    "LanguageLookupMap": (BLOCKED, [("mIDSets", "DCArray<LanguageLookupMap::DlgIDSet>")]),
    # Dialogs.
    "DlgObjID": (BLOCKED, [("mID", "Symbol")]),
    "DlgObjIDOwner": (BLOCKED, [("mDlgObjID", "DlgObjID")]),
    "DlgCondition": (BLOCKED, [("Baseclass_DlgObjIDOwner", "DlgObjIDOwner")]),
    "DlgConditionTime": (BLOCKED, [("Baseclass_DlgCondition", "DlgCondition"), ("mDurationClass", "int"),
                                   ("mSeconds", "float")]),
    "DlgNodeInstanceSequence::ElemInstanceData": (BLOCKED, [("mElemID", "DlgObjID"),
                                                            ("miCurNumUsesRemaining", "int")]),
    "DlgNodeInstanceParallel::ElemInstanceData": (BLOCKED, [("mElemID", "DlgObjID")]),
    "DlgManager::StopCommand": (BLOCKED, []),
    # The branch-dialog runtime's records, described by name only.
    "DialogBaseInstance<DialogItem>": (BLOCKED, []),
    "DialogBaseInstance<DialogBranch>": (BLOCKED, []),
    "DialogBaseInstance<DialogDialog>": (BLOCKED, []),
    "DialogInstance::BGChoreState": (BLOCKED, []),
    "DialogManager::Pending": (BLOCKED, []),
    "DlgNodeCriteria": (BLOCKED, [("mTestType", "DlgNodeCriteria::EnumTestT"),
                                  ("mFlagsThreshold", "DlgNodeCriteria::EnumThresholdT"),
                                  ("mCriteriaThreshold", "DlgNodeCriteria::EnumThresholdT"),
                                  ("mDefaultResult", "DlgNodeCriteria::EnumDefaultResultT"),
                                  ("mClassFlags", "Flags"), ("mClassIDs", "Set<int,less<int>>")]),
    # Sound, movies and the rest of part III.
    "AudioData": (BLOCKED, [("mFilename", "String"), ("mLength", "float")]),
    "VoiceData": (BLOCKED, [("mbEncrypted", "bool"), ("mLength", "float"), ("mAllPacketsSize", "int"),
                            ("mPacketSamples", "int"), ("mSampleRate", "int"), ("mMode", "int"),
                            ("mPacketPositions", "DCArray<int>")]),
    "SoundReverbPreset": (BLOCKED, [("mPreset", "int")]),
    "SoundData": (BLOCKED, []),
    "MovieCaptureInfo": (BLOCKED, [("mFPS", "int"), ("mCType", "MovieCaptureInfo::EnumCompressorType")]),
    "FilterArea": (BLOCKED, [("mText", "String")]),
    "StringFilter": (BLOCKED, [("mFilterStrings", "Set<String,less<String>>")]),
    # Scenes: the members a flag keeps out of the layout stay in the
    # description; smart pointers are never stored.
    "Ptr<PtrBase>": (NOT_SERIALIZED, []),
    # The chore family and the actor-to-agent map.
    "DependencyLoader<1>": (BLOCKED, []),
    "Chore": (BLOCKED, [("mName", "String"), ("mFlags", "Flags"), ("mLength", "float"), ("mNumResources", "int"),
                        ("mNumAgents", "int"), ("mEditorProps", "PropertySet"), ("mChoreSceneFile", "String"),
                        ("mRenderDelay", "int"), ("mSynchronizedToLocalization", "Symbol"),
                        ("mDependencies", "DependencyLoader<1>"), ("mToolProps", "ToolProps")]),
    "ChoreResource::Block": (BLOCKED, [("mStartTime", "float"), ("mEndTime", "float"), ("mbLoopingBlock", "bool"),
                                       ("mScale", "float"), ("mbSelected", "bool", True)]),
    "ChoreResource": (BLOCKED, [("mpChore", "Ptr<PtrBase>"), ("mVersion", "int"), ("mResName", "String"),
                                ("mResLength", "float"), ("mPriority", "int"), ("mFlags", "Flags"),
                                ("mResourceGroup", "String"), ("mhObject", "HandleBase"),
                                ("mControlAnimation", "Animation"), ("mBlocks", "DCArray<ChoreResource::Block>"),
                                ("mbNoPose", "bool"), ("mbEmbedded", "bool"), ("mbEnabled", "bool"),
                                ("mbIsAgentResource", "bool"), ("mbViewGraphs", "bool"), ("mbViewEmptyGraphs", "bool"),
                                ("mbViewProperties", "bool"), ("mbViewResourceGroups", "bool"),
                                ("mResourceProperties", "PropertySet"),
                                ("mResourceGroupInclude", "Map<String,float,less<String>>"), ("mAAStatus", "int")]),
    "ChoreAgent::Attachment": (BLOCKED, [("mbDoAttach", "bool"), ("mAttachTo", "String"), ("mAttachToNode", "String"),
                                         ("mAttachPos", "Vector3"), ("mAttachQuat", "Quaternion"),
                                         ("mbAttachPreserveWorldPos", "bool"),
                                         ("mbLeaveAttachedWhenComplete", "bool")]),
    "ActorAgentBinding": (BLOCKED, [("mActorName", "Symbol"), ("mAgentName", "Symbol")]),
    "ChoreAgent": (BLOCKED, [("mpChore", "Ptr<PtrBase>"), ("mAgentName", "String"), ("mFlags", "Flags"),
                             ("mResources", "DCArray<int>"), ("mAttachment", "ChoreAgent::Attachment"),
                             ("mAABinding", "ActorAgentBinding")]),
    "ActorAgentMapper": (BLOCKED, [("mActorAgentMap", "PropertySet"), ("mActionActors", "Set<String,less<String>>")]),
    "Scene": (BLOCKED, [("mTimeScale", "float", True), ("mbActive", "bool", True), ("mbHidden", "bool"),
                        ("mName", "String"), ("mAgentList", "LinkedList<Scene::AgentInfo,0>", True),
                        ("mReferencedScenes", "DCArray<HandleLock<Scene>>"), ("mbAfterEffectEnabled", "bool"),
                        ("mGlowClearColor", "Color"), ("mb2DShadowEnabled", "bool")]
              + [(n, "float") for n in ("m2DShadowSize", "m2DShadowCIntensity", "m2DShadowBIntensity",
                                         "m2DShadowZMin", "m2DShadowZMax")]
              + [("mFXColorActive", "bool"), ("mFXColor", "Color"), ("mFXColorOpacity", "float"),
                 ("mFXLevelsActive", "bool"), ("mFXLevelsBlack", "float"), ("mFXLevelsWhite", "float"),
                 ("mFXLevelsIntensity", "float")]),
    "Scene::AgentInfo": (BLOCKED, [("mpAgent", "Ptr<PtrBase>"), ("mAgentName", "String"),
                                   ("mAgentSceneProps", "PropertySet")]),
    "LinkedList<Scene::AgentInfo,0>": (BLOCKED, []),
    # Save games: the record and its agent records, member-wise.
    "SaveGame": (BLOCKED, [("mLuaDoFile", "String"), ("mAgentInfo", "DCArray<SaveGame::AgentInfo>"),
                           ("mRuntimePropNames", "Set<String,less<String>>"),
                           ("mAdditionalPropNames", "Set<String,less<String>>")]),
    "SaveGame::AgentInfo": (BLOCKED, [("mAgentName", "String"), ("mPosition", "Vector3"),
                                      ("mQuaternion", "Quaternion"), ("mbAttached", "bool"),
                                      ("mAttachedToAgent", "String"), ("mAttachedToNode", "Symbol")]),
    # The compiled effect binary: its five header words.
    "Z7EffectBinary": (BLOCKED, [("mStateCrc", "unsignedlong"), ("mVersion", "int"), ("mEffectType", "int"),
                                 ("mEffectFeatures", "unsignedlong"), ("mEffectTechnique", "int")]),
    # The bitmap font: its glyph records (a rectangle written without a
    # block) and its texture pages held by value.
    "Font": (BLOCKED, [("mName", "String"), ("mbFiltered", "bool"), ("mHeight", "float"), ("mWiiScale", "float"),
                       ("mFontScale", "float"), ("mGlyphInfo", "DCArray<Font::GlyphInfo>"),
                       ("mTexturePages", "DCArray<Z7Texture>")]),
    "Font::GlyphInfo": (BLOCKED, [("mTexturePage", "int"), ("mGlyph", "TRect<float>"), ("mWidth", "float"),
                                  ("mHeight", "float")]),
    "TRect<float>": (LOOSE, [("left", "float"), ("right", "float"), ("top", "float"), ("bottom", "float")]),
    # The texture: 29 stored members; the preview flag is kept out.
    "Z7Texture": (BLOCKED, [("mSamplerState", "Z7SamplerStateBlock"), ("mName", "String"),
                            ("mImportName", "String"), ("mToolProps", "ToolProps"), ("mbHasTextureData", "bool"),
                            ("mbIsMipMapped", "bool"), ("mNumMipLevels", "unsignedint"), ("mD3DFormat", "int"),
                            ("mWidth", "unsignedint"), ("mHeight", "unsignedint"), ("mFlags", "Flags"),
                            ("mWiiForceWidth", "unsignedint"), ("mWiiForceHeight", "unsignedint"),
                            ("mbWiiForceUncompressed", "bool"), ("mType", "int"), ("mTextureDataFormats", "Flags"),
                            ("mTplTexutreDataSize", "int"), ("mTplAlphaDataSize", "int"),
                            ("mJPEGTextureDataSize", "int"), ("mAlphaMode", "int"), ("mExactAlphaMode", "int"),
                            ("mColorMode", "int"), ("mWiiTextureFormat", "int"), ("mbAlphaHDR", "bool"),
                            ("mbEncrypted", "bool"), ("mDetailMapBrightness", "float"),
                            ("mNormalMapFmt", "unsignedlong"), ("mUVOffset", "Vector2"), ("mUVScale", "Vector2"),
                            ("mbForcePreviewRebuild", "bool", True)]),
    # Game logic: rule sets (the rule map is kept out of the layout), rules
    # in their stored order, groups and items; a rule pointer has nothing.
    "Rules": (BLOCKED, [("mFlags", "Flags"), ("mhLogicProps", "Handle<PropertySet>"),
                        ("mRuleMap", "Map<String,Rule*,less<String>>", True)]),
    "Rule": (BLOCKED, [("mName", "String"), ("mFlags", "Flags"), ("mConditions", "LogicGroup"),
                       ("mActions", "LogicGroup"), ("mElse", "LogicGroup"), ("mAgentCategory", "String")]),
    "Rule*": (BLOCKED, []),
    "LogicGroup": (BLOCKED, [("mOperator", "int"), ("mItems", "Map<String,LogicGroup::LogicItem,less<String>>"),
                             ("mLogicGroups", "DCArray<LogicGroup>"), ("mGroupOperator", "int"), ("mType", "int"),
                             ("mName", "String")]),
    "LogicGroup::LogicItem": (BLOCKED, [("Baseclass_PropertySet", "PropertySet"), ("mName", "String"),
                                        ("mKeyNegateList", "Map<Symbol,bool,less<Symbol>>"),
                                        ("mKeyComparisonList", "Map<Symbol,int,less<Symbol>>"),
                                        ("mKeyActionList", "Map<Symbol,int,less<Symbol>>")]),
    # Animation resources and the procedural animations.
    "ToolProps": (BLOCKED, [("mbHasProps", "bool")]),
    "Animation": (BLOCKED, [("mVersion", "int"), ("mFlags", "Flags"), ("mName", "Symbol"), ("mLength", "float"),
                            ("mAdditiveMask", "float"),
                            ("mValues", "DCArray<Ptr<AnimationValueInterfaceBase>>", True),
                            ("mToolProps", "ToolProps")]),
    "Procedural_LookAt": (BLOCKED, [("Baseclass_Animation", "Animation"), ("mHostNode", "String"),
                                    ("mTargetAgent", "String"), ("mTargetNode", "String"),
                                    ("mTargetOffset", "Vector3"), ("mbUsePrivateNode", "bool")]),
    "ProceduralEyes": (BLOCKED, [("Baseclass_Animation", "Animation")]),
    "InverseKinematics": (BLOCKED, [("Baseclass_InverseKinematicsBase", "InverseKinematicsBase"),
                                    ("mhTargetAnimation", "HandleLock<Animation>")]),
    "SkeletonPoseValue": (BLOCKED, [("Baseclass_AnimationValueInterfaceBase", "AnimationValueInterfaceBase"),
                                    ("mBones", "DCArray<SkeletonPoseValue::BoneEntry>"),
                                    ("mSamples", "DCArray<SkeletonPoseValue::Sample>"), ("mFastBoneCount", "int")]),
    "SkeletonPoseValue::Sample": (BLOCKED, [("mTime", "float"), ("mRecipTimeToNextSample", "float"),
                                            ("mFastValues", "DCArray<Transform>"),
                                            ("mValues", "DCArray<SkeletonPoseValue::ValueEntry>")]),
    # Input maps: a name and the mappings in match order.
    "InputMapper": (BLOCKED, [("mName", "String"), ("mMappedEvents", "DCArray<InputMapper::EventMapping>")]),
    "InputMapper::EventMapping": (BLOCKED, [("mInputCode", "int"), ("mEvent", "int"), ("mScriptFunction", "String"),
                                            ("mControllerIndexOverride", "int")]),
    # Lip-sync: each entry names an animation or a chore.
    "PhonemeTable": (BLOCKED, [("mName", "String"),
                               ("mAnimations", "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>")]),
    "PhonemeTable::PhonemeEntry": (BLOCKED, [("mAnimation", "AnimOrChore"), ("mRelativePriority", "int")]),
    # Acting data: style guides, palette classes, palettes, groups and
    # resources; the owned lists are written after the member pass.
    "ActingOverridablePropOwner": (BLOCKED, [("mSerializationFlags", "Flags"),
                                             ("mpOverridableValues", "Ptr<PtrBase>", True),
                                             ("mhOverridableParent", "Handle<PropertySet>", True)]),
    "ResourceGroups": (BLOCKED, [("mGroups", "Map<String,float,less<String>>")]),
    "ActingResource": (BLOCKED, [("Baseclass_ActingOverridablePropOwner", "ActingOverridablePropOwner"),
                                 ("mResource", "AnimOrChore")]),
    "ActingPalette": (BLOCKED, [("Baseclass_ActingOverridablePropOwner", "ActingOverridablePropOwner"),
                                ("Baseclass_UID::Owner", "UID::Owner"), ("mName", "String"),
                                ("mActiveDuring", "ActingPalette::EnumActiveDuring"),
                                ("mTimeBetweenActions", "TRange<float>"), ("mFirstActionDelayRange", "TRange<float>"),
                                ("mSpilloutBufPreRange", "TRange<float>"), ("mSpilloutBufPostRange", "TRange<float>"),
                                ("mGroupMembershipUID", "int"), ("mFlags", "Flags"),
                                ("mFirstActionEndRel", "ActingPalette::EnumEndRelativeTo"),
                                ("mOverrunAllowed", "int"), ("mDisableAct", "int"), ("mJunket", "int"),
                                ("mResourcePtrs", "DCArray<Ptr<ActingResource>>", True)]),
    "ActingPaletteGroup": (BLOCKED, [("Baseclass_UID::Owner", "UID::Owner"), ("mName", "String"),
                                     ("mIdle", "AnimOrChore"), ("mTalkingIdle", "AnimOrChore"),
                                     ("mMumbleMouth", "AnimOrChore"), ("mWeight", "float"),
                                     ("mTransitionIn", "AnimOrChore"), ("mTransitionOut", "AnimOrChore"),
                                     ("mIdleTransitionTimeOverride", "float")]
                           + [m for i in range(1, 6) for m in (("mTransition%d" % i, "String"),
                                                               ("mTransitionIn%d" % i, "AnimOrChore"),
                                                               ("mCenterOffset%d" % i, "float"))]),
    "ActingPaletteClass": (BLOCKED, [("Baseclass_UID::Generator", "UID::Generator"),
                                     ("Baseclass_UID::Owner", "UID::Owner"),
                                     ("Baseclass_ActingOverridablePropOwner", "ActingOverridablePropOwner"),
                                     ("mName", "String"), ("mAlternateNames", "DCArray<String>"),
                                     ("mDefaultPaletteGroupID", "int"), ("mFlags", "Flags"),
                                     ("mInstantChange", "bool"),
                                     ("mPalettePtrs", "DCArray<Ptr<ActingPalette>>", True),
                                     ("mPaletteGroupPtrs", "DCArray<Ptr<ActingPaletteGroup>>", True)]),
    "StyleGuide": (BLOCKED, [("Baseclass_UID::Generator", "UID::Generator"),
                             ("Baseclass_ActingOverridablePropOwner", "ActingOverridablePropOwner"),
                             ("mDefPaletteClassID", "int"), ("mbGeneratesLookAts", "bool"), ("mFlags", "Flags"),
                             ("mPaletteClasses", "DCArray<ActingPaletteClass>"), ("mDefPaletteClassIndex", "int"),
                             ("mPaletteClassPtrs", "DCArray<Ptr<ActingPaletteClass>>", True)]),
    "StyleGuideRef": (BLOCKED, [("mhStyleGuide", "Handle<StyleGuide>"), ("mPaletteClassUID", "int"),
                                ("mPaletteClassGroupUID", "int"), ("mOverridden", "bool"),
                                ("mPaletteClassIndex", "int"), ("mPalettesUsed", "DArray<bool>")]),
    "StyleGuideMapper": (BLOCKED, [("mStyleGuideMap", "Map<Handle<StyleGuide>,Handle<StyleGuide>,less<Handle<StyleGuide>>>")]),
    "DArray<bool>": (BLOCKED, [("mSize", "int"), ("mCapacity", "int")]),
    # Walk boxes (the edge's first word, its run-time flags, is not reflected).
    "WalkBoxes": (BLOCKED, [("mName", "String"), ("mTris", "DCArray<WalkBoxes::Tri>"),
                            ("mVerts", "DCArray<WalkBoxes::Vert>"), ("mNormals", "DCArray<Vector3>"),
                            ("mQuads", "DCArray<WalkBoxes::Quad>")]),
    "WalkBoxes::Tri": (BLOCKED, [("mFlags", "Flags"), ("mNormal", "int"), ("mQuadBuddy", "int"),
                                 ("mMaxRadius", "float"), ("mVerts", "SArray<int,3>"),
                                 ("mEdgeInfo", "SArray<WalkBoxes::Edge,3>"), ("mVertOffsets", "SArray<int,3>"),
                                 ("mVertScales", "SArray<float,3>")]),
    "WalkBoxes::Edge": (BLOCKED, [("mV1", "int"), ("mV2", "int"), ("mEdgeDest", "int"), ("mEdgeDestEdge", "int"),
                                  ("mEdgeDir", "int"), ("mMaxRadius", "float")]),
    "WalkBoxes::Vert": (BLOCKED, [("mFlags", "Flags"), ("mPos", "Vector3")]),
    "WalkBoxes::Quad": (BLOCKED, [("mVerts", "SArray<int,4>")]),
    "SArray<int,3>": (BLOCKED, []),
    "SArray<int,4>": (BLOCKED, []),
    "SArray<float,3>": (BLOCKED, []),
    "SArray<WalkBoxes::Edge,3>": (BLOCKED, []),
    # Compiled effect data.
    "Z7EffectBinaryData": (BLOCKED, [("mPlatform", "int"), ("mVariance", "unsignedlong")]),
    "Z7EffectBinaryDataCg": (BLOCKED, [("Baseclass_Z7EffectBinaryData", "Z7EffectBinaryData"),
                                       ("mPasses", "DCArray<Z7EffectBinaryDataCg::Pass>"),
                                       ("mSamplerState", "DCArray<Z7EffectBinaryDataCg::SamplerState>"),
                                       ("mParameters", "Z7EffectParameters")]),
    "Z7EffectBinaryDataHlsl_D3D": (BLOCKED, [("Baseclass_Z7EffectBinaryDataCg", "Z7EffectBinaryDataCg")]),
    # The parts of dialog nodes and children.
    "TaskOwner": (BLOCKED, [("mTaskID", "unsignedlong")]),
    "DlgNodeLink": (BLOCKED, [("Baseclass_DlgObjIDOwner", "DlgObjIDOwner"), ("mRequiredCCType", "int")]),
    "DlgChainHead": (BLOCKED, [("Baseclass_DlgObjIDOwner", "DlgObjIDOwner"), ("mLink", "DlgNodeLink")]),
    "DlgDownstreamVisibilityConditions": (BLOCKED, [("mNodeTypeFlags", "Flags"), ("mMaxNumNodeEvals", "int")]),
    "DlgVisibilityConditions": (BLOCKED, [("mbDiesOff", "bool"), ("mFlags", "Flags"),
                                          ("mDownstreamVisCond", "DlgDownstreamVisibilityConditions"),
                                          ("mScriptVisCond", "String")]),
    "DlgVisibilityConditionsOwner": (BLOCKED, [("mVisCond", "DlgVisibilityConditions")]),
    "DlgObjectProps": (BLOCKED, [("mFlags", "Flags")]),
    # The dialog system settings: two maps of property groups (a map
    # writes its own layout).
    "DlgSystemSettings": (BLOCKED, [("mPropsMapUser", "DlgObjectPropsMap"),
                                    ("mPropsMapProduction", "DlgObjectPropsMap")]),
    "DlgObjectPropsMap": (BLOCKED, []),
    "DlgObjectPropsMap::GroupDefinition": (BLOCKED, [("Baseclass_UID::Owner", "UID::Owner"), ("mGroupCat", "int"),
                                                     ("mVer", "int"), ("mhProps", "Handle<PropertySet>")]),
    "DlgObjIDAndDlg": (BLOCKED, [("mID", "DlgObjID"), ("mDlg", "Handle<Dlg>")]),
    "DlgObjectPropsOwner": (BLOCKED, [("mDlgObjectProps", "DlgObjectProps")]),
    "DlgNode": (BLOCKED, [("Baseclass_DlgObjIDOwner", "DlgObjIDOwner"),
                          ("Baseclass_DlgVisibilityConditionsOwner", "DlgVisibilityConditionsOwner"),
                          ("Baseclass_DlgObjectPropsOwner", "DlgObjectPropsOwner"),
                          ("Baseclass_TaskOwner", "TaskOwner"), ("mPrev", "DlgNodeLink"), ("mNext", "DlgNodeLink"),
                          ("mName", "Symbol"), ("mFlags", "Flags"), ("mChainContextTypeID", "int")]),
    "DlgChild": (BLOCKED, [("Baseclass_DlgChainHead", "DlgChainHead"), ("mName", "Symbol"),
                           ("Baseclass_DlgVisibilityConditionsOwner", "DlgVisibilityConditionsOwner"),
                           ("Baseclass_DlgObjectPropsOwner", "DlgObjectPropsOwner")]),
    "DlgChildSet": (BLOCKED, [("mChildren", "DCArray<Ptr<DlgChild>>")]),
    "DlgConditionSet": (BLOCKED, []),
    "DlgConditionInput": (BLOCKED, [("Baseclass_DlgCondition", "DlgCondition")]),
    "DlgConditionRule": (BLOCKED, [("Baseclass_DlgCondition", "DlgCondition"), ("mRule", "Rule")]),
    # Dialog nodes: the chore and exchange nodes put members before their
    # node part.
    "DlgNodeCancelChoices": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("mCancelGroup", "int")]),
    "DlgNodeConditional": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("mCases", "DlgChildSetConditionalCase")]),
    "DlgNodeNotes": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("mNoteText", "String")]),
    "DlgNodeScript": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("mScriptText", "String"), ("mbBlocking", "bool"),
                                ("mbExecuteOnInstanceRetire", "bool")]),
    "DlgNodeSequence": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"),
                                  ("mElements", "DlgNodeSequence::DlgChildSetElement"), ("mPlaybackMode", "int"),
                                  ("mLifetimeMode", "int"), ("mElemUseCriteria", "DlgNodeCriteria")]),
    "DlgNodeParallel": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"),
                                  ("mPElements", "DlgNodeParallel::DlgChildSetElement"),
                                  ("mElemUseCriteria", "DlgNodeCriteria")]),
    "DlgNodeStart": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("m_outputIndex", "int")]),
    "DlgNodeText": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("mLangResProxy", "LanguageResProxy")]),
    "DlgNodeWait": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("Baseclass_DlgConditionSet", "DlgConditionSet")]),
    "DlgNodeMarker": (BLOCKED, [("Baseclass_DlgNode", "DlgNode")]),
    "DlgNodeExit": (BLOCKED, [("Baseclass_DlgNode", "DlgNode")]),
    "DlgNodeChore": (BLOCKED, [("mChore", "Handle<Chore>"), ("mPriority", "int"), ("mLooping", "bool"),
                               ("Baseclass_DlgNode", "DlgNode")]),
    "DlgNodeExchange": (BLOCKED, [("mPriority", "float"), ("mhChore", "Handle<Chore>"),
                                  ("Baseclass_DlgNode", "DlgNode"),
                                  ("mEntries", "DCArray<DlgNodeExchange::Entry>")]),
    "DlgNodeExchange::Entry": (BLOCKED, [("mID", "int"), ("mType", "int")]),
    "DlgNodeIdle": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("mhIdle", "Handle<Chore>"),
                              ("mOverrideOptionTime", "int"), ("mOverrideOptionStyle", "int"),
                              ("mTransitionTimeOverride", "float"), ("mTransitionStyleOverride", "int"),
                              ("mIdleSlot", "int")]),
    "DlgNodeLogic": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("mRule", "Rule")]),
    "DlgNodeJump": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("mJumpToLink", "DlgNodeLink"),
                              ("mJumpToName", "Symbol"), ("mJumpTargetClass", "int"), ("mJumpBehavior", "int"),
                              ("mVisibilityBehavior", "int"), ("mhJumpToDlg", "Handle<Dlg>")]),
    "DlgConditionalCase": (BLOCKED, [("Baseclass_DlgChild", "DlgChild")]),
    "DlgChoice": (BLOCKED, [("Baseclass_DlgChild", "DlgChild"), ("Baseclass_DlgConditionSet", "DlgConditionSet")]),
    "DlgFolderChild": (BLOCKED, [("Baseclass_DlgChild", "DlgChild")]),
    "DlgFolder": (BLOCKED, [("Baseclass_DlgObjIDOwner", "DlgObjIDOwner"), ("Baseclass_DlgChildSet", "DlgChildSet"),
                            ("Baseclass_TaskOwner", "TaskOwner"), ("mName", "Symbol")]),
    "Dlg": (BLOCKED, [("Baseclass_DlgObjIDOwner", "DlgObjIDOwner"), ("Baseclass_TaskOwner", "TaskOwner"),
                      ("mName", "String"), ("mVersion", "int"), ("mDefFolderID", "DlgObjID"), ("mLangDB", "LanguageDB"),
                      ("mProjectID", "unsignedlong"), ("mResourcePath", "String"), ("mChronology", "int"),
                      ("mFlags", "Flags"), ("mDependencies", "DependencyLoader<1>")]),
    "DlgChoicesChildPre": (BLOCKED, [("Baseclass_DlgChild", "DlgChild")]),
    "DlgChoicesChildPost": (BLOCKED, [("Baseclass_DlgChild", "DlgChild")]),
    "DlgNodeChoices": (BLOCKED, [("Baseclass_DlgNode", "DlgNode"), ("mChoices", "DlgChildSetChoice"),
                                 ("mPreChoice", "DlgChildSetChoicesChildPre"),
                                 ("mPostChoice", "DlgChildSetChoicesChildPost")]),
    "DlgNodeParallel::PElement": (BLOCKED, [("Baseclass_DlgChild", "DlgChild")]),
    "DlgNodeSequence::Element": (BLOCKED, [("Baseclass_DlgChild", "DlgChild"), ("mRepeat", "int"),
                                           ("mPlayPosition", "int")]),
    # Meshes: the 38 stored members, triangle sets (79), texture entries,
    # skinning tables, vertex animations and the tool records.
    "BoundingBox": (BLOCKED, [("mMin", "Vector3"), ("mMax", "Vector3")]),
    "Sphere": (BLOCKED, [("mCenter", "Vector3"), ("mRadius", "float")]),
    "D3DMesh": (BLOCKED, [
        ("mName", "String"), ("mVersion", "int"), ("mbDeformable", "bool"), ("mbManualSort", "bool"),
        ("mBoundingBox", "BoundingBox"), ("mBoundingSphere", "Sphere"),
        ("mTriangleSets", "DCArray<D3DMesh::TriangleSet>"),
        ("mVertexAnimations", "DCArray<D3DMesh::VertexAnimation>"),
        ("mBonePalettes", "DCArray<DCArray<D3DMesh::PaletteEntry>>"),
        ("mSkinningData", "DCArray<D3DMesh::SkinningEntry>"), ("mBoneData", "DCArray<D3DMesh::BoneEntry>"),
        ("mbLightmaps", "bool"), ("mbLowQualityRender", "bool"), ("mbVertexAlphaSupport", "bool"),
        ("mbMeshHasVertexAlpha", "bool"), ("mTriangleStripState", "int"), ("mbMeshHasSmoothNormalsSupport", "bool"),
        ("mAnimatedVertexCount", "int"), ("mFlags", "Flags")]
        + [(n, "DCArray<D3DMesh::Texture>") for n in (
            "mDiffuseTextures", "mDetailTextures", "mDetailBumpTextures", "mLightmapTextures", "mBumpmapTextures",
            "mEnvironmentTextures", "mSpecularTextures", "mSSSTextures")]
        + [("mbToonRendering", "bool"), ("mbToonLighting", "bool"), ("mToonOutlineSize", "float"),
           ("mToonMaxZConstOutlineSize", "float"), ("mToonMinZConstOutlineSize", "float"),
           ("mDiffuseScale", "Vector2"), ("mLightMapScale", "Vector2"), ("mDetailScale", "Vector2"),
           ("mToolAnimatedVertexEntries", "DCArray<D3DMesh::AnimatedVertexEntry>"),
           ("mToolAnimatedVertexGroupEntries", "Map<Symbol,D3DMesh::AnimatedVertexGroupEntry,less<Symbol>>"),
           ("mToolProps", "ToolProps")]),
    "D3DMesh::Texture": (BLOCKED, [("mName", "Handle<Z7Texture>"), ("mBoundingBox", "BoundingBox"),
                                   ("mBoundingSphere", "Sphere"), ("mMaxObjAreaPerUVArea", "float"),
                                   ("mbHasLightmap", "bool"), ("mbHasNonLightmap", "bool")]),
    "D3DMesh::PaletteEntry": (BLOCKED, [("mBoneName", "Symbol"), ("mSkeletonIndex", "int", True)]),
    "D3DMesh::BoneEntry": (BLOCKED, [("mBoneName", "Symbol"), ("mTextureIndex", "unsignedint"),
                                     ("mSkeletonIndex", "unsignedint", True)]),
    "D3DMesh::SkinningEntry": (BLOCKED, [("mNumVerts", "unsignedint"), ("mBoneCount", "unsignedint"),
                                         ("mTextureIndex", "unsignedint"),
                                         ("mBoneIndex", "SArray<unsignedshort,3>")]),
    "SArray<unsignedshort,3>": (BLOCKED, []),
    "DArray<int>": (BLOCKED, [("mSize", "int"), ("mCapacity", "int")]),
    "D3DMesh::VertexAnimation": (BLOCKED, [("mName", "Symbol"),
                                           ("mResourceGroupMembership", "Map<Symbol,float,less<Symbol>>"),
                                           ("mStartIndex", "int"), ("mNumVertices", "int")]),
    "D3DMesh::AnimatedVertexEntry": (BLOCKED, [("mGroupName", "Symbol"), ("mSubGroupName", "Symbol"),
                                               ("mBufferIndices", "DArray<int>"),
                                               ("mResourceGroupMembership", "Map<Symbol,float,less<Symbol>>"),
                                               ("mBufferOffset", "int")]),
    "D3DMesh::AnimatedVertexSubGroupEntry": (BLOCKED, [
        ("mName", "Symbol"), ("mResourceGroupMembership", "Map<Symbol,float,less<Symbol>>"),
        ("mVertexIndices", "DArray<int>"), ("mVertexOffset", "int"), ("mNumVertices", "int")]),
    "D3DMesh::AnimatedVertexGroupEntry": (BLOCKED, [
        ("mName", "Symbol"), ("mSubEntries", "Map<Symbol,D3DMesh::AnimatedVertexSubGroupEntry,less<Symbol>>"),
        ("mVertexOffset", "int")]),
    "D3DMesh::TriangleSet": (BLOCKED, [
        ("mVertexShaderName", "Symbol"), ("mPixelShaderName", "Symbol"), ("mBonePaletteIndex", "int"),
        ("mBoneMatrixIndex", "int"), ("mGeometryFormat", "int"), ("mMinVertIndex", "int"), ("mMaxVertIndex", "int"),
        ("mStartIndex", "int"), ("mNumPrimitives", "int"), ("mLightingGroup", "Symbol"),
        ("mBoundingBox", "BoundingBox"), ("mBoundingSphere", "Sphere")]
        + [(n, "int") for n in ("mDiffuseTextureIndex", "mLightMapTextureIndex", "mDetailTextureIndex",
                                "mDetailBumpTextureIndex", "mNormalTextureIndex", "mEnvTextureIndex",
                                "mSpecularTextureIndex", "mSSSTextureIndex")]
        + [(n, "Handle<Z7Texture>") for n in ("mhDiffuseMap", "mhSpecularColorMap", "mhDetailMap", "mhDetailBumpMap",
                                              "mhLightMap", "mhBumpMap", "mhAmbientMap", "mhOutlineDiscontinuityMap",
                                              "mhToonLightQuantized")]
        + [("mbHasPixelShader_RemoveMe", "bool"), ("mTriStrips", "DCArray<unsignedshort>"),
           ("mNumTotalIndices", "int"), ("mbDoubleSided", "bool"), ("mbBumpEffectsSpecular", "bool"),
           ("mfBumpHeight", "float"), ("mfDetailBumpHeight", "float"), ("mbBumpAsNormalMap", "bool"),
           ("mbDetailBumpAsNormalMap", "bool"), ("mhEnvMap", "Handle<Z7Texture>"), ("mfEccentricity", "float"),
           ("mSpecularColor", "Color"), ("mAmbientColor", "Color"), ("mbSelfIlluminated", "bool"),
           ("mToonMaterialColor", "Color"), ("mToonOutlineColor", "Color"), ("mToonOutlineSize", "float"),
           ("mToonOffset", "Vector2"), ("mToonEnvLighting", "bool"), ("mToonNoNormalDeform", "bool"),
           ("mNeedSWSkinning", "bool"), ("mNeedComputeOutline", "bool"), ("mNeedRenderOutline", "bool"),
           ("mToonMaxZConstOutlineSize", "float"), ("mToonMinZConstOutlineSize", "float"),
           ("mGlowIntensity", "float"), ("mReceiveShadowIntensity", "float"), ("mReceiveShadows", "bool"),
           ("mCastShadows", "bool"), ("mAlphaMode", "int"), ("mfReflectivity", "float"), ("mToonNumShades", "int"),
           ("mbToonRendering", "bool"), ("mbVertexAnimation", "bool"), ("mUVGenMode", "int"),
           ("mUVScreenSpaceScaling", "float"), ("mUVScreenSpaceZoom", "bool"), ("mbHasOctree", "bool"),
           ("mSpecularOnAlpha", "float"), ("mToonSphericalNormals", "bool"),
           ("mToonSphericalNormalBoneName", "String"), ("mbVertexAlpha", "bool"), ("mbCameraFacing", "bool"),
           ("mCameraFacingType", "int"), ("mLocalTransform", "Transform"), ("mbHasLocalTransform", "bool"),
           ("mSubsurfaceScateringRadius", "float"), ("mhSubsurfaceScateringMap", "Handle<Z7Texture>"),
           ("mOverride3DAlpha", "bool"), ("mDiffuseColor", "Color")]),
    # The mesh render object: its base, its instances (the texture,
    # triangle-set and vertex-animation records and the light-group instance
    # have no members) and its own members.
    "RenderObjectInterface": (BLOCKED, [("mpScene", "Ptr<PtrBase>"), ("mpAgent", "Ptr<PtrBase>"),
                                        ("mRenderLayer", "int"), ("mRenderDirty", "unsignedint")]),
    "LightGroupInstance": (BLOCKED, []),
    "RenderObject_Mesh::TextureInstance": (BLOCKED, []),
    "RenderObject_Mesh::TriangleSetInstance": (BLOCKED, []),
    "RenderObject_Mesh::VertexAnimationInstance": (BLOCKED, []),
    "RenderObject_Mesh::MeshInstance": (BLOCKED, [
        ("mhD3DMesh", "Handle<D3DMesh>"), ("mhSceneProperties", "HandleLock<PropertySet>"),
        ("mBoundingSphere", "Sphere"), ("mBoundingBox", "BoundingBox"),
        ("mTriangleSets", "DCArray<RenderObject_Mesh::TriangleSetInstance>")]
        + [(n, "DCArray<RenderObject_Mesh::TextureInstance>") for n in (
            "mTextureInstances", "mLightMapTextureInstances", "mDetailTextureInstances",
            "mDetailBumpTextureInstances", "mNormalTextureInstances", "mSpecularTextureInstances",
            "mEnvTextureInstances", "mSSSTextureInstances")]
        + [("mVertexAnimationInstances", "DCArray<RenderObject_Mesh::VertexAnimationInstance>"),
           ("mbDeformable", "bool"), ("mbTriangleSetSkinning", "bool"), ("mbVisible", "bool")]),
    "RenderObject_Mesh": (BLOCKED, [
        ("Baseclass_RenderObjectInterface", "RenderObjectInterface"),
        ("mBaseMeshInstance", "RenderObject_Mesh::MeshInstance"),
        ("mMeshInstanceList", "DCArray<RenderObject_Mesh::MeshInstance>")]
        + [(n, "bool") for n in ("mbDraw", "mbCameraFacing")] + [("mCamFacingType", "CameraFacingTypes")]
        + [(n, "bool") for n in ("mbZTest", "mbZWrite", "mbZWriteAlpha", "mbZ3DAlpha")]
        + [("mZFunc", "ZTestFunction")]
        + [(n, "bool") for n in ("mbColorWrite", "mbCulling", "mbShowNormals", "mbShowTangents", "mbShowBounds")]
        + [("mObjectScale", "float"), ("mAxisScale", "Vector3"), ("mSharedSkeletonAgentName", "String")]
        + [(n, "bool") for n in ("mbShareSkeleton", "mbPreparedToDraw", "mbCastShadows", "mbReceiveShadowsNew",
                                 "mbCast2DShadows")]
        + [("mRecShadowsIntensity", "float"), ("mbConstantAlpha", "bool"), ("mAlphaStreamValue", "float"),
           ("mAlphaMultiply", "float"), ("mbForceAsAlpha", "bool"), ("mbHasGlow", "bool"), ("mbHasAlpha", "bool"),
           ("mSpecularFresnel", "float"), ("mbFXColorActive", "bool"), ("mConstantEmission", "Color"),
           ("mDiffuseColor", "Color"), ("mLightGroupInstances", "DCArray<LightGroupInstance>"),
           ("mLightGroups", "Map<Symbol,Symbol,less<Symbol>>")]),
    # Authoring notes (the entries are written by the note's own pass).
    "DateStamp": (BLOCKED, [(n, "unsignedchar") for n in ("mSec", "mMin", "mHour", "mMday", "mMon", "mYear", "mWday")]
                  + [("mYday", "unsignedshort"), ("mIsdst", "unsignedchar")]),
    "Note": (BLOCKED, [("Baseclass_UID::Generator", "UID::Generator"), ("Baseclass_UID::Owner", "UID::Owner"),
                       ("mEntries", "DCArray<Ptr<Note::Entry>>", True), ("mName", "String")]),
    "Note::Entry": (BLOCKED, [("Baseclass_UID::Owner", "UID::Owner"), ("mAuthor", "String"), ("mStamp", "DateStamp"),
                              ("mCategory", "String"), ("mText", "String")]),
    "NoteCategory": (BLOCKED, [("Baseclass_UID::Owner", "UID::Owner"), ("mName", "String"), ("mColor", "Color")]),
})

# The child sets add nothing to their base.
for child_set in ("DlgChildSetConditionalCase", "DlgNodeSequence::DlgChildSetElement",
                  "DlgNodeParallel::DlgChildSetElement", "DlgChildSetChoice", "DlgChildSetChoicesChildPre",
                  "DlgChildSetChoicesChildPost"):
    TYPES[child_set] = (BLOCKED, [("Baseclass_DlgChildSet", "DlgChildSet")])

# The branch dialogs: the resource (its six element maps are carried by its
# own element section) and the element records.
DIALOG_BASE = [("Baseclass_DialogBase", "DialogBase")]
TYPES.update({
    "DialogResource": (BLOCKED, [(m, "int") for m in ("miNextDialogID", "miNextBranchID", "miNextItemID",
                                                       "miNextExchangeID", "miNextLineID", "miNextTextID",
                                                       "miNextChoreID")] + [
        ("mDialogs", "DArray<int>"), ("mSoloItems", "DArray<int>"), ("mTexts", "DArray<int>"), ("mProjectID", "int"),
        ("mResourcePath", "String"), ("mTaskID", "unsignedlong")] + [
        (m, "Map<int,Ptr<%s>,less<int>>" % c, True) for m, c in (
            ("mResDialogs", "DialogDialog"), ("mResBranches", "DialogBranch"), ("mResItems", "DialogItem"),
            ("mResExchanges", "DialogExchange"), ("mResLines", "DialogLine"), ("mResTexts", "DialogText"))]),
    "DialogBase": (BLOCKED, [("mDialogElemType", "int"), ("mUID", "unsignedlong"),
                             ("mhBackgroundChore", "Handle<Chore>"), ("mbHasStyleGuides", "bool"),
                             ("mDependentVisBranch", "String"), ("mDescriptiveName", "String"), ("mFlags", "Flags"),
                             ("mTaskID", "unsignedlong")]),
    "DialogDialog": (BLOCKED, DIALOG_BASE + [("mName", "String"), ("mBranches", "DArray<int>")]),
    "DialogBranch": (BLOCKED, DIALOG_BASE + [
        ("mName", "String"), ("mItems", "DArray<int>"), ("mEnterItemID", "int"), ("mExitItemID", "int"),
        ("mEnterItems", "DArray<int>"), ("mExitItems", "DArray<int>"), ("mEnterScript", "String"),
        ("mExitScript", "String"), ("mPersistBGChore", "bool")]),
    "DialogItem": (BLOCKED, DIALOG_BASE + [
        ("mExchanges", "DArray<int>"), ("mName", "String"), ("mDispTextProxy", "LanguageResourceProxy"),
        ("mPlaybackMode", "DialogItem::EnumPlaybackMode"), ("mEnterScript", "String"), ("mExitScript", "String"),
        ("mExitTrigger", "int"), ("mBranchLink", "String"), ("mbSpoken", "bool"), ("mbFallbackModeOn", "bool"),
        ("mFallbackInput", "int"), ("mbResetCurExchangeOnBranchReEntry", "bool"), ("mbAllowAutoActing", "bool"),
        ("mbCutscene", "bool"), ("mhTexture", "Handle<Z7Texture>"), ("mUserData", "Symbol")]),
    "DialogText": (BLOCKED, DIALOG_BASE + [("mName", "String"), ("mLangResProxy", "LanguageResourceProxy")]),
    "DialogExchange": (BLOCKED, DIALOG_BASE + [
        ("mElems", "DArray<DialogExchange::ExchangeElem>"), ("mBranchLink", "String"), ("mEnterScript", "String"),
        ("mExitScript", "String"), ("mDispTextProxy", "LanguageResourceProxy"), ("mExitTrigger", "int"),
        ("mhChore", "Handle<Chore>"), ("mhTexture", "Handle<Z7Texture>"), ("mNotes", "NoteCollection")]),
    "DialogLine": (BLOCKED, DIALOG_BASE + [("mLangResProxy", "LanguageResourceProxy")]),
    "DialogExchange::ExchangeElem": (BLOCKED, [("mID", "int"), ("mType", "int")]),
    "DArray<DialogExchange::ExchangeElem>": (BLOCKED, [("mSize", "int"), ("mCapacity", "int")]),
})
for name, members in (("LanguageResourceProxy", [("mLangID", "int")]),
                      ("NoteCollection", [("Baseclass_UID::Generator", "UID::Generator"),
                                          ("mNotes", "Map<int,Ptr<Note>,less<int>>", True)])):
    TYPES.setdefault(name, (BLOCKED, members))

ENUM_WRAPPERS = ["EnumeTangentModes", "ActingPalette::EnumActiveDuring", "ActingPalette::EnumEndRelativeTo",
                 "Chore::EnumExtentsMode", "NavCam::EnumMode", "MovieCaptureInfo::EnumCompressorType",
                 "DlgNodeCriteria::EnumTestT", "DlgNodeCriteria::EnumThresholdT",
                 "DlgNodeCriteria::EnumDefaultResultT", "BlendMode", "DialogItem::EnumPlaybackMode"]
for w in ENUM_WRAPPERS:
    TYPES[w] = (BLOCKED, [("mVal", "int"), ("Baseclass_EnumBase", "EnumBase")])

BASE_ONLY = ["CompressedVector3Keys2", "CompressedQuaternionKeys2", "CompressedTransformKeys", "CompressedPhonemeKeys",
             "CompressedVertexPositionKeys", "CompressedVertexNormalKeys", "SingleVector3Value",
             "SingleQuaternionValue", "BlockingValue"]
for b in BASE_ONLY:
    TYPES[b] = (BLOCKED, [("Baseclass_AnimationValueInterfaceBase", "AnimationValueInterfaceBase")])


def split_args(text):
    """Template arguments at the top level of text."""
    out, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "," and depth == 0:
            out.append(text[start:i])
            start = i + 1
    out.append(text[start:])
    return out


def template(name):
    m = re.fullmatch(r"([A-Za-z0-9_:]+)<(.*)>(::Sample)?", name)
    if not m:
        return None
    return m.group(1), split_args(m.group(2)), m.group(3)


def describe(name):
    """(kind, members) of a type by its normalised name, or None."""
    if name in TYPES:
        return TYPES[name]
    t = template(name)
    if not t:
        return None
    kind, args, sample = t
    if sample:  # KeyframedValue<T>::Sample: the reciprocal is never stored
        return (BLOCKED, [("mTime", "float"), ("mbInterpolateToNextKey", "bool"), ("mTangentMode", "int"),
                          ("mValue", args[0]), ("mRecipTimeToNextSample", "float", True)])
    if kind == "DCArray":
        return (BLOCKED, [("Baseclass_ContainerInterface", "ContainerInterface"), ("mSize", "int"),
                          ("mCapacity", "int")])
    if kind in ("Map", "Set"):
        return (BLOCKED, [("Baseclass_ContainerInterface", "ContainerInterface")])
    if kind == "List":
        return (BLOCKED, [])
    if kind == "Handle":
        return (BLOCKED, [("Baseclass_HandleBase", "HandleBase")])
    if kind == "HandleLock":  # no members at all
        return (BLOCKED, [])
    if kind == "Z7VertexBufferSample":
        return (BLOCKED, [])
    if kind == "AnimatedValueInterface":
        return (BLOCKED, [("Baseclass_AnimationValueInterfaceBase", "AnimationValueInterfaceBase")])
    if kind == "AnimationMixer":
        return (BLOCKED, [("Baseclass_AnimationValueInterfaceBase", "AnimationValueInterfaceBase")])
    if kind in ("SingleValue", "CompressedKeys"):
        return (BLOCKED, [("Baseclass_AnimationValueInterfaceBase", "AnimationValueInterfaceBase")])
    if kind == "KeyframedValue":
        v = args[0]
        # The base's member name keeps the letter T for every value type.
        return (BLOCKED, [("Baseclass_AnimatedValueInterface<T>", "AnimatedValueInterface<%s>" % v),
                          ("Baseclass_KeyframedValueInterface", "KeyframedValueInterface"),
                          ("mMinVal", v), ("mMaxVal", v), ("mSamples", "DCArray<KeyframedValue<%s>::Sample>" % v)])
    return None


class Unknown(Exception):
    pass


def version(name, memo):
    """The version CRC of a type."""
    if name in memo:
        return memo[name]
    d = describe(name)
    if d is None:
        raise Unknown(name)
    kind, members = d
    if kind == NOT_SERIALIZED:
        memo[name] = 0
        return 0
    parts = []
    for member in members:
        mname, mtype = member[0], member[1]
        if len(member) > 2 and member[2]:
            continue
        crc = version(mtype, memo)
        if describe(mtype)[0] == NOT_SERIALIZED:
            continue
        parts.append((mname, crc))
    memo[name] = ms.version_crc(kind != LOOSE, parts)
    return memo[name]


def check(lines):
    errors, memo, checked = [], {}, 0
    for line in lines:
        if not line.strip():
            continue
        name, hash_text, crc_text = line.split()
        if int(hash_text, 16) != symbol(name):
            errors.append("%s: hash %s, expected %016x" % (name, hash_text, symbol(name)))
        try:
            crc = version(name, memo)
        except Unknown as e:
            errors.append("%s: type not in the tables (%s)" % (name, e))
            continue
        checked += 1
        if int(crc_text, 16) != crc:
            errors.append("%s: version %s, expected %08x" % (name, crc_text, crc))
    return errors, checked


def main(argv):
    if argv[1:] != ["--check"]:
        print(__doc__)
        return 2
    errors, checked = check(sys.stdin.read().splitlines())
    for e in errors:
        print(e)
    print("%d types checked, %d errors" % (checked, len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
