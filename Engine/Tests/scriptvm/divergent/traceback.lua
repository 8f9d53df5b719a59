-- debug.traceback builds nothing; errors carry no traceback.
print("[" .. debug.traceback() .. "]", "[" .. debug.traceback("message") .. "]")
print(xpcall(function() error("x") end, debug.traceback))
print(load(function() return {} end))
