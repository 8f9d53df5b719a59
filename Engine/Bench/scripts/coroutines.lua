-- tiny: 5
-- Coroutine switches: a generator and a pipeline of resumes and yields.
-- Size: thousands of switches per stage.
local n = tonumber(arg and arg[1]) or 5000
local function generator(limit)
  return coroutine.wrap(function()
    for i = 1, limit do coroutine.yield(i % 97) end
    return nil
  end)
end
local function filter(source)
  return coroutine.wrap(function()
    for v in source do if v % 2 == 0 then coroutine.yield(v) end end
    return nil
  end)
end
local total, count = 0, 0
for v in filter(generator(n * 1000)) do total = (total + v) % 65521; count = count + 1 end
local co = coroutine.create(function(a) while true do a = coroutine.yield(a + 1) end end)
local x = 0
for i = 1, n * 500 do local _, r = coroutine.resume(co, x); x = r % 1000 end
print("coroutines", n, total, count, x)
