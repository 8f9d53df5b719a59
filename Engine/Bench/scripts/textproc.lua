-- tiny: 1
-- Text processing: records formatted into lines, split again with gmatch,
-- rewritten with gsub captures and function replacements, searched with
-- find, joined with table.concat and '..'. Size: thousands of lines per
-- round (five rounds).
local k = tonumber(arg and arg[1]) or 40
local n = k * 1000
local names = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"}
local check = 0
for round = 1, 5 do
  local lines = {}
  for i = 1, n do
    local name = names[i % #names + 1]
    lines[i] = string.format("%05d %-8s x=%d y=%d tag=[%s%d]", i, name, i % 97, (i * 7) % 101, name:sub(1, 2), round)
  end
  local text = table.concat(lines, "\n")
  -- Fields back out of every line.
  local sumX, sumY, count = 0, 0, 0
  for id, name, x, y in text:gmatch("(%d+) (%a+)%s+x=(%d+) y=(%d+)") do
    sumX = sumX + tonumber(x)
    sumY = (sumY + tonumber(y) * #name) % 65521
    count = count + 1
  end
  -- Rewrites: swap captures, replace through a function and a table.
  local swapped = text:gsub("x=(%d+) y=(%d+)", "y=%2 x=%1")
  local upper = swapped:gsub("%[(%a+)(%d)%]", function(tag, r) return "<" .. tag:upper() .. r .. ">" end)
  local codes = {alpha = "A", beta = "B", gamma = "G", delta = "D"}
  local coded, replaced = upper:gsub("%a+", codes)
  -- Plain and pattern searches from moving positions.
  local found, pos = 0, 1
  while true do
    local s, e = coded:find("<ET", pos, true)
    if not s then break end
    found = found + 1
    pos = e + 1
  end
  local words = 0
  for w in coded:gmatch("%f[%a]%a%a%a+") do words = words + #w % 3 end
  -- A report built piece by piece.
  local report = ""
  for i = 1, n / 50 do report = report .. names[i % #names + 1]:rep(2) .. ";" end
  check = (check + sumX % 1000 + sumY + count + #swapped % 1000 + replaced + found + words + #report) % 65521
end
print("textproc", k, check)
