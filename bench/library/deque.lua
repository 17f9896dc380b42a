-- A sliding window through a table used as a queue (head and tail indices).
local N = 3000000
local q, head, tail = {}, 1, 0
local total = 0
for i = 0, N - 1 do
  tail = tail + 1
  q[tail] = i
  if tail - head + 1 > 1000 then
    total = total + q[head]
    q[head] = nil
    head = head + 1
  end
end
print(total .. " " .. (tail - head + 1) .. " " .. q[head] .. " " .. q[tail])
