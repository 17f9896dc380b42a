# copyreg beyond the object reductions: registration checks, the union
# reducer, slot name spelling and caching, and the extension cache.
import copy
import copyreg
import pickle

print(copyreg.__all__)

# Registration checks: reducers and constructors must be callable.
for args in [(int, 3), (int, len, 3)]:
    try:
        copyreg.pickle(*args)
    except TypeError as e:
        print("TypeError", e)
try:
    copyreg.constructor("no")
except TypeError as e:
    print("TypeError", e)
copyreg.dispatch_table.pop(int, None)

# Unions pickle and copy at every protocol.
u = int | str | None
print([pickle.loads(pickle.dumps(u, p)) == u for p in range(pickle.HIGHEST_PROTOCOL + 1)],
      copy.deepcopy(u) == u)

# Slot names: "__x" is spelled as attribute lookup stores it, dunder names
# and classes named only by underscores are left alone; a single string is
# one slot; the result is cached on the class.
class _Priv:
    __slots__ = ("__x", "__y__", "__dict__")
class __:
    __slots__ = "__z"
class Leaf(_Priv):
    __slots__ = "w"

print(copyreg._slotnames(Leaf), copyreg._slotnames(__), "__slotnames__" in vars(Leaf))
Leaf.__slotnames__ = ["cached"]
print(copyreg._slotnames(Leaf), copyreg._slotnames(int))

# Protocol 0 and 1 keep a builtin base's value and the instance dict.
class Tagged(list):
    pass

t = Tagged("ab")
t.tag = 7
for p in (0, 1):
    back = pickle.loads(pickle.dumps(t, p))
    print(type(back).__name__, back, back.tag)

class Slotted:
    __slots__ = ("a",)
try:
    pickle.dumps(Slotted(), 0)
except TypeError as e:
    print("TypeError", e)
# Empty slots in a subclass do not hide the slots of its base.
class SlottedMore(Slotted):
    __slots__ = ()
try:
    pickle.dumps(SlottedMore(), 1)
except TypeError as e:
    print("TypeError", e)

# Removing an extension also drops what was loaded for it; the cache can be
# emptied on its own.
copyreg.add_extension("copy", "deepcopy", 4000)
data = pickle.dumps(copy.deepcopy, 2)
print(pickle.loads(data) is copy.deepcopy, copyreg._extension_cache == {4000: copy.deepcopy})
copyreg.clear_extension_cache()
print(dict(copyreg._extension_cache), pickle.loads(data) is copy.deepcopy)
copyreg.remove_extension("copy", "deepcopy", 4000)
print(copyreg._extension_cache, copyreg._extension_registry)
for code in ("12", 1 << 31):
    try:
        copyreg.add_extension("m", "n", code)
        print(copyreg._inverted_registry)
        copyreg.remove_extension("m", "n", 12)
    except ValueError as e:
        print("ValueError", e)
