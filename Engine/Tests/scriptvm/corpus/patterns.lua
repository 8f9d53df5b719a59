-- Patterns: find, match, gmatch, gsub with every kind of replacement.

print(("hello world"):find("wor"), ("hello world"):find("o", 5), ("hello"):find("l", -2))
print(("a.b"):find(".", 1, true), ("a.b"):find("%."), ("abc"):find(""), ("abc"):find("", 10))
print(("abc"):find("b", -10), ("abc"):find("x"), ("aaa"):find("a-", 2))
print(("hello"):match("(h)(e)(l)"), ("key=value"):match("(%w+)=(%w+)"), ("  trim  "):match("^%s*(.-)%s*$"))
print(("2024-01-15"):match("(%d+)-(%d+)-(%d+)"))
print(("abc"):match("()b()"), ("abc"):match(".-"), ("abc"):match(".*"), ("abc"):match("^b"))
print(("[tag]"):match("%[(.-)%]"), ("f(a(b)c)"):match("%b()"), ("THE (quick) fox"):find("%f[%a]%a+"))
print(("x = 10, y = 20"):gsub("(%w+) = (%w+)", "%2 = %1"))
print(("hello"):gsub("", "-"))
print(("abc"):gsub("%w", "%0%0"), ("abc"):gsub("b", "%%"))
print(("hello world"):gsub("o", "0", 1))
print(("$name is $age"):gsub("%$(%w+)", {name = "Bob", age = 42}))
print(("1 2 3"):gsub("%d", function(d) return d * 2 end))
print(("keep"):gsub("e", function() return nil end), ("keep"):gsub("e", function() return false end))
print(("abc"):gsub(".", {a = 1, b = false}), pcall(string.gsub, "abc", ".", {a = true}))
print(pcall(string.gsub, "abc", "(", "x"), pcall(string.gsub, "abc", "%", "x"))
print(pcall(string.gsub, "abc", "[a", "x"), pcall(string.gsub, "abc", "a", "%2"))
print(pcall(string.find, "a", "(()"), pcall(string.match, "a", "%1"))
print(pcall(string.gsub, "abc", ".", {}, "x"))

local words = {}
for w in ("the quick brown fox"):gmatch("%a+") do words[#words + 1] = w end
print(table.concat(words, "|"))
local pairsOut = {}
for k, v in ("a=1, b=2, c=3"):gmatch("(%w+)=(%w+)") do pairsOut[#pairsOut + 1] = k .. v end
print(table.concat(pairsOut, " "))
local positions = {}
for p in ("abab"):gmatch("()a") do positions[#positions + 1] = p end
print(table.concat(positions, ","))
local empties = 0
for _ in ("abc"):gmatch("") do empties = empties + 1 end
print("empty matches", empties)

-- Classes and their complements.
local all = {}
for i = 0, 127 do all[#all + 1] = string.char(i) end
local ascii = table.concat(all)
for _, class in ipairs({"%a", "%d", "%l", "%s", "%u", "%w", "%x", "%p", "%c", "%A", "%D", "%S", "%W"}) do
  local n = select(2, ascii:gsub(class, ""))
  io.write(class, "=", n, " ")
end
print()
print(("a1-B2_c3"):gsub("[%a_]", "*"), ("x^y"):gsub("[%^]", "!"), ("a-b]c"):gsub("[]-]", "."))
print(("hello"):gsub("l+", "L"), ("hello"):gsub("l*", "L"), ("hello"):gsub("l?", "L"))
print(("aaa"):match("^(a-)a$"), ("<<a>>"):match("<(.-)>"), ("<<a>>"):match("<(.*)>"))
print(("hello world from lua"):match("^(%w+)%s+(.+)$"))
print(("abc123def"):match("%a+(%d+)%a+"), ("  x"):find("%S"), ("%"):find("%%"))
print(("one;two;;three"):gsub(";;", ";nil;"), ("CamelCaseString"):gsub("(%u)", " %1"))
print(string.find("abc", "b", nil, nil), string.match("x", "()"), string.gsub("abc", "b*", "-"))
print(("f(x) = x^2"):gsub("%^(%d)", "**%1"), ("path/to/file.txt"):match("([^/]+)%.(%w+)$"))
print(("%d"):gsub("%%d", "num"), ("a.b.c"):gsub("%.", "/"))
print(("alpha"):gsub("(a)(l)", "%2%1"), (" x "):gsub("%s", "%%s"))
print(("backref aXa bYc"):match("(%a)X%1"), ("xyzzy"):find("(z)%1"))
print(string.rep("ab", 3):gsub("(ab)", "%1."))
local count = 0
string.gsub("aaa", "a", function(x) count = count + 1 end)
print("callback count", count)
print(pcall(string.rep))
print(("x"):gsub("x", "%1"), pcall(string.gsub, "x", "x", "%9"))
-- Patterns whose matches must start with a byte of one class behind
-- leading captures or a frontier (the searches skip other positions):
-- results, and errors raised or not raised, through find, gmatch, gsub and
-- match from position 2.
local leading = {
  {"hello world 123 abc45", "(%d+)"}, {"hello world 123 abc45", "((%a)(%a+))"}, {"x", "(()%a)"},
  {"THE (quick) fox", "%f[%a]%a+"}, {"THE (quick) fox", "(%f[%a]%a+)"}, {"THE (quick) fox", "%f[%l]%a+"},
  {"aaa", "%f[%a]"}, {"abc", "%f[%a]%"}, {"abc", "%f[%z]%"}, {"123", "%f[%a]%"}, {"abc", "%fa"},
  {"abc", "(%f[a"}, {"abc", "%f[%a][a"}, {"123", "%f[%a][a"}, {"a.b", "(%.)"}, {"[x]", "(%[)(%a)"},
  {"abc", "(((((a)))))"}, {"abc", "((((b))))"}, {"ab", "(a*)"}, {"ab", "(a?)b"}, {"xyz", "()y()"},
  {"a1b2", "(%d)(%a?)"}, {"abc", "($)"}, {"f(a(b)c)", "(%b())"}, {"", "(%a)"}, {"abc", "(%"}, {"abc", "(["},
}
for _, case in ipairs(leading) do
  local s, p = case[1], case[2]
  local found = {pcall(string.find, s, p)}
  local pairs = {pcall(function()
    local t = {}
    for a, b in s:gmatch(p) do t[#t + 1] = tostring(a) .. "/" .. tostring(b) end
    return table.concat(t, ",")
  end)}
  local replaced = {pcall(string.gsub, s, p, "<%0>")}
  local matched = {pcall(string.match, s, p, 2)}
  print(p, found[1], found[2], found[3], found[4], pairs[1], pairs[2], replaced[1], replaced[2], replaced[3],
        matched[1], matched[2])
end
-- Replacement text naming captures: text captures, a position capture, an
-- unfinished one, a missing one.
print(("abc"):gsub("(b)", "[%1%1]"), ("abc"):gsub("()b", "%1"), ("ab"):gsub("(a)(b)", "%2%1%0%%"))
print(pcall(string.gsub, "abc", "(b)", "%2"), pcall(string.gsub, "abc", "(b", "%1"))
