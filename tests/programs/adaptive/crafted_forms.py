# Code units holding specialised opcodes that no specialiser chose, with
# cache units full of junk (code.replace): every form's guard fails safely
# and the generic instruction answers; co_code shows the base opcodes.
G = "global G"

class Slotted:
    __slots__ = ("a",)

class Plain:
    attr = "class attr"
    def __init__(self):
        self.x = "instance x"

def craft(fn, base, form, *, junk=0xFF):
    raw = bytearray(fn.__code__.co_code)
    i = raw.index(base)
    while i % 2:
        i = raw.index(base, i + 1)
    raw[i] = form
    k = i + 2
    while k < len(raw) and raw[k] == 0 and raw[k + 1] == 0:
        raw[k] = raw[k + 1] = junk      # the zero cache units after it
        k += 2
    g = type(fn)(fn.__code__.replace(co_code=bytes(raw)), globals())
    assert g.__code__.co_code == fn.__code__.co_code
    return g

def load_g():
    return G

def slot_a(o):
    return o.a

def set_a(o, v):
    o.a = v

def get_x(o):
    return o.x

def get_attr(o):
    return o.attr

def add(a, b):
    return a + b

def truth(v):
    return "yes" if v else "no"

def item(c, i):
    return c[i]

cases = [
    (craft(load_g, 92, 193), ()),                       # LOAD_GLOBAL_MODULE
    (craft(load_g, 92, 192), ()),                       # LOAD_GLOBAL_BUILTIN
    (craft(get_x, 80, 189), (Plain(),)),                # LOAD_ATTR_WITH_HINT
    (craft(get_x, 80, 180), (Plain(),)),                # LOAD_ATTR_INSTANCE_VALUE
    (craft(get_attr, 80, 177), (Plain(),)),             # LOAD_ATTR_CLASS
    (craft(get_attr, 80, 186), (Plain(),)),             # LOAD_ATTR_NONDESCRIPTOR_WITH_VALUES
    (craft(get_attr, 80, 187), (Plain(),)),             # LOAD_ATTR_PROPERTY (not built: base runs)
    (craft(add, 44, 132), (2, 3.5)),                    # BINARY_OP_EXTEND
    (craft(add, 44, 130), ("a", "b")),                  # BINARY_OP_ADD_INT
    (craft(truth, 39, 203), ([],)),                     # TO_BOOL_ALWAYS_TRUE
    (craft(item, 44, 137), ([1, 2], -1)),               # BINARY_OP_SUBSCR_LIST_INT
]
for g, args in cases:
    print(g(*args), g(*args))

s = Slotted()
s.a = "slot a"
print(craft(slot_a, 80, 188)(s), craft(slot_a, 80, 188, junk=0)(s))   # LOAD_ATTR_SLOT
store = craft(set_a, 110, 199)                                         # STORE_ATTR_SLOT
store(s, "stored")
print(s.a)
try:
    craft(slot_a, 80, 188)(Slotted())
except AttributeError as e:
    print("AttributeError:", e)
