-- A binary heap in a table (1-based), with the same pushes and pops.
local N = 300000
local heap, n = {}, 0

local function push(v)
  n = n + 1
  local i = n
  while i > 1 do
    local p = i // 2
    local pv = heap[p]
    if v < pv then
      heap[i] = pv
      i = p
    else
      break
    end
  end
  heap[i] = v
end

local function pop()
  local top = heap[1]
  local v = heap[n]
  heap[n] = nil
  n = n - 1
  if n > 0 then
    local i = 1
    while true do
      local c = 2 * i
      if c > n then break end
      if c < n and heap[c + 1] < heap[c] then c = c + 1 end
      if heap[c] < v then
        heap[i] = heap[c]
        i = c
      else
        break
      end
    end
    heap[i] = v
  end
  return top
end

local x = 12345
for i = 1, N do
  x = (x * 1103515245 + 12345) % 2147483648
  push(x)
end
local check = 0
for i = 1, N do
  x = (x * 1103515245 + 12345) % 2147483648
  push(x)
  check = (check * 31 + pop()) % 1000000007
end
local last = -1
while n > 0 do
  local v = pop()
  if v < last then print("out of order") end
  last = v
  check = (check * 31 + v) % 1000000007
end
print(check .. " " .. last)
