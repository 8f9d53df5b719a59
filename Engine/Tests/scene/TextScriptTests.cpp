// The text binding area on an open scene with a text agent: the 25
// functions, their keys, results and defaults for missing agents.
#include "SceneLifecycleKit.h"
#include "animation/controller/PlaybackController.h"
#include "core/Timer.h"
#include "render/objects/RenderObjectText.h"
#include "scene/modules/RenderModules.h"
#include "script/ScriptFunctionRegistration.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Text = RenderObject_Text;

// 256 glyphs 10 wide, a line 20 high.
Font* MakeFont() {
  // Every one of the 256 character codes gets the same glyph, 10 wide and 20 high, and the font
  // height is 20. With those sizes each width and height below is simple arithmetic: "abcd"
  // measures 4 × 10 = 40.
  auto* font = new Font;
  font->mHeight = 20.0f;
  for (int c = 0; c < 256; ++c)
    font->mGlyphInfo.Append(Font::GlyphInfo{0, TRect<float>{0.0f, 0.5f, 0.0f, 0.5f}, 10.0f, 20.0f});
  return font;
}

class TextScripts : public scenetest::CameraSceneTest {
protected:
  void SetUp() override {
    CameraSceneTest::SetUp();
    TextModule::CreateModuleProps(*Set("module_text.prop").GetObject());
    RegisterTextScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eText).mpFirst);
    // The font is cached under "test.font" before the scene opens, so the "Text Font" handle given
    // to Sign resolves to it when the scene loads.
    mCache.AddCachedObject("test.font", MakeFont());
    Scene* scene = MakeScene("Room.scene");
    Put(Add(scene, "Sign", "module_text.prop"), "Text Font", Handle<Font>(String("test.font")));
    Add(scene, "plain", "module_null.prop");
    // Bare gets no font and a limit of one line, so its pages can only come from line ends.
    Put(Add(scene, "Bare", "module_text.prop"), "Text Max Lines To Display", int32_t(1)); // no font
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    // Clearing the console here keeps anything logged while the scene opened out of the message
    // checks in the tests.
    mConsole.Clear();
  }
  void TearDown() override {
    // Both values are statics on the text class that scripts can set, so they are reset here or
    // they would carry into the next test.
    Text::RenderEmptyChars() = false;
    Text::RefreshFrame() = 0;
    CameraSceneTest::TearDown();
  }
  static Text* Sign() { return Agent::FindAgent(Symbol("Sign"))->GetNode()->GetObjData<Text>(Symbol(), false); }
  // Runs the code, applies the keys it wrote, and answers what it printed.
  Lines Do(const std::string& code) {
    // Run returns an empty string when the script succeeds; otherwise it returns the error text,
    // which this check reports together with the code.
    EXPECT_EQ(Run(code), "") << code;
    // Values that scripts write to properties only reach the text object through pending
    // callbacks, so flushing comes before any field is read.
    PropertySet::FlushPendingCallbacks();
    return Output();
  }
};

// The cases share one Sign, so order matters: the 'ab\ncd' text set by one case is what the line,
// width and line-array cases after it measure.
TEST_F(TextScripts, FunctionsOnAnAgentAndWithoutOne) {
  ASSERT_NE(Sign(), nullptr);
  struct Case {
    const char* code;
    Lines printed;
  } cases[] = {
      {"TextSet('Sign', 'one two') print(TextGet('Sign'))", {"one two\n"}},
      {"TextSet('Sign', 12.5) print(TextGet('Sign'))", {"12.5\n"}},
      {"TextSet('Sign', {}) print(TextGet('Sign') == '')", {"true\n"}},
      {"TextSet('Sign', 'ab\\ncd')", {}},
      {"print(TextGetNumLines('Sign'), ',', TextGetNumLines('Sign', 'x'))", {"2,1\n"}},
      {"local t = TextGetLines('Sign') print(#t, ',', t[2], ',', t[1] == 'ab\\n')", {"2,cd,true\n"}},
      {"print(TextGetWidth('Sign'), ',', TextGetWidth('Sign', 'abcd'), ',', TextGetHeight('Sign'))", {"20,40,0\n"}},
      {"print(TextGetHeight('Sign', 'a'), ',', TextGetLineHeight('Sign'))", {"20,20\n"}},
      {"TextSetMinWidth('Sign', 0.5) print(TextGetMinWidth('Sign'))", {"0.5\n"}},
      {"TextEnableBackground('Sign', 1) TextSetBackgroundColor('Sign', {r=0, g=1, b=0, a=1}) "
       "local c = TextGetBackgroundColor('Sign') print(c.r, c.g, c.b, c.a)",
       {"0101\n"}},
      {"print(TextGet('nobody'), TextGetMinWidth('nobody'), TextGetNumPages('plain'), TextGetCurPage('plain'))",
       {"nilnilnilnil\n"}},
      {"print(TextGetWidth('nobody'), TextGetHeight('plain'), TextGetNumLines('x'), TextGetLineHeight('x'))",
       {"0000\n"}},
      {"print(TextGetLines('plain'), TextAdvancePage('nobody'), TextAdvancePage('Sign'))", {"nilfalsefalse\n"}},
      {"TextSet('nobody', 'x') TextSetColor('plain', {r=1,g=0,b=0,a=1}) print(TextCreatePlaybackController('plain'))",
       {"nil\n"}},
  };
  // For 'ab\ncd' the width is 20, since the widest line has two glyphs of 10, and the line height
  // is the font's 20.
  for (const Case& c : cases) EXPECT_EQ(Do(c.code), c.printed) << c.code;
  EXPECT_TRUE(Sign()->HasFlag(Text::kBackground));
  // The script set a minimum width of 0.5 and reads back 0.5, but the field holds 50. Wrap width
  // below follows the same scale.
  EXPECT_EQ(Sign()->mMinWidth, 50.0f);
  // Setters of the look.
  Do("TextSetKerning('Sign', 2) TextSetScale('Sign', 3) TextSetWidth('Sign', 0.5) "
     "TextSetColor('Sign', {r=1, g=0.5, b=0, a=1})");
  EXPECT_EQ(Sign()->mKerning, 2.0f);
  EXPECT_EQ(Sign()->mScale, 3.0f);
  EXPECT_EQ(Sign()->mWrapWidth, 50.0f);
  EXPECT_EQ(Sign()->mColor, Color(1.0f, 0.5f, 0.0f, 1.0f));
  // A colour that is no table: the reader's message, then (0, 0, 0, 1).
  EXPECT_EQ(Run("TextSetColor('Sign', 5)"), "");
  bool logged = false;
  for (const auto& line : mConsole.Lines())
    logged |= line.text.find("Color parameter is not a lua table!") != std::string::npos;
  EXPECT_TRUE(logged);
  PropertySet::FlushPendingCallbacks();
  // The colour is read again only after the flush, because it arrives through pending callbacks
  // like the other setters.
  EXPECT_EQ(Sign()->mColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
  // A font that does not load changes nothing; a loaded one is set.
  Do("TextSetFont('Sign', 'missing.font')");
  // The failed load leaves the handle naming the font it already had.
  EXPECT_EQ(Sign()->mhFont.GetObjectName(), "test.font");
  // The globals.
  Do("TextRenderEmptyChars(true)");
  EXPECT_TRUE(Text::RenderEmptyChars());
  Do("TextRefreshRenderedText()");
  // Refreshing records the current frame count in the static that TearDown resets.
  EXPECT_EQ(Text::RefreshFrame(), FrameClock::GetFrameCount());
}

TEST_F(TextScripts, PagesAndControllers) {
  Sign()->SetMaxLines(2);
  // The text has five lines and two fit on a page, so there are 3 pages (a b, c d, e), numbered 0
  // to 2.
  Do("TextSet('Sign', 'a\\nb\\nc\\nd\\ne')"); // two lines a page: three pages
  EXPECT_EQ(Do("print(TextGetNumPages('Sign'), ',', TextGetCurPage('Sign'))"), (Lines{"3,0\n"}));
  // The fractional page 1.9 becomes 1.
  EXPECT_EQ(Do("TextSetCurPage('Sign', 1.9) print(TextGetCurPage('Sign'))"), (Lines{"1\n"}));
  // Both -1 and 3 fall outside pages 0 to 2, so the page stays at 1.
  EXPECT_EQ(Do("TextSetCurPage('Sign', -1) TextSetCurPage('Sign', 3) print(TextGetCurPage('Sign'))"), (Lines{"1\n"}));
  // A controller named after the agent, without length: all shown.
  EXPECT_EQ(Do("pbc = TextCreatePlaybackController('Sign') print(pbc ~= nil)"), (Lines{"true\n"}));
  PlaybackController* controller = Sign()->GetPlaybackController();
  ASSERT_NE(controller, nullptr);
  // The oracle: "crc64 symbol" in hex for the hex-encoded name.
  const std::string name = "ScriptTextPBC_Sign";
  std::string hex;
  for (unsigned char c : name) {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", c);
    hex += two;
  }
  // The agent's controller name is sent to the oracle as hex on one line. The oracle's output is
  // then compared from character 17 onward against the name's CRC, written as 16 lowercase hex
  // digits and a newline.
  auto py = testsupport::RunPython({"Engine/Tests/oracles/crc64.py"}, {}, hex + "\n");
  ASSERT_EQ(py.exitCode, 0) << py.out;
  char expected[20];
  std::snprintf(expected, sizeof(expected), "%016llx\n", static_cast<unsigned long long>(controller->mName.GetCRC()));
  EXPECT_EQ(py.out.substr(17), expected);
  // A controller with length 0 reveals the whole text, so the display fraction is 1.
  EXPECT_EQ(controller->GetLength(), 0.0f);
  EXPECT_EQ(Sign()->GetDisplayFraction(), 1.0f);
  // Advancing sets the page from the fraction (the last), then jumps.
  controller->SetLength(10.75f);
  controller->SetTime(0.0f);
  EXPECT_EQ(Do("print(TextAdvancePage('Sign'), ',', TextGetCurPage('Sign'))"), (Lines{"true,0\n"}));
  // 'a\nb\nc\nd\ne' is 9 characters and page 1 starts after the 4 in "a\nb\n". The jump therefore
  // puts the time at 10.75 × 4 / 9.
  EXPECT_FLOAT_EQ(controller->GetTime(), 10.75f * 4.0f / 9.0f);
  // Another controller through its script object.
  Do("TextSetPlaybackController('Sign', nil)");
  // Passing nil leaves the current controller in place.
  EXPECT_EQ(Sign()->GetPlaybackController(), controller);
  Sign()->SetPlaybackController(nullptr);
  // The controller comes back through the script object held in pbc. Clearing pbc afterwards does
  // not detach it.
  Do("TextSetPlaybackController('Sign', pbc) pbc = nil");
  EXPECT_EQ(Sign()->GetPlaybackController(), controller);
  Sign()->SetPlaybackController(nullptr);
  // The controller argument is read whatever the agent: one that is no
  // engine object gets the reader's line also for an agent without text.
  for (const char* agent : {"'Sign'", "'plain'", "'nobody'"}) {
    mConsole.Clear();
    EXPECT_EQ(Run(std::string("TextSetPlaybackController(") + agent + ", 'x')"), "") << agent;
    // The controller argument is checked before the agent, so even 'plain' and 'nobody' produce
    // this error line.
    EXPECT_TRUE(mConsole.Has(": Parameter at index 2 is not a valid Z7 object! (no table)\n", "ScriptError")) << agent;
  }
  // No failed call attached a controller.
  EXPECT_EQ(Sign()->GetPlaybackController(), nullptr);
}

// Line ends and the line limit page a text whether or not its font loads.
TEST_F(TextScripts, PagesWithoutAFontComeFromLineEnds) {
  // Three lines with a limit of one line per page gives 3 pages, even though Bare has no font to
  // measure with.
  Do("TextSet('Bare', 'x\\ny\\nz')");
  EXPECT_EQ(Do("print(TextGetNumPages('Bare'))"), (Lines{"3\n"}));
  EXPECT_EQ(Do("TextSetCurPage('Bare', 1) print(TextGetCurPage('Bare'))"), (Lines{"1\n"}));
  ASSERT_EQ(Do("pbc = TextCreatePlaybackController('Bare') print(pbc ~= nil)"), (Lines{"true\n"}));
  Text* bare = Agent::FindAgent(Symbol("Bare"))->GetNode()->GetObjData<Text>(Symbol(), false);
  PlaybackController* controller = bare->GetPlaybackController();
  ASSERT_NE(controller, nullptr);
  // At a fifth of the reveal page 0 shows; advancing jumps to the start of
  // page 1 (two of five characters), forward.
  controller->SetLength(10.75f);
  controller->SetTime(2.0f);
  EXPECT_EQ(Do("print(TextAdvancePage('Bare'), ',', TextGetCurPage('Bare'))"), (Lines{"true,0\n"}));
  // 'x\ny\nz' is 5 characters and page 1 begins after "x\n", so the time becomes 10.75 × 2 / 5.
  EXPECT_FLOAT_EQ(controller->GetTime(), 10.75f * 2.0f / 5.0f);
  // Detaching the controller here keeps it out of the fixture's teardown.
  bare->SetPlaybackController(nullptr);
}

TEST_F(TextScripts, RegistrationOrder) {
  std::vector<std::string> names;
  for (const ScriptFunctionRegistration* r = GetScriptFunctionGroup(ScriptBindingArea::eText).mpFirst; r; r = r->mpNext)
    names.insert(names.begin(), r->mpName);
  EXPECT_EQ(names, (std::vector<std::string>{"TextRenderEmptyChars",
                                             "TextGet",
                                             "TextSet",
                                             "TextEnableBackground",
                                             "TextGetBackgroundColor",
                                             "TextSetBackgroundColor",
                                             "TextSetColor",
                                             "TextSetFont",
                                             "TextSetKerning",
                                             "TextGetMinWidth",
                                             "TextSetMinWidth",
                                             "TextSetScale",
                                             "TextSetWidth",
                                             "TextGetNumPages",
                                             "TextGetCurPage",
                                             "TextSetCurPage",
                                             "TextAdvancePage",
                                             "TextGetHeight",
                                             "TextGetWidth",
                                             "TextSetPlaybackController",
                                             "TextCreatePlaybackController",
                                             "TextGetLines",
                                             "TextGetNumLines",
                                             "TextGetLineHeight",
                                             "TextRefreshRenderedText"}));
}

} // namespace
