-- tiny: 5
-- Closures and method calls through a metatable. Size: thousands of calls.
local n = tonumber(arg and arg[1]) or 6000
local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:move(dx, dy) self.x = self.x + dx; self.y = self.y + dy; return self end
function Point:sum() return self.x + self.y end
local function counter()
  local c = 0
  return function(d) c = (c + d) % 65521; return c end
end
local p = Point.new(0, 0)
local count = counter()
local last = 0
for i = 1, n * 1000 do
  p:move(1, -1)
  last = count(p:sum() + i % 3)
  if p.x > 1000 then p.x, p.y = 0, 0 end
end
print("methods", n, p.x, p.y, last)
