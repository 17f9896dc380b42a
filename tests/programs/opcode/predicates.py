# Every _opcode predicate over every number an opcode argument can name,
# printed as ranges of the numbers for which it holds.
import _opcode

def ranges(pred):
    out, start, prev = [], None, None
    for n in list(range(-3, 300)) + [65535, 65536, 2**31 - 1, -2**31]:
        if pred(n):
            if start is not None and n == prev + 1:
                prev = n
                continue
            if start is not None:
                out.append(str(start) if start == prev else "%d-%d" % (start, prev))
            start = prev = n
    if start is not None:
        out.append(str(start) if start == prev else "%d-%d" % (start, prev))
    return " ".join(out)

for name in ("is_valid", "has_arg", "has_const", "has_name", "has_jump",
             "has_free", "has_local", "has_exc"):
    print(name, ranges(getattr(_opcode, name)))

# Results are bools; out-of-range ints and non-ints.
print(_opcode.is_valid(0) is True, _opcode.has_exc(0) is False)
for bad in (2**31, "1", 1.0):
    try:
        _opcode.is_valid(bad)
    except (TypeError, OverflowError) as e:
        print(type(e).__name__)
try:
    _opcode.has_arg()
except TypeError:
    print("TypeError")
