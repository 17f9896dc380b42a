# Subscripts and slices on list, tuple, str and dict: load, store, delete.
l = [10, 20, 30, 40, 50]
print(l[0], l[-1], l[1:3], l[:2], l[3:], l[::2], l[::-1], l[-2:], l[10:], l[1:-1:2])
t = (1, 2, 3)
s = "hello"
print(t[1], t[-3], t[1:], s[0], s[-1], s[1:4], s[::-1], s[::2])
d = {"a": 1, (1, 2): "tuple key"}
print(d["a"], d[(1, 2)], d[1, 2])
i, j = 1, 3
print(l[i:j], s[i:], t[:j], l[i:j:1])

l[0] = 0
l[1:3] = ["x", "y", "z"]
del l[-1]
print(l)
del l[1:3]
print(l)
l[::2] = [7, 8]
print(l)
d["b"] = 2
del d["a"]
d["b"] += 40
print(d)
grid = [[0, 0], [0, 0]]
grid[1][0] = 5
grid[0][1] += 2
print(grid)


class G:
    def __getitem__(self, k):
        return ("item", k)

    def __setitem__(self, k, v):
        print("set", k, v)

    def __delitem__(self, k):
        print("del", k)

    def __class_getitem__(cls, k):
        return ("class", k)


g = G()
print(g[1:2], g[1, 2], g[::3], G[int])
g[0] = "a"
g[1:2] = "b"
del g[5]
del g[:]


def show(thunk):
    try:
        thunk()
    except Exception as e:
        print(type(e).__name__ + ":", e)


def store(container, key, value):
    container[key] = value


def delete(container, key):
    del container[key]


n = 5
show(lambda: l[10])
show(lambda: t[5])
show(lambda: s[9])
show(lambda: d["zz"])
show(lambda: l["a"])
show(lambda: n[0])
show(lambda: store(t, 0, 5))
show(lambda: delete("abc", 0))
show(lambda: store(n, 0, 1))
