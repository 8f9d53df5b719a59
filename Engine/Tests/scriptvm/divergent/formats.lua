-- Integer formats take 32-bit values.
print(string.format("%d", 3e9), string.format("%x", -1), string.format("%X", -1))
print(string.format("%u", -1), string.format("%d", 2 ^ 31), string.format("%o", -8))
print(string.format("%i", -2 ^ 31), string.format("%d", 4294967296 + 5), ("%5.1d"):format(7.6))
