# Parameter counts and flags that ask for more parameter slots than the
# code has local names: code(), code.replace() and marshal refuse them, so
# no such code object can be called.
import marshal
import sys


def hello():
    print('hello')


def sample(a, b=2, /, c=3, *rest, d, e=5, **kw):
    total = a + b + c + d + e
    show('sum', total, len(rest), sorted(kw))
    return total


FunctionType = type(hello)
CodeType = type(hello.__code__)
VARARGS, VARKEYWORDS = 0x4, 0x8
hc = hello.__code__
sc = sample.__code__
print(sc.co_argcount, sc.co_posonlyargcount, sc.co_kwonlyargcount, sc.co_nlocals,
      sc.co_flags & (VARARGS | VARKEYWORDS))


def attempt(label, make):
    try:
        code = make()
    except ValueError as e:
        print(label, "ValueError:", e)
        return None
    print(label, "made:", code.co_argcount, code.co_posonlyargcount, code.co_kwonlyargcount,
          code.co_nlocals, code.co_flags & (VARARGS | VARKEYWORDS))
    return code


# replace: one slot too many is refused, the exact fit is made.
attempt("argcount 1, no locals", lambda: hc.replace(co_argcount=1))
attempt("kwonlyargcount 1, no locals", lambda: hc.replace(co_kwonlyargcount=1))
attempt("varargs, no locals", lambda: hc.replace(co_flags=hc.co_flags | VARARGS))
attempt("varkeywords, no locals", lambda: hc.replace(co_flags=hc.co_flags | VARKEYWORDS))
attempt("posonlyargcount above argcount", lambda: sc.replace(co_posonlyargcount=4))
attempt("one slot past the locals", lambda: sc.replace(co_argcount=5))
attempt("kwonly past the locals", lambda: sc.replace(co_kwonlyargcount=4))
attempt("huge counts", lambda: sc.replace(co_argcount=2 ** 32 - 1, co_kwonlyargcount=2))
attempt("names dropped", lambda: sc.replace(co_varnames=("a", "b", "c"), co_nlocals=3))
fits = attempt("every local a parameter", lambda: sc.replace(co_argcount=4))
print(FunctionType(fits, {"show": print, "len": len, "sorted": sorted})(1, 2, 3, 4, e=5, rest=(), kw=0))
attempt("fewer parameters", lambda: sc.replace(co_kwonlyargcount=0, co_flags=sc.co_flags & ~VARKEYWORDS))
# The form the fault was found with: the call never happens.
try:
    FunctionType(hc.replace(co_argcount=1), {})()
except ValueError as e:
    print("call of replaced code ValueError:", e)


# The constructor.
def construct(argcount, posonly, kwonly, flags, varnames):
    return CodeType(argcount, posonly, kwonly, len(varnames), hc.co_stacksize, flags, hc.co_code,
                    hc.co_consts, hc.co_names, varnames, hc.co_filename, hc.co_name, hc.co_qualname,
                    hc.co_firstlineno, hc.co_linetable, hc.co_exceptiontable, (), ())


attempt("code() argcount 1", lambda: construct(1, 0, 0, hc.co_flags, ()))
attempt("code() posonly 2 of 1", lambda: construct(1, 2, 0, hc.co_flags, ("x",)))
attempt("code() all four", lambda: construct(1, 1, 1, hc.co_flags | VARARGS | VARKEYWORDS, ("p", "k", "a")))
attempt("code() all four fit", lambda: construct(1, 1, 1, hc.co_flags | VARARGS | VARKEYWORDS,
                                                 ("p", "k", "a", "kw")))

# marshal: the five leading numbers of a code record are argcount,
# posonlyargcount, kwonlyargcount, stacksize and flags.
data = marshal.dumps(hc)


def with_u32(blob, at, value):
    return blob[:at] + value.to_bytes(4, "little") + blob[at + 4:]


def load(label, blob):
    try:
        code = marshal.loads(blob)
    except ValueError as e:
        print(label, "ValueError:", e)
        return
    print(label, "loaded:", code.co_argcount, code.co_kwonlyargcount)


flags = int.from_bytes(data[17:21], "little")
load("marshal argcount 0 -> 1", with_u32(data, 1, 1))
load("marshal posonlyargcount 0 -> 1", with_u32(data, 5, 1))
load("marshal kwonlyargcount 0 -> 1", with_u32(data, 9, 1))
load("marshal varargs", with_u32(data, 17, flags | VARARGS))
load("marshal varkeywords", with_u32(data, 17, flags | VARKEYWORDS))
sdata = marshal.dumps(sc)
load("marshal sample intact", sdata)
load("marshal sample argcount + 2", with_u32(sdata, 1, sc.co_argcount + 2))
load("marshal sample argcount + 1", with_u32(sdata, 1, sc.co_argcount + 1))

# A parameter slot must be a plain local: the kind byte of the first slot
# made a free variable's or a cell's alone is refused.
kinds = sdata.find(bytes([0x22, 0x22, 0x26, 0x24, 0x24, 0x2A, 0x2C, 0x20]))
print("kinds found", kinds > 0)
load("marshal first slot free", sdata[:kinds] + bytes([0xA2]) + sdata[kinds + 1:])
load("marshal first slot cell only", sdata[:kinds] + bytes([0x40]) + sdata[kinds + 1:])


# Every single-bit change of a marshalled function either fails to load or
# gives a code object that runs (or raises); a step limit ends any loop a
# changed jump makes.
class Steps(Exception):
    pass


def limited(frame, event, arg):
    if not limited.active:
        return None
    if event == "call":
        frame.f_trace_opcodes = True
    limited.steps += 1
    if limited.steps > 2000:
        raise Steps()
    return limited


limited.active = False


def sink(*args):
    pass


outcomes = set()
for bit in range(len(sdata) * 8):
    blob = bytearray(sdata)
    blob[bit // 8] ^= 1 << (bit % 8)
    try:
        code = marshal.loads(bytes(blob))
    except (ValueError, EOFError, TypeError):
        outcomes.add("refused")
        continue
    if type(code) is not CodeType:
        outcomes.add("other value")
        continue
    try:
        fn = FunctionType(code, {"__builtins__": {}, "show": sink, "len": len, "sorted": sorted})
        limited.steps = 0
        limited.active = True
        sys.settrace(limited)
        try:
            result = fn(1, 2, 3, 4, 5, d=6, e=7, z=8)
            # A changed flag may make it a generator or a coroutine.
            if hasattr(result, "close"):
                result.close()
        finally:
            sys.settrace(None)
            limited.active = False
        outcomes.add("ran")
    except Exception:
        outcomes.add("raised")
print(sorted(outcomes & {"refused", "ran"}))
