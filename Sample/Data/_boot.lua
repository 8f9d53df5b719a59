-- The sample game's boot script: the engine runs it on the first frame.
print("Sample game booted")
