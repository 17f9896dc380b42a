# Operations whose working storage grows with a large list: each either
# completes or raises MemoryError; the program goes on after every one.
big = [7] * 8_000_000
ops = [
    ("tuple concatenation", lambda: tuple(big) + tuple(big)),
    ("sort with a key", lambda: (big * 2).sort(key=lambda x: -x)),
    ("join", lambda: ",".join(map(str, big))),
    ("set", lambda: set(big)),
    ("zip", lambda: list(zip(big, big))),
]
for name, op in ops:
    try:
        r = op()
    except MemoryError:
        pass
    r = None
    print(name, "done")
