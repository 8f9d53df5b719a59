#pragma once
// The script host's globals that its source files share (not for use
// outside the host). References live in the globals table of the state they
// were made in; none survives into the next state.
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TextHash.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

struct ScriptHostState {
  // ---- references, made with each state
  int mMetatableRefs[kScriptMetatableCount];
  int mResumeRef = LUA_NOREF;          // coroutine.resume
  int mCreateCoroutineRef = LUA_NOREF; // kzCreateCoroutine
  int mResumeCoroutineRef = LUA_NOREF; // kzResumeCoroutine
  // What "OnSetupAgent" held after each load, and what scripts added.
  DCArray<int> mAgentSetupCallbacks;

  // ---- what runs now
  Ptr<ScriptObject> mCurrentThread;
  lua_State* mpCurrentCoroutine = nullptr;
  bool mbThreadSwitch = true; // calls from the engine run as threads
  bool mbTextMode = false;    // values are pushed as text

  // ---- loading
  String mPendingScript;
  String mCurrentScriptName;

  ScriptPolicyEnvironment* mpPolicy = nullptr; // the collection policy's; null: the default

  ScriptTeardownListener mTeardownListener = nullptr;

  // ---- texts run again and again compile once (references in the registry)
  int mLoadstringRef = LUA_NOREF; // the library's loadstring
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> mCompiledChunks;

  ScriptHostState();
  void ForgetReferences() {
    for (int& ref : mMetatableRefs) ref = LUA_NOREF;
    mResumeRef = mCreateCoroutineRef = mResumeCoroutineRef = mLoadstringRef = LUA_NOREF;
    mCompiledChunks.clear();
  }
};

ScriptHostState& ScriptHost();
ScriptPolicyEnvironment& ScriptPolicy();

// Pushes a value the main state keeps by reference onto L (moved across
// when L is another thread), making room first.
void PushMainRef(lua_State* L, int ref);
