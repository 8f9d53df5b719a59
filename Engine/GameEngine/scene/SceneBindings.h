#pragma once
#include "core/String.h"

struct lua_State;

// The scene binding area: requests, new scene files, the open scenes and
// their agent infos, start keys, references, selectable agents and the
// camera-change callbacks.
void RegisterSceneScriptFunctions();

// The start-up call of SceneOpen (withDefault) and SceneAdd from the
// arguments at L: the start function's text, followed by the start
// argument as one quoted script string (quotes, backslashes, line breaks
// and NULs escaped, so no text of it runs as code), or "()" when the
// function text has no argument list. Without a start function SceneOpen
// calls the scene's own name without its extension; otherwise the call is
// empty.
String BuildSceneStartupCall(lua_State* L, int argumentCount, const String& sceneName, bool withDefault);
// The text as a script string literal, as string.format("%q") writes it.
String QuoteScriptString(const String& text);
