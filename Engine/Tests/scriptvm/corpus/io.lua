-- io in a scratch folder: write, read formats, lines, seek, modes, errors.

local name = "scratch.txt"
local f = assert(io.open(name, "w"))
print(io.type(f), io.type(io.stdout), io.type(42))
print(f:write("line one\n", 2, " two\n", 3.5, "\n") == f, f:write("") == f)
f:write("12 34.5 abc\n")
f:write("last line without newline")
f:close()
print(io.type(f), pcall(f.write, f, "x"))
print(tostring(f))

for line in io.lines(name) do io.write("[", line, "]") end
print()
local r = io.open(name)
print(r:read("*l"), r:read("*l"), r:read("*l"))
print(r:read("*n"), r:read("*n"), r:read("*n"), r:read("*l"))
print(r:read("*a"))
print(r:read("*a") == "", r:read("*l"), r:read(0), r:read(5))
print(r:seek("set", 5), r:read(3), r:seek("cur"), r:seek("end"))
print(r:seek("set"), r:read(4), r:read(0))
print(pcall(r.read, r, "*x"))
r:close()

local rr = io.open(name)
local all = rr:read("*a")
rr:close()
print(#all, select(2, all:gsub("\n", "")))

-- Append and read back with several formats at once.
local a = io.open(name, "a")
a:write("\nappended 7")
a:close()
local rd = io.open(name, "r")
local lines = 0
for l in rd:lines() do lines = lines + 1 end
rd:close()
print("lines", lines)

-- Decimal numbers in all their forms (hexadecimal text is not one here:
-- divergent/libraries.lua).
local nf = io.open("nums.txt", "w")
nf:write("  42  -7 +31 1e2 .5 5. abc")
nf:close()
local nr = io.open("nums.txt")
print(nr:read("*n", "*n", "*n", "*n", "*n", "*n", "*n"))
nr:close()

-- The default input and output.
io.output("out.txt")
io.write("through default output\n")
io.output():close()
io.output(io.stdout)
io.input("out.txt")
print(io.read("*l"), io.read("*l"))
io.input():close()
io.input(io.stdin)
print(pcall(io.lines, "does-not-exist.txt"))

-- Errors return nil and a message.
local missing, msg, code = io.open("no/such/file.txt")
print(missing, msg, code)
print(os.remove("does-not-exist.txt"))
print(os.rename(name, "renamed.txt"), io.open(name), io.open("renamed.txt") ~= nil)
print(os.remove("renamed.txt"), os.remove("nums.txt"), os.remove("out.txt"))

-- Binary data and long lines.
local b = io.open("bin.dat", "wb")
local bytes = {}
for i = 0, 255 do bytes[#bytes + 1] = string.char(i) end
b:write(table.concat(bytes), string.rep("y", 10000))
b:close()
local br = io.open("bin.dat", "rb")
local data = br:read("*a")
br:close()
print(#data, data:byte(1), data:byte(256), data:sub(-3))
-- Counted reads across many buffer sizes, past the end and at it.
local cr = io.open("bin.dat", "rb")
local pieces = {}
for _, count in ipairs({1, 511, 512, 513, 1000, 4096, 3000, 20000}) do
  local piece = cr:read(count)
  pieces[#pieces + 1] = piece and #piece or "nil"
end
print(table.concat(pieces, " "), cr:read(1), cr:read(0), cr:read("*a") == "")
cr:seek("set", 200)
local rest = cr:read("*a")
print(#rest, rest == data:sub(201))
cr:close()
local lr = io.open("bin.dat", "rb")
lr:seek("set", 256)
print(#lr:read("*l"), lr:read("*l"))
lr:close()
os.remove("bin.dat")

-- setvbuf, flush, closing the standard files is refused.
print(io.stdout:setvbuf("no"), io.stdout:flush(), io.flush())
print(io.stdout:close())
print(io.type(io.stdout))
local w = io.open("w.txt", "w")
print(w:seek("end"), w:write("abc") == w, w:seek("cur"))
w:close()
os.remove("w.txt")
print(io.read and "read", io.write == io.stdout.write, type(io.popen))
