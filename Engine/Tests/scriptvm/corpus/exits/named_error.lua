local function f() undefinedGlobal() end
f()
