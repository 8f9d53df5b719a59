// Timed text on real controllers and subtitles, stepped in frames of 16 ms
// (controllers, then the Periodic walk, as the frame loop does): line
// lengths from text and voice, the first and last subtitle bits, action
// actors and missing lines, the create-chores option, and the dialog UI's
// list of timed texts (deletion of finished ones, stop, reset, look-up).
#include "animation/controller/PlaybackController.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "core/Periodic.h"
#include "dialog/legacy/BranchDialogTestKit.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/legacy/TimedText.h"
#include "dialog/legacy/data/DialogExchange.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageResource.h"
#include "language/Subtitle.h"
#include "sound/SoundData.h"

#include <string>
#include <vector>

namespace {

class TimedTextTest : public branchdialogtest::BranchDialogFixture {
protected:
  static constexpr float kTimedTextFrame = 0.016f;

  TimedTextTest() {
    *TimedText::GetOptions() = 0;
    // Made first, so each frame's walk reaches it after the timed texts.
    DialogUI::Initialize();
    mpDatabase = new LanguageDatabase;
    ObjCacheMgr::GetInstance()->AddCachedObject(String("english.langdb"), mpDatabase);
    OnGameLanguageDatabaseChanged(String("english.langdb"));
    auto* actors = new ActorAgentMapper;
    actors->mActionActors.insert(String("Narrator"));
    ObjCacheMgr::GetInstance()->AddCachedObject(String("actors.aam"), actors);
    mEngine.Put("Actor to Agent Map", String("actors.aam"));
    auto* voice = new SoundData;
    voice->mLength = 0.5f;
    voice->mFlags |= SoundData::kLengthKnown;
    ObjCacheMgr::GetInstance()->AddCachedObject(String("half.wav"), voice);
  }
  ~TimedTextTest() override {
    DialogUI::Reset();
    *TimedText::GetOptions() = 0;
    PlaybackController::KillAll();
    ReleaseGameLanguageDatabase();
  }

  // An exchange of lines {speaker, text}; a null text names a line the
  // database lacks.
  struct LineSpec {
    const char* speaker;
    const char* text;
    const char* voice = nullptr;
  };
  Ptr<DialogExchange> Exchange(const std::vector<LineSpec>& lines) {
    Ptr<DialogExchange> exchange;
    mRes.CreateResExchange(&exchange);
    for (const LineSpec& spec : lines) {
      const int32_t id = ++mLastLangID;
      Ptr<DialogLine> line = exchange->AddLine();
      line->mLangResProxy.mLangID = id;
      line->mLangResProxy.mPrefix = spec.speaker;
      if (!spec.text) continue;
      LanguageResource& resource = mpDatabase->mLanguageResources[id];
      resource.SetID(id);
      resource.SetText(spec.text);
      if (spec.voice) resource.SetVoiceDataHandle(Handle<SoundData>(String(spec.voice)));
    }
    return exchange;
  }
  TimedText* Add(int id, const Ptr<DialogExchange>& exchange) {
    DialogUIAddTimedText(id, exchange);
    return DialogUI::GetTimedTexts().back();
  }
  static void Frame() {
    PlaybackController::AdvanceAll(kTimedTextFrame, kTimedTextFrame);
    Periodic::CallAll();
  }
  // Whether the dialog UI still holds the text (it deletes a finished one
  // in the frame it finishes).
  static bool Listed(const TimedText* text) {
    for (const TimedText* listed : DialogUI::GetTimedTexts())
      if (listed == text) return true;
    return false;
  }
  // Frames until the timed text shows another line or is gone; how many.
  static int FramesToNextLine(TimedText* text) {
    const Subtitle* shown = text->GetSubtitle();
    int frames = 0;
    while (Listed(text) && text->GetSubtitle() == shown && frames < 1000) {
      Frame();
      ++frames;
    }
    return frames;
  }
  // The frames a plain controller of that length plays in this loop, from
  // the frame after its Play to the frame it completes: what a line of
  // that length should last.
  static int ReferenceFrames(float length) {
    Ptr<PlaybackController> reference(new PlaybackController);
    reference->SetLength(length);
    reference->Play();
    int frames = 0;
    while (!reference->HasFlag(PlaybackController::kCompleted) && frames < 1000) {
      Frame();
      ++frames;
    }
    return frames;
  }
  // The sequence bits of each line the text shows, and the frames each
  // lasts, until the text is gone.
  static void PlayOut(TimedText* text, std::vector<uint32_t>& bits, std::vector<int>& frames) {
    Frame();
    while (Listed(text)) {
      bits.push_back(text->GetSubtitle()->mSequenceFlags);
      frames.push_back(FramesToNextLine(text));
    }
  }

  LanguageDatabase* mpDatabase = nullptr;
  int32_t mLastLangID = 0;
};

// A line lasts its stripped text's bytes at 0.075 s, at least 1.0 s, or
// its voice sound's length, whatever the text.
TEST_F(TimedTextTest, LineLengthsComeFromTextOrVoice) {
  const std::string forty(40, 'x');
  struct Case {
    const char* text;
    const char* voice;
    float length;
  } cases[] = {{"Hello", nullptr, 1.0f},
               {forty.c_str(), nullptr, 3.0f},
               {"", nullptr, 1.0f},
               {"[nods] {wait 2}", nullptr, 1.0f},
               {"  [nods]  Fourteen chars {x}", nullptr, 1.05f},
               {forty.c_str(), "half.wav", 0.5f},
               {"Hi", "half.wav", 0.5f}};
  for (const Case& c : cases) {
    TimedText* text = Add(3, Exchange({{"Ann", c.text, c.voice}}));
    EXPECT_TRUE(text->IsNextLineDue());
    Frame();
    ASSERT_NE(text->GetController().Get(), nullptr);
    EXPECT_FLOAT_EQ(text->GetController()->GetLength(), c.length) << c.text;
    EXPECT_TRUE(text->GetController()->IsPlaying());
    EXPECT_EQ(text->GetController()->HasFlag(PlaybackController::kSoundVoice), c.voice != nullptr) << c.text;
    EXPECT_FALSE(text->IsNextLineDue());
    DialogUI::Reset();
  }
}

// The first and last subtitle bits go to the first and last lines with
// shown text, counted among the kept lines: an action actor's line is not
// kept, a line made only of mark-up is kept but has no text, a missing line
// is kept as an empty entry.
TEST_F(TimedTextTest, SequenceBitsSkipActionActorsAndTextlessLines) {
  TimedText* text = Add(
      4,
      Exchange(
          {{"NARRATOR", "Meanwhile."}, {"Ann", "[sighs]"}, {"Bob", "Only I speak."}, {"Ann", ""}, {"Ann", nullptr}}));
  EXPECT_EQ(text->GetWaitingLines().size(), 4u);
  EXPECT_EQ(text->GetWaitingLines()[3], nullptr);
  EXPECT_EQ(text->GetFirstTextLine(), 1);
  EXPECT_EQ(text->GetLastTextLine(), 1);

  std::vector<uint32_t> bits;
  std::vector<int> frames;
  PlayOut(text, bits, frames);
  // Three lines shown (the missing one is passed over), then the end.
  EXPECT_EQ(bits, (std::vector<uint32_t>{0, Subtitle::kBeginsSequence | Subtitle::kEndsSequence, 0}));
  // 1.0 s each.
  const int second = ReferenceFrames(1.0f);
  EXPECT_GT(second, 60);
  EXPECT_EQ(frames, (std::vector<int>{second, second, second}));
}

TEST_F(TimedTextTest, OnlyTheMiddleOfThreeLinesHasText) {
  TimedText* text = Add(4, Exchange({{"Ann", ""}, {"Bob", "Hi."}, {"Ann", "{pause}"}}));
  std::vector<uint32_t> bits;
  std::vector<int> frames;
  PlayOut(text, bits, frames);
  EXPECT_EQ(bits, (std::vector<uint32_t>{0, Subtitle::kBeginsSequence | Subtitle::kEndsSequence, 0}));
}

// Every line an action actor's: nothing kept, and the first frame ends the
// exchange; the dialog UI deletes the text in that same frame's walk.
TEST_F(TimedTextTest, AnExchangeOfActionActorLinesEndsAtOnce) {
  TimedText* text = Add(5, Exchange({{"Narrator", "One."}, {"narrator", "Two."}}));
  EXPECT_TRUE(text->GetWaitingLines().empty());
  EXPECT_EQ(text->GetFirstTextLine(), -1);
  Frame();
  EXPECT_EQ(DialogUI::FindTimedText(5), nullptr);
  EXPECT_TRUE(DialogUI::GetTimedTexts().empty());
}

// The generated chore has no resources, so its controller's first advance
// completes it ("Playback Controller has zero length!") and the next step
// ends the exchange.
TEST_F(TimedTextTest, CreateChoresModePlaysAnEmptyGeneratedChore) {
  *TimedText::GetOptions() |= TimedText::kOptionCreateChores;
  TimedText* text = Add(6, Exchange({{"Ann", "Hello"}}));
  const Ptr<PlaybackController> controller = text->GetChoreController();
  ASSERT_NE(controller.Get(), nullptr);
  EXPECT_EQ(text->GetController().Get(), nullptr);
  EXPECT_TRUE(controller->HasFlag(Subtitle::kShowSilentLines));
  EXPECT_TRUE(controller->IsPlaying());
  EXPECT_EQ(controller->mPriority, TimedText::kChorePriority);
  Chore* chore = controller->GetObjData<Chore>(Symbol("TimedText-generated chore"), false);
  ASSERT_NE(chore, nullptr);
  EXPECT_EQ(chore->GetNumResources(), 0);
  EXPECT_EQ(chore->mLength, 0.0f);
  ASSERT_NE(chore->mpObjectInfo, nullptr);
  EXPECT_EQ(chore->mpObjectInfo->GetObjectName(), "");
  EXPECT_FALSE(text->IsNextLineDue());

  // Play's frame passes; the next advance finds the length 0.
  Frame();
  EXPECT_FALSE(mConsole.Has("Playback Controller has zero length!\n"));
  EXPECT_FALSE(text->IsNextLineDue());
  PlaybackController::AdvanceAll(kTimedTextFrame, kTimedTextFrame);
  EXPECT_TRUE(mConsole.Has("Playback Controller has zero length!\n"));
  EXPECT_TRUE(text->IsNextLineDue());
  EXPECT_FALSE(text->IsDone());
  Periodic::CallAll();
  EXPECT_TRUE(DialogUI::GetTimedTexts().empty());
}

// Finished texts go in one pass, neighbours included, the rest in order.
TEST_F(TimedTextTest, FinishedTextsAreDeletedInOnePassKeepingTheOrder) {
  Add(1, Exchange({}));
  Add(2, Exchange({}));
  TimedText* running = Add(3, Exchange({{"Ann", "Still talking."}}));
  Add(4, Exchange({}));
  TimedText* later = Add(5, Exchange({{"Bob", "Me too."}}));
  Frame();
  EXPECT_EQ(DialogUI::GetTimedTexts(), (std::vector<TimedText*>{running, later}));
  EXPECT_EQ(DialogUI::FindTimedText(3), running);
  EXPECT_EQ(DialogUI::FindTimedText(1), nullptr);
}

// Stopping an instance's texts: the subtitle runs to its end, which moves
// the line's time to its end, and no later line shows. Other instances'
// texts and unknown ids are untouched.
TEST_F(TimedTextTest, StopTimedTextsDropsTheWaitingLines) {
  TimedText* first = Add(7, Exchange({{"Ann", "One."}, {"Ann", "Two."}}));
  TimedText* second = Add(7, Exchange({{"Bob", "Three."}, {"Bob", "Four."}}));
  TimedText* other = Add(8, Exchange({{"Cy", "Five."}, {"Cy", "Six."}}));
  Frame();
  DialogUI::StopTimedTexts(9);
  EXPECT_EQ(first->GetWaitingLines().size(), 1u);
  DialogUI::StopTimedTexts(7);
  for (TimedText* stopped : {first, second}) {
    EXPECT_TRUE(stopped->GetWaitingLines().empty());
    EXPECT_TRUE(stopped->GetSubtitle()->IsAdvancingToEnd());
  }
  EXPECT_EQ(other->GetWaitingLines().size(), 1u);
  EXPECT_FALSE(other->GetSubtitle()->IsAdvancingToEnd());
  EXPECT_LT(FramesToNextLine(first), 5);
  EXPECT_EQ(DialogUI::GetTimedTexts(), (std::vector<TimedText*>{other}));
  EXPECT_EQ(other->GetWaitingLines().size(), 1u);
}

// With the create-chores option the stop completes the chore's controller.
TEST_F(TimedTextTest, StopTimedTextsCompletesTheGeneratedChore) {
  *TimedText::GetOptions() |= TimedText::kOptionCreateChores;
  TimedText* text = Add(7, Exchange({{"Ann", "One."}}));
  DialogUI::StopTimedTexts(7);
  EXPECT_TRUE(text->GetChoreController()->HasFlag(PlaybackController::kCompleted));
  EXPECT_TRUE(text->IsNextLineDue());
  Periodic::CallAll();
  EXPECT_TRUE(DialogUI::GetTimedTexts().empty());
}

TEST_F(TimedTextTest, ResetDeletesEveryText) {
  DialogUI::Reset();
  Add(1, Exchange({{"Ann", "One."}}));
  Add(2, Exchange({{"Bob", "Two."}}));
  Frame();
  DialogUI::Reset();
  EXPECT_TRUE(DialogUI::GetTimedTexts().empty());
  for (int id : {1, 2}) EXPECT_EQ(DialogUI::FindTimedText(id), nullptr);
  // The controllers the texts let go of stop reaching them.
  for (int i = 0; i < 70; ++i) Frame();
}

} // namespace
