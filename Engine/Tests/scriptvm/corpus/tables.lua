-- Tables: constructors, length, the table library, sort of random integer lists.

local t = {1, 2, 3, x = "x", [10] = 10, ["key with space"] = true}
print(#t, t.x, t[10], t["key with space"])
local n = {[1] = "a", [2] = "b", [3] = "c"}
print(#n, table.concat(n))
local nested = {{1, 2}, {3, {4, 5}}}
print(nested[2][2][2], #nested[2])

-- insert, remove, concat, maxn, getn.
local l = {}
for i = 1, 5 do table.insert(l, i * 10) end
table.insert(l, 1, 5)
table.insert(l, 4, 25)
print(table.concat(l, " "), #l)
print(table.remove(l), table.remove(l, 1), table.remove(l, 3), table.concat(l, " "))
print(table.remove({}), #l, table.maxn({1, 2, [10] = 3}), table.maxn({}), table.getn({1, 2}))
print(pcall(table.insert, l, 1, 2, 3), pcall(table.insert))
print(table.concat({}), table.concat({1, "a", 2.5}), table.concat({1, 2, 3}, ", ", 2, 3))
print(pcall(table.concat, {1, {}, 3}))
print(pcall(table.concat, {1, 2}, ",", 1, 3))

-- foreach and foreachi.
local acc = {}
table.foreachi({"a", "b", "c"}, function(i, v) acc[#acc + 1] = i .. v end)
print(table.concat(acc, " "))
print(table.foreachi({1, 2, 3}, function(i, v) if v == 2 then return "stop" .. i end end))
local total = 0
table.foreach({a = 1, b = 2, c = 3}, function(k, v) total = total + v end)
print(total)

-- Sort of pseudo-random integer lists (an LCG kept below 2^24), with and
-- without comparators, and checks that the results are ordered.
local seed = 4242
local function rand(m) seed = (seed * 75 + 74) % 65537; return seed % m end
local function check(list, lessOrEqual)
  for i = 2, #list do if not lessOrEqual(list[i - 1], list[i]) then return false end end
  return true
end
for _, size in ipairs({0, 1, 2, 3, 10, 100, 1000}) do
  local list = {}
  for i = 1, size do list[i] = rand(1000) end
  local copy = {unpack(list)}
  table.sort(list)
  table.sort(copy, function(a, b) return a > b end)
  local sum = 0
  for i = 1, size do sum = sum + list[i] end
  print("sort", size, check(list, function(a, b) return a <= b end),
        check(copy, function(a, b) return a >= b end), sum, list[1], list[size])
end
local dups = {}
for i = 1, 300 do dups[i] = rand(5) end
table.sort(dups)
print("dups", table.concat(dups, "", 1, 20), dups[150], dups[300])
local words = {"pear", "apple", "fig", "banana", "cherry", "date", "Apple", "10", "9"}
table.sort(words)
print(table.concat(words, " "))
table.sort(words, function(a, b) return #a < #b or (#a == #b and a < b) end)
print(table.concat(words, " "))
local recs = {}
for i = 1, 50 do recs[i] = {key = rand(10), id = i} end
table.sort(recs, function(a, b) if a.key ~= b.key then return a.key < b.key end return a.id < b.id end)
local out = {}
for i = 1, 10 do out[i] = recs[i].key .. ":" .. recs[i].id end
print(table.concat(out, " "))
print(pcall(table.sort, {3, "a", 1}))
print(pcall(table.sort, {1, 2, 3}, 5))
local sorted = {5, 4, 3, 2, 1}
table.sort(sorted, function(a, b) return a < b end)
print(table.concat(sorted, ","))
-- Equal numbers that can be told apart (signed zeros) and NaNs, which
-- compare false both ways: where each one lands shows every move the sort
-- made.
local zero = 0
local signed = {}
for i = 1, 300 do
  local r = rand(13)
  signed[i] = r == 0 and -zero or r == 1 and zero or r == 2 and 0 / zero or r - 6
end
table.sort(signed)
for i = 1, #signed do
  local v = signed[i]
  signed[i] = v ~= v and "n" or v == 0 and (1 / v < 0 and "-0" or "+0") or v
end
print(table.concat(signed, " "))
-- Shifts by insert and remove in front, in lists all in the array part and
-- in lists whose keys reach into the hash part.
local shifted, spread = {}, {}
for i = 1, 200 do table.insert(shifted, 1, i) end
for i = 1, 60 do table.remove(shifted, 1 + i % 7) end
spread[1], spread[2], spread[3] = "a", "b", "c"
table.insert(spread, 1, "x")
table.insert(spread, 3, "y")
print(#shifted, shifted[1], shifted[70], shifted[140], table.remove(spread, 2), table.concat(spread, ","))

-- Length with trailing nils and setn.
local holes = {1, 2, nil, 4}
print(#holes == 4 or #holes == 2)
print(pcall(table.setn, {}, 1))
local grow = {}
for i = 1, 100 do grow[i] = i end
for i = 100, 51, -1 do grow[i] = nil end
print(#grow)

-- Tables as keys, booleans as keys, float keys that are integral.
local keyT = {}
local m = {[keyT] = "table", [true] = "true", [2.0] = "two", [2.5] = "two and a half"}
print(m[keyT], m[true], m[2], m[2.5], m[false])
m[2] = nil
print(m[2.0], next({}, nil))

-- Mutating during traversal: assigning existing keys is allowed.
local mut = {a = 1, b = 2, c = 3}
for k, v in pairs(mut) do mut[k] = v * 10 end
print(mut.a + mut.b + mut.c)
for k in pairs(mut) do mut[k] = nil end
print(next(mut))

-- Big tables.
local big = {}
for i = 1, 3000 do big[i] = i end
print(#big, big[2000])
local hash = {}
for i = 1, 1000 do hash["k" .. i] = i end
local hsum = 0
for k, v in pairs(hash) do hsum = hsum + v end
print(hsum, hash.k500)

-- insert and remove move elements between the array and the hash parts:
-- lists built backwards (hash part), with a key past the border, and
-- long front insertions and removals.
local function list(t, n) local o = {} for i = 0, n do o[#o + 1] = tostring(rawget(t, i)) end return table.concat(o, ",") end
local backwards = {}
for i = 8, 1, -1 do backwards[i] = i * 2 end
local mixed = {1, 2, 3}
mixed[4], mixed[5], mixed[7] = 4, 5, 7
for _, t in ipairs({backwards, mixed}) do
  table.insert(t, 1, "x")
  table.insert(t, 3, "y")
  table.insert(t, #t + 3, "z")
  print(#t, list(t, 14))
  print(table.remove(t, 1), table.remove(t, 2), table.remove(t), table.remove(t, #t + 5), #t, list(t, 14))
end
local front = {}
for i = 1, 600 do table.insert(front, 1, {i}) end
local fsum = 0
for i = 1, 300 do fsum = fsum + table.remove(front, 1)[1] * (i % 7) end
print(fsum, #front, front[1][1], front[#front][1])
