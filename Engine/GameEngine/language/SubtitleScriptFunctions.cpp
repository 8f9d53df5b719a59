// The subtitle binding area: the scripts' four subtitle callbacks, and the
// line, timing, dialog instance, display agent and advance of a subtitle
// given by id. An id that names no subtitle gives the empty result; nothing
// here prints.
#include "animation/controller/PlaybackController.h"
#include "core/runtime/TextMarkup.h"
#include "language/LanguageHooks.h"
#include "language/LanguageScriptFunctions.h"
#include "language/Subtitle.h"
#include "render/objects/RenderObjectText.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "script/LUAFunction.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"

#include <string>

namespace {

// Argument 1 is truncated to an integer id; an unknown id gives null, and every function below
// then returns its empty result.
Subtitle* SubtitleArg(lua_State* L) { return Subtitle::FindByID(scriptargs::TruncatedArg(L, 1)); }

// The subtitle's line as prefix and text (each only when asked for): the
// first generation when that line loads, else the second generation's for
// the answering database. Only a text asked for is read through the line's
// text reader, which reports an empty text: the prefix readers stay quiet.
// False without a line (the outputs stay empty).
bool LineOf(const Subtitle& subtitle, String* prefix, String* text) {
  const Handle<LanguageResource> first = subtitle.GetLanguageResourceHandle();
  if (const LanguageResource* line = first.IsEmpty() ? nullptr : first.GetObject()) {
    if (prefix) *prefix = line->mPrefix;
    if (text) *text = line->mText;
    return true;
  }
  const Handle<LanguageRes> second = subtitle.GetLanguageResHandle();
  if (const LanguageRes* line = second.IsEmpty() ? nullptr : second.GetObject()) {
    // True is returned whatever FindSecondGenerationLine finds, so callers treat the line as
    // present even when its outputs stay empty.
    FindSecondGenerationLine(line->mID, prefix, text);
    return true;
  }
  return false;
}

// LineOf's text where it is stored, for the callers that only read it.
const String* StoredTextOf(const Subtitle& subtitle) {
  const Handle<LanguageResource>& first = subtitle.GetLanguageResourceHandle();
  // Returns a pointer into the loaded first-generation line, so the text is not copied.
  if (const LanguageResource* line = first.IsEmpty() ? nullptr : first.GetObject()) return &line->mText;
  const Handle<LanguageRes>& second = subtitle.GetLanguageResHandle();
  if (const LanguageRes* line = second.IsEmpty() ? nullptr : second.GetObject())
    return FindSecondGenerationText(line->mID);
  return nullptr;
}

// Whether StripBracketedText would leave the text as it is: most lines
// carry no mark-up, and those are pushed without a copy.
bool StripLeavesAsIs(const String& text) {
  // Any '[' or '{' makes the text a candidate for stripping, even when no closing mark follows.
  if (text.find('[') != String::npos || text.find('{') != String::npos) return false;
  if (text.empty()) return true;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // Whitespace at either edge also counts as a change: StripLeavesAsIs(" Hi") is false, so that
  // text is copied and stripped.
  return !space(text[0]) && !space(text[text.size() - 1]);
}

int SetCallback(lua_State* L, CallbackList& list) {
  // A first argument that is not a string registers a function with an empty name rather than
  // failing.
  const String name = lua_type(L, 1) == LUA_TSTRING ? String(lua_tostring(L, 1)) : String();
  lua_settop(L, 0);
  // Each list holds one script function, so setting a callback replaces the earlier one.
  list.Clear();
  list.PushBack(new LUAFunction(name));
  return 0;
}

int ScriptSubtitleSetBeginSequenceCallback(lua_State* L) { return SetCallback(L, Subtitle::BeginSequenceCallbacks()); }
int ScriptSubtitleSetEndSequenceCallback(lua_State* L) { return SetCallback(L, Subtitle::EndSequenceCallbacks()); }
int ScriptSubtitleSetCreateCallback(lua_State* L) { return SetCallback(L, Subtitle::CreateCallbacks()); }
int ScriptSubtitleSetDestroyCallback(lua_State* L) { return SetCallback(L, Subtitle::DestroyCallbacks()); }

int ScriptSubtitleGetPrefix(lua_State* L) {
  String prefix;
  if (Subtitle* subtitle = SubtitleArg(L)) LineOf(*subtitle, &prefix, nullptr);
  return scriptargs::PushText(L, prefix);
}

int ScriptSubtitleGetText(lua_State* L) {
  const Subtitle* subtitle = SubtitleArg(L);
  const String* text = subtitle ? StoredTextOf(*subtitle) : nullptr;
  if (!text) return scriptargs::PushText(L, String());
  // A stripped copy is made only when the text has mark-up or edge whitespace and the preference
  // asks for stripping; otherwise the stored text is pushed as it is.
  if (StripLeavesAsIs(*text) || !StripDirectorsCommentsPreference()) return scriptargs::PushText(L, *text);
  String stripped = *text;
  StripBracketedText(stripped);
  return scriptargs::PushText(L, stripped);
}

int ScriptSubtitleGetTextComments(lua_State* L) {
  String text, joined;
  if (Subtitle* subtitle = SubtitleArg(L); subtitle && LineOf(*subtitle, nullptr, &text)) {
    DCArray<String> sections;
    ExtractDelimitedText(text, sections, "[", "]");
    // Every section takes its separator, an empty one too.
    for (int32_t i = 0; i < sections.mSize; ++i) {
      // Sections "a", "" and "b" join as "a, , b".
      if (i > 0) joined += ", ";
      joined += sections[i];
    }
  }
  return scriptargs::PushText(L, joined);
}

int ScriptSubtitleGetLangResID(lua_State* L) {
  String id;
  if (Subtitle* subtitle = SubtitleArg(L)) {
    const Handle<LanguageRes> second = subtitle->GetLanguageResHandle();
    // Only a second-generation line carries a numeric id; a first-generation line gives empty
    // text.
    if (const LanguageRes* line = second.IsEmpty() ? nullptr : second.GetObject())
      id = String(std::to_string(line->mID).c_str());
  }
  return scriptargs::PushText(L, id);
}

int ScriptSubtitleGetAgentName(lua_State* L) {
  String prefix, agent;
  // The line's prefix is mapped to an agent name through the hook; with no hook installed the
  // result is empty.
  if (Subtitle* subtitle = SubtitleArg(L); subtitle && LineOf(*subtitle, &prefix, nullptr))
    if (const auto& map = GetLanguageHooks().agentForActor) agent = map(prefix);
  return scriptargs::PushText(L, agent);
}

int ScriptSubtitleGetDlgInstanceID(lua_State* L) {
  Subtitle* subtitle = SubtitleArg(L);
  lua_settop(L, 0);
  // -1 is the value DisplayCommon leaves when there is no dialog instance, and it comes back as
  // nil.
  if (subtitle && subtitle->mDlgInstanceID != -1) lua_pushnumber(L, float(subtitle->mDlgInstanceID));
  else lua_pushnil(L);
  return 1;
}

int ScriptSubtitleGetContribution(lua_State* L) {
  Subtitle* subtitle = SubtitleArg(L);
  const PlaybackController* controller = subtitle ? subtitle->mpController.Get() : nullptr;
  // This is the raw contribution: unlike the subtitle's own test, it is not zeroed for a muted
  // controller.
  return scriptargs::PushNumber(L, controller ? controller->mEffectiveContribution : 0.0f);
}

int ScriptSubtitleGetLength(lua_State* L) {
  Subtitle* subtitle = SubtitleArg(L);
  const PlaybackController* controller = subtitle ? subtitle->mpController.Get() : nullptr;
  return scriptargs::PushNumber(L, controller ? controller->GetLength() : 0.0f);
}

int ScriptSubtitleGetController(lua_State* L) {
  Subtitle* subtitle = SubtitleArg(L);
  lua_settop(L, 0);
  PlaybackController* controller = subtitle ? subtitle->mpController.Get() : nullptr;
  if (controller) ScriptPushPlaybackController(L, controller);
  else lua_pushnil(L);
  return 1;
}

int ScriptSubtitleAdvanceToEnd(lua_State* L) {
  if (Subtitle* subtitle = SubtitleArg(L)) subtitle->AdvanceToEnd();
  return scriptargs::Ignore(L);
}

int ScriptAdvanceActiveSubtitles(lua_State* L) {
  Subtitle::AdvanceShortestActive();
  return scriptargs::Ignore(L);
}

int ScriptSubtitleBindDisplayAgent(lua_State* L) {
  Subtitle* subtitle = SubtitleArg(L);
  // The agent is read only for a known subtitle; a missing agent leaves the binding unchanged.
  const Ptr<Agent> agent = subtitle ? ScriptGetAgentArg(L, 2) : Ptr<Agent>();
  lua_settop(L, 0);
  if (subtitle && agent) subtitle->BindDisplayAgent(agent.Get());
  return 0;
}

// The agent's text object lets go of the line; the subtitle keeps its
// display agent, so only the subtitle's end undoes the binding fully.
int ScriptSubtitleUnbindDisplayAgent(lua_State* L) {
  Subtitle* subtitle = SubtitleArg(L);
  const Ptr<Agent> agent = subtitle ? ScriptGetAgentArg(L, 2) : Ptr<Agent>();
  lua_settop(L, 0);
  Node* node = agent ? agent->GetNode() : nullptr;
  // The agent given need not be the subtitle's display agent; its text object is detached either
  // way.
  if (RenderObject_Text* text = node ? node->GetObjData<RenderObject_Text>(Symbol(), false) : nullptr)
    text->SetPlaybackController(nullptr);
  return 0;
}

} // namespace

void RegisterSubtitleScriptFunctions() {
  // The table has static storage, so it lives beyond this call; each row's third field gives the
  // arguments and the result.
  static ScriptFunctionRegistration sFunctions[] = {
      {"SubtitleSetBeginSequenceCallback", ScriptSubtitleSetBeginSequenceCallback,
       "callback: function name -> nothing"},
      {"SubtitleSetEndSequenceCallback", ScriptSubtitleSetEndSequenceCallback, "callback: function name -> nothing"},
      {"SubtitleSetCreateCallback", ScriptSubtitleSetCreateCallback,
       "callback: function name -> nothing (called with the subtitle id as each line with text comes on, whatever "
       "the preference \"Enable Subtitles\" holds)"},
      {"SubtitleSetDestroyCallback", ScriptSubtitleSetDestroyCallback, "callback: function name -> nothing"},
      {"SubtitleGetPrefix", ScriptSubtitleGetPrefix, "subtitle id: integer -> text"},
      {"SubtitleGetText", ScriptSubtitleGetText, "subtitle id: integer -> text"},
      {"SubtitleGetTextComments", ScriptSubtitleGetTextComments, "subtitle id: integer -> text"},
      {"SubtitleGetLangResID", ScriptSubtitleGetLangResID, "subtitle id: integer -> text"},
      {"SubtitleGetAgentName", ScriptSubtitleGetAgentName, "subtitle id: integer -> text"},
      {"SubtitleGetDlgInstanceID", ScriptSubtitleGetDlgInstanceID, "subtitle id: integer -> number or nil"},
      {"SubtitleGetContribution", ScriptSubtitleGetContribution, "subtitle id: integer -> number"},
      {"SubtitleGetLength", ScriptSubtitleGetLength, "subtitle id: integer -> number"},
      {"SubtitleGetController", ScriptSubtitleGetController, "subtitle id: integer -> controller or nil"},
      {"SubtitleAdvanceToEnd", ScriptSubtitleAdvanceToEnd, "subtitle id: integer -> nothing"},
      {"AdvanceActiveSubtitles", ScriptAdvanceActiveSubtitles, "none -> nothing"},
      {"SubtitleBindDisplayAgent", ScriptSubtitleBindDisplayAgent, "subtitle id: integer, agent -> nothing"},
      {"SubtitleUnbindDisplayAgent", ScriptSubtitleUnbindDisplayAgent, "subtitle id: integer, agent -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eSubtitle, sFunctions);
}
