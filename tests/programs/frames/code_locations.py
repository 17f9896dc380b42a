# co_lines(), co_positions() and co_branches() of code objects: location
# tables written by hand (every entry form, merging, malformed tables) and
# the branches of compiled code.

def g():
    pass

def with_table(*table):
    return g.__code__.replace(co_firstlineno=100, co_linetable=bytes(table))

def show(c):
    print(list(c.co_lines()))
    print(list(c.co_positions()))

# Short forms on one line: a single co_lines entry; one position per unit.
show(with_table(0x82, 0x23, 0x89, 0x10))

# One-line form (+1), two no-location entries that merge, a no-column
# entry back one line, a long form with no start column.
show(with_table(0xD8, 4, 7, 0xF9, 0xF8, 0xE8, 0x03, 0xF0, 0x04, 0x01, 0x00, 0x06))

# A multi-byte varint line delta (+40) and a long form with both columns.
show(with_table(0xE8, 0x50, 0x01, 0xF0, 0x00, 0x00, 0x03, 0x05))

# Malformed and empty tables end the walk without an error.
show(with_table(0x05, 0x82, 0x23))
show(with_table())
show(with_table(0x82, 0x23, 0x77, 0x80, 0x11))

# The iterators are iterators over tables built whole.
it = g.__code__.co_lines()
print(type(it).__name__, iter(it) is it)

# Real code: co_lines covers the code without gaps, lines change between
# neighbouring ranges, and co_positions has one entry per code unit whose
# line agrees with co_lines.
def sample(x):
    total = 0
    for i in range(x):
        if i % 2:
            total += i
    return total

c = sample.__code__
lines = list(c.co_lines())
print(lines[0][0] == 0, lines[-1][1] == len(c.co_code))
print(all([a[1] == b[0] and a[2] != b[2] for a, b in zip(lines, lines[1:])]))
positions = list(c.co_positions())
print(len(positions) == len(c.co_code) // 2)
print(all([positions[off // 2][0] == line for start, end, line in lines for off in range(start, end, 2)]))
print(sorted({line for _, _, line in lines if line is not None}) == [c.co_firstlineno + k for k in range(6)])

# co_branches: the conditional jump and the loop, each with its fall-through
# and jump destinations.
code = c.co_code
branches = list(c.co_branches())
print(len(branches), [code[src] == 70 or 100 <= code[src] <= 103 for src, _, _ in branches])
for src, fall, jump in branches:
    nxt = src + 4
    if code[src] == 70:
        target = nxt + 2 * code[src + 1]
        print("for", fall == nxt, jump == target + (4 if code[target] == 9 else 0))
    else:
        print("if", fall == nxt + (2 if code[nxt] == 28 else 0), jump == nxt + 2 * code[src + 1])
print(list(g.__code__.co_branches()))

# Branches of hand-made units: an EXTENDED_ARG prefix, NOT_TAKEN after the
# jump, END_ASYNC_FOR with an argument inside and past its index, FOR_ITER
# whose target is END_FOR.
units = [69, 1, 100, 2, 0, 0, 28, 0, 68, 3, 68, 9, 70, 0, 0, 0, 9, 0]
print(list(g.__code__.replace(co_code=bytes(units)).co_branches()))
