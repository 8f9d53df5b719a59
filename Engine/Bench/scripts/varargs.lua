-- tiny: 1
-- Varargs: functions that take, count, select, pack, forward and unpack
-- variable argument lists, with select("#"), select(n) and unpack of tables
-- of different lengths. Size: thousands of rounds.
local k = tonumber(arg and arg[1]) or 400
local n = k * 1000
local select, unpack = select, unpack

local function sum(...)
  local s = 0
  for i = 1, select("#", ...) do s = s + (select(i, ...)) end
  return s
end
local function count(...) return select("#", ...) end
local function pack(...) return {n = select("#", ...), ...} end
local function forward(f, ...) return f(...) end
local function last(...)
  local c = select("#", ...)
  if c == 0 then return nil end
  return (select(c, ...))
end
local function rest(first, ...) return ... end
local function sumAll(...)
  local t = {...}
  local s = 0
  for i = 1, #t do s = s + t[i] end
  return s
end

local lists = {}
for len = 0, 12 do
  local t = {}
  for i = 1, len do t[i] = i * len % 17 end
  lists[len + 1] = t
end

local check = 0
for r = 1, n do
  local list = lists[r % #lists + 1]
  local s = sum(unpack(list)) + count(unpack(list)) + sumAll(rest(unpack(list)))
  local p = pack(r % 5, nil, r % 3, unpack(list))
  s = s + p.n + (last(unpack(list)) or 0)
  s = s + forward(sum, 1, 2, 3, r % 9) + forward(count, unpack(list, 2))
  s = s + select("#", rest(1, 2, 3, 4, 5, 6)) + forward(math.max, 1, r % 13, unpack(list))
  check = (check + s) % 65521
end
print("varargs", k, check)
