-- tiny: 1
-- Table insert and read: appends with t[#t+1], integer keys, string keys.
-- Size: thousands of appends per round (ten rounds).
local k = tonumber(arg and arg[1]) or 200
local n = k * 1000
local checksum = 0
for r = 1, 10 do
  local t = {}
  for i = 1, n do t[#t + 1] = i % 1000 end
  local s = 0
  for i = 1, #t do s = (s + t[i]) % 65521 end
  local h = {}
  for i = 1, n / 10 do h["key" .. (i % 5000)] = i end
  for i = 1, n / 2 do s = s + (h["key" .. (i % 5000)] or 0) % 7 end
  local sparse = {}
  for i = 1, n / 2 do sparse[i * 3] = i end
  for i = 3, n * 3 / 2, 3 do s = s + sparse[i] % 5 end
  checksum = (checksum + s) % 65521
end
print("tables", k, checksum)
