-- function number $I: a mix of what game scripts hold
function Module.work_$I(self, a, b, ...)
  local total, name = 0, "item_$N"
  local t = {x = a, y = b, $N, $M, "text $I", flag = true, [[long text $N]]}
  for k = 1, #t do
    if t[k] and k % 2 == 0 then
      total = total + t[k] * $N.5 - (a or 0) / (b + 1)
    elseif not t[k] then
      total = total - 1
    else
      name = name .. tostring(k) .. "\t$I"
    end
  end
  while total > $K and not self.stopped do total = total / 2 end
  for key, value in pairs(self.items or {}) do
    self.items[key] = value ~= nil and value or false
  end
  self.count = (self.count or 0) + 1
  self:notify("work_$I", total, name, function(x) return x + total end)
  return total, name, ...
end
Module.handlers[$I] = Module.work_$I

