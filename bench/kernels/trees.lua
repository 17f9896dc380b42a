-- Twin of trees.py: the same trees built as two-field tables and walked.
local function build(depth)
  if depth == 0 then return {left = false, right = false} end
  depth = depth - 1
  return {left = build(depth), right = build(depth)}
end

local function count(node)
  if not node.left then return 1 end
  return 1 + count(node.left) + count(node.right)
end

local function run(top)
  print("stretch " .. (top + 1) .. " " .. count(build(top + 1)))
  local kept = build(top)
  local depth = 4
  while depth <= top do
    local rounds = 1 << (top - depth + 4)
    local nodes = 0
    for _ = 1, rounds do nodes = nodes + count(build(depth)) end
    print(rounds .. " of depth " .. depth .. " " .. nodes)
    depth = depth + 2
  end
  print("kept " .. top .. " " .. count(kept))
end

run(16)
