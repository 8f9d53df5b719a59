-- The work of LibBench.cpp's benchmarks, for the reference interpreter:
-- lua5.1 Engine/Bench/scriptvm/reference/libs.lua prints milliseconds per run
-- of the library calls alone.
local N = 100000

local function randomList()
  local t, x = {}, 42
  for i = 1, N do
    x = (x * 1103515245 + 12345) % 2147483648
    t[i] = x % 100000
  end
  return t
end

-- f(prepared) is timed; prepare() is not.
local function measure(name, prepare, f)
  local runs, best = 5, math.huge
  for _ = 1, runs do
    local arg = prepare and prepare()
    local t0 = os.clock()
    f(arg)
    local t = os.clock() - t0
    if t < best then best = t end
  end
  print(string.format("%-16s %8.1f ms", name, best * 1000))
end

measure("Sort", randomList, function(t) table.sort(t) end)
measure("SortComparator", randomList, function(t) table.sort(t, function(a, b) return b < a end) end)

local insert, remove = table.insert, table.remove
measure("InsertRemove", nil, function()
  local t = {}
  for i = 1, N do insert(t, i) end
  for i = 1, N do remove(t) end
end)

local list = randomList()
measure("Concat", nil, function() return table.concat(list, ",") end)

local text = ("hello world "):rep(10000)
measure("Gsub", nil, function()
  local s = text:gsub("o", "0")
  return s:gsub("%w+", "<%0>")
end)

local format = string.format
measure("Format", nil, function()
  for i = 1, N do format("%d:%s:%5.2f", i, "x", i * 0.5) end
end)
