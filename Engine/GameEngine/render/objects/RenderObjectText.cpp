// The text render object's binding to the text keys.
#include "render/objects/RenderObjectText.h"

#include "core/Ptr.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaClassDescription.h"
#include "scene/agent/Agent.h"

#include <array>
#include <iterator>

namespace {

using Text = RenderObject_Text;

// One key: its name and the bound setter of the member it fills.
struct KeyRow {
  const char* mpName;
  FunctionBase* (*mpMake)(Text* text);
};

template <class T, T Text::*Member>
FunctionBase* Bind(Text* text) {
  return new Method1<Text, T, Ptr<Text>>(text, &Text::SetMember<T, Member>);
}

#define TEXT_KEY(name, type, member) \
  KeyRow { name, &Bind<type, &Text::member> }

const KeyRow kKeys[] = {
    TEXT_KEY("Text Color", Color, mColor),
    TEXT_KEY("Text Font", Handle<Font>, mhFont),
    TEXT_KEY("Text Scale", float, mScale),
    TEXT_KEY("Non-Proportional Text Scale", Vector3, mNonProportionalScale),
    TEXT_KEY("Text Kerning", float, mKerning),
    TEXT_KEY("Text Leading", float, mLeading),
    TEXT_KEY("Text Skew", float, mSkew),
    TEXT_KEY("Text String", String, mText),
    TEXT_KEY("Text Background", bool, mbBackground),
    TEXT_KEY("Text Confine", bool, mbConfine),
    TEXT_KEY("Text Alignment Horizontal", TextAlignmentType, mAlignmentHorizontal),
    TEXT_KEY("Text Alignment Vertical", TextAlignmentType, mAlignmentVertical),
    TEXT_KEY("Text Shadow Color", Color, mShadowColor),
    TEXT_KEY("Text Shadow Height", float, mShadowHeight),
    TEXT_KEY("Text Background Color", Color, mBackgroundColor),
    TEXT_KEY("Text Width", float, mWidth),
    TEXT_KEY("Text Min Width", float, mMinWidth),
    TEXT_KEY("Text Min Height", float, mMinHeight),
    TEXT_KEY("Text Extrude X", float, mExtrudeX),
    TEXT_KEY("Text Extrude Y", float, mExtrudeY),
    TEXT_KEY("Text Offset", Vector3, mOffset),
    TEXT_KEY("Text Playback Speed", float, mPlaybackSpeed),
    TEXT_KEY("Text Percent To Display", float, mPercentToDisplay),
    TEXT_KEY("Text Max Lines To Display", int32_t, mMaxLinesToDisplay),
    TEXT_KEY("Text Render Layer", int32_t, mTextRenderLayer),
    TEXT_KEY("Text Dialog File", Handle<DialogResource>, mhDialogFile),
    TEXT_KEY("Text Dialog Text Resource", String, mDialogTextResource),
    TEXT_KEY("Text Dialog 2.0 File", Handle<Dlg>, mhDlgFile),
    TEXT_KEY("Text Dialog 2.0 Node Name", String, mDlgNodeName),
    TEXT_KEY("Text Reference Screen Size", Vector2, mReferenceScreenSize),
    TEXT_KEY("Text World Space Z", bool, mbWorldSpaceZ),
    TEXT_KEY("Text Alpha Multiply", float, mAlphaMultiply),
    TEXT_KEY("Text Background Alpha Multiply", float, mBackgroundAlphaMultiply),
};
#undef TEXT_KEY

} // namespace

namespace {
void ConstructNothing(void*) {}
void CopyNothing(void*, const void*) {}
void DeleteText(void* object) { delete static_cast<Text*>(object); }
void DestroyText(void* object) { static_cast<Text*>(object)->~Text(); }
} // namespace

// Made only by the text module, for its scene: the description makes none.
// The members are listed in their stored order; three carry the names the
// description gives them rather than the fields' own, and the agent (an
// uncounted pointer of the base) is listed as the pointer type it is
// described as.
void RenderObject_Text::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions{nullptr,      &DeleteText,  &ConstructNothing,
                                                     &CopyNothing, &DestroyText, nullptr};
  static_assert(sizeof(Ptr<Agent>) == sizeof(Agent*));
  static constinit MetaMemberDescription sMembers[12]{};
  d.mpFunctions = &kFunctions;
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(Text, mFlags),
       MetaMemberRow{"mpAgent", int32_t(offsetof(Text, mpAgent)), GetMetaClassDescription<Ptr<Agent>>},
       META_MEMBER(Text, mhFont), META_MEMBER(Text, mbDraw), META_MEMBER(Text, mText), META_MEMBER(Text, mScale),
       MetaMemberRow{"mScaleNonProportional", int32_t(offsetof(Text, mNonProportionalScale)),
                     GetMetaClassDescription<Vector3>},
       META_MEMBER(Text, mColor), META_MEMBER(Text, mShadowColor), META_MEMBER(Text, mbWorldSpaceZ),
       MetaMemberRow{"mTextAlphaScale", int32_t(offsetof(Text, mAlphaMultiply)), GetMetaClassDescription<float>},
       MetaMemberRow{"mBackgroundAlphaScale", int32_t(offsetof(Text, mBackgroundAlphaMultiply)),
                     GetMetaClassDescription<float>}});
}

RenderObject_Text::~RenderObject_Text() { ReleaseKeys(); }

const char* const* RenderObject_Text::GetKeyNames(int& count) {
  static const auto names = [] {
    std::array<const char*, std::size(kKeys)> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = kKeys[i].mpName;
    return out;
  }();
  count = int(names.size());
  return names.data();
}

void RenderObject_Text::SetAgent(Agent* agent, const Handle<PropertySet>& agentProps) {
  ReleaseKeys();
  RenderObjectInterface::SetAgent(agent);
  PropertySet* props = agentProps.GetObject();
  if (!props) return;
  mhKeyProps = agentProps;
  for (const KeyRow& row : kKeys) props->AddKeyCallback(Symbol(row.mpName), row.mpMake(this));
  props->CallAllCallbacks(this);
}

void RenderObject_Text::ReleaseKeys() {
  if (PropertySet* props = mhKeyProps.GetObject()) props->RemoveAllCallbacks(this);
  mhKeyProps.Clear();
}
