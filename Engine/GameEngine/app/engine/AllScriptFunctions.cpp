// Every binding area's registration call, in one place above all their
// owners. A binding area adds its Register<Area>ScriptFunctions() call here
// and its names to Engine/Tests/script/script_functions.txt.
#include "app/engine/AllScriptFunctions.h"

#include "animation/ControllerScriptFunctions.h"
#include "animation/agents/AnimationScriptFunctions.h"
#include "app/engine/CursorScriptFunctions.h"
#include "app/engine/EngineScriptFunctions.h"
#include "app/engine/MeshTextureScriptFunctions.h"
#include "app/engine/PlatformScriptFunctions.h"
#include "app/engine/RenderScriptFunctions.h"
#include "app/input/InputScriptFunctions.h"
#include "app/savegame/SaveLoadScriptFunctions.h"
#include "chore/ChoreBindings.h"
#include "chore/IdleBindings.h"
#include "chore/acting/StyleBindings.h"
#include "dialog/legacy/DialogScriptFunctions.h"
#include "dialog/runtime/DlgScriptFunctions.h"
#include "language/LanguageScriptFunctions.h"
#include "navigation/agents/PathScriptFunctions.h"
#include "navigation/bindings/WalkBoxBindings.h"
#include "online/MailScriptFunctions.h"
#include "online/SyncFsScriptFunctions.h"
#include "online/WebScriptFunctions.h"
#include "render/objects/mesh/ShaderScriptFunctions.h"
#include "scene/AgentBindings.h"
#include "scene/EngineMiscBindings.h"
#include "scene/GameLogic.h"
#include "scene/Physics.h"
#include "scene/Rules.h"
#include "scene/SceneBindings.h"
#include "scene/modules/LightInstance.h"
#include "scene/modules/RenderModules.h"
#include "scene/modules/Rollover.h"
#include "scene/navcam/CameraScriptFunctions.h"
#include "script/ContainerScriptFunctions.h"
#include "script/DebugScriptFunctions.h"
#include "script/FileScriptFunctions.h"
#include "script/MathScriptFunctions.h"
#include "script/PropertyScriptFunctions.h"
#include "script/ResourceScriptFunctions.h"
#include "script/SqlScriptFunctions.h"
#include "script/StringScriptFunctions.h"
#include "script/ThreadScriptFunctions.h"
#include "sound/SoundScriptFunctions.h"

// Takes no input and returns nothing. Each call below registers its own area's functions, and this
// function sets only their order: strings, maths, SQL and debug first, the two dialog areas last.
void RegisterAllScriptFunctions() {
  RegisterStringScriptFunctions();
  RegisterMathScriptFunctions();
  RegisterSqlScriptFunctions();
  RegisterDebugScriptFunctions();
  RegisterContainerScriptFunctions();
  RegisterEngineScriptFunctions();
  RegisterThreadScriptFunctions();
  RegisterSceneScriptFunctions();
  RegisterAgentScriptFunctions();
  RegisterEngineMiscScriptFunctions();
  RegisterInputScriptFunctions();
  RegisterCursorScriptFunctions();
  RegisterRenderScriptFunctions();
  RegisterTextureScriptFunctions();
  RegisterMeshScriptFunctions();
  RegisterSaveLoadScriptFunctions();
  RegisterPropertyScriptFunctions();
  RegisterPhysicsScriptFunctions();
  RegisterCameraScriptFunctions();
  RegisterPathScriptFunctions();
  RegisterWalkBoxScriptFunctions();
  RegisterRulesScriptFunctions();
  RegisterGameLogicScriptFunctions();
  RegisterRolloverScriptFunctions();
  RegisterLightScriptFunctions();
  RegisterShaderScriptFunctions();
  RegisterTextScriptFunctions();
  RegisterResourceScriptFunctions();
  RegisterFileScriptFunctions();
  RegisterGameScriptFunctions();
  RegisterPlatformScriptFunctions();
  RegisterInstallScriptFunctions();
  RegisterControllerScriptFunctions();
  RegisterChoreScriptFunctions();
  RegisterIdleScriptFunctions();
  RegisterStyleScriptFunctions();
  RegisterAnimationScriptFunctions();
  RegisterSoundScriptFunctions();
  RegisterAudioScriptFunctions();
  RegisterSubtitleScriptFunctions();
  RegisterLocalizationScriptFunctions();
  RegisterLanguageScriptFunctions();
  RegisterDictionaryScriptFunctions();
  RegisterWebScriptFunctions();
  RegisterSyncFsScriptFunctions();
  RegisterMailScriptFunctions();
  RegisterDlgScriptFunctions();
  RegisterDialogScriptFunctions();
}
