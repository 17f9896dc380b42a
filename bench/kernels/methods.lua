-- Method calls and field loads and stores on tables sharing a metatable.
local Point = {}
Point.__index = Point

function Point.new(x, y)
  return setmetatable({x = x, y = y}, Point)
end

function Point:dot(other)
  return self.x * other.x + self.y * other.y
end

function Point:move(dx, dy)
  self.x = self.x + dx
  self.y = self.y + dy
end

local function run(n)
  local p = Point.new(1, 2)
  local q = Point.new(3, 4)
  local total = 0
  for i = 0, n - 1 do
    p:move(1, -1)
    total = total + p:dot(q) % 1000
    if i % 1000 == 0 then
      p = Point.new(i % 7, i % 11)
    end
  end
  return total
end

print(run(3000000))
