# Calls with unpacked arguments, method calls and the __init__ result check.
def g(*a, **k):
    return (a, k)

print(g(*(1, 2), **{'x': 1}))
print(g(*[1], 2, *"ab", z=0, **{'y': 3}))
print(g(**{'b': 1, 'a': 2}))

def attempt(thunk):
    try:
        thunk()
    except TypeError as e:
        print("TypeError:", e)

attempt(lambda: g(*5))
attempt(lambda: g(**[1]))
attempt(lambda: g(**{1: 2}))
attempt(lambda: len(*5))

class BadIter:
    def __iter__(self):
        raise TypeError("own message")

attempt(lambda: g(*BadIter()))

class Mapping:
    def keys(self):
        return ["p", "q"]
    def __getitem__(self, key):
        return key * 2

print(g(**Mapping()))

class Counter:
    def __init__(self, start):
        self.n = start
    def bump(self, by=1):
        self.n = self.n + by
        return self.n

c = Counter(10)
print(c.bump(), c.bump(5), c.bump(by=2))
bump = c.bump
print(bump())
print(Counter.bump(c, 100))
args = (c, 3)
print(Counter.bump(*args))
print(c.bump(*(), **{'by': 4}))

class Init:
    def __init__(self):
        return 1

attempt(lambda: Init())
attempt(lambda: 5())
