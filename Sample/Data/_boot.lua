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
-- Save games: the first pass counts the run in the player's preferences,
-- keeps the count in a runtime set, saves and asks for that save back; the
-- restored pass reads the count from the restored set.
if not loaded then
  if not PropertyExists("prefs.prop", "Sample Run Count") then
    PropertyCreate("prefs.prop", "Sample Run Count", "int", 0)
  end
  local count = PropertyGet("prefs.prop", "Sample Run Count") + 1
  PropertySet("prefs.prop", "Sample Run Count", count)
  print("Sample run " .. count)
  PropertyCreate(SaveLoadGetRuntimeProperties("runtime_sample.prop"), "Sample Run Count", "int", count)
  local name = SaveGameIncremental("Sample")
  print("Saved " .. name)
  LoadGame(name)
else
  print("Restored run " .. PropertyGet(SaveLoadGetRuntimeProperties("runtime_sample.prop"), "Sample Run Count"))
end
