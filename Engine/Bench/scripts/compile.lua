-- tiny: 1
-- Compiling: loadstring over a large source text, several times, then one
-- run of the result. Size: compilations. The comparison script passes a
-- file of several megabytes (Engine/Bench/scriptvm/reference/compile_template.lua
-- repeated) as the second argument; without one a small text of the same
-- shape is generated here.
local times = tonumber(arg and arg[1]) or 5
local text
if arg and arg[2] then
  local f = assert(io.open(arg[2], "rb"))
  text = f:read("*a")
  f:close()
else
  local template = [[
function Module.work_$I(self, a, b, ...)
  local total, name = 0, "item_$N"
  local t = {x = a, y = b, $N, $M, "text $I", flag = true}
  for k = 1, #t do
    if t[k] and k % 2 == 0 then total = total + t[k] * $N - (a or 0) / (b + 1)
    elseif not t[k] then total = total - 1
    else name = name .. tostring(k) .. "\t$I" end
  end
  while total > $K and not self.stopped do total = total / 2 end
  self:notify("work_$I", total, name, function(x) return x + total end)
  return total, name, ...
end
Module.handlers[$I] = Module.work_$I
]]
  local parts = {}
  for i = 1, 20 do
    local n = i % 97
    parts[i] = template:gsub("%$(%u)", {I = i, N = n, M = n * 3 + 1, K = n * 10})
  end
  text = table.concat(parts)
end
local f
for i = 1, times do f = assert(loadstring(text, "=generated")) end
Module = {handlers = {}}
f()
print("compile", times, #text, #Module.handlers)
