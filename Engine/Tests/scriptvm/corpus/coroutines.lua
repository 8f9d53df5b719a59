-- Coroutines: resume/yield values, status, wrap, errors, generators.

local co = coroutine.create(function(a, b)
  print("start", a, b)
  local c = coroutine.yield(a + b)
  print("got", c)
  local d, e = coroutine.yield(c * 2)
  print("got2", d, e)
  return "done", 99
end)
print(coroutine.status(co))
print(coroutine.resume(co, 1, 2))
print(coroutine.status(co))
print(coroutine.resume(co, 10))
print(coroutine.resume(co, "x", "y"))
print(coroutine.status(co))
print(coroutine.resume(co))

-- Generators with wrap.
local function range(n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end)
end
local s = 0
for i in range(100) do s = s + i end
print("sum", s)

-- Permutations (the manual's example).
local function permgen(a, n)
  n = n or #a
  if n <= 1 then coroutine.yield(a) else
    for i = 1, n do
      a[n], a[i] = a[i], a[n]
      permgen(a, n - 1)
      a[n], a[i] = a[i], a[n]
    end
  end
end
local perms = {}
for p in coroutine.wrap(function() permgen({1, 2, 3}) end) do perms[#perms + 1] = table.concat(p) end
print("perms", table.concat(perms, " "))

-- Errors inside a coroutine.
local bad = coroutine.create(function() local x = nil; return x.field end)
print("error", coroutine.resume(bad))
print("dead", coroutine.status(bad), coroutine.resume(bad))
local w = coroutine.wrap(function() error("wrapped failure") end)
print("wrap error", pcall(w))
local w2 = coroutine.wrap(function() error({code = 7}) end)
local ok, e = pcall(w2)
print("wrap table error", ok, type(e), e.code)

-- running and isyieldable-like checks.
print("main running", coroutine.running())
local inner = coroutine.create(function() return coroutine.running() == nil, type(coroutine.running()) end)
print("inner running", coroutine.resume(inner))
print("yield outside", pcall(coroutine.yield, 1))

-- Status from inside: running; the resumer is normal.
local outer
outer = coroutine.create(function()
  local nested = coroutine.create(function() return coroutine.status(outer) end)
  return coroutine.status(outer), coroutine.resume(nested)
end)
print("status inside", coroutine.resume(outer))

-- Resuming itself or a running coroutine.
local selfish
selfish = coroutine.create(function() return coroutine.resume(selfish) end)
print("self resume", coroutine.resume(selfish))

-- Yield across pcall is refused; across a metamethod too.
local across = coroutine.create(function() return pcall(coroutine.yield, 1) end)
print("across pcall", coroutine.resume(across))
local mt = setmetatable({}, {__index = function() return coroutine.yield("mm") end})
local across2 = coroutine.create(function() return mt.x end)
print("across mm", coroutine.resume(across2))

-- Passing many values and nils through yield and resume.
local echo = coroutine.create(function(...)
  local args = {...}
  while true do
    args = {coroutine.yield(select("#", unpack(args)), unpack(args))}
  end
end)
print("echo", coroutine.resume(echo, 1, nil, 3))
print("echo2", coroutine.resume(echo))
print("echo3", coroutine.resume(echo, nil, nil))

-- Producer/consumer.
local function producer()
  return coroutine.create(function()
    for _, w in ipairs({"alpha", "beta", "gamma"}) do coroutine.yield(w) end
    return nil
  end)
end
local p = producer()
local words = {}
while true do
  local _, w = coroutine.resume(p)
  if not w then break end
  words[#words + 1] = w
end
print("consumer", table.concat(words, ","), coroutine.status(p))

-- Deep recursion inside a coroutine and many coroutines alive at once.
local deep = coroutine.wrap(function()
  local function r(n) if n == 0 then coroutine.yield("bottom") return 0 end return 1 + r(n - 1) end
  return r(1000)
end)
print("deep", deep(), deep())
local many = {}
for i = 1, 200 do
  many[i] = coroutine.create(function(x) local y = coroutine.yield(x * 2); return x + y end)
end
local total = 0
for i = 1, 200 do local _, v = coroutine.resume(many[i], i); total = total + v end
for i = 1, 200 do local _, v = coroutine.resume(many[i], 1); total = total + v end
print("many", total)
print("bad arg", pcall(coroutine.resume, 1))
print("wrap dead", pcall(coroutine.wrap(function() end)), pcall(range(0)))
-- A native iterator of a generic for is a nested native call: it cannot
-- yield, its errors name the generator, and a wrapped generator drives it.
local iter = coroutine.create(function() for x in coroutine.yield, nil, nil do print("got", x) end return "end" end)
print("iterator yield", coroutine.resume(iter))
print("iterator dead", coroutine.resume(iter, 1))
print("iterator error", pcall(function() for _ in string.rep do end end))
local words = {}
for w in coroutine.wrap(function() for s in ("one two three"):gmatch("%a+") do coroutine.yield(s) end end) do
  words[#words + 1] = w
end
print("iterator words", table.concat(words, ","))
