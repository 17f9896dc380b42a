-- Twin of words.py: the same strings made, split, sliced and counted.
local function run(rounds)
  local base = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"}
  local counts = {}
  local total = 0
  for r = 0, rounds - 1 do
    local parts = {}
    for j = 0, 15 do
      parts[#parts + 1] = base[(r + j) % 8 + 1] .. tostring(r % 100 + j)
    end
    local line = table.concat(parts, " ")
    for w in string.gmatch(line, "[^ ]+") do
      local key = string.sub(w, 1, 3) .. string.sub(w, -2)
      counts[key] = (counts[key] or 0) + 1
      total = total + #w
    end
  end
  local keys = {}
  for k in pairs(counts) do keys[#keys + 1] = k end
  table.sort(keys)
  local check = 0
  for _, k in ipairs(keys) do check = (check * 31 + counts[k]) % 1000003 end
  print(total .. " " .. #keys .. " " .. check)
end

run(60000)
