-- table.sort with a comparison on the same key (the values are distinct,
-- so an unstable sort gives the same order).
local N = 300000
local values = {}
local x = 7
for i = 1, N do
  x = (x * 1103515245 + 12345) % 2147483648
  values[i] = x
end
table.sort(values, function(a, b)
  local ka, kb = a % 1000, b % 1000
  if ka ~= kb then return ka < kb end
  return a < b
end)
local check = 0
for i = 1, N do check = (check * 31 + values[i]) % 1000000007 end
print(check .. " " .. values[1] .. " " .. values[N])
