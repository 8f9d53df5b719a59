-- Library points where the engine's interpreter goes its own way.
local f = assert(io.open("lines.txt", "w"))
f:write("one\ntwo\n")
f:close()
io.input("lines.txt")
local got = {}
for l in io.lines(nil) do got[#got + 1] = l end
io.input():close()
print(table.concat(got, ","))
print(pcall(debug.getinfo, 1, ">S"))
print(type(os.clock()), os.clock() >= 0)
print(string.dump(loadstring("return 1")):byte(1, 12))
print(pcall(string.dump, print))
-- "*n" reads decimal numbers only: hexadecimal text, "inf" and "nan" stop it
-- where a decimal number ends.
local nf = assert(io.open("nums.txt", "w"))
nf:write("0x1F\ninf nan 7")
nf:close()
local nr = io.open("nums.txt")
print(nr:read("*n", "*l"))
print(nr:read("*n"), nr:read(4), nr:read("*n"), nr:read(4), nr:read("*n"))
nr:close()
os.remove("nums.txt")
os.remove("lines.txt")
