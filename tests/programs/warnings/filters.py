# Filter actions and matching set through _warnings.filters in place.
import _warnings

def setf(action, message=None, category=UserWarning, module=None, lineno=0):
    _warnings.filters[0] = (action, message, category, module, lineno)
    _warnings._filters_mutated_lock_held()

def attempt(text, category=UserWarning):
    try:
        _warnings.warn(text, category)
        print("passed", text)
    except Exception as e:
        print(type(e).__name__, repr(str(e)))

print(len(_warnings.filters), _warnings._defaultaction, _warnings._onceregistry)
print(_warnings.filters[0][:2], _warnings.filters[0][2].__name__, _warnings.filters[0][3:])
_warnings.filters.insert(0, None)
setf("error")
attempt("boom")
attempt("syntax", SyntaxWarning)
setf("ignore")
attempt("quiet")
setf("always")
for i in range(2):
    _warnings.warn("each time")
setf("once")
_warnings.warn("one")
_warnings.warn("one")
_warnings.warn("one", RuntimeWarning)
setf("module")
_warnings.warn("mod")
_warnings.warn("mod")
setf("error", message="exact")
attempt("exact")
attempt("exactly")

class Prefix:
    def match(self, text):
        return text.startswith("pre")

setf("error", message=Prefix())
attempt("prefixed")
attempt("other")
setf("error", category=Warning)
attempt("any warning", BytesWarning)
setf("error", module="__main__")
attempt("in main")
setf("error", module="elsewhere")
attempt("not in main")
setf("error", lineno=10)
attempt("line 10")
setf("error", lineno=11)
attempt("line 11")
setf("error", lineno="10")
attempt("line as text")
setf("bogus")
attempt("bad action")
setf(5)
attempt("int action")
_warnings.filters[0] = ["error", None, UserWarning, None, 0]
attempt("list item")
_warnings.filters[0] = ("error", None, UserWarning, None)
attempt("four")
class Broken:
    def match(self, text):
        raise KeyError("in match")
setf("error", message=Broken())
attempt("matching fails")
del _warnings.filters[0]
_warnings._filters_mutated_lock_held()
attempt("back to default")
