-- Runs the calls string_cases.py prints (standard input) and prints one
-- line per call: "ok" and the results ("s:<hex>", "n:<%.14g>", "nil", ...),
-- or "err" and the message. gmatch gives the joined first three captures
-- of at most 51 steps, as one string.
local function unhex(h) return (h:gsub("..", function(x) return string.char(tonumber(x, 16)) end)) end
local function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
local function pack(...) return {n = select("#", ...), ...} end

local function show(t, first, last)
  local out = {}
  for i = first, last do
    local v = t[i]
    if type(v) == "string" then out[#out + 1] = "s:" .. hex(v)
    elseif type(v) == "number" then out[#out + 1] = "n:" .. string.format("%.14g", v)
    else out[#out + 1] = tostring(v) end
  end
  return table.concat(out, " ")
end

local function iterate(s, p)
  local acc, n = {}, 0
  for a, b, c in string.gmatch(s, p) do
    n = n + 1
    acc[#acc + 1] = show({a, b, c}, 1, 3)
    if n > 50 then break end
  end
  return table.concat(acc, "|")
end

for line in io.lines() do
  local f = {}
  for field in line:gmatch("[^\t]+") do f[#f + 1] = field end
  local args = {}
  for i = 2, #f do
    local kind, value = f[i]:sub(1, 1), f[i]:sub(3)
    if kind == "s" then args[i - 1] = unhex(value)
    elseif kind == "n" then args[i - 1] = tonumber(value)
    else args[i - 1] = true end
  end
  local r
  if f[1] == "gmatch" then
    r = pack(pcall(iterate, args[1], args[2]))
  else
    r = pack(pcall(string[f[1]], unpack(args, 1, #f - 1)))
  end
  if r[1] then
    print("ok " .. show(r, 2, r.n))
  else
    print("err " .. tostring(r[2]):gsub("^[^:]*:%d+: ", ""))
  end
end
