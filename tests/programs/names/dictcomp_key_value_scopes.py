# A dict comprehension whose key and value both open scopes (lambdas, nested
# comprehensions, generator expressions): each closure binds to its own
# names (closures see the last value of the loop variable, defaults the
# current one), and the key is evaluated before the value.

order = []


def note(tag, v):
    order.append(tag)
    return v


def in_function(m):
    d = {(lambda k=k: k): (lambda: k * 10) for k in m}
    return sorted((key(), value()) for key, value in d.items())


print(in_function([1, 2]))


def pairs(m):
    d = {(lambda: k): (lambda: v) for k, v in m}
    return sorted((key(), value()) for key, value in d.items())


print(pairs([("a", 1), ("b", 2)]))


def nested(m, w):
    rows = [{(lambda: k): (lambda: v) for k in m} for v in w]
    return [sorted((key(), value()) for key, value in row.items()) for row in rows]


print(nested([1], ["x", "y"]))


def with_generators(m):
    d = {(lambda: k): tuple((lambda: k + j)() for j in (1, 2)) for k in m}
    e = {tuple((lambda: k + j)() for j in (1, 2)): (lambda: k) for k in m}
    return (sorted((key(), value) for key, value in d.items()), sorted((key, value()) for key, value in e.items()))


print(with_generators([0, 10]))


def with_lists(m, r):
    d = {[lambda: k for _ in r][0]: [lambda: -k for _ in r] for k in m}
    return sorted((key(), [f() for f in value]) for key, value in d.items())


print(with_lists([3], (0, 1)))


class Holder:
    table = {(lambda: k): (lambda: k + 100) for k in (1,)}
    got = [(key(), value()) for key, value in table.items()]


print(Holder.got)

d = {note("key%d" % k, (lambda: k)): note("value%d" % k, (lambda: -k)) for k in (1, 2)}
print(order, sorted((key(), value()) for key, value in d.items()))


def keep(a):
    return lambda: a


print(keep("after")())
