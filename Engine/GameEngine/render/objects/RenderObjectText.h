#pragma once
// A render object that shows a block of text for an agent (subtitles,
// captions, choices): it takes every setting from the agent's text keys
// ("module_text.prop"), breaks its text into pages and lines, builds one
// glyph quad per visible character grouped by the font's texture pages and
// an optional background panel, and queues them into pass 14 in an
// orthographic screen space, revealed page by page under a playback
// controller. Layout and measurement are in RenderObjectTextLayout.cpp,
// drawing in RenderObjectTextDraw.cpp. Main thread only.
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vector.h"
#include "dialog/ids/DialogTypes.h"
#include "dialog/ids/DlgHandle.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexArray.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/RenderObjectTypes.h"
#include "render/objects/TextAlignmentType.h"
#include "resource/Handle.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

class PlaybackController;

// Where text comes from when a dialog names it. The dialog work fills the
// two look-ups at start-up; an empty one answers "not found", and the text
// stays as it was.
struct TextSourceHooks {
  // The text of the dialog resource's text record of that name (case
  // ignored), refreshed from the language database; the resource is loaded.
  std::function<bool(const Handle<DialogResource>& dialog, const String& name, String& text)> mDialogText;
  // The text of the dialog's text node of that name; the dialog is loaded.
  std::function<bool(const Handle<Dlg>& dialog, const String& node, String& text)> mDlgNodeText;
};

// What drawing needs of the game window, the cameras and the selectables
// (higher layers), filled at start-up; the agent's scene, view camera,
// world transform and the camera of a projection come through the render
// device's hooks. Without them the object queues nothing.
struct TextRenderHooks {
  std::function<bool()> mGameWindowExists;
  // A world position through the camera, in 0..1 viewport coordinates
  // (Camera::WorldPosToViewportPos).
  std::function<Vector3(Camera* camera, const Vector3& world)> mWorldToViewport;
  // The camera's near and far clip planes.
  std::function<bool(Camera* camera, float& nearClip, float& farClip)> mClipPlanes;
  // The centre and half extents of the agent's selectable box; false when
  // the agent has none.
  std::function<bool(Agent* agent, Vector3& centre, Vector3& halfExtents)> mSelectableBox;
};

class RenderObject_Text : public RenderObjectInterface {
public:
  static constexpr char kMetaTypeName[] = "class RenderObject_Text";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // The flag word.
  static constexpr int32_t kAlignLeft = 0x1;
  static constexpr int32_t kAlignCentered = 0x2;
  static constexpr int32_t kAlignRight = 0x4;
  static constexpr int32_t kAlignTop = 0x8;
  static constexpr int32_t kAlignMiddle = 0x10;
  static constexpr int32_t kAlignBottom = 0x20;
  static constexpr int32_t kHorizontalMask = 0x7;
  static constexpr int32_t kVerticalMask = 0x38;
  static constexpr int32_t kShadow = 0x40;
  static constexpr int32_t kBackground = 0x80;
  static constexpr int32_t kWordWrap = 0x100;
  static constexpr int32_t kConfine = 0x200;
  // Texture pages a text object draws.
  static constexpr int kMaxTexturePages = 4;
  // Quads a page's 16-bit indices can address.
  static constexpr int32_t kMaxQuads = 16384;
  static constexpr int kPanelVertices = 12;
  static constexpr int kPanelIndices = 42;

  explicit RenderObject_Text(Scene* scene);
  ~RenderObject_Text() override;

  // ---- render-object operations
  void Prepare() override;
  void AddRenderInsts(RenderInstContext* context) override;
  void Notify(void* argument) override { (void)argument; }
  // The agent and its property set: binds the text keys and delivers their
  // values.
  void SetAgent(Agent* agent, const Handle<PropertySet>& agentProps);
  using RenderObjectInterface::SetAgent;

  // ---- paging and reveal
  // Takes a reference on the new controller and releases the old one; null
  // clears it.
  void SetPlaybackController(PlaybackController* controller);
  PlaybackController* GetPlaybackController() const { return mpPlaybackController.Get(); }
  // Ignored when the page is the current one or outside the table.
  void SetCurrentPage(int32_t page);
  int32_t GetCurrentPage() const { return mCurrentPage; }
  int32_t GetPageCount();
  float GetDisplayFraction() const;
  int32_t GetPageFromDisplay();
  // Jumps the controller's root to the end of the current page; false
  // without a controller or with an empty text.
  bool AdvancePage();
  // Revealed glyphs of the current page on one texture page.
  int32_t CountShownGlyphs(int texturePage) const;

  // ---- layout (RenderObjectTextLayout.cpp)
  void Rebuild();
  void RebuildPageTable();
  float GetWrapWidth() const;
  float GetWordWidth(int32_t position) const;
  float GetLineWidth(int32_t position) const;
  float GetFirstLineWidth() const { return GetLineWidth(0); }
  float GetLineStartX(int32_t position) const;
  float GetStartY() const;
  float GetTextHeight() const;
  float GetLineHeight() const;
  float MeasureWidth(const String& text);
  float MeasureHeight(const String& text);
  // The number of lines; each line's characters appended to lines when
  // given; a non-empty text is split in place of the object's own.
  int32_t SplitLines(DCArray<String>* lines, const String* text = nullptr);
  int32_t CountLines(const String& text) { return SplitLines(nullptr, &text); }

  // ---- drawing (RenderObjectTextDraw.cpp)
  void SubmitRenderInsts(RenderInstContext* context);

  // ---- globals
  // Glyphs of width 0 are drawn and advance (TextRenderEmptyChars).
  static bool& RenderEmptyChars();
  // Objects built before this frame rebuild at their next submission
  // (TextRefreshRenderedText).
  static uint32_t& RefreshFrame();
  static TextSourceHooks& SourceHooks();
  static TextRenderHooks& RenderHooks();

  // The keys the object reads, in template order ("module_text.prop").
  static const char* const* GetKeyNames(int& count);

  // ---- key setters (each compares before it marks the object dirty)
  void SetColor(const Color& value);
  void SetFont(const Handle<Font>& value);
  void SetScale(const float& value) { mScale = value; }
  void SetNonProportionalScale(const Vector3& value) { mNonProportionalScale = value; }
  void SetKerning(const float& value);
  void SetLeading(const float& value);
  void SetSkew(const float& value);
  void SetText(const String& value);
  void SetAlignmentHorizontal(const TextAlignmentType& value);
  void SetAlignmentVertical(const TextAlignmentType& value);
  void SetBackground(const bool& value);
  void SetBackgroundColor(const Color& value);
  void SetShadowColor(const Color& value);
  void SetShadowHeight(const float& value);
  void SetWidth(const float& value);
  void SetMinWidth(const float& value);
  void SetMinHeight(const float& value);
  void SetExtrudeX(const float& value);
  void SetExtrudeY(const float& value);
  void SetOffset(const Vector3& value) { mOffset = value; }
  void SetConfine(const bool& value);
  void SetReferenceScreenSize(const Vector2& value) { mReferenceScreenSize = value; }
  void SetMaxLines(const int32_t& value);
  void SetPlaybackSpeed(const float& value) { mPlaybackSpeed = value; }
  void SetPercentToDisplay(const float& value) { mPercentToDisplay = value; }
  void SetTextRenderLayer(const int32_t& value) { SetRenderLayer(value); }
  void SetDialogFile(const Handle<DialogResource>& value);
  void SetDialogTextResource(const String& value);
  void SetDlgFile(const Handle<Dlg>& value);
  void SetDlgNodeName(const String& value);
  void SetWorldSpaceZ(const bool& value) { mbWorldSpaceZ = value; }
  void SetAlphaMultiply(const float& value) { mAlphaMultiply = value; }
  void SetBackgroundAlphaMultiply(const float& value) { mBackgroundAlphaMultiply = value; }

  bool HasFlag(int32_t bits) const { return (mFlags.mFlags & bits) != 0; }
  // The font when the handle names one that loads.
  Font* GetFont() const { return mhFont.GetObject(); }

  // ---- state (public for the description, the script functions and tests)
  Handle<Font> mhFont;
  Z7VertexArray mTextVertexArray;
  Z7VertexArray mBackgroundVertexArray;
  Z7VertexBuffer mGlyphPositions;
  Z7VertexBuffer mGlyphTexCoords;
  int32_t mGlyphVertexCount = 0;
  Z7IndexBuffer mGlyphIndices;
  Z7VertexBuffer mBackgroundPositions;
  Z7VertexBuffer mBackgroundTexCoords;
  Z7IndexBuffer mBackgroundIndices;
  Handle<DialogResource> mhDialogFile;
  String mDialogTextResource;
  Handle<Dlg> mhDlgFile;
  String mDlgNodeName;
  bool mbDirty = false;
  Flags mFlags;
  bool mbDraw = true; // described; nothing reads it
  String mText;
  float mScale = 1.0f;
  Vector3 mNonProportionalScale{1.0f, 1.0f, 1.0f};
  float mKerning = 1.0f;
  float mLeading = 1.0f;
  float mSkew = 0.0f;
  Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
  float mShadowHeight = 2.0f;
  int32_t mBuildFrame = -1;
  float mWrapWidth = 0.0f;
  float mMinWidth = 0.0f;
  float mMinHeight = 0.0f;
  float mExtrudeX = 20.0f;
  float mExtrudeY = 20.0f;
  float mPercentToDisplay = 1.0f;
  Vector3 mOffset;
  Color mBackgroundColor{0.5f, 0.0f, 0.0f, 1.0f};
  Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mAlphaMultiply = 1.0f;
  float mBackgroundAlphaMultiply = 1.0f;
  int32_t mMaxLinesToDisplay = 2;
  int32_t mCurrentPage = 0;
  DCArray<int32_t> mPageStarts;
  Vector2 mReferenceScreenSize{800.0f, 450.0f};
  Ptr<PlaybackController> mpPlaybackController;
  float mPlaybackSpeed = 0.0f;
  bool mbWorldSpaceZ = false;
  int32_t mTexturePageEnds[kMaxTexturePages] = {};
  // The alignment values as the keys gave them (their bits are in mFlags).
  TextAlignmentType mAlignmentHorizontal;
  TextAlignmentType mAlignmentVertical;

  // The last build's geometry as written into the buffers: three floats a
  // glyph vertex, two a texture coordinate, 16-bit indices; the panel's
  // twelve positions (x, y, z) and 42 indices; the layout's box.
  std::vector<float> mGlyphPositionData;
  std::vector<float> mGlyphTexCoordData;
  std::vector<uint16_t> mGlyphIndexData;
  float mPanelPositionData[kPanelVertices * 3] = {};
  uint16_t mPanelIndexData[kPanelIndices] = {};
  float mMinX = 0.0f, mMaxX = 0.0f, mMinY = 0.0f, mMaxY = 0.0f;
  // Characters the line and word measurements have walked over the
  // object's life: a rebuild or a line split walks a number in proportion
  // to the text's length, whatever the text and the font.
  mutable int64_t mMeasuredCharacters = 0;
  // A pass measures characters more than once (a line begun inside an
  // earlier line's measurement, the word widths from each space of a run)
  // within a budget: kMeasureBudgetPerCharacter for each character of the
  // text plus mMeasureBudgetFloor. No text a game shows comes near it; past
  // it the answers may differ from the plain walks (docs/RENDER.md), and
  // the cost stays in proportion to the text's length. A lower floor lets
  // the bound show on short texts.
  static constexpr int64_t kMeasureBudgetPerCharacter = 64;
  int64_t mMeasureBudgetFloor = int64_t(1) << 26;
  // The last rebuild's word widths (with word wrap on): GetWordWidth's
  // answer at each whitespace position of the text, which the page table,
  // the height and the layout all ask for; 0 elsewhere.
  std::vector<float> mWordWidths;

private:
  void ReleaseKeys();
  void MarkDirty() { mbDirty = true; }
  void SetFlag(int32_t bits, bool on) { mFlags.mFlags = on ? (mFlags.mFlags | bits) : (mFlags.mFlags & ~bits); }
  void PickTextSource();
  // Lays out the page's characters once, keeping each drawn glyph's place,
  // then writes the quads texture page by texture page.
  void LayoutGlyphs(const Font& font, int pages, int32_t start, int32_t count);
  int32_t WriteGlyphQuads(int pages);
  float WordWidthAt(const Font& font, int32_t position) const;
  void CacheWordWidths(const Font& font);
  // The word width at every whitespace position of the text, in one walk.
  void FillWordWidths(const Font& font, std::vector<float>& widths) const;
  int64_t MeasureBudget() const {
    return int64_t(mText.size()) * kMeasureBudgetPerCharacter + std::max<int64_t>(mMeasureBudgetFloor, 0);
  }
  void WritePanel();
  void UploadGeometry(int32_t quadCount, bool panel);
  Handle<PropertySet> mhKeyProps; // the set whose keys are bound

  // While a rebuild runs: mWordWidths holds GetWordWidth's answers.
  bool mbWordWidthsCached = false;
  struct PlacedGlyph {
    const Font::GlyphInfo* mpGlyph;
    float mX, mY;
  };
  // The drawn glyphs of the last layout by texture page, each in text order.
  std::vector<PlacedGlyph> mPlacedGlyphs[kMaxTexturePages];
  // While a rebuild runs: Font::GetGlyphInfo's record for each of the 256
  // characters, looked up once, and each character's advance as the
  // measurements count it.
  std::vector<const Font::GlyphInfo*> mGlyphTable;
  float mMeasuredAdvances[256] = {};
  bool mbGlyphTableFilled = false;
  // The measurements' view of the text, the font and the rebuild's tables;
  // outside a rebuild, with word wrap on, the word widths are filled into
  // scratch.
  struct MeasureView;
  MeasureView MakeMeasureView(const Font& font, std::vector<float>& scratch) const;
  // The line starts one pass (the glyph layout, a line split) asks for.
  class LineStarts;
  const Font::GlyphInfo& Glyph(const Font& font, char c) const {
    return mbGlyphTableFilled ? *mGlyphTable[uint8_t(c)] : font.GetGlyphInfo(uint8_t(c));
  }
};
