-- strings and literals
local a = "double \"quoted\" \\ \n\t\a\b\f\v\r end"
local b = 'single \'q\''
local c = [[long
string]]
local d = [==[
level two ]] still ]=] ]==]
local e = "\65\066\0673\0\255"
local f = 0x10 + 0xff + 3.5 + 0.25e1 + .5 + 1e3
local g = "multi\
line"
--[[ long comment
spanning ]] local h = 1
--[==[ another ]==] local i = 2
-- short comment
local j = #"\\"
return a, b, c, d, e, f, g, h, i, j
