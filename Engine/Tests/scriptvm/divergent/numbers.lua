-- Single-precision numbers: text, integer range, rounding, conversions.
print(0.1, 1 / 3, 2 / 3, 0.1 + 0.2, 0.1 + 0.2 == 0.3)
print(math.pi, 1e15, 123456789, 16777217 == 16777216)
print(16777216 + 1, 2 ^ 24 + 1 == 2 ^ 24)
-- A counter past 2^24 stops growing.
local i, n = 16777214, 0
while i < 16777220 and n < 10 do i = i + 1; n = n + 1 end
print(i, n)
-- Number to integer rounds half to even.
print(("abcdef"):sub(3.5), ("abcdef"):sub(2.5), ("abcdef"):sub(1, 4.5), string.rep("x", 2.5))
-- Only decimal text converts (then hexadecimal integers).
print(tonumber("inf"), tonumber("nan"), tonumber("0x1p4"), tonumber("0x10"), tonumber(" 12 "))
print(tonumber("-0x10"), tonumber("1000000000", 16), tonumber("ffffffffff", 16))
-- A loop from 0 to 1 by 0.1 ends one step early: the float sum overshoots.
local count = 0
for x = 0, 1, 0.1 do count = count + 1 end
print(count)
print(1e100 == math.huge, 2 ^ 128 == math.huge, 1e38 < math.huge)
print(string.format("%.10f", 0.1), 0.1 .. "", tostring(1 / 3))
