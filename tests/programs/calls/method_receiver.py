# Method calls keep their receiver alive and pass it (or not) as the lookup
# decides: plain methods, functions stored on the instance, static and class
# methods, __getattr__, a custom __getattribute__, and a receiver whose only
# reference is the call's own while its variable is rebound.
class Tracked:
    def __init__(self, name):
        self.name = name

    def show(self, arg):
        return f"{self.name}:{arg}"

    def __del__(self):
        print("del", self.name)

    @staticmethod
    def static(a):
        return ("static", a)

    @classmethod
    def klass(cls, a):
        return (cls.__name__, a)


def rebinding():
    x = Tracked("first")
    r = x.show((x := Tracked("second")).name)
    print(r, x.name)


rebinding()
print("after")

t = Tracked("t")
t.func = lambda a: ("instance", a)
print(t.func(1), t.static(2), t.klass(3), Tracked.show(t, 4))


class Dyn:
    def __getattr__(self, name):
        return lambda *a: (name, a)


class Custom:
    def __getattribute__(self, name):
        if name == "m":
            return lambda: "from __getattribute__"
        return object.__getattribute__(self, name)

    def m(self):
        return "class method"


print(Dyn().anything(1, 2), Custom().m())
try:
    Tracked("gone").missing()
except AttributeError as e:
    print("AttributeError:", e)
del t
print("end")
