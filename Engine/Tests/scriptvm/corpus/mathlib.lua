-- The math library on arguments whose results are exact in single precision.

print(math.abs(-3), math.abs(3), math.abs(-0.5), math.abs(0))
print(math.floor(3.5), math.floor(-3.5), math.floor(4), math.ceil(3.5), math.ceil(-3.5), math.ceil(4))
print(math.sqrt(16), math.sqrt(2.25), math.sqrt(0), math.sqrt(1024))
print(math.max(1), math.max(1, 5, 3), math.min(4, -2, 8), math.max(-1, -0.5), math.min(0.25, 0.5))
print(math.fmod(7, 3), math.fmod(-7, 3), math.fmod(7, -3), math.fmod(5.5, 2))
print(math.modf(3.75), math.modf(-3.75), math.modf(5))
print(math.pow(2, 8), math.pow(3, 3), math.pow(16, 0.5), math.pow(2, -2))
print(math.exp(0), math.log(1), math.log10(1000), math.log10(0.01), math.log(8) / math.log(2))
print(math.sin(0), math.cos(0), math.tan(0), math.asin(0), math.acos(1), math.atan(0))
print(math.atan2(0, 1), math.sinh(0), math.cosh(0), math.tanh(0))
print(math.deg(0), math.rad(0), math.deg(math.pi) == 180)
print(math.frexp(8), math.frexp(0.5), math.frexp(-3), math.frexp(0))
print(math.ldexp(1, 4), math.ldexp(0.75, 2), math.ldexp(3, -1))
print(math.huge, -math.huge, math.huge > 1e30, -math.huge < -1e30)
print(math.floor(-0.0) == 0, 1 / math.huge, math.max(math.huge, 1))
print(math.fmod(1, 1), math.fmod(0, 5), 2^-1, 2^-10)
print(math.sqrt(-1) ~= math.sqrt(-1), 0/0 ~= 0/0, math.huge - math.huge ~= 0)
print(pcall(math.floor), pcall(math.max), pcall(math.min), pcall(math.abs, "x"))
print(math.floor("3.5"), math.abs("-2"), math.max("10", 9))
print(math.random and "random", math.randomseed and "randomseed")
-- math.random's values are the runtime's generator; only the ranges are compared.
math.randomseed(7)
local inRange = true
for i = 1, 200 do
  local a, b, c = math.random(), math.random(10), math.random(-5, 5)
  if a < 0 or a >= 1 or b < 1 or b > 10 or c < -5 or c > 5 or b ~= math.floor(b) then inRange = false end
end
print("random ranges", inRange, pcall(math.random, 0), pcall(math.random, 3, 1), pcall(math.random, 1, 2, 3))
local sum = 0
for i = 1, 64 do sum = sum + 2 ^ (i % 20) end
print("powers", sum)
local h = 0
for i = 1, 100 do h = (h * 31 + i) % 65521 end
print("hash", h)
