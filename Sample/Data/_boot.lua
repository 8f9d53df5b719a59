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
