-- closures and upvalues
local function counter()
  local n = 0
  return function() n = n + 1; return n end, function() return n end
end
local inc, get = counter()
inc(); inc()
local fs = {}
for i = 1, 3 do
  local j = i * 2
  fs[i] = function() return i + j end
end
local k = 0
while k < 10 do
  local captured = k
  fs[#fs + 1] = function() return captured end
  if k > 5 then break end
  k = k + 1
end
repeat
  local r = k
  fs.r = function() return r end
  k = k - 1
until r < 3
local function outer(a)
  local b = a
  return function(c)
    return function(d) return a + b + c + d end
  end
end
do
  local x, y = 1, 2
  local function swap() x, y = y, x end
  swap()
end
return inc, get, fs, outer
