-- Syntax and lexical errors, reported by loadstring with the chunk's name.

local cases = {
  "x = ",
  "x = = 1",
  "local 1 = 2",
  "if x then",
  "if x then else else end",
  "for i = 1 do end",
  "for a, b = 1, 2 do end",
  "function f( end",
  "function f(a,) end",
  "return return",
  "x = 1 2",
  "(a) = 1",
  "a.b:c = 1",
  "a + 1",
  "f() = 1",
  "local function() end",
  "break",
  "while true do end break",
  "x = '\\256'",
  "x = 'unfinished",
  "x = \"unfinished\nnext\"",
  "x = [[unfinished",
  "x = [==[ a ]=]",
  "x = [==x",
  "--[[ unfinished comment",
  "x = 3..2",
  "x = 1e",
  "x = 5abc",
  "x = 0x",
  "x = @",
  "x = ~1",
  "x = 1 ~ 2",
  "goto x",
  "local t = {1, 2,, 3}",
  "x = {[1] 2}",
  "f(",
  "a.b.c",
  "return 1,",
  "local a <const> = 1",
  "x = function(...) local function g() return ... end end",
  "x = ...",
  "function a:b:c() end",
  "x = y z",
  "f\n(g)",
  "local a, b, c",
  "x = \"\\q\"",
  "x = 'a\\\nb'",
  "do end end",
  "repeat until",
  "return (1, 2)",
  "x = not",
  "x = 1 +",
  "local x = 08",
  "local x = 1.2.3",
  "x = #",
  "x = {...}",
  "elseif",
  "for i in do end",
}
for _, src in ipairs(cases) do
  local f, err = loadstring(src)
  print(f and "ok" or err)
end

-- Chunk names in messages.
print(select(2, loadstring("x = = 1", "=custom")))
print(select(2, loadstring("x = = 1", "@file.lua")))
print(select(2, loadstring("x = = 1", "a string chunk name that is quite long indeed, longer than the limit")))
print(select(2, loadstring("\n\nx = = 1", "multi\nline")))
print(select(2, loadstring("x = = 1")))
print(select(2, loadstring("local a = 1\nx = = 1")))
print(select(2, loadstring("  leading spaces\nx = = 1")))
print(select(2, loadstring(string.rep("x", 100) .. " = = 1")))

-- Lines are counted across every kind of line break.
print(select(2, loadstring("a = 1\r\nb = 2\n\rc = = 3")))
print(select(2, loadstring("a = 1\n\nb = = 2")))
print(select(2, loadstring("a = [[\nx\ny]] b = = 2")))
print(select(2, loadstring("--[[\n\n]] b = = 2")))

-- Deep nesting.
print(select(2, loadstring("x = " .. string.rep("(", 300) .. "1" .. string.rep(")", 300))))
local ok = loadstring("x = " .. string.rep("(", 150) .. "1" .. string.rep(")", 150))
print("150 parens", ok ~= nil)
local locals = {}
for i = 1, 201 do locals[#locals + 1] = "local v" .. i .. " = " .. i end
print(select(2, loadstring(table.concat(locals, "\n"))))
local fewer = {}
for i = 1, 200 do fewer[#fewer + 1] = "local v" .. i .. " = " .. i end
print("200 locals", loadstring(table.concat(fewer, "\n")) ~= nil)

-- Runtime errors name the chunk too.
local f = loadstring("local t = nil\nreturn t.x", "=named")
print(pcall(f))
print(pcall(loadstring("return 1 + {}", "@some/file.lua")))
print(pcall(loadstring("error('raised')")))

-- load with a reader function, pieces of one byte.
local text = "return 1 + 2, 'pieces'"
local pos = 0
print(load(function() pos = pos + 1; return text:sub(pos, pos) end)())
print(type(load(function() return nil end)))
local parts = {"return ", "'a'", " .. ", "'b'"}
local i = 0
print(load(function() i = i + 1; return parts[i] end, "=parts")())
print(load(coroutine.wrap(function() coroutine.yield("x = ") coroutine.yield("= 1") end), "=co"))
