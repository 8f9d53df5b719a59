-- math.random draws from the runtime's generator: after randomseed(1) it
-- yields 41, 18467, 6334, 26500, 19169.
math.randomseed(1)
print(math.random(100), math.random(), math.random(10), math.random(5, 8), math.random(-3, 3))
math.randomseed(1)
local co = coroutine.wrap(function() return math.random(100) end)
print(co(), math.random())
