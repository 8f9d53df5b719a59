-- The sample game's boot script: the engine runs it on a fresh script state
-- at the first frame with a positive delta. The loader tries a script's
-- enciphered form first, so this file and sample_util.lua, staged plain,
-- each bring a "Failed to open" line for their ".lenc" name.
print("Sample game booted")
print("loaded: ", loaded)
-- error reports its text and returns: the script goes on.
error("Sample error: reported, and the script goes on")
dofile("sample_util.lua")
-- Only the enciphered form "sample_secret.lenc" is staged.
require("sample_secret")
print(kzFixupLua50Script("for k, v in t do end"))
-- The container functions are registered: nil is no container.
print("containers: " .. ContainerGetNumElements(nil))
-- The game runs the node-graph dialogs ("dialog_system_info.prop").
print("dialog system 2: " .. tostring(DlgIs20SystemEnabled()))
-- The sample's synced files: the refresh runs at the next frame step and
-- finds nothing to fetch, as no metadata service is configured.
SyncFsRefreshAsync("sample")
-- Mail on this platform answers fixed values: an e-mail id, an empty
-- mailbox, and nil for a mailbox that does not exist.
print("mail " .. MailCreateEmail("PUBLIC_EMAIL") .. " " .. #MailGetMailboxEmailIDs("Outbox") .. " " ..
      tostring(MailGetMailboxEmailIDs("spam")))
-- The sample's input map: Space and the left button reach these handlers.
local function Describe(name, e)
  print(name .. " " .. e.code .. " " .. e.type .. " " .. e.x .. " " .. e.y .. " " .. e.controller)
end
function OnSpace(e) Describe("OnSpace", e) end
function OnClick(e)
  Describe("OnClick", e)
  sampleClicked = true
end
-- The key 2 picks the second choice of the tavern's menu, once it is up.
function OnChoiceKey(e)
  if sampleTavernChoices and sampleTavernChoices[2] then
    DlgSelectChoice(sampleTavernID, sampleTavernChoices[2]["Choice ID"])
    sampleTavernChoices = nil
    print("selected 2")
  end
end
InputMapperActivate("sample")
print(InputGetInputCodeName(32))
-- A script thread: it starts inside ThreadStart, gives up two frames,
-- sleeps and ends a few frames after the boot script.
local worker = ThreadStart(function()
  print("thread: started")
  Yield()
  Yield()
  Sleep(0.05)
  print("thread: done")
end)
print("thread running: ", ThreadIsRunning(worker))
print("file: " .. StringFilename("Data\\Scenes\\intro.scene"))
print("path: " .. StringPath("Data\\Scenes\\intro.scene"))
print("same symbol: ", SymbolStringCompare("Agent", "AGENT"))
print("length: ", VectorLength(Vector(3, 4, 0)))
local cross = VectorCross(Vector(1, 0, 0), Vector(0, 1, 0))
print("cross: ", cross.x, " ", cross.y, " ", cross.z)
-- Idle slot defaults live in the preferences ("prefs_idle.prop"); scripts
-- change them in place. Slot 9 has none: the engine says so.
IdleSetSlotDefaultsBasePriority(IdleGetSlotDefaults("Idle Defaults: Idle Slot 1"), 119.6)
IdleGetSlotDefaults("Idle Defaults: Idle Slot 9")
print("sql connected: ", SQLConnect())
-- The mesh and texture functions load their resources on demand.
print("Box vertices " .. MeshGetVertCount("sample_box.d3dmesh"))
print("Splash mip-mapped ", TextureGetMipMapping("kzg_splash_01.d3dtx"))
-- Opening the sample scene: each agent's set-up calls OnSetupAgent, the
-- hooks report the open, and the start-up call hands its text over as one
-- script string, quote, backslash and line break intact.
function OnSetupAgent(agent)
  print("OnSetupAgent ", agent)
end
function EngineOnScenePreOpen(name)
  print("EngineOnScenePreOpen \"" .. name .. "\"")
end
function EngineOnSceneOpenFinished(scene)
  print("EngineOnSceneOpenFinished ", scene)
  sampleSceneOpened = true
end
-- The start-up call also hands the view to the navigation camera, which
-- turns to frame the table and settles.
function SampleStart(text)
  print("SampleStart: " .. text)
  CameraActivate("cam_nav")
  -- The lamp is a light in group "default"; it joins "hall" too.
  LightAddGroup("lamp", "hall")
  print("lamp groups " .. ContainerGetNumElements(AgentGetProperty("lamp", "Light Groups")))
  -- The table draws the sample box, whose vertices are all opaque.
  print("table alpha " .. ShaderGetAverageAlphaBuffer("table"))
  -- The caption measures its text in glyphs of "sample.font", 16 wide.
  TextSet("caption", "Hello sample")
  local caption = TextGet("caption")
  print("caption lines " .. TextGetNumLines("caption", caption) .. " width " .. TextGetWidth("caption", caption))
  -- The host is played by the lamp; its "Glad" mood idles on the wave.
  print(ActorToAgent("Host") .. " " .. tostring(StyleGuideSetMoodGroupIdle("Host", "Glad", "", "sample_wave.anm")))
  -- The greeting chore plays on the lamp on a thread of its own (in the
  -- restored pass, with the tour, which waits for it before it ends).
  if loaded then
    ThreadStart(function()
      ChorePlayAndWait("sample_greet.chore")
      print("chore " .. ChoreGetLength("sample_greet.chore") .. " done")
      sampleChoreDone = true
    end)
  end
end
-- The tour's camera (in the restored pass only, so it shows once): the
-- scene's camera pushes itself onto the scene's camera layer while it is
-- set up, and the callback hears the new view camera's agent.
function OnCameraChange(name)
  print("OnCameraChange " .. name)
end
if loaded then
  SceneAddOnCameraChangeCallback("Sample", "OnCameraChange")
  -- The goal is a trigger and the ball starts inside it: the first
  -- trigger step after the open calls the default-named callback once.
  function ballEnteredgoal()
    print("ballEnteredgoal")
    sampleBallEntered = true
  end
end
SceneOpen("Sample", "SampleStart", "a \"quoted\" back\\slash\nand a second line")

-- The engine area: the frame, a repeatable random number and script text
-- run at once.
print("frame: " .. GetFrameNumber())
RandomSeed(1)
print("random: " .. RandomInt(1, 1000))
print("DoString: ", DoString("return 1, 'a'"))
function SampleShutdown()
  print("shutdown callback")
end
RegisterShutdownCallback("SampleShutdown")
if not GetResetUserBit(3) then
  -- The first cycle: one post-update call, then an engine reset that the
  -- user bit survives.
  function EnginePostUpdate()
    print("EnginePostUpdate")
    SetDoPostUpdateScriptCall(false)
  end
  SetDoPostUpdateScriptCall(true)
  SetResetUserBit(3, true)
  ResetSystemHardware()
else
  print("restarted: " .. tostring(GetResetUserBit(3)) .. " " .. GetResetCode())
  -- The tour: one script thread waits until the earlier steps have shown
  -- their lines (the save restored, the scene open, the ball in the goal,
  -- the player's scripted click handled) and the scripted input has ended (its window move comes
  -- at frame 30), then ends the game last.
  ThreadStart(function()
    while not (loaded and sampleSceneOpened and sampleBallEntered and sampleClicked and GetFrameNumber() > 30) do
      Yield()
    end
    -- Physics and rules: the ball rolls out of the goal to the table's side
    -- in half a second (the goal's trigger calls ballExitedgoal); when it
    -- stops, the rule set "Sample.rules" runs twice.
    -- Its one rule adds a point to the game logic's score (0 in
    -- "sample_logic.prop", the set the preferences name as the game logic's
    -- parent) and then goes inactive, so the score reads 1 both times.
    function ballExitedgoal()
      print("ballExitedgoal")
      sampleBallExited = true
    end
    function OnBallStopped(name)
      print("OnBallStopped " .. name)
      for run = 1, 2 do
        RulesExecute("Sample")
        print("score " .. tostring(GameLogicGet()["score"]))
      end
      sampleBallStopped = true
    end
    PhysicsSetDoneMovingCallback("OnBallStopped")
    PhysicsMoveAgentToByTime("ball", Vector(0, 0.1, 5), 0.5, true, false)
    while not (sampleBallStopped and sampleBallExited) do
      Yield()
    end
    -- Resources: the staged authoring note loads by name and names itself.
    print("note: " .. ResourceGetName(Load("sample.note")))
    -- The wave animation (a keyed light intensity and a keyed node
    -- transform) loads by name and names itself.
    print("animation: " .. ResourceGetName(Load("sample_wave.anm")))
    -- The greeting chore (the lamp waves) loads by name and names itself.
    print("chore: " .. ResourceGetName(Load("sample_greet.chore")))
    -- The host's style guide loads by name and names itself.
    print("style: " .. ResourceGetName(Load("Host.style")))
    -- Played on the lamp, it drives the lamp's light intensity; the tour
    -- waits for its end.
    local wave = PlayAnimation("lamp", "sample_wave.anm")
    Sleep(0.5)
    print("lamp intensity " .. string.format("%.3f", AgentGetProperty("lamp", "Light Intensity")))
    ControllerWait(wave)
    print("wave done " .. ControllerGetLength(wave))
    -- The platform: the device, the pad, a value kept in the settings store,
    -- and Steam, which starts on the next frame; a few frames later its
    -- statistics have arrived.
    print("device: " .. PlatformGetDeviceType())
    print("xbox pad: ", IsJoystickXbox())
    PlatformGlobalData_Set("Sample", "Greeting", "hello")
    print("global data: " .. PlatformGlobalData_Get("Sample", "Greeting"))
    StartExternalPlatforms()
    for frame = 1, 3 do
      Yield()
    end
    WriteAchievement("ACH_WIN_ONE_GAME")
    PlatformSetStat("Sample Wins", 1, "int")
    print("Sample Wins " .. tostring(PlatformGetStat("Sample Wins", "int")))
    -- Cursor 0 follows the player's mouse: the point of the click, moved
    -- in the window by the window's drag since.
    local cursor = CursorGetDevicePos()
    print("cursor 0 at " .. cursor.x .. " " .. cursor.y .. ", hidden: " .. tostring(CursorHidden()))
    -- The navigation camera has settled; the scene's first camera keeps
    -- its field of view.
    print("cam_nav settled: " .. tostring(CameraGetSettled("cam_nav")))
    print("cam_main fov: " .. CameraGetFOV("cam_main"))
    -- The scene's agent infos in byte order (the transient "ghost" is
    -- dropped when the file loads), a transient visitor made and queued
    -- for deletion, the frame, and a new scene file in the user folder.
    print("agents: " .. table.concat(SceneGetAgentNames("Sample"), " "))
    -- The lamp hangs from the table (at 0, 0, 5) one unit up; the table's
    -- label comes from its class set.
    local lamp = AgentGetWorldPos("lamp")
    print("lamp at " .. lamp.x .. ", " .. lamp.y .. ", " .. lamp.z)
    print("table label: " .. AgentGetProperty("table", "Sample Label"))
    local visitor = AgentCreate("visitor", "sample_prop")
    print("created " .. AgentGetName(visitor))
    AgentDestroy(visitor)
    print("frame number: " .. EngineGetFrameNumber())
    -- A new scene file goes where its path names a folder: here the user
    -- folder.
    SceneCreate(FileGetUserDirectory() .. "made.scene")
    -- Walk boxes: a point above the floor of "Sample.wbox" comes down onto
    -- it; a point off the floor is no walkable position.
    local onFloor = WalkBoxesPosOnWalkBoxes({x = 1, y = 5, z = 1}, 0, "Sample.wbox", 10)
    print("walkboxes " .. onFloor.x .. " " .. onFloor.y .. " " .. onFloor.z .. " " ..
          tostring(WalkBoxesValidatePosition("Sample.wbox", {x = 9, y = 0, z = 9})))
    -- The robot's skeleton gives it joint nodes: an arm, no tail.
    print("robot arm " .. tostring(AgentHasNode("robot", "arm")) .. " tail " ..
          tostring(AgentHasNode("robot", "tail")))
    -- Sound: the voice's length from its header; the door sound (named
    -- without its extension) plays to its end before the tour goes on.
    print("hello.vox length: " .. string.format("%.2f", GetVoiceLength("hello.vox")))
    SoundPlayAndWait("door")
    print("door done")
    -- The screen's movie (three frames, not looping) turns its "Movie
    -- playing" off after the last frame.
    while AgentGetProperty("screen", "Movie playing") do
      Yield()
    end
    print("screen playing: " .. tostring(AgentGetProperty("screen", "Movie playing")))
    -- The render device: the back buffer's size and the quality levels the
    -- adapter's pixel shaders allow.
    local screen = RenderGetScreenResolution()
    print("Screen " .. screen.x .. " " .. screen.y)
    print("Quality levels " .. table.concat(RenderGetQualityLevels(), " "))
    -- Language: the game language, a line of the language data the
    -- running dialog system reads, and the longest word of the staged word
    -- list (below the start folder) inside a text.
    print("language: " .. LangGetCurLanguage())
    if DlgIs20SystemEnabled() then
      -- The node-graph dialogs read lines of the second generation: a
      -- database loaded as a resource of its own, its first line and the
      -- line standing in for it.
      local lines = Load("sample_english.landb")
      print("landb: " .. LangGetTextFromID(2101249) .. " / " .. LangGetTextFromID(2101250))
    else
      -- The branch dialogs read the game language database, which the
      -- system language chose at start-up.
      print("langdb line 1: " .. LanguageGetTextFromID(LanguageGetDatabase(), 1))
    end
    DictionaryLoad("Pack\\default\\words.dic")
    print("dictionary: " .. tostring(DictionaryMatchSubString("the housecat", 3)))
    -- The web's JSON, both ways, without the network.
    print("json: " .. HttpToJson({1, 2.5, "x"}))
    print("json back: " .. HttpParseJson("[1, null, 3]")[2])
    while not sampleChoreDone do
      Yield()
    end
    -- Walking: the robot walks the floor from (0.5, 0, 1) to (3, 0, 1); the
    -- thread waits for it to arrive, then reads the distance it walked (the
    -- path's 2.5 units and at most one frame's step past its end).
    PathAgentToAndWait("robot", {x = 3, y = 0, z = 1})
    print("robot arrived " .. string.format("%.1f", AgentGetProperty("robot", "Distance Traveled")))
    -- The sample's first dialog, "intro": a thread waits for its run, whose
    -- wait node holds it a quarter of a second; the tour waits for the
    -- thread.
    ThreadStart(function()
      DlgRunAndWait("intro", "start")
      print("intro finished")
      sampleIntroDone = true
    end)
    while not sampleIntroDone do
      Yield()
    end
    if DlgIs20SystemEnabled() then
      -- The tavern: the innkeeper's greeting, then a menu of two choices,
      -- listed when they are offered and answered by the player's key 2
      -- (OnChoiceKey); the tour goes on once the run has ended.
      function OnChoices(id)
        sampleTavernID = id
        sampleTavernChoices = DlgGetChoices(id)
        for n, choice in ipairs(sampleTavernChoices) do
          print("choice " .. n .. ": " .. choice["First Line"])
        end
      end
      function OnTavernExchange(dialog, node, id, count)
        print("exchange " .. count)
        print(table.concat(DlgGetExchangeNodeSpeakerNames(dialog, node), ", "))
      end
      function OnTavernText(dialog, node, id, count)
        print(DlgGetTextNodeText(dialog, node))
      end
      function OnTavernEnd(id)
        print("tavern ended")
        sampleTavernDone = true
      end
      DlgAddCallbackChoicesAvailable("OnChoices")
      DlgSetCallbackNodeBegin("OnTavernExchange", "exchange")
      DlgSetCallbackNodeBegin("OnTavernText", "text")
      DlgAddCallbackDialogEnd("OnTavernEnd")
      DlgRun("tavern", "start")
      while not sampleTavernDone do
        Yield()
      end
      print("chains: " .. #DlgGetChainHeadNodes("tavern"))
      print("mood: " .. tostring(DlgGetObjUserPropsValue("tavern", "greeting", "Mood")))
    else
      -- The branch dialog plays only when the game runs the older dialog
      -- system (the second configuration, "sample-dialog1").
      dofile("sample_dialog1.lua")
      RunSampleDialog1()
    end
    print("tour: done")
    EngineQuit()
  end)
  -- Save games, once a run (in the restarted cycle): the first pass counts
  -- the run in the player's preferences, keeps the count in a runtime set,
  -- saves and asks for that save back; the restored pass reads the count
  -- from the restored set.
  if not loaded then
    if not PropertyExists("prefs.prop", "Sample Run Count") then
      PropertyCreate("prefs.prop", "Sample Run Count", "int", 0)
    end
    local count = PropertyGet("prefs.prop", "Sample Run Count") + 1
    PropertySet("prefs.prop", "Sample Run Count", count)
    SavePrefs()
    print("Sample run " .. count)
    PropertyCreate(SaveLoadGetRuntimeProperties("runtime_sample.prop"), "Sample Run Count", "int", count)
    local name = SaveGameIncremental("Sample")
    print("Saved " .. name)
    LoadGame(name)
  else
    print("Restored run " .. PropertyGet(SaveLoadGetRuntimeProperties("runtime_sample.prop"), "Sample Run Count"))
  end
end
