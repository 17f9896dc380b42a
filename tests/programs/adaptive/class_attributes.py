# Attributes read from classes, with the plain metaclass and with metaclasses
# of their own: values cached by the class's version (and the metaclass's)
# until either changes.
def warm(fn, *args):
    for _ in range(5):
        fn(*args)

class Meta(type):
    tag = "meta tag"

class WithMeta(metaclass=Meta):
    tag = "class tag"
    level = 1

class Plain:
    level = 1

def level(c):
    return c.level

def tag(c):
    return c.tag

warm(level, WithMeta)
warm(level, Plain)
warm(tag, WithMeta)
WithMeta.level = 2
Plain.level = 2
print(level(WithMeta), level(Plain))
Meta.level = property(lambda cls: "metaclass data descriptor")
print(level(WithMeta), level(Plain))
del WithMeta.tag
print(tag(WithMeta))

class Base:
    shared = "base"

class Derived(Base):
    pass


def shared(c):
    return c.shared

warm(shared, Derived)
Base.shared = "base changed"
print(shared(Derived))
Derived.shared = "derived own"
print(shared(Derived), shared(Base))

class Other(type):
    @property
    def shared(cls):
        return "Other.shared"

class Moved(metaclass=Meta):
    shared = "moved"

warm(shared, Moved)
Moved.__class__ = Other
print(shared(Moved))
