# Binding of arguments to parameters, and every binding error message.
def show(f, *args, **kwargs):
    try:
        print(f(*args, **kwargs))
    except TypeError as e:
        print("TypeError:", e)

def f1(a, b=2):
    return (a, b)

show(f1, 1)
show(f1, 1, 3)
show(f1, b=5, a=4)
show(f1)
show(f1, 1, 2, 3)
show(f1, 1, a=2)
show(f1, 1, c=3)

def f3(a, b, c):
    return a + b + c

show(f3)
show(f3, 1)
show(f3, 1, 2, 3)
show(f3, c=1, b=2, a=3)

def none():
    return "none"

show(none)
show(none, 1)

def one(a):
    return a

show(one, 1, 2)
show(one, 1, 2, a=3)

def kwonly(a, *, k, m=10):
    return (a, k, m)

show(kwonly, 1, k=2)
show(kwonly, 1, m=3, k=4)
show(kwonly, 1)
show(kwonly, 1, 2, k=3)
show(kwonly, 1, 2, 3, k=3, m=4)

def po(a, b, /, c):
    return (a, b, c)

show(po, 1, 2, 3)
show(po, 1, 2, c=3)
show(po, 1, b=2, c=3)
show(po, c=1, a=2, b=3)

def po_kw(a, /, **kw):
    return (a, kw)

show(po_kw, 1, a=2)

def star(*args, **kwargs):
    return (args, kwargs)

show(star)
show(star, 1, 2, x=3, y=4)
show(star, y=1, x=2)

def mixed(a, b=2, *rest, c, d=4, **kw):
    return (a, b, rest, c, d, kw)

show(mixed, 1, c=3)
show(mixed, 1, 2, 3, 4, c=5, e=6)
show(mixed, c=1)

class C:
    def m(self, x):
        return x

show(C().m)
show(C().m, 1, 2)
show(C().m, 7)
show(C.m, C(), x=8)

def acc(x, items=[]):
    items.append(x)
    return items

print(acc(1), acc(2))
