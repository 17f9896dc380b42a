def leaf(n):
    for i in range(n):
        yield i
def mid(n):
    yield from leaf(n)
def top(n):
    yield from mid(n)
s = 0
for x in top(1_000_000):
    s += x
print(s)
