#pragma once
// A render object that shows text in its scene: the least the text module
// needs of it, its binding to the agent's text keys (every key of
// "module_text.prop" but the three "Text Key" ones), whose values it pulls
// into its members. The render-objects work adds the layout and drawing.
#include "core/Color.h"
#include "core/Flags.h"
#include "core/String.h"
#include "core/Vector.h"
#include "dialog/ids/DlgHandle.h"
#include "dialog/legacy/DialogTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/RenderObjectTypes.h"
#include "render/objects/TextAlignmentType.h"
#include "resource/Handle.h"

#include <cstdint>

class PlaybackController;

class RenderObject_Text : public RenderObjectInterface {
public:
  static constexpr char kMetaTypeName[] = "class RenderObject_Text";
  static void InitMetaClassDescription(MetaClassDescription& d);

  explicit RenderObject_Text(Scene* scene) : RenderObjectInterface(scene) {}
  ~RenderObject_Text() override;

  // Its layout and drawing are the text work's; until then it gathers no
  // instances (not the base's two defaults).
  void AddRenderInsts(RenderInstContext* context) override { (void)context; }
  void Notify(void* argument) override { (void)argument; }

  // The agent and its property set: binds the text keys and delivers their
  // values.
  void SetAgent(Agent* agent, const Handle<PropertySet>& agentProps);
  // The controller whose time paces the text (a subtitle's line); null
  // unbinds. A stand-in until the text work builds it
  // (RenderObjectTextStandIn.cpp).
  void SetPlaybackController(PlaybackController* controller);
  // The keys the object reads, in template order ("module_text.prop").
  static const char* const* GetKeyNames(int& count);
  // The key callbacks' setter of one member.
  template <class T, T RenderObject_Text::*Member>
  void SetMember(const T& value) {
    this->*Member = value;
  }

  // Kept for the description; the drawing work gives them meaning.
  Flags mFlags;
  bool mbDraw = true;
  Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
  Handle<Font> mhFont;
  float mScale = 1.0f;
  Vector3 mNonProportionalScale{1.0f, 1.0f, 1.0f};
  float mKerning = 1.0f;
  float mLeading = 1.0f;
  float mSkew = 0.0f;
  String mText;
  bool mbBackground = false;
  bool mbConfine = false;
  TextAlignmentType mAlignmentHorizontal;
  TextAlignmentType mAlignmentVertical;
  Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mShadowHeight = 1.0f;
  Color mBackgroundColor{70.0f / 255.0f, 114.0f / 255.0f, 215.0f / 255.0f, 1.0f};
  float mWidth = 0.0f;
  float mMinWidth = 0.0f;
  float mMinHeight = 0.0f;
  float mExtrudeX = 2.0f;
  float mExtrudeY = 2.0f;
  Vector3 mOffset;
  float mPlaybackSpeed = 5.0f;
  float mPercentToDisplay = 1.0f;
  int32_t mMaxLinesToDisplay = 0;
  int32_t mTextRenderLayer = 0;
  Handle<DialogResource> mhDialogFile;
  String mDialogTextResource;
  Handle<Dlg> mhDlgFile;
  String mDlgNodeName;
  Vector2 mReferenceScreenSize{800.0f, 600.0f};
  bool mbWorldSpaceZ = false;
  float mAlphaMultiply = 1.0f;
  float mBackgroundAlphaMultiply = 1.0f;

private:
  void ReleaseKeys();
  Handle<PropertySet> mhKeyProps; // the set whose keys are bound
};
