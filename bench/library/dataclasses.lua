-- The same simulation with tables and metatables: vectors and particles as
-- tables with methods, grid cells as integer keys (row * 1000 + col).
local Vec = {}
Vec.__index = Vec
local function vec(x, y) return setmetatable({x = x, y = y}, Vec) end
function Vec:add(o) return vec(self.x + o.x, self.y + o.y) end
function Vec:scale(k) return vec(self.x * k, self.y * k) end

local function particle(pos, vel, mass)
  return {pos = pos, vel = vel, mass = mass or 1.0, visits = {}}
end

local function trunc(v)
  if v >= 0 then return math.floor(v) else return math.ceil(v) end
end

local N, STEPS = 2000, 60
local particles = {}
local x = 3
for i = 0, N - 1 do
  x = (x * 1103515245 + 12345) % 2147483648
  local px = (x % 10000) / 100.0
  x = (x * 1103515245 + 12345) % 2147483648
  local py = (x % 10000) / 100.0
  particles[i + 1] = particle(vec(px, py), vec((i % 7 - 3) * 0.5, (i % 5 - 2) * 0.25), 1.0 + i % 3)
end

local cells
for step = 1, STEPS do
  cells = {}
  for i = 1, N do
    local p = particles[i]
    p.pos = p.pos:add(p.vel:scale(0.1))
    if p.pos.x < 0.0 or p.pos.x > 100.0 then p.vel = vec(-p.vel.x, p.vel.y) end
    if p.pos.y < 0.0 or p.pos.y > 100.0 then p.vel = vec(p.vel.x, -p.vel.y) end
    local cell = (trunc(p.pos.y) // 10) * 1000 + trunc(p.pos.x) // 10
    cells[cell] = (cells[cell] or 0) + p.mass
    local v = p.visits
    if #v == 0 or v[#v] ~= cell then v[#v + 1] = cell end
  end
end

local keys = {}
for k in pairs(cells) do keys[#keys + 1] = k end
table.sort(keys)
local busiest = keys[1]
for i = 2, #keys do
  if cells[keys[i]] > cells[busiest] then busiest = keys[i] end
end
local moves, energy, same = 0, 0.0, 0
for i = 1, N do
  local p = particles[i]
  moves = moves + #p.visits
  energy = energy + 0.5 * p.mass * (p.vel.x * p.vel.x + p.vel.y * p.vel.y)
end
for i = 1, N - 1 do
  local a, b = particles[i].vel, particles[i + 1].vel
  if a.x == b.x and a.y == b.y then same = same + 1 end
end
local row = (busiest + 500) // 1000
print(#keys .. " " .. row .. " " .. (busiest - row * 1000) .. " " .. string.format("%.3f", cells[busiest]))
print(moves .. " " .. string.format("%.6f", energy) .. " " .. same)
print(string.format("%.6f %.6f", particles[1].pos.x, particles[N].pos.y))
