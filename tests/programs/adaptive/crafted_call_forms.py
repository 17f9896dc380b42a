# Code holding call, iteration, send and unpacking forms that no specialiser
# chose, over junk cache units (code.replace): each guard fails safely and
# the generic instruction answers.
def craft(fn, base, form):
    raw = bytearray(fn.__code__.co_code)
    i = raw.index(base)
    while i % 2:
        i = raw.index(base, i + 1)
    raw[i] = form
    k = i + 2
    while k < len(raw) and raw[k] == 0 and raw[k + 1] == 0:
        raw[k] = raw[k + 1] = 0xFF
        k += 2
    return type(fn)(fn.__code__.replace(co_code=bytes(raw)), globals())

def call_str(x):
    return str(x)

def app(lst, x):
    lst.append(x)
    return lst

def loop(it):
    out = []
    for x in it:
        out.append(x)
    return out

def three(seq):
    a, b, c = seq
    return c

def two(seq):
    a, b = seq
    return a

def deleg(it):
    return (yield from it)

CALL, FOR_ITER, UNPACK_SEQUENCE, SEND = 52, 70, 119, 106
for form in (144, 150, 154, 155, 161, 165):
    print(craft(call_str, CALL, form)(5), craft(app, CALL, form)([1], 2))
for form, arg in [(171, [1, 2]), (172, range(3)), (173, (4, 5)), (174, "ab")]:
    print(loop(arg) == craft(loop, FOR_ITER, form)(arg), end=" ")
print()
print(craft(three, UNPACK_SEQUENCE, 211)([1, 2, 3]), craft(three, UNPACK_SEQUENCE, 210)("xyz"),
      craft(two, UNPACK_SEQUENCE, 209)((8, 9)))
try:
    craft(two, UNPACK_SEQUENCE, 211)((1, 2, 3))
except ValueError:
    print("ValueError")
print(list(craft(deleg, SEND, 197)([1, 2, 3])))
