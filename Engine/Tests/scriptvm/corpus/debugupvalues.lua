-- Upvalues through the debug library (their names are debug information:
-- a stripped chunk has none).
local u1, u2 = "first", "second"
local function usesUp() return u1 .. u2 end
print(debug.getupvalue(usesUp, 1), debug.getupvalue(usesUp, 2), debug.getupvalue(usesUp, 3))
print(debug.setupvalue(usesUp, 1, "changed"), usesUp())
print(debug.getupvalue(print, 1), debug.getupvalue(usesUp, 0))
local function counter() local n = 0; return function() n = n + 1; return n end end
local c = counter()
c(); c()
print(debug.getupvalue(c, 1))
debug.setupvalue(c, 1, 10)
print(c())
