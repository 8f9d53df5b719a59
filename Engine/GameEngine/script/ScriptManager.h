#pragma once
// The script host's manager. So far a stand-in (ScriptManagerStandIn.cpp):
// it records its calls (core/StandInCalls.h) and runs no script.
#include "core/DCArray.h"
#include "core/String.h"

class ScriptManager {
public:
  // Creates the script state; fails on request.
  static bool Initialize();
  static void DestroyState();
  static void SetBootScript(const String& name, bool restored);
  static const String& GetBootScript();
  // Compiles and runs a script text outside any script thread.
  static DCArray<String> ExecuteNoThread(const String& text);
  // Calls a global script function with text arguments, each pushed as a
  // string value (never spliced into script text).
  static DCArray<String> CallGlobalWithStrings(const char* function, const DCArray<String>& arguments);
  // The frame step: garbage-collection step, web callbacks, script threads.
  static void Update(float delta);
  // Whether the script global of that name is a function.
  static bool HasFunction(const char* name);
  // Calls the script global of that name with no arguments, as a thread.
  static void CallGlobalFunction(const char* name);
};

// The stand-in's switches for tests.
struct ScriptManagerStandIn {
  // Makes Initialize fail (or succeed again).
  static void FailInitialize(bool fail);
  // The script globals that HasFunction finds (none at first).
  static void DefineFunction(const char* name, bool defined);
};
