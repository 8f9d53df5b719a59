// Timed text inside a running branch dialog: an exchange without a chore is
// shown as timed text and ends on its dialog instance when its lines are
// over; stopping the instance stops its timed text, which then finishes
// without reaching the removed instance. Frames in the frame loop's order:
// controllers, the dialog manager, the Periodic walk.
#include "BranchRunKit.h"
#include "core/Periodic.h"
#include "dialog/legacy/TimedText.h"
#include "language/LanguageDatabase.h"

#include <string>

namespace {

class TimedTextRunTest : public branchruntest::BranchRunFixture {
protected:
  TimedTextRunTest() {
    *TimedText::GetOptions() = 0;
    DialogUI::Initialize();
    mpLines = new LanguageDatabase;
    ObjCacheMgr::GetInstance()->AddCachedObject(String("english.langdb"), mpLines);
    OnGameLanguageDatabaseChanged(String("english.langdb"));
  }
  ~TimedTextRunTest() override {
    DialogUI::Reset();
    *TimedText::GetOptions() = 0;
    ReleaseGameLanguageDatabase();
  }

  // Runs dialog "D": one enter item whose one exchange has no chore and the
  // given number of lines of short text (1.0 s each).
  int32_t StartTalk(int lines) {
    mhTalk = Build("dialog D\nbranch START\nenter talk\nexchange\n");
    DialogResource* res = mhTalk.GetObject();
    Ptr<DialogExchange> exchange = res->mResExchanges.begin()->second;
    for (int i = 0; i < lines; ++i) {
      const int32_t id = 100 + i;
      LanguageResource& text = mpLines->mLanguageResources[id];
      text.SetID(id);
      text.SetText(String("Line ") + String(id));
      exchange->AddLine()->mLangResProxy.mLangID = id;
    }
    const int32_t id = DialogManager::Run(mhTalk, String("D"), String());
    LoopFrame();
    return id;
  }
  static void LoopFrame() {
    PlaybackController::AdvanceAll(0.016f, 0.016f);
    DialogManager::Update();
    Periodic::CallAll();
  }
  // Frames until the instance is gone; how many.
  static int FramesToEnd(int32_t id) {
    int frames = 0;
    while (DialogManager::GetDialogInstance(id) && frames < 1000) {
      LoopFrame();
      ++frames;
    }
    return frames;
  }

  LanguageDatabase* mpLines = nullptr;
  Handle<DialogResource> mhTalk;
};

TEST_F(TimedTextRunTest, AChorelessExchangeEndsWhenItsLinesAreShown) {
  const int32_t id = StartTalk(2);
  ASSERT_NE(DialogUI::FindTimedText(id), nullptr);
  const std::string begun = Log();
  EXPECT_NE(begun.find("x+ " + std::to_string(id)), std::string::npos) << begun;
  EXPECT_EQ(begun.find("x- "), std::string::npos) << begun;
  // Two lines of 1.0 s: the dialog lasts about two seconds, then ends.
  const int frames = FramesToEnd(id);
  EXPECT_GT(frames, 2 * 62);
  EXPECT_LT(frames, 2 * 62 + 10);
  const std::string ended = Log();
  EXPECT_NE(ended.find("x- " + std::to_string(id)), std::string::npos) << ended;
  EXPECT_NE(ended.find("dlg- " + std::to_string(id)), std::string::npos) << ended;
  EXPECT_EQ(DialogUI::FindTimedText(id), nullptr);
}

TEST_F(TimedTextRunTest, StoppingTheInstanceStopsItsTimedText) {
  const int32_t id = StartTalk(3);
  TimedText* text = DialogUI::FindTimedText(id);
  ASSERT_NE(text, nullptr);
  LoopFrame();
  ASSERT_TRUE(DialogManager::Stop(id));
  LoopFrame();
  EXPECT_EQ(DialogManager::GetDialogInstance(id), nullptr);
  ASSERT_EQ(DialogUI::FindTimedText(id), text);
  EXPECT_TRUE(text->GetWaitingLines().empty());
  // The current line runs out at once; the text goes without an instance
  // to end.
  for (int i = 0; i < 5; ++i) LoopFrame();
  EXPECT_TRUE(DialogUI::GetTimedTexts().empty());
}

} // namespace
