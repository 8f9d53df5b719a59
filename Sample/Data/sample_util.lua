-- Loaded by the boot script with dofile.
print("sample_util.lua ran through dofile")
