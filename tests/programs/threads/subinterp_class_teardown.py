# Classes made inside a sub-interpreter that derive from process-wide classes
# must leave those classes' subclass lists when the interpreter closes;
# otherwise a later change to a shared class (an ABC registration, an
# attribute assignment) walks into freed classes.
import _interpreters

ROUNDS = 30

def churn(label, code):
    for _ in range(ROUNDS):
        iid = _interpreters.create()
        _interpreters.exec(iid, code)
        _interpreters.destroy(iid)
    print(label, "ok")

churn("weakref", "import weakref")

# Direct subclasses of builtins, some of them in a reference cycle with
# their own instances, plus a registration that touches the shared classes.
churn("builtin subclasses", """
class MyList(list):
    pass
class MyDict(dict):
    def __missing__(self, key):
        return key
class MyError(ValueError):
    pass
class Both(MyError, KeyError):
    pass
l = MyList([1, 2])
l.append(l)
d = MyDict()
d["self"] = d
MyList.me = MyList
try:
    raise Both("x")
except KeyError as e:
    err = e
import collections.abc
collections.abc.Sequence.register(MyList)
""")

churn("concurrent.interpreters", "import concurrent.interpreters")

# The shared classes are still whole afterwards: their subclass lists hold
# only live classes, and the machinery that walks them keeps working here.
class Local(list):
    pass
import collections.abc
collections.abc.MutableSequence.register(Local)
print(issubclass(Local, collections.abc.Sequence))
print(Local in list.__subclasses__())
print(all(isinstance(c, type) for c in object.__subclasses__()))
print(all(c.__name__ != "MyList" for c in list.__subclasses__()))

# A fresh interpreter can still import what the closed ones used.
import concurrent.interpreters as ci
interp = ci.create()
interp.exec("import weakref, _interpreters\nclass K(int): pass\nassert K(3) + 1 == 4")
interp.close()
print("done")
