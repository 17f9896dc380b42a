# __context__, __cause__, __suppress_context__ and the exception attributes.
def show(e):
    print(type(e).__name__, repr(e.__cause__), repr(e.__context__), e.__suppress_context__)

try:
    try:
        raise KeyError("k")
    except KeyError:
        raise ValueError("v")
except ValueError as e:
    show(e)

try:
    try:
        raise KeyError("k")
    except KeyError as k:
        raise ValueError("v") from k
except ValueError as e:
    show(e)

try:
    try:
        raise KeyError("k")
    except KeyError:
        raise ValueError("v") from None
except ValueError as e:
    show(e)

try:
    raise ValueError from KeyError
except ValueError as e:
    print(repr(e), repr(e.__cause__))

# an exception raised again in its own handler does not become its own context
try:
    try:
        raise ValueError("same")
    except ValueError as e:
        raise e
except ValueError as e:
    print(e.__context__)

# a cycle in the context chain is cut
try:
    try:
        raise KeyError("a")
    except KeyError as a:
        try:
            raise ValueError("b")
        except ValueError as b:
            raise a
except KeyError as e:
    print(repr(e.__context__), repr(e.__context__.__context__))

# setting the attributes
e = ValueError("x")
e.__cause__ = None
print(e.__suppress_context__)
e.__suppress_context__ = False
e.__context__ = KeyError()
print(repr(e.__context__))
for attr, value in (("__context__", 1), ("__cause__", 1), ("__traceback__", 1)):
    try:
        setattr(e, attr, value)
    except TypeError as err:
        print(err)
for attr in ("__context__", "__cause__", "args"):
    try:
        delattr(e, attr)
    except TypeError as err:
        print(err)

# args, str and repr
print(str(ValueError()), repr(ValueError()), repr(ValueError("x")), str(Exception("a", 1)))
print(str(KeyError("k")), str(KeyError("a", "b")), repr(KeyError("k")))
e = Exception(1)
e.args = [1, 2]
print(e.args)
try:
    e.args = 5
except TypeError as err:
    print(err, e.args)
try:
    BaseException(x=1)
except TypeError as err:
    print(err)
print(ValueError("m", x=1).args)

class BadStr:
    def __str__(self):
        raise RuntimeError
    def __repr__(self):
        raise RuntimeError
print(str(ValueError(BadStr())), str(ValueError(BadStr(), 1)))

# notes, with_traceback, __reduce__, __setstate__
e = ValueError(1)
e.add_note("a")
e.add_note("b")
print(e.__notes__)
e.__notes__ = ()
try:
    e.add_note("c")
except TypeError as err:
    print(err)
print(e.with_traceback(None) is e, e.__traceback__)
print(Exception(1).__reduce__())
e = Exception(1)
e.x = 2
print(e.__reduce__())
e = Exception()
e.__setstate__({"y": 3, "__z": 4})
print(e.y, hasattr(e, "__z"))
try:
    e.__setstate__(5)
except TypeError as err:
    print(err)

# the traceback of a caught exception
def inner():
    raise ValueError("tb")
def outer():
    inner()
try:
    outer()
except ValueError as e:
    tb = e.__traceback__
    names = []
    while tb is not None:
        names.append((tb.tb_frame.f_code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    print(names)

# SystemExit, StopIteration, NameError, ImportError, AttributeError
print(SystemExit().code, SystemExit(3).code, SystemExit(1, 2).code)
s = StopIteration(5)
print(s.value, StopIteration().value)
s.value = 7
print(s.value, s.args)
print(NameError("x", name="y").name, NameError("x").name)
try:
    NameError("x", foo=1)
except TypeError as err:
    print(err)
ie = ImportError("m", name="n", path="p")
print(ie.msg, ie.name, ie.path, ie.name_from, ie.args)
ae = AttributeError("a")
print(ae.name, ae.obj)
try:
    [].appendx
except AttributeError as err:
    print(err, err.name, err.obj)

# SyntaxError
se = SyntaxError("bad", ("f.py", 1, 2, "x = (", 1, 3))
print(se.msg, se.filename, se.lineno, se.offset, se.text, se.end_lineno, se.end_offset, str(se))
print(str(SyntaxError("bad", ("/a/b/f.py", 3, 1, "t"))))
print(str(SyntaxError("m")), SyntaxError("m").msg, SyntaxError().msg)
se = SyntaxError("m")
se.lineno = 5
print(str(se))
se.filename = "x"
print(str(se))
for loc in (("f.py", 1, 2, "t", 3), ("f.py", 1, 2), ("f", 1, 2, "t", 1, 2, 3, 4)):
    try:
        SyntaxError("m", loc)
    except TypeError as err:
        print(err)
se = SyntaxError("m", "not a tuple")
print(se.filename, se.args, str(se), se.print_file_and_line)
se = SyntaxError("m", ("f", 1, 2, "t", 1, 2, "extra"))
print(se.end_offset, len(se.args[1]))
se.msg = "changed"
print(se.args[0], str(SyntaxError()))
ex = SystemExit(2)
del ex.code
print(ex.code)
st = StopIteration(1)
del st.value
print(st.value)
ie = ImportError("m", name="n")
print(ie.__reduce__()[:2], ImportError().__reduce__())
ae = AttributeError("a", name="n", obj=1)
print(ae.__getstate__(), ae.__reduce__())
print(AttributeError("a").__dict__)
class MyNameError(NameError):
    pass
try:
    MyNameError(bad=1)
except TypeError as err:
    print(err)
