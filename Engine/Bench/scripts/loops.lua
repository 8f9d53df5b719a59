-- tiny: 2
-- Numeric for and while loops with integer and fractional arithmetic,
-- results kept below 2^24. Size: outer iterations (times 10,000 inner).
local n = tonumber(arg and arg[1]) or 3000
local acc, frac = 0, 0
for i = 1, n do
  for j = 1, 10000 do
    acc = (acc + i * 3 + j % 7 - (j - i) / 2) % 65521
  end
  local k = 0
  while k < 100 do
    frac = frac + 0.25 * k - k / 4
    k = k + 1
  end
end
print("loops", n, acc, frac)
