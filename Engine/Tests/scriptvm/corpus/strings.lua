-- The string library apart from patterns and formats.

local s = "Hello, World"
print(s:len(), s:upper(), s:lower(), s:reverse(), #s)
print(s:sub(1, 5), s:sub(-5), s:sub(-5, -2), s:sub(0), s:sub(8, 100), s:sub(5, 2), s:sub(-100, 2))
print(("abc"):rep(3), ("abc"):rep(0), ("abc"):rep(-1), ("x"):rep(1))
print(s:byte(), s:byte(1, 3), s:byte(-1), s:byte(100), s:byte(0))
print(string.char(72, 105), string.char(), pcall(string.char, 256), pcall(string.char, -1))
print(("a\0b"):len(), ("a\0b"):byte(2), ("a\0b"):upper() == "A\0B")
print(string.len(""), ("").upper(""), ("x"):sub(2), ("abc"):sub(2, 2))

-- Comparison and concatenation.
print("a" < "b", "a" < "aa", "b" > "aa", "A" < "a", "" == "", "abc" == "ab" .. "c")
print(1 .. 2, "x" .. 1.5, "y" .. -3)
local parts = {}
for i = 1, 10 do parts[#parts + 1] = string.char(64 + i) end
print(table.concat(parts), table.concat(parts, "-", 3, 6))

-- Escapes in literals.
print("tab\tnew\\line", "q\"uote", 'sq\'', "\65\066\0673", "\x", "a\
b")
print([[long
string]], [==[with ]] inside]==], #[[
skipped first newline]])
print(("%q"):format("a\nb\"c\\d\0e\r"))

-- tostring of numbers in strings, string to number coercion.
print("10" + 1, "0x10" * 1, "1e1" / 2, " 2 " ^ 2, pcall(function() return "a" - 1 end))
print(10 == "10", tostring(10) == "10")

-- string functions through the metatable and as values.
local upper = string.upper
print(upper("x"), ("%d"):rep(2), getmetatable("").__index == string)
print(string.sub("abc", 2.0), pcall(string.sub))
print(("x"):rep(3, ","))

-- Long strings and building.
local buf = {}
for i = 1, 1000 do buf[i] = tostring(i) end
local joined = table.concat(buf, ",")
print(#joined, joined:sub(1, 20), joined:sub(-15))
local acc = ""
for i = 1, 200 do acc = acc .. i end
print(#acc, acc:sub(-10))

-- Bytes above 127.
local high = string.char(200, 255, 128)
print(#high, high:byte(1, -1))
print(("\200"):upper() == "\200", ("\255") > ("\1"))
