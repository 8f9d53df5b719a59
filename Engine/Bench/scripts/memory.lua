-- tiny: 200
-- Table-heavy memory: records of three fields in an array and a string-keyed
-- index over them. Size: records.
local n = tonumber(arg and arg[1]) or 1000000
local records = {}
local index = {}
for i = 1, n do
  local r = {id = i, name = "record" .. i, value = i % 1000}
  records[i] = r
  index[r.name] = r
end
local sum = 0
for i = 1, n, 7 do sum = (sum + index["record" .. i].value) % 65521 end
print("memory", n, #records, sum, records[n].name)
