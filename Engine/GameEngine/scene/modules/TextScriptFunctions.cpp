// The text binding area: scripts drive text agents mostly by writing the
// agent's text keys (the text object applies them through its key
// callbacks), and page, measure and reveal through the agent's text
// object. A missing agent or text object never raises an error: getters
// answer nil, measurements 0.
#include "animation/controller/PlaybackController.h"
#include "core/Timer.h"
#include "render/objects/RenderObjectText.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/RenderModules.h"
#include "script/ScriptArgs.h"
#include "script/ScriptControllerArg.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

#include <cmath>

namespace {

using Text = RenderObject_Text;
using scriptargs::BoolArg;
using scriptargs::PushBoolean;
using scriptargs::PushNumber;

// Returns null at each missing link: no agent, no node, or no text object on the node under the
// empty Symbol. Every function below that works on the text object treats that null as its quiet
// fallback.
Text* TextObjectOf(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<Text>(Symbol(), false) : nullptr;
}

// Returns the agent's own property set, or null for a null agent or a handle without an object.
// SetKey passes this pointer straight on to ScriptWriteKey.
PropertySet* PropsOf(Agent* agent) { return agent ? agent->GetAgentProps().GetObject() : nullptr; }

// The agent of argument 1; the stack is left as it is.
Ptr<Agent> AgentArg(lua_State* L) { return ScriptGetAgentArg(L, 1); }

// Drops the arguments before pushing, so the nil is the only value on the stack when the count 1
// is returned.
int PushNil(lua_State* L) {
  lua_settop(L, 0);
  lua_pushnil(L);
  return 1;
}

// Writes the value into the agent's key (a setter of one value).
template <class T>
int SetKey(lua_State* L, const char* key, const T& value, const Ptr<Agent>& agent) {
  // The caller has already read both the agent and the value, so the arguments can be dropped
  // before the write. The setter returns no values to the script.
  lua_settop(L, 0);
  ScriptWriteKey(PropsOf(agent.Get()), Symbol(key), value);
  return 0;
}

// Argument 2 goes through lua_tonumber. TextSetKerning(agent, "1.5") therefore writes 1.5, while a
// table or nil writes 0.
int SetNumberKey(lua_State* L, const char* key) {
  const Ptr<Agent> agent = AgentArg(L);
  return SetKey(L, key, float(lua_tonumber(L, 2)), agent);
}

// The optional text argument at 2: its text when it is a non-empty text.
String OptionalText(lua_State* L) {
  // Only a real string counts here. A number at 2 is ignored, unlike in TextSet, and an empty
  // string yields an empty String, which the measuring callers treat as if no argument were given.
  const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  return text ? String(text) : String();
}

// Sets one switch shared by the whole text class rather than a per-agent value, so argument 1 is
// the flag and no agent is read.
int TextRenderEmptyChars(lua_State* L) {
  Text::RenderEmptyChars() = BoolArg(L, 1);
  lua_settop(L, 0);
  return 0;
}

// Reads the Text String key. Both a missing agent and a failed read give nil, never an empty
// string.
int TextGet(lua_State* L) {
  const Ptr<Agent> agent = AgentArg(L);
  String text;
  PropertySet* props = PropsOf(agent.Get());
  if (props && props->GetKeyValue(Symbol("Text String"), text, 1)) return scriptargs::PushText(L, text);
  return PushNil(L);
}

int TextSet(lua_State* L) {
  const Ptr<Agent> agent = AgentArg(L);
  // A number gives its text; anything else but a text the empty text.
  const int type = lua_type(L, 2);
  String text;
  if (type == LUA_TSTRING || type == LUA_TNUMBER) text = scriptargs::StringArg(L, 2);
  return SetKey(L, "Text String", text, agent);
}

int TextEnableBackground(lua_State* L) {
  const Ptr<Agent> agent = AgentArg(L);
  return SetKey(L, "Text Background", BoolArg(L, 2), agent);
}

// Answers nil both when there are no props and when the key cannot be read. Otherwise the color is
// left alone on the stack.
int TextGetBackgroundColor(lua_State* L) {
  const Ptr<Agent> agent = AgentArg(L);
  Color color;
  PropertySet* props = PropsOf(agent.Get());
  if (!props || !props->GetKeyValue(Symbol("Text Background Color"), color, 1)) return PushNil(L);
  lua_settop(L, 0);
  ScriptManager::PushColor(L, color);
  return 1;
}

// Shared by the background and text color setters, which differ only in their key.
int SetColorKey(lua_State* L, const char* key) {
  const Ptr<Agent> agent = AgentArg(L);
  // The reader leaves what is no table at opaque black.
  Color color(0.0f, 0.0f, 0.0f, 1.0f);
  ScriptManager::GetColor(L, 2, color);
  return SetKey(L, key, color, agent);
}

int TextSetBackgroundColor(lua_State* L) { return SetColorKey(L, "Text Background Color"); }
int TextSetColor(lua_State* L) { return SetColorKey(L, "Text Color"); }

// Unlike the other setters, a font handle without an object leaves the key untouched instead of
// writing an empty value.
int TextSetFont(lua_State* L) {
  const Ptr<Agent> agent = AgentArg(L);
  Handle<Font> font = ScriptManager::GetHandle<Font>(L, 2);
  lua_settop(L, 0);
  // Only a font that is loaded or loads.
  if (font.GetObject()) ScriptWriteKey(PropsOf(agent.Get()), Symbol("Text Font"), font);
  return 0;
}

int TextSetKerning(lua_State* L) { return SetNumberKey(L, "Text Kerning"); }

// Answers nil rather than 0 when the key cannot be read, so a script can tell an unread min width
// from a zero one.
int TextGetMinWidth(lua_State* L) {
  const Ptr<Agent> agent = AgentArg(L);
  float width = 0.0f;
  PropertySet* props = PropsOf(agent.Get());
  if (props && props->GetKeyValue(Symbol("Text Min Width"), width, 1)) return PushNumber(L, width);
  return PushNil(L);
}

int TextSetMinWidth(lua_State* L) { return SetNumberKey(L, "Text Min Width"); }
int TextSetScale(lua_State* L) { return SetNumberKey(L, "Text Scale"); }
int TextSetWidth(lua_State* L) { return SetNumberKey(L, "Text Width"); }

// The counts are converted to float because PushNumber takes a float.
int TextGetNumPages(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  return text ? PushNumber(L, float(text->GetPageCount())) : PushNil(L);
}

int TextGetCurPage(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  return text ? PushNumber(L, float(text->GetCurrentPage())) : PushNil(L);
}

// The page is read before the stack is cleared. No range check happens here, so any integer goes
// to SetCurrentPage.
int TextSetCurPage(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  const int page = scriptargs::TruncatedArg(L, 2);
  lua_settop(L, 0);
  if (text) text->SetCurrentPage(page);
  return 0;
}

// First sets the current page to GetPageFromDisplay, so the advance starts from that page. The
// result is AdvancePage's answer, or false without a text object.
int TextAdvancePage(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  if (!text) return PushBoolean(L, false);
  text->SetCurrentPage(text->GetPageFromDisplay());
  return PushBoolean(L, text->AdvancePage());
}

// With a non-empty string at 2 it measures that string instead of the object's own text. fabs
// makes the result non-negative: a measured -24 reads as 24.
int TextGetHeight(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  const String other = OptionalText(L);
  if (!text) return PushNumber(L, 0.0f);
  return PushNumber(L, std::fabs(other.empty() ? text->GetTextHeight() : text->MeasureHeight(other)));
}

// The object's own width is that of its first line only. A given string is measured with
// MeasureWidth, and fabs is applied as for the height.
int TextGetWidth(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  const String other = OptionalText(L);
  if (!text) return PushNumber(L, 0.0f);
  return PushNumber(L, std::fabs(other.empty() ? text->GetFirstLineWidth() : text->MeasureWidth(other)));
}

int TextSetPlaybackController(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  // Read whether or not there is a text object: the reader has its say
  // about an argument that is no controller either way.
  PlaybackController* controller = scriptargs::ControllerArg(L, 2);
  lua_settop(L, 0);
  // Without a controller nothing changes, so this function cannot detach one.
  if (text && controller) text->SetPlaybackController(controller);
  return 0;
}

// Creates a controller of length 0 named after the agent: agent "Sign" gives "ScriptTextPBC_Sign".
// The local Ptr holds it while it is attached and pushed.
int TextCreatePlaybackController(lua_State* L) {
  const Ptr<Agent> agent = AgentArg(L);
  Text* text = TextObjectOf(agent.Get());
  if (!text) return PushNil(L);
  Ptr<PlaybackController> controller = new PlaybackController;
  controller->SetLength(0.0f);
  controller->SetName(Symbol(String("ScriptTextPBC_") + agent->GetName()));
  text->SetPlaybackController(controller.Get());
  lua_settop(L, 0);
  ScriptManager::PushObject(L, controller.Get());
  return 1;
}

// Returns no value at all, not nil, without a text object. Otherwise it returns a table of the
// lines. The address of other is passed even when it is empty, leaving SplitLines to decide what
// empty means.
int TextGetLines(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  const String other = OptionalText(L);
  lua_settop(L, 0);
  if (!text) return 0;
  DCArray<String> lines;
  text->SplitLines(&lines, &other);
  lua_newtable(L);
  // Keys are i + 1, so the table is a sequence starting at 1. lua_pushlstring with the size keeps
  // any embedded zero bytes.
  for (int32_t i = 0; i < lines.mSize; ++i) {
    lua_pushnumber(L, i + 1);
    lua_pushlstring(L, lines[i].c_str(), lines[i].size());
    lua_settable(L, -3);
  }
  return 1;
}

int TextGetNumLines(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  const String other = OptionalText(L);
  if (!text) return PushNumber(L, 0.0f);
  // The count is SplitLines' return value; a null array asks for no lines back.
  return PushNumber(L, float(text->SplitLines(nullptr, &other)));
}

int TextGetLineHeight(lua_State* L) {
  Text* text = TextObjectOf(AgentArg(L).Get());
  // Answers 0 without a text object.
  return PushNumber(L, text ? text->GetLineHeight() : 0.0f);
}

// Stores the current frame count in the class-wide RefreshFrame. No agent is involved.
int TextRefreshRenderedText(lua_State* L) {
  lua_settop(L, 0);
  Text::RefreshFrame() = FrameClock::GetFrameCount();
  return 0;
}

} // namespace

// The static array lives for the whole program. Each entry pairs a script name with its function
// and a signature note, and all entries go under the text binding area.
void RegisterTextScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"TextRenderEmptyChars", TextRenderEmptyChars, "on: boolean -> nothing"},
      {"TextGet", TextGet, "agent -> text or nil"},
      {"TextSet", TextSet, "agent, text -> nothing"},
      {"TextEnableBackground", TextEnableBackground, "agent, on: boolean -> nothing"},
      {"TextGetBackgroundColor", TextGetBackgroundColor, "agent -> Color or nil"},
      {"TextSetBackgroundColor", TextSetBackgroundColor, "agent, Color -> nothing"},
      {"TextSetColor", TextSetColor, "agent, Color -> nothing"},
      {"TextSetFont", TextSetFont, "agent, font -> nothing"},
      {"TextSetKerning", TextSetKerning, "agent, kerning: number -> nothing"},
      {"TextGetMinWidth", TextGetMinWidth, "agent -> number or nil"},
      {"TextSetMinWidth", TextSetMinWidth, "agent, width: number -> nothing"},
      {"TextSetScale", TextSetScale, "agent, scale: number -> nothing"},
      {"TextSetWidth", TextSetWidth, "agent, width: number -> nothing"},
      {"TextGetNumPages", TextGetNumPages, "agent -> number or nil"},
      {"TextGetCurPage", TextGetCurPage, "agent -> number or nil"},
      {"TextSetCurPage", TextSetCurPage, "agent, page: integer -> nothing"},
      {"TextAdvancePage", TextAdvancePage, "agent -> boolean"},
      {"TextGetHeight", TextGetHeight, "agent [, other text: text] -> number"},
      {"TextGetWidth", TextGetWidth, "agent [, other text: text] -> number"},
      {"TextSetPlaybackController", TextSetPlaybackController, "agent, controller -> nothing"},
      {"TextCreatePlaybackController", TextCreatePlaybackController, "agent -> controller or nil"},
      {"TextGetLines", TextGetLines, "agent [, other text: text] -> table of lines, or nothing"},
      {"TextGetNumLines", TextGetNumLines, "agent [, other text: text] -> number"},
      {"TextGetLineHeight", TextGetLineHeight, "agent -> number"},
      {"TextRefreshRenderedText", TextRefreshRenderedText, "none -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eText, sFunctions);
}
