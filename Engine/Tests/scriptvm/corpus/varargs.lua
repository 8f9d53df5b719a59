-- Variable arguments: select, unpack, adjustment, '...' in expressions.

local function count(...) return select("#", ...) end
print("count", count(), count(nil), count(nil, nil), count(1, nil, 3, nil))

local function pass(...) return ... end
print("pass", pass(1, 2, 3))
print("pass first", (pass(1, 2, 3)))
print("middle", pass(1, 2), pass(3, 4))

local function tail(...) return select(2, ...) end
print("select", tail("a", "b", "c"), select(-1, "x", "y", "z"), select(-2, "x", "y", "z"))
print("select err", pcall(select, 0, "a"))
print("select err2", pcall(select, -5, "a"))

local t = {pass(1, 2, 3)}
print("table", #t, t[1], t[3])
local t2 = {pass(1, 2, 3), 10}
print("not last", #t2, t2[1], t2[2])
local t3 = {n = 1, ...}
print("main vararg", #t3, t3[1], t3.n)

local function fixed(a, b, ...)
  local extra = {...}
  return a, b, #extra, extra[#extra]
end
print("fixed", fixed(1))
print("fixed2", fixed(1, 2, 3, 4, 5))

print("unpack", unpack({1, 2, 3}))
print("unpack range", unpack({1, 2, 3, 4, 5}, 2, 4))
print("unpack empty", unpack({}, 1, 0))
print("unpack nils", select("#", unpack({}, 1, 3)))

local function sum(...)
  local s = 0
  for i = 1, select("#", ...) do s = s + (select(i, ...)) end
  return s
end
print("sum", sum(1, 2, 3, 4, 5, 6, 7, 8, 9, 10))

-- 'arg' in a vararg function that never uses '...'.
local function old(...) return arg and arg.n, arg and arg[2] end
print("arg", old(7, 8, 9))
local function modern(...) local n = select("#", ...); return arg end
print("arg absent", modern(1))

-- Many values through calls.
local big = {}
for i = 1, 200 do big[i] = i end
print("many", select("#", unpack(big)), (select(200, unpack(big))))
local function last(...) local n = select("#", ...); return (select(n, ...)) end
print("last", last(unpack(big)))

-- Varargs in a table constructor after a method call and in string.format.
print(string.format("%d-%d-%d", pass(7, 8, 9)))
local function wrap(...) return {...} end
print("wrap", #wrap(nil, nil, 3))
print("parens", (pass()))
print("concat", table.concat({pass("a", "b", "c")}, ","))
