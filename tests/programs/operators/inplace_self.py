# A value added to itself in place (s += s, l.extend(l), ba[1:1] = ba, ...):
# the right operand is the storage being grown, so it must be read as it was
# before the growth. Straight-line code runs the generic operator, the loops
# run long enough to take the specialised forms too.


def str_unrolled():
    s = "ab"
    s += s
    s += s
    s += s
    s += s
    s += s
    s += s
    s += s
    s += s
    return s


def str_loop(seed, n):
    s = seed + ""
    for _ in range(n):
        s += s
    return s


def str_plus(seed, n):
    s = seed
    for _ in range(n):
        s = s + s
    return s


for _ in range(3):
    r = str_unrolled()
    print(len(r), r == "ab" * 256, set(r) == {"a", "b"})
for seed in ["ab", "xyz", "é", "日本", "a\U0001F600"]:
    r = str_loop(seed, 12)
    print(len(r), r == seed * 4096, str_plus(seed, 12) == r)


def bytes_loop(n):
    b = b"ab"
    for _ in range(n):
        b += b
    return b


r = bytes_loop(12)
print(len(r), r == b"ab" * 4096)


def bytearray_cases():
    out = []
    # In-place addition of a bytearray to itself holds a view of it while it
    # would resize it: refused, nothing changed.
    a = bytearray(b"ab")
    try:
        a += a
    except BufferError as e:
        out.append((str(e), bytes(a)))
    for _ in range(12):
        a += bytes(a)
    out.append(a == b"ab" * 4096)
    a = bytearray(b"xy")
    for _ in range(12):
        a.extend(a)
    out.append(a == b"xy" * 4096)
    a = bytearray(b"pq")
    a *= 3000
    out.append(a == b"pq" * 3000)
    a = bytearray(b"0123456789")
    a[3:3] = a
    out.append(bytes(a))
    a = bytearray(b"0123456789" * 100)
    a[:] = a
    out.append(a == b"0123456789" * 100)
    a = bytearray(b"ab" * 50)
    a[len(a):] = a
    a[0:1] = a
    out.append((len(a), a[:6], a[-4:]))
    return out


print(bytearray_cases())


def list_cases():
    out = []
    l = [1, "x"]
    for _ in range(12):
        l += l
    out.append(l == [1, "x"] * 4096)
    l = [2]
    for _ in range(12):
        l.extend(l)
    out.append(l == [2] * 4096)
    l = [3, 4]
    l *= 3000
    out.append(l == [3, 4] * 3000)
    l = list(range(10))
    l[3:3] = l
    out.append(l)
    l = list(range(1000))
    l[:] = l
    out.append(l == list(range(1000)))
    l = list(range(100))
    l[len(l):] = l
    l[0:1] = l
    out.append((len(l), l[:3], l[-3:]))
    l = list(range(6))
    l[::2] = l[:3]
    out.append(l)
    return out


print(list_cases())


def tuple_loop(n):
    t = (1, "x")
    for _ in range(n):
        t += t
    return t


r = tuple_loop(12)
print(len(r), r == (1, "x") * 4096)
