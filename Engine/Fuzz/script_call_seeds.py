"""Writes the seed corpus of fuzz_script_calls (Engine/Fuzz/corpus/script_calls):
the script-function tests' cases as call sequences in the target's byte form.

Byte 0: bit 0 runs the calls as a script thread. Then per call: the function
(an index into the names in the target's order: the areas string, math,
thread, debug, SQL and container, each newest registration first, that is
then sound, audio, subtitle, localization, language, dictionary, controller,
animation, chore, path and style, each newest registration first, that is its
table reversed), the shape (argument count in bits 0-2, bit 3 for a call
under pcall) and one byte per argument (0 nil, else a 1-based index into the
target's pool).

Run: python3 Engine/Fuzz/script_call_seeds.py (from the repository's top).
"""
import os
import re

AREAS = ["script/StringScriptFunctions", "script/MathScriptFunctions", "script/ThreadScriptFunctions",
         "script/DebugScriptFunctions", "script/SqlScriptFunctions", "script/ContainerScriptFunctions",
         "sound/SoundScriptFunctions", "sound/AudioScriptFunctions", "language/SubtitleScriptFunctions",
         "language/LocalizationScriptFunctions", "language/LanguageScriptFunctions",
         "language/DictionaryScriptFunctions", "animation/ControllerScriptFunctions",
         "animation/agents/AnimationScriptFunctions", "chore/ChoreBindings",
         "navigation/agents/PathScriptFunctions", "chore/acting/StyleBindings"]
NAMES = []
for area in AREAS:
    text = open("Engine/GameEngine/%s.cpp" % area).read()
    NAMES += list(reversed(re.findall(r'\{"(\w+)", [\w<>&:]+\}', text)))
assert len(NAMES) <= 256, "a call's function is one byte"

# The pool's indices (ScriptCallFuzz.cpp, kPool).
P = dict(true=1, false=2, zero=3, negzero=4, nan=5, inf=6, neginf=7, big=8, text12=9, dlgid=10, empty=11,
         table=12, vector=13, rotation=14, live=15, dead=16, symbol=17, noop=18, yielder=19, failer=20,
         native=21, container=22, agent=23, low=24, huge=25, half=26, guarded=27)


def call(name, *args, protected=False):
    shape = len(args) | (8 if protected else 0)
    return bytes([NAMES.index(name), shape] + [0 if a is None else P[a] for a in args])


SEEDS = {
    "sounds": [call("SoundPlay", "text12", "half", "big"), call("SoundPlayNoReturn", "table"),
               call("SoundPlayAndWait", "empty"), call("SoundSetPitch", "symbol", "nan"), call("SoundSetPitch", "live"),
               call("AudioPlay", "agent", "inf"), call("AudioPlayAndWait", "dlgid", "zero", "zero"),
               call("VoicePlay", "text12", "half", "true"), call("VoicePlayAndWait", "container"),
               call("GetVoiceLength", "agent"), call("GetVoiceLength", "table"), call("GetVoiceLength")],
    "stubs": [call("SQLConnect"), call("SQLConnect", "text12", "zero"), call("SQLDisconnect", "dlgid"),
              call("SQLSetProjectName", "agent"), call("SQLSetLanguage", "empty"),
              call("BreakIntoDebugger", "true", "half"), call("ValidateMemory", "table"),
              call("DisableStats", "zero"), call("Trace", "text12", "true"), call("TrackZ7Object", "zero")],
    "strings": [call("StringPath", "text12"), call("StringFilename", "empty"), call("StringFilename", "half"),
                call("SymbolStringCompare", "symbol", "agent"), call("SymbolStringCompare", "agent", None),
                call("SymbolCompare", "agent", "symbol"), call("SymbolCompare", "table", "live")],
    "math": [call("VectorNormalize", "vector", "big"), call("VectorNormalize", "table"),
             call("VectorClamp", "vector", "half", "huge"), call("VectorClamp", "vector", "nan", "inf"),
             call("VectorCompare", "vector", "nan"), call("VectorGetYawDelta", "vector", "negzero"),
             call("MathGetEulars", "vector"), call("Quaternion", "vector"), call("Quaternion", "vector", "inf"),
             call("QuaternionGetForward", "rotation"), call("QuaternionGetEuler", "text12"),
             call("QuaternionSlerp", "rotation", "vector", "nan"), call("MathRotateAroundAxis", "vector", "vector", "big"),
             call("Vector"), call("Vector", "zero", "half"), call("Vector", "zero", "half", "big", "low"),
             call("Vector", "half"), call("VectorIsFinite", "nan"), call("VectorProject", "vector", "zero"),
             call("MathPointLineDistance", "vector", "vector", "vector"),
             call("MathRayPlaneIntersect", "vector", "vector", "vector", "negzero"),
             call("MathRayAgentIntersect", "vector", "vector", "agent"),
             call("VectorSetLengthInPlace", "vector", "half", protected=True),
             call("VectorNegateInPlace", "zero", protected=True), call("VectorAddInPlace", "guarded", "vector", protected=True),
             call("VectorSet", "table", "half", "nan", "inf")],
    "threads": [call("ThreadStart", "yielder", "zero", "half"), call("ThreadStart", "noop"),
                call("ThreadStart", "text12"), call("ThreadStart", "native"), call("ThreadStart", "failer"),
                call("GetNumExecutingThreads"), call("ThreadSleep", "live"), call("ThreadSleep", "live"),
                call("ThreadWake", "live"), call("ThreadIsRunning", None, "live"),
                call("ThreadIsRunning", "dead", "live"), call("ThreadIsSleeping", "dead"),
                call("ThreadKill", "live"), call("ThreadKill", "dead", "true"), call("ThreadKill", "symbol"),
                call("GetCurrentThread", "zero"), call("ThreadSleepAll", "true", "half"), call("ThreadWakeAll"),
                call("Yield"), call("ThreadAllowSleep", "live", "false"), call("Sleep", "half"), call("Sleep", "zero"),
                call("Sleep", "neginf"), call("Yield", protected=True), call("Sleep", "nan", protected=True)],
    "language": [call("SubtitleSetCreateCallback", "text12"), call("SubtitleGetText", "nan"),
                 call("SubtitleGetTextComments", "big"), call("SubtitleBindDisplayAgent", "zero", "agent"),
                 call("SubtitleUnbindDisplayAgent", "huge", "table"), call("SubtitleGetController", "half"),
                 call("AdvanceActiveSubtitles", "true"), call("LangAdvanceCurrentLine", "low"),
                 call("LangGetTextFromID", "text12", None), call("LangGetPrefixFromID", "huge"),
                 call("LanguageGetTextFromID", "agent", "inf", "true"), call("LanguageGetIDFromFile", "table", "empty"),
                 call("LanguageCreateDatabase", "text12"), call("LanguageCreateDatabase", "dlgid"),
                 call("LanguageSetDatabase", "symbol"), call("PhonemeTableAddAnimation", "agent", "symbol", "text12"),
                 call("LanguageGetCurLanguage", "zero", "half"), call("LocalizationSetEnabled", "agent", "true"),
                 call("LocalizationGetAll", "container"), call("LocalizationGetEnabled", "nan"),
                 call("LocalizationClearAll"), call("DictionaryLoad", "text12"), call("DictionaryMatch", "table"),
                 call("DictionaryMatchSubString", "agent", "neginf"), call("DictionaryMatchSubString", "big", "nan")],
    "controllers": [call("ControllerFind", "text12"), call("ControllerGetParent", "table", "false"),
                    call("ControllerSetPriority", "symbol", "nan"), call("ControllerWait", "container"),
                    call("ControllerFadeTo", "agent", "inf", "nan", "true"), call("ControllerKill"),
                    call("ControllerIsPlaying", "live"), call("ControllerGetChore", "dlgid"),
                    call("ControllerSetScene", "table", "agent"), call("ControllerGetLength", "half"),
                    call("PlayAnimation", "agent", "text12", "big", "true"), call("PlayAnimationLooping", "zero", "empty"),
                    call("PlayAnimationAndWait", "agent", "agent", "nan"), call("AnimationGetName", "symbol"),
                    call("AnimationGetLength", "table"), call("AnimationClear", "text12"),
                    call("AnimationCreate", "container"), call("AnimationCreate", "dlgid")],
    "chores": [call("ChorePlay", "text12", "half", "agent", "empty", "dlgid"), call("ChorePlay", "table", None),
               call("ChorePlayAndWait", "symbol"), call("ChoreGetAgents", "container"), call("ChoreGetLength", "nan"),
               call("ChoreSetLength", "agent", "inf"), call("ChoreRemoveAgent", "text12", "agent"),
               call("ChoreSetAgentRemap", "agent", "text12", "empty"), call("ChoreSetAgentRemap", "agent", "text12"),
               call("ChoreSetAgentRemap"), call("ChoreSetAttachmentAgent", "text12", "agent", "table", "nan"),
               call("ChoreSetAttachmentQuaternion", "text12", "agent", "zero", "zero", "zero"),
               call("ChoreResourceRemoveAnimatedValue", "text12", "big", "agent"),
               call("ChoreAgentEnableRandomSFX", "text12", "agent"),
               call("ChoreForceLookAtConstraint", "agent", "text12", "symbol", "low")],
    "path": [call("PathAgentTo", "agent", "vector"), call("PathAgentToAndWait", "text12", "nan"),
             call("PathAgentWait", "symbol"), call("PathAgentFacePos", "agent", "table"),
             call("PathAgentFaceAgent", "agent", "agent"), call("PathAgentMatchAgent", "table", "agent"),
             call("PathAgentFaceCamera", "live"), call("PathAgentIsPathing", "agent"), call("PathAgentStop", "dlgid"),
             call("PathAgentSetSpeedScale", "agent", "nan"), call("PathAgentGetSpeedScale", "agent"),
             call("PathAgentGetUsePosition", "agent", "container"), call("PathAgentSetMaxPathLength", "agent", "inf"),
             call("PathAgentGetWalkBoxes", "empty"), call("PathAgentDoesPathReachDestination", "agent"),
             call("PathAgentIsBlocked", "symbol"), call("PathAgentGetPathDistanceRemaining", "agent"),
             call("PathAgentSamplePath", "agent", "neginf")],
    "style": [call("ActorToAgent", "text12"), call("ActorToAgent", "table"), call("ActorToAgent"),
              call("AgentToActor", "agent", "nan", "container"), call("AgentToActor"),
              call("StyleIdleSetManualControl", "false"), call("StyleIdleSetManualControl", "table"),
              call("StyleIdleUsePersistentBehavior", "zero"),
              call("StyleGuideSetMoodGroupIdle", "agent", "text12", "empty", "dlgid"),
              call("StyleGuideSetMoodGroupIdle", "dlgid", "agent", "symbol", "container"),
              call("StyleGuideSetMoodGroupIdle", "table", "nan", None, "table"),
              call("StyleGuideSetMoodGroupIdle", "text12", protected=True),
              call("StyleIdleSetManualControl", "true")],
    "containers": [call("ContainerInsertElement", "container", "text12"), call("ContainerGetNumElements", "container"),
                   call("ContainerGetElement", "container", "zero"), call("ContainerSetElement", "container", "big", "agent"),
                   call("ContainerRemoveElement", "container", "negzero"), call("ContainerClear", "container")],
}

out = "Engine/Fuzz/corpus/script_calls"
os.makedirs(out, exist_ok=True)
for name, calls in SEEDS.items():
    for mode in (0, 1):  # the main stack, then a script thread
        with open(os.path.join(out, "%s_%s" % (name, "thread" if mode else "main")), "wb") as f:
            f.write(bytes([mode]) + b"".join(calls))
