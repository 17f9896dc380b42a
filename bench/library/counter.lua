-- Word counts in a table; ties keep the order of first appearance, as
-- Counter.most_common does.
local vocab = {}
for k = 0, 1999 do vocab[k] = "w" .. k end
local base = {}
local x = 1
for i = 0, 9999 do
  x = (x * 1103515245 + 12345) % 2147483648
  local r = x % 2000
  if i % 3 ~= 0 then base[#base + 1] = vocab[r * r % 2000] else base[#base + 1] = vocab[r // 7] end
end
local words = {}
for rep = 1, 100 do
  for i = 1, #base do words[#words + 1] = base[i] end
end
local counts, first, order = {}, {}, {}
for i = 1, #words do
  local w = words[i]
  local c = counts[w]
  if c then
    counts[w] = c + 1
  else
    counts[w] = 1
    order[#order + 1] = w
    first[w] = #order
  end
end
local total = 0
for _, c in pairs(counts) do total = total + c end
print(#order .. " " .. total)
table.sort(order, function(a, b)
  if counts[a] ~= counts[b] then return counts[a] > counts[b] end
  return first[a] < first[b]
end)
for i = 1, 10 do print(order[i] .. " " .. counts[order[i]]) end
