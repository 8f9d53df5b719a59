-- require hands the module name, as it is, to the script-file loader; with
-- the default loader that is a file of exactly that name.
local function write(name, text)
  local f = assert(io.open(name, "w"))
  f:write(text)
  f:close()
end
write("greeting", "loads = (loads or 0) + 1\nreturn 'hello from ' .. ...")
write("a.b", "return 'dotted'")
write("counter", "module(..., package.seeall)\nvalue = 41\nfunction get() return value + 1 end")
write("empty", "x = 1")
write("selfish", "require('selfish')")
write("broken", "x = = 1")
write("failing", "local t = nil\nreturn t.field")
print(require("greeting"), require("greeting"), loads)
print(require("a.b"), package.loaded["a.b"])
local counter = require("counter")
print(counter.get(), counter._NAME, counter._PACKAGE == "", _G.counter == counter, package.loaded.counter == counter)
print(require("empty"), package.loaded.empty)
print(pcall(require, "selfish"))
print(pcall(require, "nothere"))
print(pcall(require, "broken"))
print(pcall(require, "failing"))
package.preload.pre = function(name) return name .. "!" end
print(require("pre"))
-- A name holding a zero byte is looked up whole: "pre\0x" is not "pre".
package.preload["pre\0x"] = function(name) return #name end
print(require("pre\0x"), (pcall(require, "pre\0y")), package.loaded["pre\0x"])
print(package.config == "\\\n;\n?\n!\n-", #package.loaders)
print(loadfile("missing"))
print(pcall(dofile, "missing"))
write("shebang", "#!/usr/bin/env lua\nreturn 1")
print(loadfile("shebang"))
print(loadstring("x = 1\0"))
