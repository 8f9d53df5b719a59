// The text render object's binding to the text keys.
#include "render/objects/RenderObjectText.h"

#include "animation/controller/PlaybackController.h"
#include "core/Ptr.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaClassDescription.h"
#include "scene/agent/Agent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace {

using Text = RenderObject_Text;

// One key: its name and the bound setter that applies it.
struct KeyRow {
  const char* mpName;
  // Each call allocates a new bound callback for the given object, so every SetAgent hands the
  // property set a fresh one per key.
  FunctionBase* (*mpMake)(Text* text);
};

// Wraps the member setter and the object in a Method1 whose third parameter is Ptr<Text>; T must
// be the setter's parameter type, or the instantiation does not compile.
template <class T, void (Text::*Setter)(const T&)>
FunctionBase* Bind(Text* text) {
  return new Method1<Text, T, Ptr<Text>>(text, Setter);
}

// Pairs a key name with the Bind instance for its type and setter, so a key whose type does not
// match its setter's parameter is caught at compile time.
#define TEXT_KEY(name, type, setter) \
  KeyRow { name, &Bind<type, &Text::setter> }

// GetKeyNames reports these rows in this order, and SetAgent registers them in the same order.
// Each name becomes a Symbol, so it must match the property key's name exactly.
const KeyRow kKeys[] = {
    TEXT_KEY("Text Color", Color, SetColor),
    TEXT_KEY("Text Font", Handle<Font>, SetFont),
    TEXT_KEY("Text Scale", float, SetScale),
    TEXT_KEY("Non-Proportional Text Scale", Vector3, SetNonProportionalScale),
    TEXT_KEY("Text Kerning", float, SetKerning),
    TEXT_KEY("Text Leading", float, SetLeading),
    TEXT_KEY("Text Skew", float, SetSkew),
    TEXT_KEY("Text String", String, SetText),
    TEXT_KEY("Text Alignment Horizontal", TextAlignmentType, SetAlignmentHorizontal),
    TEXT_KEY("Text Alignment Vertical", TextAlignmentType, SetAlignmentVertical),
    TEXT_KEY("Text Background", bool, SetBackground),
    TEXT_KEY("Text Background Color", Color, SetBackgroundColor),
    TEXT_KEY("Text Shadow Color", Color, SetShadowColor),
    TEXT_KEY("Text Shadow Height", float, SetShadowHeight),
    TEXT_KEY("Text Width", float, SetWidth),
    TEXT_KEY("Text Min Width", float, SetMinWidth),
    TEXT_KEY("Text Min Height", float, SetMinHeight),
    TEXT_KEY("Text Extrude X", float, SetExtrudeX),
    TEXT_KEY("Text Extrude Y", float, SetExtrudeY),
    TEXT_KEY("Text Offset", Vector3, SetOffset),
    TEXT_KEY("Text Confine", bool, SetConfine),
    TEXT_KEY("Text Reference Screen Size", Vector2, SetReferenceScreenSize),
    TEXT_KEY("Text Max Lines To Display", int32_t, SetMaxLines),
    TEXT_KEY("Text Playback Speed", float, SetPlaybackSpeed),
    TEXT_KEY("Text Percent To Display", float, SetPercentToDisplay),
    TEXT_KEY("Text Render Layer", int32_t, SetTextRenderLayer),
    TEXT_KEY("Text Dialog File", Handle<DialogResource>, SetDialogFile),
    TEXT_KEY("Text Dialog Text Resource", String, SetDialogTextResource),
    TEXT_KEY("Text Dialog 2.0 File", Handle<Dlg>, SetDlgFile),
    TEXT_KEY("Text Dialog 2.0 Node Name", String, SetDlgNodeName),
    TEXT_KEY("Text World Space Z", bool, SetWorldSpaceZ),
    TEXT_KEY("Text Alpha Multiply", float, SetAlphaMultiply),
    TEXT_KEY("Text Background Alpha Multiply", float, SetBackgroundAlphaMultiply),
};
#undef TEXT_KEY

} // namespace

namespace {
// Delete frees the object; Destroy only runs the destructor and leaves the storage to its owner.
void DeleteText(void* object) { delete static_cast<Text*>(object); }
void DestroyText(void* object) { static_cast<Text*>(object)->~Text(); }
} // namespace

// Made only by the text module, for its scene: the description makes none.
// The members are listed in their stored order; three carry the names the
// description gives them rather than the fields' own, and the agent (an
// uncounted pointer of the base) is listed as the pointer type it is
// described as.
void RenderObject_Text::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions{nullptr,          &DeleteText,  &MetaConstructNothing,
                                                     &MetaCopyNothing, &DestroyText, nullptr};
  // The agent is a raw pointer in the base but is described as Ptr<Agent>, and that reading only
  // lines up while the two are the same size.
  static_assert(sizeof(Ptr<Agent>) == sizeof(Agent*));
  // Twelve slots for the twelve rows below; the count must change with the list.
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

// The base constructor has already entered the scene's list. Attribute 0 takes three floats per
// vertex and attribute 1 takes two, for both the glyph and the panel buffers, matching
// mGlyphPositionData and mGlyphTexCoordData.
RenderObject_Text::RenderObject_Text(Scene* scene) : RenderObjectInterface(scene) {
  mGlyphPositions.SetAttributeFormat(0, 0, 3, eVTypeFloat);
  mGlyphTexCoords.SetAttributeFormat(1, 0, 2, eVTypeFloat);
  mBackgroundPositions.SetAttributeFormat(0, 0, 3, eVTypeFloat);
  mBackgroundTexCoords.SetAttributeFormat(1, 0, 2, eVTypeFloat);
}

// Unbinds the key callbacks first, so no key change reaches the object while it is torn down; the
// base destructor then takes it out of its scene.
RenderObject_Text::~RenderObject_Text() {
  ReleaseKeys();
  mTextVertexArray.Clear();
  mBackgroundVertexArray.Clear();
  mpPlaybackController = nullptr;
}

// Built once, on the first call, from kKeys, so the returned pointers stay valid for the program's
// life; count is set to 33.
const char* const* RenderObject_Text::GetKeyNames(int& count) {
  static const auto names = [] {
    std::array<const char*, std::size(kKeys)> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = kKeys[i].mpName;
    return out;
  }();
  count = int(names.size());
  return names.data();
}

// Drops any earlier binding first, so a second call never leaves callbacks on two sets. Without a
// property set, the agent is still stored but no keys are bound. CallAllCallbacks then delivers
// the set's values, so the object starts in step with its keys.
void RenderObject_Text::SetAgent(Agent* agent, const Handle<PropertySet>& agentProps) {
  ReleaseKeys();
  RenderObjectInterface::SetAgent(agent);
  PropertySet* props = agentProps.GetObject();
  if (!props) return;
  mhKeyProps = agentProps;
  for (const KeyRow& row : kKeys) props->AddKeyCallback(Symbol(row.mpName), row.mpMake(this));
  props->CallAllCallbacks(this);
}

// With no bound set, or one that no longer loads, this only clears the handle.
void RenderObject_Text::ReleaseKeys() {
  if (PropertySet* props = mhKeyProps.GetObject()) props->RemoveAllCallbacks(this);
  mhKeyProps.Clear();
}

// ------------------------------------------------------------------ keys

namespace {

bool SameHandle(const HandleBase& a, const HandleBase& b) { return a == b; }

} // namespace

// An equal value returns early, so delivering the same key value again does not force a rebuild;
// most setters below follow this pattern.
void RenderObject_Text::SetColor(const Color& value) {
  if (value == mColor) return;
  mColor = value;
  MarkDirty();
}

void RenderObject_Text::SetFont(const Handle<Font>& value) {
  if (SameHandle(value, mhFont)) return;
  mhFont = value;
  MarkDirty();
}

void RenderObject_Text::SetKerning(const float& value) {
  if (value == mKerning) return;
  mKerning = value;
  MarkDirty();
}

void RenderObject_Text::SetLeading(const float& value) {
  if (value == mLeading) return;
  mLeading = value;
  MarkDirty();
}

void RenderObject_Text::SetSkew(const float& value) {
  if (value == mSkew) return;
  mSkew = value;
  MarkDirty();
}

// A new text starts again at page 0; the page table stays stale until the rebuild that the dirty
// mark asks for.
void RenderObject_Text::SetText(const String& value) {
  if (value == mText) return;
  mText = value;
  mCurrentPage = 0;
  MarkDirty();
}

// The key's value is always kept, but only a change in bits 0x7 marks the object dirty. For
// example, flags 0x81 with kAlignRight (4) become (0x81 & ~0x7) | 4 = 0x84.
void RenderObject_Text::SetAlignmentHorizontal(const TextAlignmentType& value) {
  mAlignmentHorizontal = value;
  if (value.mAlignmentType == (mFlags.mFlags & kHorizontalMask)) return;
  mFlags.mFlags = (mFlags.mFlags & ~kHorizontalMask) | value.mAlignmentType;
  MarkDirty();
}

// Same as the horizontal case on bits 0x38: flags 0x84 with kAlignBottom (0x20) become (0x84 &
// ~0x38) | 0x20 = 0xA4.
void RenderObject_Text::SetAlignmentVertical(const TextAlignmentType& value) {
  mAlignmentVertical = value;
  if (value.mAlignmentType == (mFlags.mFlags & kVerticalMask)) return;
  mFlags.mFlags = (mFlags.mFlags & ~kVerticalMask) | value.mAlignmentType;
  MarkDirty();
}

void RenderObject_Text::SetBackground(const bool& value) {
  if (value == HasFlag(kBackground)) return;
  SetFlag(kBackground, value);
  MarkDirty();
}

void RenderObject_Text::SetBackgroundColor(const Color& value) {
  if (value == mBackgroundColor) return;
  mBackgroundColor = value;
  MarkDirty();
}

void RenderObject_Text::SetShadowColor(const Color& value) {
  if (value == mShadowColor) return;
  mShadowColor = value;
  MarkDirty();
}

// Turns the shadow flag on at a height of 0.1 or more. It compares nothing and does not mark the
// object dirty.
void RenderObject_Text::SetShadowHeight(const float& value) {
  mShadowHeight = value;
  SetFlag(kShadow, value >= 0.1f);
}

// Key widths are scaled by 100, and word wrap is on only above 10 after scaling: 0.05 gives 5
// (off), 0.2 gives 20 (on). It marks the object dirty even when the value is unchanged.
void RenderObject_Text::SetWidth(const float& value) {
  mWrapWidth = value * 100.0f;
  SetFlag(kWordWrap, mWrapWidth > 10.0f);
  MarkDirty();
}

// Scaled by 100 like the width, and always marks the object dirty.
void RenderObject_Text::SetMinWidth(const float& value) {
  mMinWidth = value * 100.0f;
  MarkDirty();
}

void RenderObject_Text::SetMinHeight(const float& value) {
  mMinHeight = value * 100.0f;
  MarkDirty();
}

// A negative value is clamped to 0 before the comparison, so -5 while the current value is 0
// changes nothing.
void RenderObject_Text::SetExtrudeX(const float& value) {
  const float v = value < 0.0f ? 0.0f : value;
  if (v == mExtrudeX) return;
  mExtrudeX = v;
  MarkDirty();
}

void RenderObject_Text::SetExtrudeY(const float& value) {
  const float v = value < 0.0f ? 0.0f : value;
  if (v == mExtrudeY) return;
  mExtrudeY = v;
  MarkDirty();
}

// Sets or clears the flag only; the object is not marked dirty.
void RenderObject_Text::SetConfine(const bool& value) { SetFlag(kConfine, value); }

// No comparison: any delivery marks the object dirty.
void RenderObject_Text::SetMaxLines(const int32_t& value) {
  mMaxLinesToDisplay = value;
  MarkDirty();
}

void RenderObject_Text::SetDialogFile(const Handle<DialogResource>& value) {
  if (SameHandle(value, mhDialogFile)) return;
  mhDialogFile = value;
  MarkDirty();
}

void RenderObject_Text::SetDialogTextResource(const String& value) {
  if (value == mDialogTextResource) return;
  mDialogTextResource = value;
  MarkDirty();
}

void RenderObject_Text::SetDlgFile(const Handle<Dlg>& value) {
  if (SameHandle(value, mhDlgFile)) return;
  mhDlgFile = value;
  MarkDirty();
}

void RenderObject_Text::SetDlgNodeName(const String& value) {
  if (value == mDlgNodeName) return;
  mDlgNodeName = value;
  MarkDirty();
}

// ------------------------------------------------------------------ paging and reveal

bool& RenderObject_Text::RenderEmptyChars() {
  // A function-local static, made on first use and shared by every text object; the three
  // accessors below work the same way.
  static bool sOn = false;
  return sOn;
}

uint32_t& RenderObject_Text::RefreshFrame() {
  static uint32_t sFrame = 0;
  return sFrame;
}

TextSourceHooks& RenderObject_Text::SourceHooks() {
  static TextSourceHooks sHooks;
  return sHooks;
}

TextRenderHooks& RenderObject_Text::RenderHooks() {
  static TextRenderHooks sHooks;
  return sHooks;
}

void RenderObject_Text::SetPlaybackController(PlaybackController* controller) { mpPlaybackController = controller; }

// mPageStarts holds each page's start plus a final end, so valid pages are 0 to size-2. For
// example, {0, 40, 85} allows pages 0 and 1.
void RenderObject_Text::SetCurrentPage(int32_t page) {
  if (page == mCurrentPage || page < 0 || page > mPageStarts.mSize - 2) return;
  mCurrentPage = page;
  MarkDirty();
}

// Rebuilds the table first when it is empty or the object is dirty, so the count follows the
// latest text: {0, 40, 85} gives 2.
int32_t RenderObject_Text::GetPageCount() {
  if (mPageStarts.mSize == 0 || mbDirty) RebuildPageTable();
  return mPageStarts.mSize - 1;
}

// A percent below 1 takes precedence over the controller: it is nudged up by 1e-6 and clamped to
// 0..1, so -2 gives 0. Otherwise, a controller longer than 0.75 gives its time over its length
// minus 0.75, clamped: length 4.75 at time 2 gives 0.5. With neither, the whole text shows.
float RenderObject_Text::GetDisplayFraction() const {
  if (mPercentToDisplay < 1.0f) {
    const float f = std::clamp(mPercentToDisplay + 0.000001f, 0.0f, 1.0f);
    return f > 0.0f ? f : 0.0f;
  }
  if (PlaybackController* c = mpPlaybackController.Get(); c && c->GetLength() > 0.75f)
    return std::clamp(c->GetTime() / (c->GetLength() - 0.75f), 0.0f, 1.0f);
  return 1.0f;
}

// Takes the page before the first start whose share of the text exceeds the fraction, capped at
// the last page. With 100 characters, starts {0, 40, 85, 100} and fraction 0.5, the scan stops at
// 0.85 (i = 2), giving page 1; a fraction of 1 runs off the end and the cap gives page 2.
int32_t RenderObject_Text::GetPageFromDisplay() {
  if (mPageStarts.mSize == 0) RebuildPageTable();
  const int32_t entries = mPageStarts.mSize;
  // An empty text has one empty page, and nothing to divide by.
  if (mText.empty() || entries < 2) return 0;
  const float f = GetDisplayFraction();
  const float length = float(mText.size());
  int32_t i = 0;
  while (i < entries && !(float(mPageStarts[i]) / length > f)) ++i;
  return std::min(i - 1, entries - 2);
}

// Delta is the distance from the controller's time to the next page's start, taken as a share of
// its length; on the last page the target is the controller's end. For example, length 10, next
// start 40 of 100 characters and time 2 give a delta of 2. The delta is applied to the root,
// capped at the root's length.
bool RenderObject_Text::AdvancePage() {
  PlaybackController* controller = mpPlaybackController.Get();
  if (!controller) return false;
  if (mPageStarts.mSize == 0 || mbDirty) RebuildPageTable();
  if (mText.empty()) return false;
  float f = 1.0f;
  if (mCurrentPage + 1 < mPageStarts.mSize) f = float(mPageStarts[mCurrentPage + 1]) / float(mText.size());
  const float delta = controller->GetLength() * f - controller->GetTime();
  Ptr<PlaybackController> root = controller->GetRoot();
  root->SetTime(std::min(root->GetTime() + delta, root->GetLength()));
  root->SetFlag(0x100000);
  controller->SetFlag(0x2000000);
  return true;
}

// Uses the page table as it stands; being const, it never rebuilds it.
int32_t RenderObject_Text::CountShownGlyphs(int texturePage) const {
  if (mPageStarts.mSize < 2 || mCurrentPage + 1 >= mPageStarts.mSize) return 0;
  const int32_t start = mPageStarts[mCurrentPage], end = mPageStarts[mCurrentPage + 1];
  int32_t n = end - start;
  if (n <= 0) return 0;
  const float f = GetDisplayFraction();
  if (f < 1.0f) {
    const float length = float(mText.size());
    const float s = float(start) / length, e = float(end) / length;
    // Maps the fraction onto this page's share of the text, scales it by speed and page length,
    // then floors it. For page 40..85 of 100 (n = 45) at 0.625 and speed 1: 0.5 × 45 = 22.5, so 22
    // characters. At the default speed of 0, a partial fraction reveals nothing.
    const float m = std::floor((f - s) / (e - s) * mPlaybackSpeed * float(n));
    // A fraction before the page reveals nothing of it.
    n = std::min(n, m > 0.0f ? int32_t(std::min(m, float(n))) : 0);
  }
  Font* font = GetFont();
  if (!font) return 0;
  int32_t shown = 0;
  for (int32_t k = 0; k < n; ++k) {
    const char c = mText[size_t(start + k)];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // Going through uint8_t maps codes above 127 to 128..255. A character whose rectangle is empty
    // counts on the texture page of record 0, since that record is what it draws.
    if (font->GetGlyphInfo(uint8_t(c)).mTexturePage == texturePage) ++shown;
  }
  return shown;
}

// Rebuilds when a setter marked the object dirty or when the display fraction now falls on a
// different page from the current one; GetPageFromDisplay may build the page table first.
void RenderObject_Text::Prepare() {
  const int32_t page = GetPageFromDisplay();
  if (mbDirty || page != mCurrentPage) Rebuild();
}
