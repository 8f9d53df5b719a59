-- The work of CompileBench.cpp for the reference interpreter: builds the same
-- source from compile_template.lua and prints the best time to compile it.
-- lua5.1 Engine/Bench/scriptvm/reference/compile.lua [count]
local dir = arg[0]:match("^(.*)/") or "."
local f = assert(io.open(dir .. "/compile_template.lua", "rb"))
local template = f:read("*a")
f:close()
local count = tonumber(arg[1]) or 8000
local parts = {}
for i = 1, count do
  local n = i % 97
  parts[i] = template:gsub("%$(%u)", {I = i, N = n, M = n * 3 + 1, K = n * 10})
end
local source = table.concat(parts)
local best = math.huge
for _ = 1, 5 do
  collectgarbage()
  local t0 = os.clock()
  local fn = assert(loadstring(source, "=compile"))
  local t = os.clock() - t0
  fn = nil
  if t < best then best = t end
end
print(string.format("%-16s %8.1f ms  (%d bytes)", "CompileSource", best * 1000, #source))
