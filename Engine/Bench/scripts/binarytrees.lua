-- tiny: 6
-- Binary trees: complete trees of small tables built and walked, many
-- collector cycles, with one long-lived tree beside them. Size: depth.
local maxDepth = tonumber(arg and arg[1]) or 14
local minDepth = 4
if maxDepth < minDepth + 2 then maxDepth = minDepth + 2 end

local function bottomUp(depth)
  if depth == 0 then return {} end
  depth = depth - 1
  return {bottomUp(depth), bottomUp(depth)}
end

local function check(tree)
  local left = tree[1]
  if left then return 1 + check(left) + check(tree[2]) end
  return 1
end

local stretch = maxDepth + 1
print("stretch tree of depth", stretch, "check:", check(bottomUp(stretch)))
local longLived = bottomUp(maxDepth)
for depth = minDepth, maxDepth, 2 do
  local iterations = 2 ^ (maxDepth - depth + minDepth)
  local sum = 0
  for _ = 1, iterations do sum = sum + check(bottomUp(depth)) end
  print(iterations, "trees of depth", depth, "check:", sum)
end
print("long lived tree of depth", maxDepth, "check:", check(longLived))
