-- Arithmetic on whole numbers below 2^24, where single and double precision
-- agree exactly.

print(1 + 2, 7 - 10, 6 * 7, 84 / 2, 2 ^ 10, 2 ^ 23, -(-5))
print(17 % 5, -17 % 5, 17 % -5, -17 % -5, 0 % 7, 5.5 % 2)
print(7 / 2, -7 / 2, 1 / 4, 3 / 8, 1 / 1024)
print(16777215, 16777215 + 0, 8388608 * 2 - 1, -16777215)
print(2 ^ 0, 0 ^ 0, 10 ^ 2, (-2) ^ 3, 4 ^ 0.5)
print(math.floor(7 / 2), math.ceil(7 / 2), math.floor(-7 / 2), math.ceil(-7 / 2))
print(1e3, 1e6, 123456, 1234567, 12345678, 0.5, 0.25, 0.125)
print(100 == 100.0, 3 == 3, 2 < 3, -1 < 0, 5 <= 5, 5 >= 6)
print(0x10, 0xff, 0XFF, 0xABCDEF, 0x7fffff)
print(tonumber("10"), tonumber("  12  "), tonumber("0x1F"), tonumber("1e2"), tonumber("5."), tonumber(".5"))
print(tonumber("z", 36), tonumber("ff", 16), tonumber("777", 8), tonumber("101", 2), tonumber("zz", 36))
print(tonumber("8", 8), tonumber(""), tonumber(" "), tonumber("1 2"), tonumber("0x"), tonumber("1e"))
print(tonumber(nil), tonumber(true), tonumber({}), tonumber(15), tonumber("0x10"))
print(pcall(tonumber, "10", 1), pcall(tonumber, "10", 37))
print(-0 == 0, 1 / 2 * 2, 3 * (1 / 3) == 1)
print(tostring(1e5), tostring(2^24), tostring(-2^23), tostring(255 / 5))

-- Loops with integral bounds and steps.
local s = 0
for i = 1, 1000 do s = s + i end
print("sum", s)
local c = 0
for i = 10, 1, -3 do c = c + 1 end
print("down", c)
local n = 0
for i = 1, 0 do n = n + 1 end
print("empty", n)
for i = 1, 3 do local j = i * 2; i = j; io.write(i, " ") end
print()
local t = {}
for i = -2, 2 do t[#t + 1] = i end
print(table.concat(t, ","))
for i = 0.5, 2.5, 0.5 do io.write(i, ";") end
print()

-- Integer division and remainder identities.
local okid = true
for a = -20, 20 do
  for b = -7, 7 do
    if b ~= 0 then
      local q = math.floor(a / b)
      if a ~= q * b + a % b then okid = false end
    end
  end
end
print("identity", okid)

-- Fibonacci, factorials, gcd, primes: exact below 2^24.
local fib = {1, 1}
for i = 3, 35 do fib[i] = fib[i - 1] + fib[i - 2] end
print("fib", fib[10], fib[20], fib[30], fib[35])
local f = 1
for i = 1, 10 do f = f * i end
print("10!", f)
local function gcd(a, b) while b ~= 0 do a, b = b, a % b end return a end
print("gcd", gcd(1071, 462), gcd(17, 5), gcd(0, 9))
local primes, count = {}, 0
for i = 2, 2000 do
  local isPrime = true
  for _, p in ipairs(primes) do
    if p * p > i then break end
    if i % p == 0 then isPrime = false; break end
  end
  if isPrime then primes[#primes + 1] = i; count = count + 1 end
end
print("primes", count, primes[#primes])

-- A linear congruential generator kept below 2^24.
local seed = 12345
local function lcg() seed = (seed * 75 + 74) % 65537; return seed end
local xs = {}
for i = 1, 10 do xs[i] = lcg() end
print("lcg", table.concat(xs, " "))

-- Comparisons of mixed integers and halves.
print(0.5 + 0.5 == 1, 1.5 * 2, 2.5 - 0.5, 3 / 2 == 1.5, 10 % 3.5)
print(string.format("%d %5d %-5d| %05d %x %X %o", 42, 42, 42, 42, 255, 255, 8))
print(8388607 + 1, 16777216 - 1, 4096 * 4096 - 1)
print(math.max(3, 9, -1), math.min(3, 9, -1), math.abs(-12), math.fmod(17, 5), math.fmod(-17, 5))
print(math.modf(7.5), math.modf(-7.5), math.floor(-0.5), math.ceil(0.5))
