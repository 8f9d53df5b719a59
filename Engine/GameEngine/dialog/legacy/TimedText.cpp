/*
 * Presents one dialog exchange as timed subtitles, one line after another, or as an empty
 * generated chore when the shared option byte has kOptionCreateChores set. In text mode the
 * constructor collects the exchange's language resources. A playback controller's completion then
 * marks the next line due, and the periodic step shows it with a fresh subtitle, a length taken
 * from the text or the voice, and the actor's animation. In chore mode the completion of the
 * zero-length chore marks it due and the step ends the exchange. EndExchange tells the dialog
 * instance and sets the done flag that DialogUI's periodic step deletes by.
 */
#include "dialog/legacy/TimedText.h"

#include "animation/AnimationTypes.h"
#include "animation/agents/AnimationManager.h"
#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/TextMarkup.h"
#include "dialog/ids/DialogInstanceID.h"
#include "dialog/legacy/DialogInstance.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/data/DialogExchange.h"
#include "language/LanguageResource.h"
#include "language/Subtitle.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "sound/Sound.h"
#include "sound/SoundData.h"

namespace {

using TimedTextCompletion = Method1<TimedText, PlaybackController, Ptr<TimedText>>;

// The object data name of the generated chore on its controller.
Symbol TimedTextChoreDataName() {
  // Built once on first use and shared, so the constructor and the destructor look up the same
  // name.
  static const Symbol sName("TimedText-generated chore");
  return sName;
}

// The text a line shows: its text without directions and commands.
String TimedTextShownText(const LanguageResource& line) {
  // Works on a copy, so the resource's own text keeps its bracketed parts.
  String text = line.GetText();
  StripBracketedText(text);
  return text;
}

} // namespace

uint8_t* TimedText::GetOptions() {
  // One byte shared by every timed text; the mode is read both at construction and at each step.
  static uint8_t sOptions = 0;
  return &sOptions;
}

TimedText::TimedText(int32_t dialogInstanceID, const Ptr<DialogExchange>& exchange)
    : mDialogInstanceID(dialogInstanceID) {
  // Chore mode sets up no text controller or subtitle and collects no lines.
  if (*GetOptions() & kOptionCreateChores) {
    const Handle<Chore> chore = CreateChore(exchange);
    Chore* generated = chore.GetObject();
    if (!generated) return;
    mpChoreController = new PlaybackController;
    mpChoreController->SetFlag(Subtitle::kShowSilentLines);
    mpChoreController->SetTime(0.0f);
    mpChoreController->SetContribution(1.0f);
    // The completion binding holds this object; the destructor removes it before the object goes.
    mpChoreController->mCompletionCallbacks.PushBack(new TimedTextCompletion(this, &TimedText::OnControllerComplete));
    // Stored as object data under the fixed name, which is how the destructor finds the chore
    // again.
    mpChoreController->AddObjData<Chore>(generated, TimedTextChoreDataName());
    generated->CreateInstance(kChorePriority, nullptr, mpChoreController);
    // The chore's length is 0: the controller's first advance completes it.
    mpChoreController->Play();
    return;
  }

  mpController = new PlaybackController;
  mpController->SetTime(0.0f);
  mpController->SetContribution(1.0f);
  mpController->mCompletionCallbacks.PushBack(new TimedTextCompletion(this, &TimedText::OnControllerComplete));
  mpSubtitle = new Subtitle;
  // The subtitles read the instance that plays them from here.
  auto* record = new DialogInstance::InstanceID;
  record->mID = dialogInstanceID;
  mpController->AddObjData(record, Symbol(DialogInstanceObjDataName()));

  // Counts skipped action lines so that the text-line indices below are positions in mLines, not
  // in the exchange.
  int32_t skipped = 0;
  // A null exchange gives no lines, so the first step finds nothing to show and ends the exchange.
  const int32_t lineCount = exchange ? exchange->GetNumLines() : 0;
  for (int32_t i = 0; i < lineCount; ++i) {
    const Ptr<DialogLine> element = exchange->GetLine(i);
    LanguageResource* line = nullptr;
    if (element) {
      // Action actors' lines are played by the game, not shown.
      if (ActorAgentMapper::HasActor(element->mLangResProxy.GetPrefix(false))) {
        ++skipped;
        continue;
      }
      line = element->mLangResProxy.GetLanguageResource();
    }
    // A null entry is kept so that positions still count it; ShowNextLine passes over it.
    mLines.push_back(line);
    if (line && !TimedTextShownText(*line).empty()) {
      // Example: lines [action, "Hi", empty text] give skipped 1 and "Hi" at i 1, stored at index
      // 0 of mLines, so mFirstTextLine and mLastTextLine both become 0.
      mLastTextLine = i - skipped;
      if (mFirstTextLine == -1) mFirstTextLine = mLastTextLine;
    }
  }
  mNumLines = int32_t(mLines.size());
  // The first frame shows the first line.
  mbNextLineDue = true;
}

TimedText::~TimedText() {
  // Unbinding first keeps the controller from calling back into a deleted object.
  if (mpController) {
    UnbindCompletion(*mpController);
    mpController = nullptr;
  }
  delete mpSubtitle;
  mpSubtitle = nullptr;
  mLines.clear();
  if (mpChoreController) {
    UnbindCompletion(*mpChoreController);
    // The chore goes with its controller's object data; its cache record
    // must not lead to it afterwards.
    if (Chore* chore = mpChoreController->GetObjData<Chore>(TimedTextChoreDataName(), false)) {
      if (HandleObjectInfo* info = chore->mpObjectInfo) info->SetHandleObjectPointer(nullptr);
      chore->mpObjectInfo = nullptr;
    }
    mpChoreController = nullptr;
  }
}

void TimedText::UnbindCompletion(PlaybackController& controller) {
  controller.mCompletionCallbacks.RemoveFirstEqual(TimedTextCompletion(this, &TimedText::OnControllerComplete));
}

void TimedText::OnControllerComplete(PlaybackController*) { mbNextLineDue = true; }

Handle<Chore> TimedText::CreateChore(const Ptr<DialogExchange>&) {
  // Without the object cache no chore is made, and the constructor returns without any controller.
  if (!ObjCacheMgr::GetInstance()) return Handle<Chore>();
  auto* chore = new Chore;
  chore->SetLength(100.0f);
  // Fitted to the tracks: none, so 0.
  chore->SetLength(-1.0f);
  return CreateChoreHandleForObject(String(), chore);
}

void TimedText::EndExchange() {
  // The done flag is set even when the instance is no longer found.
  if (DialogInstance* instance = DialogManager::GetDialogInstance(mDialogInstanceID)) instance->EndCurrentExchange();
  mbDone = true;
}

void TimedText::PeriodicCall() {
  if (!mbNextLineDue) return;
  if (*GetOptions() & kOptionCreateChores) {
    EndExchange();
    return;
  }
  ShowNextLine();
  // Cleared after showing; the controller's completion sets it again when this line's time runs
  // out.
  mbNextLineDue = false;
}

void TimedText::ShowNextLine() {
  // Each line gets a new subtitle, so the display and sequence flags of the previous line do not
  // carry over.
  delete mpSubtitle;
  mpSubtitle = new Subtitle;
  mpController->Stop();
  mpController->SetTime(0.0f);

  // Counts the entries already removed: with mNumLines 3 and two entries left it is 1, which is
  // then compared with the indices the constructor recorded.
  const int32_t position = mNumLines - int32_t(mLines.size());
  if (mFirstTextLine != -1 && mFirstTextLine == position) mpSubtitle->mSequenceFlags |= Subtitle::kBeginsSequence;
  if (mLastTextLine != -1 && mLastTextLine == position) mpSubtitle->mSequenceFlags |= Subtitle::kEndsSequence;

  LanguageResource* line = nullptr;
  // Null entries are dropped until a line is found or the list runs out.
  while (!line && !mLines.empty()) {
    line = mLines.front();
    mLines.erase(mLines.begin());
  }
  if (!line) {
    EndExchange();
    return;
  }

  const float perLetter = GetTimedTextSecondsPerLetter();
  const float minimum = GetTimedTextMinSeconds();
  // Every byte counts, spaces and punctuation too.
  const float byText = perLetter * float(TimedTextShownText(*line).size());
  // Example: 0.05 seconds per letter and a minimum of 1.5 give 1.5 for an 11-byte text and 2.0 for
  // a 40-byte text.
  float length = byText < minimum ? minimum : byText;
  const Handle<SoundData> voice = line->GetVoiceSound();
  if (SoundData* data = voice.IsEmpty() ? nullptr : voice.GetObject()) {
    // The voice sets the time, even below the minimum.
    length = data->GetLength();
    auto* sound = new Sound;
    sound->SetSoundData(voice);
    sound->SetPlaybackController(mpController.Get());
    mpController->SetFlag(PlaybackController::kSoundVoice);
    sound->GiveToController();
  }
  mpController->SetLength(length);
  mpSubtitle->DisplayLanguageResource(mpController, Handle<LanguageResource>(line->GetResourceName()));
  mpController->Play();
  // The result is not checked, so a line without an agent or animation still plays as a subtitle.
  PlayLanguageResourceAnimation(line, mpController);
}

void TimedText::Stop() {
  if (mpSubtitle) mpSubtitle->AdvanceToEnd();
  // In chore mode the exchange ends only through the controller's completion, so the chore
  // controller is completed here.
  if ((*GetOptions() & kOptionCreateChores) && mpChoreController) mpChoreController->Complete();
  // With no lines left, the next ShowNextLine finds none and ends the exchange.
  mLines.clear();
}

// Resolves the line's actor to an agent through the actor mapper and then the dialog manager's
// remap. It applies the line's animation on that agent's animation manager with the given
// controller. It returns false when the line, the agent, the manager or the loaded animation is
// missing.
bool PlayLanguageResourceAnimation(LanguageResource* line, Ptr<PlaybackController> controller) {
  if (!line) return false;
  String agentName = ActorAgentMapper::GetAgentForActor(line->GetPrefix());
  if (const String* remapped = DialogManager::GetChoreAgentRemap().FindValue(agentName)) agentName = *remapped;
  Agent* agent = Agent::FindAgent(Symbol(agentName));
  if (!agent) return false;
  Node* node = agent->GetNode();
  AnimationManager* manager = node ? node->GetAnimationManager(Symbol(), false) : nullptr;
  const Handle<Animation> animation = line->GetAnimation();
  Animation* loaded = animation.IsEmpty() ? nullptr : animation.GetObject();
  if (!manager || !loaded) return false;
  manager->ApplyAnimation(controller, Ptr<Animation>(loaded), -1);
  return true;
}
