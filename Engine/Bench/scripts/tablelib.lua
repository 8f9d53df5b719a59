-- tiny: 1
-- The table library: insert and remove at the end and in front, sort of
-- numbers and strings with and without a comparator. Size: thousands of
-- elements per round (six rounds).
local k = tonumber(arg and arg[1]) or 100
local n = k * 1000
local seed = 1
local function rand(m) seed = (seed * 75 + 74) % 65537; return seed % m end
local check = 0
for r = 1, 6 do
  local t = {}
  for i = 1, n do table.insert(t, rand(1000)) end
  local s = 0
  for i = 1, n / 2 do s = (s + table.remove(t)) % 65521 end
  local front = {}
  for i = 1, n / 50 do table.insert(front, 1, i) end
  for i = 1, n / 100 do s = s + table.remove(front, 1) end
  local nums = {}
  for i = 1, n do nums[i] = rand(60000) end
  table.sort(nums)
  local desc = {}
  for i = 1, n * 3 / 10 do desc[i] = rand(60000) end
  table.sort(desc, function(a, b) return a > b end)
  local words = {}
  for i = 1, n * 3 / 10 do words[i] = "w" .. rand(50000) end
  table.sort(words)
  check = (check + s % 1000 + nums[1] + nums[n / 2] + desc[1] + #words[n * 3 / 20]) % 65521
end
print("tablelib", k, check)
