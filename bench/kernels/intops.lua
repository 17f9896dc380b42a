-- Integer //, %, >> and << on locals in a hot loop (non-negative operands,
-- so Python's floor semantics and Lua's agree).
local function run(n)
  local acc = 0
  local x = 987654321
  for i = 0, n - 1 do
    acc = acc + (x >> (i & 15)) // 3 + (i << 2) % 1000
    x = (x * 48271 + 11) % 2147483647
  end
  return acc
end
print(run(3000000))
