# The exception properties backed by args (msg) and by native fields
# (UnicodeError.object, OSError.filename) applied to objects of the wrong
# class, and the edge behaviour of their setters.


def attempt(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)


uc_object = UnicodeError.__dict__["object"]
os_filename = OSError.__dict__["filename"]
imp_msg = ImportError.__dict__["msg"]
syn_msg = SyntaxError.__dict__["msg"]

# Wrong receivers: the expected-but-found TypeError naming the class.
attempt("object get int", lambda: uc_object.__get__(5))
attempt("object get ValueError", lambda: uc_object.__get__(ValueError("x")))
attempt("object set list", lambda: uc_object.__set__([], b"x"))
attempt("filename get KeyError", lambda: os_filename.__get__(KeyError("k")))
attempt("filename set str", lambda: os_filename.__set__("s", "f"))
attempt("filename delete int", lambda: os_filename.__delete__(7))
attempt("msg get int", lambda: imp_msg.__get__(3))
attempt("msg set dict", lambda: syn_msg.__set__({}, "m"))

# Right receivers.
u = UnicodeDecodeError("utf-8", b"ab", 0, 1, "bad")
attempt("object", lambda: uc_object.__get__(u))
del u.object
attempt("object deleted", lambda: u.object)
o = OSError(2, "gone", "f.txt")
attempt("filename delete", lambda: os_filename.__delete__(o))
o.filename = None
attempt("filename None", lambda: (o.filename, str(o)))
attempt("ImportError msg", lambda: ImportError().msg)
s = SyntaxError()
s.msg = "m"
attempt("SyntaxError msg set", lambda: s.args)
s = SyntaxError("a", ("f", 1, 2, "t"))
del s.msg
attempt("SyntaxError msg deleted", lambda: s.args)

# The docs of the properties, in each class's insertion order.
for cls in (BaseException, BaseExceptionGroup, SystemExit, StopIteration, ImportError, OSError,
            SyntaxError, UnicodeError):
    docs = [(k, v.__doc__) for k, v in cls.__dict__.items() if type(v).__name__ == "getset_descriptor"
            and k != "__dict__"]
    print(cls.__name__, docs)
