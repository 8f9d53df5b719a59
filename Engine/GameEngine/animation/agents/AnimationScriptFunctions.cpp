// The animation binding area. Every function reads its arguments, clears
// the stack, acts and pushes its results.
#include "animation/agents/AnimationScriptFunctions.h"

#include "animation/AnimationTypes.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "core/ConsoleHook.h"
#include "core/MathScalar.h"
#include "meta/MetaStream.h"
#include "resource/HandleObjectInfo.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVM.h"

#include <cctype>

namespace {

// The animation at index, loaded now when it can be; null otherwise.
Animation* AnimationArg(lua_State* L, int index) { return ScriptManager::GetHandle<Animation>(L, index).GetObject(); }

// Writes a new empty animation: a bare name into the game data folder's
// "Animations\\", a relative folder part below game data (made when
// missing), an absolute one as it is when it lies in a game folder. False
// when the name is refused, a file of that name is there or the file
// cannot be written.
int AnimationCreate(lua_State* L) {
  lua_checkstack(L, 2);
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  String name = text ? String(text, length) : String();
  lua_settop(L, 0);
  name.SetExtension("anm");
  FileSysBase* files = FileSysBase::Get();
  FileSys_Directory* data = files ? files->GetDirectory(FileSysBase::eGameDataDirectory) : nullptr;
  const char* why = WhyNotAName(name);
  if (!why) why = files && data ? files->WhyNotInGameFolders(name) : "is not in a game folder";
  if (!scriptargs::NameTaken("AnimationCreate", name, why, "nothing written")) {
    lua_pushboolean(L, false);
    return 1;
  }
  const size_t slash = name.find_last_of("/\\");
  String folder = slash == String::npos ? String() : String(name.c_str(), slash + 1);
  const String file = slash == String::npos ? name : String(name.c_str() + slash + 1);
  const bool absolute = !folder.empty() && diskpath::IsSeparator(folder[0]);
  folder.ReplaceAll("/", "\\");
  if (folder.empty()) folder = "Animations\\";
  const String path = absolute ? folder : data->GetPath() + folder;
  FileSys_Directory* directory = files->CreateDirectory(path);
  bool exists = false;
  if (directory) {
    exists = !directory->FindFirstFile(file).empty();
    directory->EndSearch();
  }
  if (!directory || exists) {
    lua_pushboolean(L, false);
    return 1;
  }
  files->SetCurrentDirectory(directory);

  Animation animation;
  animation.mName = Symbol(file);
  MetaStream stream;
  const String target = path + file;
  // A stream that did not open wrote nothing: that is a failure, not a
  // file made.
  bool written = stream.Open(target, eMetaStreamMode_Write, 0);
  if (written) {
    PerformMetaOperation(&animation, GetMetaClassDescription<Animation>(), nullptr, eMetaOperation_Serialize, &stream);
    written = stream.Close();
  }
  if (written) ConsoleHookPrint(0, nullptr, ("Created: " + QuotedName(target) + ".\n").c_str());
  lua_pushboolean(L, written);
  return 1;
}

int AnimationGetName(lua_State* L) {
  lua_checkstack(L, 2);
  Animation* animation = AnimationArg(L, 1);
  lua_settop(L, 0);
  if (animation) LuaPushSymbol(L, animation->mName);
  else lua_pushnil(L);
  return 1;
}

int AnimationGetLength(lua_State* L) {
  lua_checkstack(L, 2);
  Animation* animation = AnimationArg(L, 1);
  lua_settop(L, 0);
  lua_pushnumber(L, animation ? animation->mLength : 0.0f);
  return 1;
}

// An animation a controller plays is locked by it, and its values sit in
// the targets' mixers: deleting them under the mixers would leave those
// pointing at freed values, so a playing animation is not cleared.
int AnimationClear(lua_State* L) {
  lua_checkstack(L, 2);
  Animation* animation = AnimationArg(L, 1);
  lua_settop(L, 0);
  const HandleObjectInfo* info = animation ? animation->mpOwningInfo : nullptr;
  if (info && info->mLockCount > 0) {
    ConsoleHookPrintf(0, "ScriptError", "AnimationClear: \"%s\" is playing\n", info->GetObjectName().c_str());
    animation = nullptr;
  }
  if (animation) animation->ReleaseValues();
  lua_pushboolean(L, animation != nullptr);
  return 1;
}

// Plays the animation on the agent under a new controller (bound through
// the agent's animation manager, every target on); null without an agent
// or a loadable animation. Reads arguments 1 and 2 and clears the stack.
Ptr<PlaybackController> Play(lua_State* L, int32_t priority, bool looping) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Animation* animation = AnimationArg(L, 2);
  lua_settop(L, 0);
  Node* node = agent ? agent->GetNode() : nullptr;
  AnimationManager* manager = node && animation ? node->GetAnimationManager(Symbol(), true) : nullptr;
  if (!manager) return nullptr;
  manager->mpAgent = agent;
  Ptr<PlaybackController> controller(new PlaybackController);
  controller->SetLength(animation->mLength);
  controller->SetPriority(priority);
  if (looping) controller->SetFlag(PlaybackController::kLooping);
  else controller->ClearFlag(PlaybackController::kLooping);
  manager->ApplyAnimation(controller, Ptr<Animation>(animation), -1);
  controller->SetName(animation->mName);
  controller->Play();
  return controller;
}

int Push(lua_State* L, PlaybackController* controller) {
  if (controller) ScriptPushPlaybackController(L, controller);
  else lua_pushnil(L);
  return 1;
}

int PlayAnimation(lua_State* L) {
  lua_checkstack(L, 2);
  const int count = lua_gettop(L);
  const int32_t priority = count >= 3 ? TruncateToInt(float(lua_tonumber(L, 3))) : 0;
  const bool looping = count >= 4 && lua_toboolean(L, 4) != 0;
  return Push(L, Play(L, priority, looping).Get());
}

int PlayAnimationLooping(lua_State* L) {
  lua_checkstack(L, 2);
  Ptr<PlaybackController> controller = Play(L, 0, false);
  if (controller) controller->SetFlag(PlaybackController::kLooping);
  return Push(L, controller.Get());
}

int PlayAnimationAndWait(lua_State* L) {
  lua_checkstack(L, 2);
  const int32_t priority = lua_gettop(L) == 3 ? TruncateToInt(float(lua_tonumber(L, 3))) : 0;
  Ptr<PlaybackController> controller = Play(L, priority, false);
  if (!controller) {
    lua_pushnil(L);
    return 1;
  }
  Ptr<ScriptObject> thread(ScriptManager::GetCurrentThread());
  // The main stack has no coroutine to suspend.
  if (!thread || L == ScriptManager::GetState()) return 0;
  ScriptManager::WaitForController(thread, controller.Get());
  return ScriptManager::YieldThread(L);
}

} // namespace

void RegisterAnimationScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"AnimationCreate", AnimationCreate, "name: text -> boolean"},
      {"AnimationGetName", AnimationGetName, "animation -> symbol or nil"},
      {"AnimationGetLength", AnimationGetLength, "animation -> number"},
      {"AnimationClear", AnimationClear, "animation -> boolean"},
      {"PlayAnimation", PlayAnimation,
       "agent, animation [, priority: integer = 0] [, looping: boolean] -> controller or nil"},
      {"PlayAnimationLooping", PlayAnimationLooping, "agent, animation -> controller or nil"},
      {"PlayAnimationAndWait", PlayAnimationAndWait,
       "agent, animation [, priority: integer = 0] -> waits, then nothing; nil when it cannot play"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eAnimation, sFunctions);
}
