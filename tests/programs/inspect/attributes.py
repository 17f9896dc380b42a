# classify_class_attrs on a native class, getattr_static with a metaclass
# and __getattr__, getcallargs errors about argument counts, BufferFlags.
import inspect

kinds = {a.name: (a.kind, a.defining_class.__name__) for a in inspect.classify_class_attrs(dict)}
print(kinds["fromkeys"], kinds["get"], kinds["__doc__"][0])


class Meta(type):
    @property
    def on_meta(cls):
        return "meta"


class Lazy(metaclass=Meta):
    def __getattr__(self, name):
        return "dynamic"


print(type(inspect.getattr_static(Lazy, "on_meta")).__name__, Lazy.on_meta)
print(inspect.getattr_static(Lazy(), "anything", "default"), Lazy().anything)
try:
    inspect.getattr_static(Lazy(), "on_meta")
except AttributeError as e:
    print("AttributeError:", e)


def two(a, b=1):
    pass
def one(a):
    pass
def kwonly(*, k, j):
    pass


for func, args, kwargs in [(two, (1, 2, 3), {}), (one, (1, 2), {}), (two, (), {}),
                           (kwonly, (), {}), (one, (), {"a": 1, "z": 2})]:
    try:
        inspect.getcallargs(func, *args, **kwargs)
    except TypeError as e:
        print("TypeError:", e)

flags = inspect.BufferFlags
print(flags.FULL_RO == flags.INDIRECT | flags.FORMAT, int(flags.STRIDES), repr(flags.WRITABLE))
