-- A function may have 75 upvalues.
local function source(count)
  local lines = {}
  for i = 1, count do lines[#lines + 1] = "local u" .. i .. " = " .. i end
  local uses = {}
  for i = 1, count do uses[#uses + 1] = "u" .. i end
  lines[#lines + 1] = "return function() return " .. table.concat(uses, " + ") .. " end"
  return table.concat(lines, "\n")
end
local f = assert(loadstring(source(75)))
print(f()())
print(select(2, loadstring(source(76), "=many")))
