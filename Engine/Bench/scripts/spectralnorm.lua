-- tiny: 10
-- Spectral norm: nested loops over closures that multiply by the matrix
-- and its transpose. The norm prints with few digits, so single and double
-- precision agree. Size: the matrix order.
local n = tonumber(arg and arg[1]) or 500

local function A(i, j)
  local ij = i + j - 1
  return 1.0 / (ij * (ij - 1) * 0.5 + i)
end

local function multiplier(entry)
  return function(x, y, order)
    for i = 1, order do
      local sum = 0
      for j = 1, order do sum = sum + entry(i, j) * x[j] end
      y[i] = sum
    end
  end
end

local Av = multiplier(A)
local Atv = multiplier(function(i, j) return A(j, i) end)

local function AtAv(x, y, t, order)
  Av(x, t, order)
  Atv(t, y, order)
end

local u, v, t = {}, {}, {}
for i = 1, n do u[i] = 1 end
for _ = 1, 10 do
  AtAv(u, v, t, n)
  AtAv(v, u, t, n)
end
local vBv, vv = 0, 0
for i = 1, n do
  local ui, vi = u[i], v[i]
  vBv = vBv + ui * vi
  vv = vv + vi * vi
end
print("spectralnorm", n, string.format("%0.4f", math.sqrt(vBv / vv)))
