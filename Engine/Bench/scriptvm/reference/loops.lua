-- The work of VMBench.cpp's benchmarks, for the reference interpreter:
-- lua5.1 Engine/Bench/scriptvm/reference/loops.lua prints milliseconds per run.
local function measure(name, f)
  local runs, best = 5, math.huge
  for _ = 1, runs do
    local t0 = os.clock()
    f()
    local t = os.clock() - t0
    if t < best then best = t end
  end
  print(string.format("%-16s %8.1f ms", name, best * 1000))
end

measure("NumericLoop", function()
  local s = 0
  for i = 1, 5000000 do s = s + i * 0.5 end
  return s
end)

function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
measure("Fib", function() return fib(27) end)

measure("ArrayTable", function()
  local t = {}
  for i = 1, 1000000 do t[i] = i end
  local s = 0
  for r = 1, 3 do
    for i = 1, #t do s = s + t[i] end
  end
  return s
end)

measure("StringFields", function()
  local p = {x = 0, y = 1}
  for i = 1, 3000000 do p.x = p.x + p.y end
  return p.x
end)

measure("TableChurn", function()
  for i = 1, 1000000 do local t = {i, i} end
end)

measure("StringChurn", function()
  for i = 1, 300000 do local s = "key" .. i end
end)
