# with statements: __enter__/__exit__ looked up on the class, the value
# bound by as, and the TypeErrors of objects that are not context managers.
class CM:
    def __init__(self, name):
        self.name = name
    def __enter__(self):
        print("enter", self.name)
        return self.name * 2
    def __exit__(self, typ, value, tb):
        print("exit", self.name, typ.__name__ if typ else None)
        return False

with CM("a") as v, CM("b") as w:
    print(v, w)

c = CM("instance")
c.__enter__ = lambda: "ignored: looked up on the class"
with c as v:
    print(v)

class OnlyAsync:
    async def __aenter__(self):
        pass
    async def __aexit__(self, *a):
        pass

# __exit__ is looked up first.
class NoExit:
    def __enter__(self):
        return self

class NoEnter:
    def __exit__(self, *a):
        pass

class NoEnterButAsync(OnlyAsync):
    def __exit__(self, *a):
        pass

for obj in (1, OnlyAsync(), NoExit(), NoEnter(), NoEnterButAsync()):
    try:
        with obj:
            pass
    except TypeError as e:
        print(e)

# The methods are looked up on the class at every execution: a replacement
# made between two runs of one with statement is the one called, and so is
# an __exit__ given later to a base class.
class Swapped:
    def __enter__(self):
        return "first"
    def __exit__(self, *a):
        return False

for i in range(3):
    with Swapped() as v:
        print(v)
    Swapped.__enter__ = lambda self, i=i: f"replaced {i}"

class Base:
    def __exit__(self, *a):
        print("base exit")

class Derived(Base):
    def __enter__(self):
        return self

for _ in range(2):
    with Derived():
        pass
    Base.__exit__ = lambda self, *a: print("new base exit")
