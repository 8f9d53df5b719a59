-- The sample game's boot script: the engine runs it on a fresh script state
-- at the first frame with a positive delta.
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
-- The sample's input map: Space and the left button reach these handlers.
local function Describe(name, e)
  print(name .. " " .. e.code .. " " .. e.type .. " " .. e.x .. " " .. e.y .. " " .. e.controller)
end
function OnSpace(e) Describe("OnSpace", e) end
function OnClick(e) Describe("OnClick", e) end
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
print("sql connected: ", SQLConnect())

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
end
function SampleStart(text)
  print("SampleStart: " .. text)
end
SceneOpen("Sample", "SampleStart", "a \"quoted\" back\\slash\nand a second line")
