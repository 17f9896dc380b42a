"""Annotations in each of their formats, and references to names not yet defined."""

# How this module is put together
# -------------------------------
# Format is an int subclass with four fixed members; Format(n) hands back
# the member.
#
# ForwardRef keeps its state in attributes private to the class: the source
# text, the module name to resolve it in, the owner, the place the reference
# stands in ("argument", "annotation" or "class") and the compiled code,
# made on first use.  __forward_arg__, __forward_code__ and __owner__ are
# read-only views of that state; typing reads the place through _hint_place.
#
# The STRING and FORWARDREF formats of a compiler-made __annotate__ are had
# by running its code again over a _ProbeNamespace: a globals dict that
# answers a name it lacks with an _Unresolved placeholder (closure cells are
# swapped the same way by _fake_closure).  A placeholder is a ForwardRef
# holding a syntax tree; attribute access, subscription, calls, operators
# and star-unpacking each give a new placeholder for the larger expression,
# and its text is the unparsed tree.  _answer then maps each result to text
# (STRING) or keeps real values and makes top-level placeholders plain
# ForwardRefs (FORWARDREF).
#
# get_annotations reads what an object stores (_stored_annotations) or asks
# its annotate function (_annotate_of); _eval_namespaces gives the globals
# and locals that eval_str reads string annotations in.

import builtins
import keyword
import sys
import types

__all__ = [
    "Format",
    "ForwardRef",
    "call_annotate_function",
    "call_evaluate_function",
    "get_annotate_from_class_namespace",
    "get_annotations",
    "annotations_to_string",
    "type_repr",
]


class Format(int):
    """The formats in which annotations can be requested."""

    def __new__(cls, value, name=None):
        if name is None:
            return cls._of(value)
        self = int.__new__(cls, value)
        self._name_ = name
        return self

    @property
    def name(self):
        return self._name_

    @property
    def value(self):
        return int(self)

    def __repr__(self):
        return f"<Format.{self._name_}: {int(self)}>"

    def __str__(self):
        return int.__repr__(self)

    def __reduce__(self):
        return (Format, (int(self),))

    @classmethod
    def _of(cls, value):
        for member in cls._members_:
            if member == value:
                return member
        raise ValueError(f"{value!r} is not a valid Format")


Format.VALUE = Format(1, "VALUE")
Format.VALUE_WITH_FAKE_GLOBALS = Format(2, "VALUE_WITH_FAKE_GLOBALS")
Format.FORWARDREF = Format(3, "FORWARDREF")
Format.STRING = Format(4, "STRING")
Format._members_ = (Format.VALUE, Format.VALUE_WITH_FAKE_GLOBALS, Format.FORWARDREF, Format.STRING)

_INTERNAL_ONLY = "The VALUE_WITH_FAKE_GLOBALS format is for internal use only"


class ForwardRef:
    """An annotation held as source text because what it names may not
    exist yet; evaluate() looks it up."""

    def __init__(self, arg, *, module=None, owner=None, is_argument=True, is_class=False):
        if not isinstance(arg, str):
            raise TypeError(f"Forward reference must be a string -- got {arg!r}")
        self.__text = arg
        self.__home = module
        self.__owner = owner
        self.__place = "class" if is_class else "argument" if is_argument else "annotation"
        self.__code = None

    @property
    def __forward_arg__(self):
        return self.__text

    @property
    def __owner__(self):
        return self.__owner

    @property
    def __forward_code__(self):
        if self.__code is None:
            text = self.__forward_arg__
            try:
                self.__code = builtins.compile(text, "<string>", "eval")
            except SyntaxError:
                raise SyntaxError(f"Forward reference must be an expression -- got {text!r}") from None
        return self.__code

    @property
    def _hint_place(self):
        return self.__place

    def __fields(self):
        # What equality (together with the owner) and hashing look at.
        return (self.__forward_arg__, self.__home, self.__place == "class")

    def __globals_for(self, owner):
        if self.__home is not None:
            found = getattr(sys.modules.get(self.__home), "__dict__", None)
            if found is not None:
                return found
        if isinstance(owner, type):
            return getattr(sys.modules.get(getattr(owner, "__module__", None)), "__dict__", None) or {}
        if isinstance(owner, types.ModuleType):
            return owner.__dict__
        if callable(owner):
            return getattr(owner, "__globals__", None) or {}
        return {}

    def evaluate(self, *, globals=None, locals=None, type_params=None, owner=None,
                 format=Format.VALUE):
        """Return the value the text stands for.

        FORWARDREF gives this reference back while a name is still missing;
        STRING gives the text unevaluated."""
        if format == Format.STRING:
            return self.__forward_arg__
        if format != Format.VALUE and format != Format.FORWARDREF:
            raise NotImplementedError(format)
        if owner is None:
            owner = self.__owner
        if globals is None:
            globals = self.__globals_for(owner)
        if locals is None:
            locals = dict(vars(owner)) if isinstance(owner, type) else {}
        if type_params is None:
            type_params = getattr(owner, "__type_params__", None) if owner is not None else None
        if type_params:
            locals = dict(locals)
            for param in type_params:
                locals.setdefault(param.__name__, param)
        text = self.__forward_arg__
        if text.isidentifier() and not keyword.iskeyword(text):
            # A bare name is looked up directly, leaving the namespaces as they are.
            for scope in (locals, globals, _builtins_of(globals)):
                if text in scope:
                    return scope[text]
            if format == Format.FORWARDREF:
                return self
            raise NameError(f"name {text!r} is not defined", name=text)
        try:
            return builtins.eval(self.__forward_code__, globals, locals)
        except NameError:
            if format == Format.FORWARDREF:
                return self
            raise

    def __eq__(self, other):
        if not isinstance(other, ForwardRef):
            return NotImplemented
        return self.__fields() == other.__fields() and self.__owner == other.__owner

    def __hash__(self):
        return hash(self.__fields())

    def __or__(self, other):
        import typing
        return typing.Union[self, other]

    def __ror__(self, other):
        import typing
        return typing.Union[other, self]

    def __repr__(self):
        parts = [repr(self.__forward_arg__)]
        if self.__home is not None:
            parts.append(f"module={self.__home!r}")
        if self.__place == "class":
            parts.append("is_class=True")
        if self.__owner is not None:
            parts.append(f"owner={self.__owner!r}")
        return f"ForwardRef({', '.join(parts)})"


def type_repr(value):
    """The text the STRING format shows for value: classes and functions by
    qualified name (bare for builtins), Ellipsis as ..., else repr()."""
    if isinstance(value, (type, types.FunctionType, types.BuiltinFunctionType)):
        if value.__module__ == "builtins":
            return value.__qualname__
        return f"{value.__module__}.{value.__qualname__}"
    if value is ...:
        return "..."
    return repr(value)


def annotations_to_string(annotations):
    """Turn a dict of annotation values into one of annotation strings."""
    return {name: _as_text(value) for name, value in annotations.items()}


def call_evaluate_function(evaluate, format, *, owner=None):
    """Call an evaluate function (a type parameter's bound, constraints or
    default, or a type alias's value) in the given format."""
    return _answer(evaluate, format, owner, single=True)


def call_annotate_function(annotate, format, *, owner=None):
    """Call an __annotate__ function in the given format.

    A function that supports the format answers directly.  Otherwise, if
    the compiler made it (or it accepts VALUE_WITH_FAKE_GLOBALS), its code
    runs again over globals and closure cells that answer every name, so
    STRING gets the text of each annotation and FORWARDREF gets real values
    where the names exist and ForwardRef objects where they do not."""
    return _answer(annotate, format, owner, single=False)


def _answer(fn, format, owner, single):
    # fn(format), or what the fallbacks above produce; single says fn
    # returns one value rather than a dict of them.
    format = Format(format)
    if format == Format.VALUE_WITH_FAKE_GLOBALS:
        raise ValueError(_INTERNAL_ONLY)
    try:
        return fn(format)
    except NotImplementedError:
        if format == Format.VALUE:
            raise
    if format == Format.STRING:
        convert = _as_text
        result = _rerun(fn, owner, keep_real=False) if _can_fake_globals(fn) else _NO_RESULT
        if result is _NO_RESULT:
            result = fn(Format.VALUE)
    else:
        convert = _as_reference
        try:
            return fn(Format.VALUE)
        except NameError:
            if not _can_fake_globals(fn):
                raise
        result = _rerun(fn, owner, keep_real=True)
        if result is _NO_RESULT:
            # fn knows only VALUE, which just failed on a name: fail the same way.
            return fn(Format.VALUE)
    if single:
        return convert(result)
    if not isinstance(result, dict):
        raise TypeError(f"__annotate__ returned non-dict of type {type(result).__name__!r}")
    return {name: convert(value) for name, value in result.items()}


_NO_RESULT = object()


def _rerun(fn, owner, keep_real):
    # Run fn's code over a _ProbeNamespace.  keep_real: the names that exist
    # keep their values (FORWARDREF); otherwise every name becomes a
    # placeholder (STRING).  _NO_RESULT when fn turns out to know only VALUE.
    real = getattr(fn, "__globals__", None) or {}
    if keep_real:
        names = _ProbeNamespace(real, owner, _builtins_of(real))
    else:
        names = _ProbeNamespace(_bookkeeping(real), owner)
    closure = _fake_closure(fn, names, real_cells=keep_real)
    try:
        return _call_with_fake_globals(fn, names, closure)
    except NotImplementedError:
        return _NO_RESULT


def _as_text(value):
    if isinstance(value, _Unresolved):
        return value.__forward_arg__
    if isinstance(value, str):
        return value
    return type_repr(value)


def _as_reference(value):
    if isinstance(value, _Unresolved):
        owner = value.__owner__
        return ForwardRef(value.__forward_arg__, owner=owner, is_class=isinstance(owner, type))
    return value


def _can_fake_globals(annotate):
    """Whether annotate can run over fake globals: the compiler's functions
    can; a hand-written one must not answer VALUE_WITH_FAKE_GLOBALS with
    NotImplementedError (asked with its real globals, since under fake ones
    even the name NotImplementedError would be a stand-in)."""
    if not isinstance(annotate, types.FunctionType):
        return False
    if annotate.__code__.co_name == "__annotate__":
        return True
    try:
        annotate(Format.VALUE_WITH_FAKE_GLOBALS)
    except NotImplementedError:
        return False
    except Exception:
        pass
    return True


def _bookkeeping(namespace):
    """The entries a generated __annotate__ reads for itself rather than
    for an annotation: which conditional annotations ran."""
    if "__conditional_annotations__" in namespace:
        return {"__conditional_annotations__": namespace["__conditional_annotations__"]}
    return {}


def _builtins_of(globals_):
    b = globals_.get("__builtins__", builtins.__dict__) if isinstance(globals_, dict) else builtins.__dict__
    if isinstance(b, types.ModuleType):
        b = b.__dict__
    return b


def _fake_closure(annotate, names, real_cells):
    closure = annotate.__closure__
    if not closure:
        return closure
    cells = []
    for name, cell in zip(annotate.__code__.co_freevars, closure):
        if name == "__classdict__":
            # Names the class dict lacks fall through to the fake globals.
            try:
                classdict = cell.cell_contents
            except ValueError:
                classdict = {}
            if real_cells:
                cells.append(types.CellType(dict(classdict)))
            else:
                cells.append(types.CellType(_bookkeeping(classdict)))
            continue
        if real_cells:
            try:
                cell.cell_contents
            except ValueError:
                pass
            else:
                cells.append(cell)
                continue
        cells.append(types.CellType(names[name]))
    return tuple(cells)


def _call_with_fake_globals(annotate, names, closure):
    func = types.FunctionType(annotate.__code__, names, annotate.__name__,
                              annotate.__defaults__, closure)
    func.__kwdefaults__ = annotate.__kwdefaults__
    return func(Format.VALUE_WITH_FAKE_GLOBALS)


def _ast():
    # Imported on first use: plain VALUE lookups never need it.
    import ast
    return ast


class _ProbeNamespace(dict):
    """Globals for re-running an annotate function: the entries given, then
    the fallback mapping (the builtins, when real values are wanted), and a
    placeholder for any other name."""

    def __init__(self, entries, owner, fallback=None):
        super().__init__(entries)
        self.__owner = owner
        self.__fallback = fallback

    def __missing__(self, name):
        if self.__fallback is not None and name in self.__fallback:
            return self.__fallback[name]
        ast = _ast()
        return _Unresolved(ast.Name(id=name, ctx=ast.Load()), self.__owner)


class _Unresolved(ForwardRef):
    """Placeholder for a name an annotation used before it existed, or for
    an expression built on one; every operation on it gives the placeholder
    for the larger expression."""

    # Private names are mangled so that an annotation such as X._tree
    # still reaches __getattr__ and builds a node.

    def __init__(self, tree, owner):
        super().__init__("", owner=owner)
        self.__tree = tree
        self.__text = None

    @property
    def __forward_arg__(self):
        if self.__text is None:
            self.__text = _ast().unparse(self.__tree)
        return self.__text

    def __repr__(self):
        return f"ForwardRef({self.__forward_arg__!r})"

    def __wrap(self, tree):
        return _Unresolved(tree, self.__owner__)

    @staticmethod
    def __tree_of(value):
        # The syntax tree that stands for value inside a larger expression.
        ast = _ast()
        if isinstance(value, _Unresolved):
            return value.__tree
        if isinstance(value, tuple):
            return ast.Tuple(elts=[_Unresolved.__tree_of(v) for v in value], ctx=ast.Load())
        if isinstance(value, list):
            return ast.List(elts=[_Unresolved.__tree_of(v) for v in value], ctx=ast.Load())
        if isinstance(value, dict):
            return ast.Dict(keys=[_Unresolved.__tree_of(k) for k in value],
                            values=[_Unresolved.__tree_of(v) for v in value.values()])
        if isinstance(value, slice):
            bounds = [None if b is None else _Unresolved.__tree_of(b)
                      for b in (value.start, value.stop, value.step)]
            return ast.Slice(lower=bounds[0], upper=bounds[1], step=bounds[2])
        if value is None or value is ... or isinstance(value, (str, bytes, int, float, complex)):
            return ast.Constant(value=value)
        return ast.Name(id=type_repr(value), ctx=ast.Load())

    def __getattr__(self, name):
        if name.startswith("__") and name.endswith("__"):
            raise AttributeError(name)
        ast = _ast()
        return self.__wrap(ast.Attribute(value=self.__tree, attr=name, ctx=ast.Load()))

    def __getitem__(self, key):
        ast = _ast()
        return self.__wrap(ast.Subscript(value=self.__tree, slice=_Unresolved.__tree_of(key),
                                         ctx=ast.Load()))

    def __call__(self, *args, **kwargs):
        ast = _ast()
        return self.__wrap(ast.Call(
            func=self.__tree,
            args=[_Unresolved.__tree_of(a) for a in args],
            keywords=[ast.keyword(arg=k, value=_Unresolved.__tree_of(v)) for k, v in kwargs.items()]))

    def __iter__(self):
        # *X in an annotation: one starred element.
        ast = _ast()
        yield self.__wrap(ast.Starred(value=self.__tree, ctx=ast.Load()))

    # Operator methods, made by two class-body helpers removed afterwards.
    def _infix(op):
        def straight(self, other):
            ast = _ast()
            return self.__wrap(ast.BinOp(left=self.__tree, op=getattr(ast, op)(),
                                         right=_Unresolved.__tree_of(other)))

        def swapped(self, other):
            ast = _ast()
            return self.__wrap(ast.BinOp(left=_Unresolved.__tree_of(other), op=getattr(ast, op)(),
                                         right=self.__tree))
        return straight, swapped

    def _prefix(op):
        def apply(self):
            ast = _ast()
            return self.__wrap(ast.UnaryOp(op=getattr(ast, op)(), operand=self.__tree))
        return apply

    __add__, __radd__ = _infix("Add")
    __sub__, __rsub__ = _infix("Sub")
    __mul__, __rmul__ = _infix("Mult")
    __matmul__, __rmatmul__ = _infix("MatMult")
    __truediv__, __rtruediv__ = _infix("Div")
    __floordiv__, __rfloordiv__ = _infix("FloorDiv")
    __mod__, __rmod__ = _infix("Mod")
    __pow__, __rpow__ = _infix("Pow")
    __lshift__, __rlshift__ = _infix("LShift")
    __rshift__, __rrshift__ = _infix("RShift")
    __and__, __rand__ = _infix("BitAnd")
    __xor__, __rxor__ = _infix("BitXor")
    __or__, __ror__ = _infix("BitOr")
    __neg__ = _prefix("USub")
    __pos__ = _prefix("UAdd")
    __invert__ = _prefix("Invert")
    del _infix, _prefix


def get_annotate_from_class_namespace(obj):
    """The __annotate__ function found in a class namespace, or None."""
    try:
        return obj["__annotate__"]
    except KeyError:
        return obj.get("__annotate_func__", None)


def _stored_annotations(obj):
    # A copy of obj's __annotations__ dict, None when it has none.
    found = getattr(obj, "__annotations__", None)
    if found is None:
        return None
    if not isinstance(found, dict):
        raise ValueError(f"{obj!r}.__annotations__ is neither a dict nor None")
    return dict(found)


def _annotate_of(obj):
    if isinstance(obj, type):
        # Only the class's own function; a base class's would be wrong.
        return get_annotate_from_class_namespace(obj.__dict__)
    return getattr(obj, "__annotate__", None)


def _innermost(func):
    # Through decorators' __wrapped__ and partial objects to the function
    # whose globals the annotations were written in.
    while True:
        if hasattr(func, "__wrapped__"):
            func = func.__wrapped__
        elif (getattr(func, "func", None) is not None and hasattr(func, "args")
              and hasattr(func, "keywords")):
            func = func.func
        else:
            return func


def _eval_namespaces(obj):
    # The (globals, locals) eval_str evaluates obj's string annotations in.
    if isinstance(obj, types.ModuleType):
        return getattr(obj, "__dict__", None), None
    if isinstance(obj, type):
        home = sys.modules.get(getattr(obj, "__module__", None))
        glob, loc = getattr(home, "__dict__", None), dict(vars(obj))
    elif callable(obj):
        glob, loc = getattr(obj, "__globals__", None), None
    else:
        return None, None
    inner = _innermost(obj)
    if hasattr(inner, "__globals__"):
        glob = inner.__globals__
    return glob, loc


def get_annotations(obj, *, globals=None, locals=None, eval_str=False, format=Format.VALUE):
    """Return a dict of the annotations of obj (a function or other
    callable, class, module, or any object with __annotate__ or
    __annotations__) in the given format.

    With eval_str, string annotations are evaluated, in globals and locals
    when given, else in the namespaces obj's annotations were written in."""
    if eval_str and format != Format.VALUE:
        raise ValueError("eval_str=True is only supported with format=Format.VALUE")
    format = Format(format)
    if format == Format.VALUE_WITH_FAKE_GLOBALS:
        raise ValueError(_INTERNAL_ONLY)
    if format == Format.STRING:
        annotate = _annotate_of(obj)
        if annotate is not None:
            return call_annotate_function(annotate, format, owner=obj)
        found = _stored_annotations(obj)
        return {} if found is None else annotations_to_string(found)
    try:
        found = _stored_annotations(obj)
    except NameError:
        annotate = _annotate_of(obj) if format == Format.FORWARDREF else None
        if annotate is None:
            raise
        found = call_annotate_function(annotate, format, owner=obj)
    if found is None:
        if isinstance(obj, (type, types.ModuleType)) or callable(obj):
            return {}
        raise TypeError(f"{obj!r} does not have annotations")
    if not eval_str or not found:
        return found
    own_globals, own_locals = _eval_namespaces(obj)
    if globals is None:
        globals = own_globals
    if locals is None:
        locals = own_locals
    type_params = getattr(obj, "__type_params__", ())
    if type_params:
        locals = dict(locals or {})
        for param in type_params:
            locals.setdefault(param.__name__, param)
    return {name: builtins.eval(value, globals, locals) if isinstance(value, str) else value
            for name, value in found.items()}
