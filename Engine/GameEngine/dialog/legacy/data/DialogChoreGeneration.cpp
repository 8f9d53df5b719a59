// An exchange's chore built from its lines: one language-line track per
// line on the speaker's chore agent, laid out by the acting pauses of the
// line texts. An authoring step; play uses the stored chore.
#include "app/GameEngine.h"
#include "chore/ActorAgentMapper.h"
#include "chore/ChoreResource.h"
#include "chore/acting/ActingCommand.h"
#include "chore/acting/StyleGuide.h"
#include "core/ConsoleHook.h"
#include "core/runtime/TextMarkup.h"
#include "dialog/legacy/data/DialogResource.h"
#include "language/LanguageResource.h"
#include "scriptvm/ScriptVMLibs.h"
#include "sound/SoundData.h"

#include <algorithm>
#include <cmath>

namespace {

// A kept command at most this far from the line's start is a lead pause.
constexpr float kGenerationLeadTolerance = 0.000001f;
// The least distance between the starts of two lines.
constexpr float kGenerationMinStartGap = 0.011f;
constexpr float kGenerationGapMin = 0.25f;
constexpr float kGenerationGapMax = 0.35f;

// The pause commands of a line's text (kind 2), each with its place in the
// text as a fraction of the text's length.
void CollectGenerationPauses(LanguageResource& line, ActingCommandSequence& sequence) {
  const String text = line.GetText();
  DCArray<String> sections;
  DCArray<Range> ranges;
  ExtractDelimitedText(text, sections, "{", "}", &ranges);
  const String speaker = line.GetPrefix();
  for (int32_t i = 0; i < sections.mSize; ++i) {
    String command = sections[i];
    command.TrimWhitespace();
    ActingCommandSequence::Context context;
    if (!context.Parse(command, speaker) || context.mType != ActingCommandSequence::Context::eTypePause) continue;
    context.mStartFraction = float(ranges[i].min) / float(text.size());
    sequence.mContexts.Append(context);
  }
}

// The line's track: the resource named after the language line, on the
// agent (made when the chore lacks it), its one block from start for
// length. The place is the block's: control values would not survive the
// chore's stored form, which keeps no value data.
void PlaceGenerationTrack(Chore& chore, const String& agentName, LanguageResource& line, float start, float length) {
  int32_t agentIndex = chore.FindAgentIndex(agentName);
  if (agentIndex < 0) agentIndex = chore.AddAgent(agentName);
  ChoreAgent* agent = chore.GetAgent(agentIndex);
  const int32_t index = chore.AddResource(String(line.mId) + ".langres", 0);
  ChoreResource* track = chore.GetResource(index);
  track->mResLength = length;
  ChoreResource::Block block;
  block.mStartTime = start;
  block.mEndTime = start + length;
  track->mBlocks.Append(block);
  if (agent) agent->AddResourceIndex(index);
}

} // namespace

float DialogLineTextLength(const LanguageResource& line) {
  String shown = line.GetText();
  StripBracketedText(shown);
  const float minimum = GetTimedTextMinSeconds();
  // Every byte counts, spaces and punctuation too.
  const float byText = GetTimedTextSecondsPerLetter() * float(shown.size());
  return byText < minimum ? minimum : byText;
}

float DialogLinePlayLength(const LanguageResource& line) {
  const Handle<SoundData> voice = line.GetVoiceSound();
  // The voice sets the time, even below the minimum.
  if (SoundData* data = voice.IsEmpty() ? nullptr : voice.GetObject()) return data->GetLength();
  return DialogLineTextLength(line);
}

void DialogExchange::GenerateChore(const DialogStyleOverrides* styles) {
  Chore* chore = mhChore.IsEmpty() ? nullptr : mhChore.GetObject();
  if (!chore) {
    DialogSystemMessage("DialogExchange::GenerateChoreContentsError, GenerateChore called with invalid chore handle\n");
    return;
  }
  chore->RemoveAll();

  const DialogStyleOverrides& given = styles ? *styles : mStyleOverrides;
  // Style guides found by the speaker's name; the line infos point into it.
  DialogStyleOverrides found;
  DCArray<LineInfo> lines;
  DialogResource* resource = GetResource();
  for (int32_t i = 0; i < mElems.mSize && resource; ++i) {
    if (mElems.mpStorage[i].mType != ExchangeElem::kLine) continue;
    Ptr<DialogLine> line = resource->GetResLine(mElems.mpStorage[i].mID);
    // A dangling line id names nothing to generate.
    if (!line) continue;
    String speaker = line->mLangResProxy.GetPrefix(false);
    speaker.ToLower();
    if (ActorAgentMapper::HasActor(speaker)) continue;

    String agentName = ActorAgentMapper::GetAgentForActor(speaker);
    if (agentName.empty()) {
      DialogSystemMessage("Warning: no actor to agent map set up for agent \"" + speaker + "\"\n");
      agentName = speaker;
    }

    const StyleGuideRef* style = given.FindValue(speaker);
    if (!style) style = found.FindValue(speaker);
    if (!style) {
      const Handle<StyleGuide> guide(speaker + ".style");
      if (!guide.IsEmpty() && guide.GetObject()) {
        StyleGuideRef& made = found[speaker];
        made.SetStyleGuide(guide);
        style = &made;
      } else {
        DialogSystemMessage("DialogExchange::GenerateChoreContents: Error, Unable to locate style guide for actor " +
                            speaker + ".\n");
      }
    }
    if (style) {
      const Handle<StyleGuide>& guide = style->GetStyleGuide();
      if (guide.IsEmpty() || !guide.GetObject()) {
        DialogSystemMessage("DialogExchange::GenerateChoreContents: Error, Style guide handle is not set for actor " +
                            speaker + ".  Cannot process line b/c agent is unknown.\n");
        continue;
      }
      if (agentName.empty()) {
        DialogSystemMessage("DialogExchange::GenerateChoreContents: Error, Style guide for actor " + speaker +
                            " unknown due to lack of actor/agent map entry.  Cannot process line b/c agent is "
                            "unknown.\n");
        continue;
      }
    }
    lines.Append(LineInfo{agentName, style, &line->mLangResProxy});
  }
  if (lines.mSize == 0) return;
  PrepChoreAgents(lines);
  GenerateChoreContents(lines);
  AutoActChoreAgents(lines);
  mhChore.QuickSave();
}

void DialogExchange::PrepChoreAgents(DCArray<LineInfo>& lines) {
  Chore* chore = mhChore.IsEmpty() ? nullptr : mhChore.GetObject();
  if (!chore) {
    DialogSystemMessage("DialogExchange::PrepChoreAgents Error - PrepChoreAgents called with a bad chore handle\n");
    return;
  }
  for (int32_t a = 0; a < chore->GetNumAgents(); ++a) {
    ChoreAgent* agent = chore->GetAgent(a);
    if (!agent) continue;
    const bool used = std::any_of(lines.begin(), lines.end(), [agent](const LineInfo& line) {
      return line.mAgentName.EqualsNoCase(agent->GetAgentName());
    });
    if (!used) continue;
    agent->mAABinding.Clear();
    for (int32_t r = 0; r < agent->GetResourceCount();) {
      const int32_t index = agent->GetResourceIndex(r);
      ChoreResource* track = chore->GetResource(index);
      // The removal takes the index out of the agent's list: the same
      // position then holds the next one.
      if (track && track->mResName.Extension().EqualsNoCase("langres") && chore->RemoveResource(index)) continue;
      ++r;
    }
  }
}

void DialogExchange::GenerateChoreContents(DCArray<LineInfo>& lines) {
  Chore* chore = mhChore.IsEmpty() ? nullptr : mhChore.GetObject();
  if (!chore) return;

  DCArray<ActingCommandSequence> sequences;
  for (const LineInfo& line : lines) {
    sequences.Append(ActingCommandSequence());
    if (LanguageResource* resource = line.mpLangRes ? line.mpLangRes->GetLanguageResource() : nullptr)
      CollectGenerationPauses(*resource, sequences[sequences.mSize - 1]);
  }

  float pauseDefault = 1.0f;
  if (PropertySet* prefs = DialogPreferencesSet())
    prefs->GetKeyValue<float>(Symbol("Acting-Command Pause Default Length"), pauseDefault, 1);

  float time = 0.0f, start = 0.0f, carried = 0.0f;
  bool carry = false;
  for (int32_t i = 0; i < lines.mSize; ++i) {
    LanguageResource* resource = lines[i].mpLangRes ? lines[i].mpLangRes->GetLanguageResource() : nullptr;
    if (!resource) continue;
    float lead = 0.0f, inner = 0.0f;
    bool hasLead = false, hasInner = false;
    for (const ActingCommandSequence::Context& context : sequences[i].mContexts) {
      float pause = pauseDefault;
      context.GetFloatParam(String("pausetime"), pause);
      if (std::fabs(context.mStartFraction) <= kGenerationLeadTolerance) {
        lead += pause;
        hasLead = true;
      } else {
        inner += pause;
        hasInner = true;
      }
    }
    const float minGap = i == 0 ? 0.0f : kGenerationMinStartGap;
    if (hasLead || carry) {
      if (hasLead) carried += lead;
      time += carried;
      time = std::max(time, start + minGap);
    } else if (i > 0) {
      const float draw = float(svm::RuntimeRandom());
      time += kGenerationGapMin + (kGenerationGapMax - kGenerationGapMin) * draw / float(svm::kRuntimeRandomMax);
    }
    start = time;
    carried = 0.0f;
    carry = false;
    const float length = DialogLinePlayLength(*resource);
    PlaceGenerationTrack(*chore, lines[i].mAgentName, *resource, start, length);
    if (hasInner) {
      carry = true;
      carried = inner;
    }
    time += length;
  }
  chore->SetLength(-1.0f);
}

void DialogExchange::AutoActChoreAgents(DCArray<LineInfo>& lines) {
  Chore* chore = mhChore.IsEmpty() ? nullptr : mhChore.GetObject();
  if (!chore) {
    DialogSystemMessage("DialogExchange::AutoActChoreAgents: Error, called with invalid chore handle\n");
    return;
  }
  const Symbol unbound("");
  // Which style guide each agent speaks with; kept for this call only.
  Map<String, const StyleGuideRef*> agentStyles;
  for (const LineInfo& line : lines) {
    ChoreAgent* agent = chore->GetAgent(chore->FindAgentIndex(line.mAgentName));
    if (!agent || !line.mpLangRes) continue;
    const String speaker = line.mpLangRes->GetPrefix(false);
    if (ActorAgentMapper::HasActor(speaker)) continue;
    ActorAgentBinding& binding = agent->mAABinding;
    if (binding.mActorName == unbound) {
      // The second symbol records the chore the speaker was bound in,
      // not the agent, which the binding's owner already is.
      binding.mActorName = Symbol(speaker);
      binding.mAgentName = Symbol(chore->mName);
    } else if (binding.mActorName != Symbol(speaker)) {
      // A symbol keeps no text: the bound actor shows as empty.
      const String bound;
      ConsoleHookPrint(0, nullptr,
                       ("Warning - In Chore \"" + mhChore.GetObjectName() + "\", Chore agent \"" +
                        agent->GetAgentName() + "\" is associated with more than one actor: \"" + bound + "\" and \"" +
                        speaker + "\".  Chore will use \"" + bound + "\".\n")
                           .c_str());
    }
    if (line.mpStyleGuide) agentStyles[line.mAgentName] = line.mpStyleGuide;
  }
}
