# Int `//`, `%`, `>>` and `<<` on locals in a hot loop (non-negative
# operands, so the Lua twin's operators agree).
def run(n):
    acc = 0
    x = 987654321
    for i in range(n):
        acc += (x >> (i & 15)) // 3 + (i << 2) % 1000
        x = (x * 48271 + 11) % 2147483647
    return acc
print(run(3_000_000))
