-- Table-heavy code: presence tests, reads and stores with string and integer keys.
local function run(rounds)
  local keys = {}
  for i = 0, 499 do keys[#keys + 1] = "k" .. i end
  local counts = {}
  local squares = {}
  local total = 0
  for r = 0, rounds - 1 do
    for _, k in ipairs(keys) do
      if counts[k] ~= nil then
        counts[k] = counts[k] + r
      else
        counts[k] = r
      end
    end
    for i = 0, 499 do
      squares[i] = i * r % 1009
      total = total + squares[i]
    end
  end
  local checksum = 0
  for _, k in ipairs(keys) do
    checksum = (checksum + counts[k]) % 1000003
  end
  print(total .. " " .. checksum)
end

run(4000)
