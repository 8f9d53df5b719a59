-- tiny: 1
-- String building: '..' in loops, table.concat, string.format and gsub.
-- Size: thousands of pieces per round (ten rounds).
local k = tonumber(arg and arg[1]) or 50
local n = k * 1000
local check = 0
for r = 1, 10 do
  local s = ""
  for i = 1, n / 25 do s = s .. (i % 10) end
  local parts = {}
  for i = 1, n do parts[#parts + 1] = i end
  local joined = table.concat(parts, ",")
  local formatted = {}
  for i = 1, n do formatted[i] = string.format("%d:%s:%5.2f", i, "item", i / 4) end
  local text = table.concat(formatted, " ")
  local replaced, count = text:gsub("item", "thing")
  local digits = select(2, joined:gsub("%d+", function(d) return #d end))
  local upper = replaced:gsub("%a+", string.upper)
  check = (check + #s + #joined % 1000 + #text % 1000 + count + digits + #upper % 100) % 65521
end
print("strings", k, check)
