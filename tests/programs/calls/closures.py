# Closures and cells: shared cells, nonlocal, late binding and the errors of
# unbound cells.
def counter():
    n = 0
    def inc():
        nonlocal n
        n += 1
        return n
    return inc

c = counter()
print(c(), c(), c())
d = counter()
print(d(), c())

def make_adders():
    adders = []
    for i in range(3):
        adders.append(lambda x: x + i)
    return adders

print([a(10) for a in make_adders()])

def make_adders_bound():
    return [(lambda x, i=i: x + i) for i in range(3)]

print([a(10) for a in make_adders_bound()])

def outer():
    x = 1
    def middle():
        def inner():
            return x
        return inner
    x = 2
    return middle()()

print(outer())

def pair():
    value = "start"
    def get():
        return value
    def set(v):
        nonlocal value
        value = v
    return get, set

get, set_ = pair()
print(get())
set_("changed")
print(get())

def early():
    def inner():
        return y
    try:
        inner()
    except NameError as e:
        print(e)
        print(e.name)
    y = 5
    return inner()

print(early())

def argument_cell(a):
    def inner():
        return a * 2
    a = a + 1
    return inner

print(argument_cell(4)())

def mk():
    v = 10
    def f():
        return v
    return f

f = mk()
print(len(f.__closure__), f.__closure__[0].cell_contents)
print(mk.__closure__)

def nested_nonlocal():
    total = 0
    def add(n):
        def really_add():
            nonlocal total
            total += n
        really_add()
        return total
    add(2)
    add(3)
    return total

print(nested_nonlocal())
