-- string.format with every directive, flags, widths and precisions, on
-- values that print the same in single and double precision.

print(string.format("%d %i %u", 42, -42, 42))
print(string.format("[%5d] [%-5d] [%05d] [%+d] [% d] [%.3d]", 7, 7, 7, 7, 7, 7))
print(string.format("%x %X %#x %o %#o %08x", 255, 255, 255, 8, 8, 48879))
print(string.format("%c%c%c", 76, 117, 97))
print(string.format("%e %E %.2e %10.3e", 1024, 0.5, 12345, -0.125))
print(string.format("%f %.0f %.1f %10.2f %-10.2f|", 1.5, 2.5, 0.25, -3.75, 1024))
print(string.format("%g %g %g %g %G %.3g", 100000, 1000000, 0.0001, 0.00001, 1e20, 1234.5))
print(string.format("%s %10s %-10s| %.2s", "str", "right", "left", "truncate"))
print(string.format("%q", "line\nbreak \"quoted\" back\\slash \0 zero \r cr"))
print(string.format("%%"), string.format("no directives"), string.format("%s", 12))
print(string.format("%5.2f", 3.25), pcall(string.format, "%123d", 1))
print(string.format("%s %s", 1, 2.5), string.format("%d", 3.0), string.format("%d", "10"))
print(string.format("%s", true and "yes"), pcall(string.format, "%s"))
print(pcall(string.format, "%d", "x"), pcall(string.format, "%y", 1))
print(pcall(string.format, "%1234d", 1), pcall(string.format, "%.123d", 1))
print(pcall(string.format, "%-+ #0d", 1), pcall(string.format, "%-+ #0-d", 1))
print(pcall(string.format, "%s", setmetatable({}, {__tostring = function() return "meta" end})))
print(string.format("%-5s|%5s|", "ab", "cd"), string.format("%.0s|", "gone"))
print(string.format("%x", 0), string.format("%o", 0), string.format("%e", 0))
print(string.format("%.14g", 0.5), string.format("%.14g", 100), string.format("%g", 2^20))
print(string.format("%d items at %5.1f each = %.2f", 3, 1.5, 4.5))
print(string.format("%s", string.rep("x", 200)):len())
print(string.format("%c", 0):len(), string.format("a%cb", 0):len())
print(#string.format("%099d", 7), string.format("%.99f", 0.5):sub(1, 10))
print(string.format("%5s", tostring(nil == nil)))
print(pcall(string.format, "%s %s", 1))
print(pcall(string.format))
-- "%f" with widths and precisions over values a float holds exactly, ties
-- to even among them, signed zeros, and values past the exact range.
local zero = 0
local fixedValues = {0, -zero, 0.5, 1.5, 2.5, -0.5, -2.5, 0.125, 0.375, -0.0625, 1 / 1024, 3.0517578125e-05,
                     123456.75, -98765.5, 16777216, 2 ^ 31, 2 ^ 40, 2 ^ 60, -2 ^ 70, 1 / 0, -1 / 0}
local fixedFormats = {"%f", "%.0f", "%.1f", "%.2f", "%5.2f", "%10.3f", "%.12f", "%3.f", "%.13f", "%-8.2f", "%08.2f",
                      "%+.2f"}
for _, f in ipairs(fixedFormats) do
  local row = {}
  for i, v in ipairs(fixedValues) do row[i] = string.format(f, v) end
  print(f, table.concat(row, "|"))
end
-- Decimal text to numbers: digits alone and everything around them.
print(tonumber("12"), tonumber(" -0 "), 1 / tonumber("-0"), tonumber("+7"), tonumber("  42\n"), tonumber("12 3"),
      tonumber("0x1F"), tonumber("-"), tonumber(""), tonumber("16777216"), tonumber("1."), tonumber("007"))
