# The runtime probes and the module's own namespace.
import _testinternalcapi as t
import sys

names = [n for n in dir(t) if not n.startswith("__")]
print(t.SIZEOF_PYOBJECT, t.SIZEOF_TIME_T, t.SIZEOF_PYGC_HEAD, t.TIER2_THRESHOLD,
      t.SPECIALIZATION_THRESHOLD, t.SPECIALIZATION_COOLDOWN, t.SHARED_KEYS_MAX_SIZE,
      t.SIZEOF_MANAGED_PRE_HEADER)
print(len(names), "hamt_iterator" in names, "InstructionSequence" in names, callable(t.hamt))
print(t.hamt.__text_signature__, t.assemble_code_object.__text_signature__)
# The namespace keeps the functions in their table order.
funcs = [n for n in t.__dict__ if callable(t.__dict__[n]) and not n.startswith("__")]
print(funcs[:3], funcs[-3:], funcs.index("get_co_framesize"))

# Giving one class the version tag of another never lets the attribute cache
# answer for it with the other's attributes.
class A:
    x = "A.x"
    def m(self): return "A.m"
class B:
    x = "B.x"
    def m(self): return "B.m"
t.type_assign_specific_version_unsafe(A, 5000)
print(A.x, A().m(), A().x)
t.type_assign_specific_version_unsafe(B, 5000)
print(B.x, B().m(), B().x, A.x, A().m())
t.type_assign_specific_version_unsafe(A, 5000)
print(A.x, B.x, A().m(), B().m())
t.type_assign_specific_version_unsafe(A, 0)
print(A.x)
for bad in (-1, 2**32):
    try:
        t.type_assign_specific_version_unsafe(A, bad)
    except OverflowError:
        print("OverflowError")
try:
    t.type_assign_specific_version_unsafe(5, 1)
except TypeError:
    print("TypeError")

# Recursion depth and what is left of the limit add up to the limit.
def nested(n):
    if n:
        return nested(n - 1)
    return t.get_recursion_depth(), t.get_c_recursion_remaining()
d0, r0 = nested(0)
d5, r5 = nested(5)
print(d0 + r0 == sys.getrecursionlimit(), d5 - d0, r0 - r5)

# Rare-event counters.
t.reset_rare_event_counters()
t.set_eval_frame_record([])
t.set_eval_frame_record(None)
class P: pass
class Q: pass
class R(P): pass
p = P()
p.__class__ = Q
R.__bases__ = (Q,)
def with_default(x=1): return x
with_default.__defaults__ = (2,)
print(t.get_rare_event_counters())
t.reset_rare_event_counters()
print(list(t.get_rare_event_counters().values()))

# The dict-keys version counter only moves forward.
v1 = t.get_next_dict_keys_version()
def use_global():
    return len
use_global()
print(t.get_next_dict_keys_version() >= v1)

print(t.get_stack_margin(), t.pymem_getallocatorsname(), t.get_stack_pointer() > 0)
print(t.set_eval_frame_default(), t.test_edit_cost())
try:
    t.get_stack_margin(1)
except TypeError:
    print("TypeError")

# Frames.
f = sys._getframe()
print(t.iframe_getcode(f) is f.f_code, t.iframe_getline(f), type(t.iframe_getlasti(f)) is int)
try:
    t.iframe_getcode(5)
except TypeError:
    print("TypeError")

# Static classes start at object and hold no class of the program.
types = t.get_static_builtin_types()
print(types[0] is object, int in types, dict in types, A in types, len(types) == len(set(types)))

# The collector count grows with a kept container.
n = t.get_long_lived_total()
keep = [[] for _ in range(10)]
print(t.get_long_lived_total() > n, t.get_tracked_heap_size() >= n)

# A lookup with a given hash in place of the key's own.
d = {"k": 1}
print(t.dict_getitem_knownhash(d, "k", hash("k")))
for args, exc in [((d, "k", hash("k") + 1), KeyError), (([], "k", 1), SystemError),
                  ((d, "k", 2**64), OverflowError)]:
    try:
        t.dict_getitem_knownhash(*args)
    except exc as e:
        print(type(e).__name__, e.args)

class Slotted:
    __slots__ = ("a",)
print(t.has_inline_values(1), t.has_inline_values(Slotted()))

wrappers = t.identify_type_slot_wrappers()
print(all(type(w).__name__ == "wrapper_descriptor" for w in wrappers),
      object.__dict__["__init__"] in wrappers, object.__dict__["__init_subclass__"] in wrappers)
