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
