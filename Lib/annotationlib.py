"""Helpers for introspecting and wrapping annotations."""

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


class ForwardRef:
    """Wrapper that holds a forward reference.

    Constructed for annotations whose value cannot be computed yet (a string
    annotation, or a name not yet defined); evaluate() resolves it.
    """

    def __init__(self, arg, *, module=None, owner=None, is_argument=True, is_class=False):
        if not isinstance(arg, str):
            raise TypeError(f"Forward reference must be a string -- got {arg!r}")
        self.__arg__ = arg
        self.__forward_is_argument__ = is_argument
        self.__forward_is_class__ = is_class
        self.__forward_module__ = module
        self.__owner__ = owner
        self.__globals__ = None
        self.__cell__ = None
        self.__code__ = None

    @property
    def __forward_arg__(self):
        return self.__arg__

    @property
    def __forward_code__(self):
        if self.__code__ is None:
            try:
                self.__code__ = builtins.compile(self.__arg__, "<string>", "eval")
            except SyntaxError:
                raise SyntaxError(f"Forward reference must be an expression -- got {self.__arg__!r}")
        return self.__code__

    def evaluate(self, *, globals=None, locals=None, type_params=None, owner=None,
                 format=Format.VALUE):
        """Evaluate the forward reference and return the value.

        With the FORWARDREF format a name that cannot be resolved gives the
        ForwardRef itself; with STRING the text is returned unevaluated.
        """
        if format == Format.STRING:
            return self.__forward_arg__
        if format not in (Format.VALUE, Format.FORWARDREF):
            raise NotImplementedError(format)
        lenient = format == Format.FORWARDREF
        if self.__cell__ is not None:
            try:
                return self.__cell__.cell_contents
            except ValueError:
                pass
        if owner is None:
            owner = self.__owner__
        if globals is None and self.__forward_module__ is not None:
            globals = getattr(sys.modules.get(self.__forward_module__, None), "__dict__", None)
        if globals is None:
            globals = self.__globals__
        if globals is None:
            if isinstance(owner, type):
                module = sys.modules.get(getattr(owner, "__module__", None), None)
                if module is not None:
                    globals = getattr(module, "__dict__", None)
            elif isinstance(owner, type(sys)):
                globals = getattr(owner, "__dict__", None)
            elif callable(owner):
                globals = getattr(owner, "__globals__", None)
        if globals is None:
            globals = {}
        if locals is None:
            locals = {}
            if isinstance(owner, type):
                locals.update(vars(owner))
        if type_params is None and owner is not None:
            type_params = getattr(owner, "__type_params__", None)
        if type_params:
            locals = dict(locals)
            for param in type_params:
                locals.setdefault(param.__name__, param)
        arg = self.__forward_arg__
        if arg.isidentifier() and not keyword.iskeyword(arg):
            if arg in locals:
                return locals[arg]
            if arg in globals:
                return globals[arg]
            if hasattr(builtins, arg):
                return getattr(builtins, arg)
            if lenient:
                return self
            raise NameError(f"name {arg!r} is not defined", name=arg)
        code = self.__forward_code__
        try:
            return builtins.eval(code, globals, locals)
        except NameError:
            if lenient:
                return self
            raise

    def __eq__(self, other):
        if not isinstance(other, ForwardRef):
            return NotImplemented
        return (self.__forward_arg__ == other.__forward_arg__
                and self.__forward_module__ == other.__forward_module__
                and self.__forward_is_class__ == other.__forward_is_class__
                and self.__owner__ == other.__owner__)

    def __hash__(self):
        return hash((self.__forward_arg__, self.__forward_module__, self.__forward_is_class__))

    def __or__(self, other):
        import typing
        return typing.Union[self, other]

    def __ror__(self, other):
        import typing
        return typing.Union[other, self]

    def __repr__(self):
        extra = ""
        if self.__forward_module__ is not None:
            extra += f", module={self.__forward_module__!r}"
        if self.__forward_is_class__:
            extra += ", is_class=True"
        if self.__owner__ is not None:
            extra += f", owner={self.__owner__!r}"
        return f"ForwardRef({self.__forward_arg__!r}{extra})"


def type_repr(value):
    """Convert a Python value to the form annotations show it in: classes and
    functions by their qualified names, Ellipsis as ..., anything else by
    its repr."""
    if isinstance(value, (type, type(type_repr), type(len))):
        if value.__module__ == "builtins":
            return value.__qualname__
        return f"{value.__module__}.{value.__qualname__}"
    if value is ...:
        return "..."
    return repr(value)


def annotations_to_string(annotations):
    """Convert an annotation dict with values to one with strings."""
    return {n: t if isinstance(t, str) else type_repr(t) for n, t in annotations.items()}


def call_evaluate_function(evaluate, format, *, owner=None):
    """Call an evaluate function (as stored on type parameters and aliases)."""
    return call_annotate_function(evaluate, format, owner=owner, _is_evaluate=True)


def call_annotate_function(annotate, format, *, owner=None, _is_evaluate=False):
    """Call an __annotate__ function in the requested format.

    A function that supports the format answers directly. A function the
    compiler generated answers VALUE_WITH_FAKE_GLOBALS: it is then run over
    globals (and closure cells) that answer every name, so STRING gets the
    source text of each annotation and FORWARDREF gets real values for the
    names that exist and ForwardRef objects for the others.
    """
    format = Format._of(format)
    if format == Format.VALUE_WITH_FAKE_GLOBALS:
        raise ValueError("The VALUE_WITH_FAKE_GLOBALS format is for internal use only")
    try:
        return annotate(format)
    except NotImplementedError:
        if format == Format.VALUE:
            raise
    if format == Format.STRING:
        if _can_fake_globals(annotate):
            names = _StringifierDict(_bookkeeping(getattr(annotate, "__globals__", {})),
                                     format=format, owner=owner)
            closure = _fake_closure(annotate, names, real_cells=False)
            try:
                result = _call_with_fake_globals(annotate, names, closure)
            except NotImplementedError:
                # A hand-written function that knows only VALUE.
                pass
            else:
                if _is_evaluate:
                    return _stringify(result)
                if not isinstance(result, dict):
                    raise TypeError(f"__annotate__ returned non-dict of type {type(result).__name__!r}")
                return {key: _stringify(value) for key, value in result.items()}
        value = annotate(Format.VALUE)
        if _is_evaluate:
            return value if isinstance(value, str) else type_repr(value)
        return annotations_to_string(value)
    # FORWARDREF: the real values when every name resolves.
    try:
        return annotate(Format.VALUE)
    except NameError:
        if not _can_fake_globals(annotate):
            raise
    globals_ = getattr(annotate, "__globals__", None) or {}
    names = _StringifierDict(globals_, format=format, owner=owner,
                             builtins_=_builtins_of(globals_))
    closure = _fake_closure(annotate, names, real_cells=True)
    try:
        result = _call_with_fake_globals(annotate, names, closure)
    except NotImplementedError:
        # Only VALUE is known, and it failed on a name.
        return annotate(Format.VALUE)
    if _is_evaluate:
        return _to_forwardref(result)
    return {key: _to_forwardref(value) for key, value in result.items()}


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


def _stringify(value):
    if isinstance(value, _Stringifier):
        return value.__forward_arg__
    if isinstance(value, str):
        return value
    return type_repr(value)


def _to_forwardref(value):
    if isinstance(value, _Stringifier):
        return ForwardRef(value.__forward_arg__, owner=value.__owner__,
                          is_class=isinstance(value.__owner__, type))
    return value


class _StringifierDict(dict):
    """Globals that answer every name: names found in the wrapped mapping
    (or the builtins given) give their values, others a _Stringifier."""

    def __init__(self, namespace, *, format, owner=None, builtins_=None):
        super().__init__(namespace)
        self.format = format
        self.owner = owner
        self.builtins_ = builtins_

    def __missing__(self, key):
        if self.builtins_ is not None and key in self.builtins_:
            return self.builtins_[key]
        return _Stringifier(_ast_module().Name(key), owner=self.owner)


def _ast_module():
    import ast
    return ast


def _node_of(value):
    """The syntax-tree node that stands for value in an annotation's text."""
    ast = _ast_module()
    if isinstance(value, _Stringifier):
        return value.__node__
    if isinstance(value, tuple):
        return ast.Tuple([_node_of(v) for v in value])
    if isinstance(value, list):
        return ast.List([_node_of(v) for v in value])
    if value is ... or value is None or isinstance(value, (str, bytes, int, float, complex, bool)):
        return ast.Constant(value)
    return ast.Name(type_repr(value))


class _Stringifier(ForwardRef):
    """A name that was not defined when the annotation ran, and anything
    built from it: each operation builds the syntax tree of the expression,
    whose unparsed text is the forward reference's argument."""

    def __init__(self, node, *, owner=None):
        object.__setattr__(self, "__node__", node)
        object.__setattr__(self, "__owner__", owner)
        object.__setattr__(self, "__forward_module__", None)
        object.__setattr__(self, "__forward_is_class__", False)
        object.__setattr__(self, "__forward_is_argument__", True)
        object.__setattr__(self, "__globals__", None)
        object.__setattr__(self, "__cell__", None)
        object.__setattr__(self, "__code__", None)
        object.__setattr__(self, "__arg__", None)

    @property
    def __forward_arg__(self):
        arg = object.__getattribute__(self, "__arg__")
        if arg is None:
            arg = _ast_module().unparse(self.__node__)
            object.__setattr__(self, "__arg__", arg)
        return arg

    def _make(self, node):
        return _Stringifier(node, owner=self.__owner__)

    def __getattr__(self, name):
        if name.startswith("__") and name.endswith("__"):
            raise AttributeError(name)
        return self._make(_ast_module().Attribute(self.__node__, name))

    def __getitem__(self, item):
        return self._make(_ast_module().Subscript(self.__node__, _node_of(item)))

    def __call__(self, *args, **kwargs):
        ast = _ast_module()
        return self._make(ast.Call(self.__node__, [_node_of(a) for a in args],
                                   [ast.keyword(k, _node_of(v)) for k, v in kwargs.items()]))

    def __iter__(self):
        yield self._make(_ast_module().Starred(self.__node__))

    def __hash__(self):
        return hash(("_Stringifier", self.__forward_arg__))

    def __repr__(self):
        return f"ForwardRef({self.__forward_arg__!r})"


def _binary(op_name, reverse=False):
    def method(self, other):
        ast = _ast_module()
        op = getattr(ast, op_name)()
        if reverse:
            return self._make(ast.BinOp(_node_of(other), op, self.__node__))
        return self._make(ast.BinOp(self.__node__, op, _node_of(other)))
    return method


def _unary(op_name):
    def method(self):
        ast = _ast_module()
        return self._make(ast.UnaryOp(getattr(ast, op_name)(), self.__node__))
    return method


for _dunder, _op in (("add", "Add"), ("sub", "Sub"), ("mul", "Mult"), ("matmul", "MatMult"),
                     ("truediv", "Div"), ("floordiv", "FloorDiv"), ("mod", "Mod"),
                     ("pow", "Pow"), ("lshift", "LShift"), ("rshift", "RShift"),
                     ("and", "BitAnd"), ("xor", "BitXor"), ("or", "BitOr")):
    setattr(_Stringifier, f"__{_dunder}__", _binary(_op))
    setattr(_Stringifier, f"__r{_dunder}__", _binary(_op, reverse=True))
for _dunder, _op in (("neg", "USub"), ("pos", "UAdd"), ("invert", "Invert")):
    setattr(_Stringifier, f"__{_dunder}__", _unary(_op))
del _dunder, _op


def get_annotate_from_class_namespace(obj):
    """Return the __annotate__ function of a class namespace, or None."""
    try:
        return obj["__annotate__"]
    except KeyError:
        return obj.get("__annotate_func__", None)


def _dunder_annotations(obj):
    if isinstance(obj, type):
        try:
            ann = type.__dict__["__annotations__"].__get__(obj)
        except AttributeError:
            return None
    else:
        ann = getattr(obj, "__annotations__", None)
    if ann is None:
        return None
    if not isinstance(ann, dict):
        raise ValueError(f"{obj!r}.__annotations__ is neither a dict nor None")
    return dict(ann)


def _dunder_annotate(obj):
    if isinstance(obj, type):
        return obj.__dict__.get("__annotate_func__", obj.__dict__.get("__annotate__"))
    return getattr(obj, "__annotate__", None)


def get_annotations(obj, *, globals=None, locals=None, eval_str=False, format=Format.VALUE):
    """Compute the annotations dict for an object.

    obj may be a callable, class, module, or other object with __annotate__
    or __annotations__. With eval_str, string values are evaluated in the
    object's globals and locals.
    """
    if eval_str and format != Format.VALUE:
        raise ValueError("eval_str=True is only supported with format=Format.VALUE")
    format = Format._of(format)
    if format == Format.VALUE_WITH_FAKE_GLOBALS:
        raise ValueError("The VALUE_WITH_FAKE_GLOBALS format is for internal use only")
    if format == Format.STRING:
        annotate = _dunder_annotate(obj)
        if annotate is not None:
            return call_annotate_function(annotate, format, owner=obj)
        ann = _dunder_annotations(obj)
        return {} if ann is None else annotations_to_string(ann)
    if format == Format.FORWARDREF:
        try:
            ann = _dunder_annotations(obj)
        except NameError:
            annotate = _dunder_annotate(obj)
            if annotate is None:
                raise
            ann = call_annotate_function(annotate, format, owner=obj)
    else:
        ann = _dunder_annotations(obj)
    if ann is None:
        if isinstance(obj, type) or callable(obj) or isinstance(obj, type(sys)):
            return {}
        raise TypeError(f"{obj!r} does not have annotations")
    if not ann:
        return {}
    if not eval_str:
        return dict(ann)

    obj_globals = obj_locals = unwrap = None
    if isinstance(obj, type):
        module = sys.modules.get(getattr(obj, "__module__", None), None)
        if module is not None:
            obj_globals = getattr(module, "__dict__", None)
        obj_locals = dict(vars(obj))
        unwrap = obj
    elif isinstance(obj, type(sys)):
        obj_globals = getattr(obj, "__dict__", None)
    elif callable(obj):
        obj_globals = getattr(obj, "__globals__", None)
        unwrap = obj
    if unwrap is not None:
        while True:
            if hasattr(unwrap, "__wrapped__"):
                unwrap = unwrap.__wrapped__
                continue
            func = getattr(unwrap, "func", None)
            if func is not None and hasattr(unwrap, "args") and hasattr(unwrap, "keywords"):
                unwrap = func
                continue
            break
        if hasattr(unwrap, "__globals__"):
            obj_globals = unwrap.__globals__
    if globals is None:
        globals = obj_globals
    if locals is None:
        locals = obj_locals
    type_params = getattr(obj, "__type_params__", ())
    if type_params:
        locals = dict(locals or {})
        for param in type_params:
            locals.setdefault(param.__name__, param)
    return {key: value if not isinstance(value, str) else builtins.eval(value, globals, locals)
            for key, value in ann.items()}
