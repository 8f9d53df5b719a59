-- line information across odd layout
local function f(
  a,
  b)
  return
    a
    +
    b
end
local t = {
  1,
  [[long
  string]],
  f(1,
    2),
}
t
.x
=
f(
3, 4)
function t.
  m(self) --[[ comment
  ]] return self end
local x = t:m()
  :m()
return f(t[1], t
  [2])
