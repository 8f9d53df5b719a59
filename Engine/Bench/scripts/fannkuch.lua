-- tiny: 5
-- Fannkuch: permutations of a small array, prefix reversals counted, with
-- the checksum over every permutation, three times. Size: the array length.
local n = tonumber(arg and arg[1]) or 9

local function fannkuch(count)
  local perm, perm1, counts = {}, {}, {}
  for i = 1, count do perm1[i] = i end
  local maxFlips, checksum, sign = 0, 0, 1
  local r = count
  while true do
    while r > 1 do
      counts[r] = r
      r = r - 1
    end
    for i = 1, count do perm[i] = perm1[i] end
    local flips = 0
    local first = perm[1]
    while first ~= 1 do
      local i, j = 1, first
      while i < j do
        perm[i], perm[j] = perm[j], perm[i]
        i = i + 1
        j = j - 1
      end
      flips = flips + 1
      first = perm[1]
    end
    if flips > maxFlips then maxFlips = flips end
    checksum = checksum + sign * flips
    sign = -sign
    -- The next permutation: rotate the first r + 1 elements until one
    -- counter is left over.
    while true do
      if r == count then return checksum, maxFlips end
      local p0 = perm1[1]
      for i = 1, r do perm1[i] = perm1[i + 1] end
      perm1[r + 1] = p0
      counts[r + 1] = counts[r + 1] - 1
      if counts[r + 1] > 0 then break end
      r = r + 1
    end
  end
end

for _ = 1, 3 do
  local checksum, flips = fannkuch(n)
  print("fannkuch", n, checksum, flips)
end
