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
# Evaluating annotation text, whether a ForwardRef's or a string that
# get_annotations(eval_str=True) meets, goes through one _Names value: the
# module names the text was written among (_module_names finds them for a
# module, class or callable), the class body's names as locals, and the
# type parameters in force.  Arguments the caller gives replace each part.
#
# Only the compiler's own annotate and evaluate functions (_compiler_made)
# are ever run over stand-in names; any other callable is asked for the
# format it was given and, when it declines, for VALUE.  _replay runs a
# compiler-made function's code once more with _StandIns as its globals:
# an empty dict that reads each name from a list of sources and makes an
# _Unresolved placeholder for a name none of them has.  Closure cells are
# swapped the same way, except the ones the generated code keeps for its
# own bookkeeping.
#
# A placeholder carries the source text of the expression it stands for and
# how tightly that text binds.  Attribute access, subscription, calls,
# star-unpacking and the operators (comparisons included) each give a new
# placeholder whose text is assembled from the pieces, bracketing a piece
# only where its binding is too loose for the slot it fills.

import builtins
import sys
import types
from _functools import partial as _Partial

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

    def evaluate(self, *, globals=None, locals=None, type_params=None, owner=None,
                 format=Format.VALUE):
        """Return the value the text stands for.

        FORWARDREF gives this reference back while a name is still missing;
        STRING gives the text unevaluated."""
        if format == Format.STRING:
            return self.__forward_arg__
        tolerant = format == Format.FORWARDREF
        if not tolerant and format != Format.VALUE:
            raise NotImplementedError(format)
        names = _Names(self.__owner if owner is None else owner, self.__home)
        try:
            return names.evaluate(self.__forward_code__, globals, locals, type_params)
        except NameError:
            if tolerant:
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


class _Names:
    """The namespaces annotation text written for obj is evaluated in."""

    __slots__ = ("module", "local", "params")

    def __init__(self, obj, module_name=None):
        # A reference that names its module reads that module's names,
        # whatever its owner.
        named = getattr(sys.modules.get(module_name), "__dict__", None) if module_name else None
        self.module = _module_names(obj) if named is None else named
        self.local = vars(obj) if isinstance(obj, type) else None
        self.params = getattr(obj, "__type_params__", None)

    def evaluate(self, source, globals=None, locals=None, type_params=None):
        """eval() source; each namespace given replaces the matching default.
        Type parameters are visible wherever the locals do not hide them."""
        if locals is None:
            locals = self.local
        if type_params is None:
            type_params = self.params
        if type_params:
            visible = {param.__name__: param for param in type_params}
            if locals is not None:
                visible.update(locals)
            locals = visible
        elif locals is None:
            # A fresh dict, so that a := in the text binds nothing lasting.
            locals = {}
        return builtins.eval(source, self.module if globals is None else globals, locals)


def _module_names(obj):
    """The global names obj's source was written among: a module's own
    dict, the dict of a class's module, or the globals of the function a
    callable comes down to once decorators' __wrapped__ and functools.partial
    are seen through.  An empty dict when there are none."""
    if isinstance(obj, types.ModuleType):
        return obj.__dict__
    if isinstance(obj, type):
        found = getattr(sys.modules.get(getattr(obj, "__module__", None)), "__dict__", None)
        return {} if found is None else found
    found = None
    visited = set()
    while obj is not None and id(obj) not in visited:
        visited.add(id(obj))
        found = getattr(obj, "__globals__", found)
        obj = _delegate_of(obj)
    return {} if found is None else found


def _delegate_of(obj):
    # The callable obj hands its calls on to: a partial's function, or what a
    # decorator recorded as __wrapped__ (None for neither).
    if isinstance(obj, _Partial):
        return obj.func
    return getattr(obj, "__wrapped__", None)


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


def call_annotate_function(annotate, format, *, owner=None):
    """Call an __annotate__ function in the given format.

    A function that supports the format answers directly.  The compiler's
    own annotate functions otherwise run again over globals and closure
    cells that answer every name, so STRING gets the text of each
    annotation and FORWARDREF gets real values where the names exist and
    ForwardRef objects where they do not.  Any other function that declines
    the format is asked for VALUE, whose values STRING then turns to text."""
    answer, finish = _answer_in(annotate, format, owner)
    if finish is None:
        return answer
    if not isinstance(answer, dict):
        raise TypeError(f"__annotate__ returned non-dict of type {type(answer).__name__!r}")
    return {name: finish(value) for name, value in answer.items()}


def call_evaluate_function(evaluate, format, *, owner=None):
    """Call an evaluate function (a type parameter's bound, constraints or
    default, or a type alias's value) in the given format."""
    answer, finish = _answer_in(evaluate, format, owner)
    return answer if finish is None else finish(answer)


def _answer_in(fn, format, owner):
    """What fn gives for format, as (answer, finish): finish is None when
    the answer is complete, else the conversion each value in it still
    needs."""
    format = Format(format)
    if format == Format.VALUE_WITH_FAKE_GLOBALS:
        raise ValueError(_INTERNAL_ONLY)
    try:
        return fn(format), None
    except NotImplementedError:
        if format == Format.VALUE:
            raise
    replayable = _compiler_made(fn)
    if format == Format.STRING:
        answer = _replay(fn, owner, with_real_names=False) if replayable else fn(Format.VALUE)
        return answer, _as_text
    # FORWARDREF: real values throughout when every name exists.
    try:
        return fn(Format.VALUE), None
    except NameError:
        if not replayable:
            raise
    return _replay(fn, owner, with_real_names=True), _as_reference


def _compiler_made(fn):
    """Whether fn is an annotate or evaluate function the compiler wrote:
    a plain function of one positional-only parameter, which is the
    "format" of a code object named __annotate__, or the compiler's hidden
    ".format" of an evaluate function.  Only these run over stand-in names;
    the code of a hand-written function could not tell a stand-in from the
    real thing."""
    if not isinstance(fn, types.FunctionType):
        return False
    code = fn.__code__
    if code.co_argcount != 1 or code.co_posonlyargcount != 1:
        return False
    return code.co_name == "__annotate__" or code.co_varnames[0] == ".format"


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


# The name generated annotate functions keep, in the module's globals or in
# a class's cell, the record of which conditional annotations ran.
_RAN = "__conditional_annotations__"

_EMPTY_CELL = types.CellType()


def _ledger(namespace):
    # Of a namespace, only the generated code's own record.
    return {_RAN: namespace[_RAN]} if _RAN in namespace else {}


def _replay(fn, owner, with_real_names):
    """Run compiler-made fn again in VALUE_WITH_FAKE_GLOBALS, its names read
    from stand-ins: with_real_names keeps every name that exists (and every
    filled closure cell), otherwise each name becomes a placeholder."""
    known = fn.__globals__
    if with_real_names:
        ambient = known.get("__builtins__", builtins)
        if isinstance(ambient, types.ModuleType):
            ambient = ambient.__dict__
        names = _StandIns((known, ambient), owner)
    else:
        names = _StandIns((_ledger(known),), owner)
    cells = fn.__closure__
    if cells:
        cells = tuple(_stand_in_cell(var, cell, owner, with_real_names)
                      for var, cell in zip(fn.__code__.co_freevars, cells))
    return types.FunctionType(fn.__code__, names, None, None, cells)(Format.VALUE_WITH_FAKE_GLOBALS)


def _stand_in_cell(var, cell, owner, with_real_names):
    if var == _RAN:
        return cell
    if var == "__classdict__":
        # The class body's names; names it lacks fall through to the globals.
        body = {} if cell == _EMPTY_CELL else cell.cell_contents
        return types.CellType(body if with_real_names else _ledger(body))
    if with_real_names and cell != _EMPTY_CELL:
        return cell
    return types.CellType(_Unresolved.named(var, owner))


class _StandIns(dict):
    """Globals for a replayed function.  The dict stays empty: a name is
    read from the first of the sources that has it, and a name none has
    stands in as a placeholder."""

    def __init__(self, sources, owner):
        super().__init__()
        self.__sources = sources
        self.__owner = owner

    def __missing__(self, name):
        for source in self.__sources:
            if name in source:
                return source[name]
        return _Unresolved.named(name, self.__owner)


# How tightly a piece of expression text binds, loosest first.  A piece goes
# into a slot as it is when it binds at least as tightly as the slot needs,
# and in brackets otherwise.
(_LOOSEST, _COMPARED, _BAR, _CARET, _AMPERSAND, _SHIFTED, _SUMMED, _MULTIPLIED,
 _SIGNED, _POWERED, _PRIMARY) = range(11)

# Method name stem -> (operator text, binding) of the infix operators.
_INFIX = {
    "or": ("|", _BAR), "xor": ("^", _CARET), "and": ("&", _AMPERSAND),
    "lshift": ("<<", _SHIFTED), "rshift": (">>", _SHIFTED),
    "add": ("+", _SUMMED), "sub": ("-", _SUMMED),
    "mul": ("*", _MULTIPLIED), "matmul": ("@", _MULTIPLIED), "truediv": ("/", _MULTIPLIED),
    "floordiv": ("//", _MULTIPLIED), "mod": ("%", _MULTIPLIED),
    "pow": ("**", _POWERED),
}
_PREFIX = {"neg": "-", "pos": "+", "invert": "~"}
# Comparisons; Python tries the mirrored one when the left operand declines.
_COMPARISONS = {"lt": "<", "le": "<=", "gt": ">", "ge": ">=", "eq": "==", "ne": "!="}


def _piece(value):
    """(text, binding) of a value inside a larger expression."""
    if isinstance(value, _Unresolved):
        return value.__forward_arg__, value._Unresolved__binding
    if isinstance(value, tuple):
        inside = ", ".join(_piece(item)[0] for item in value)
        return f"({inside},)" if len(value) == 1 else f"({inside})", _PRIMARY
    if isinstance(value, list):
        return "[" + ", ".join(_piece(item)[0] for item in value) + "]", _PRIMARY
    if isinstance(value, dict):
        pairs = (f"{_piece(k)[0]}: {_piece(v)[0]}" for k, v in value.items())
        return "{" + ", ".join(pairs) + "}", _PRIMARY
    if isinstance(value, slice):
        text = ":".join("" if end is None else _piece(end)[0] for end in (value.start, value.stop))
        if value.step is not None:
            text += ":" + _piece(value.step)[0]
        return text, _LOOSEST
    text = type_repr(value)
    # A negative number reads as a sign applied to its digits.
    return text, _SIGNED if text.startswith("-") else _PRIMARY


def _fitted(value, binding):
    text, own = _piece(value)
    return text if own >= binding else f"({text})"


def _key_text(key):
    # A subscript shows a tuple key without its brackets.
    if isinstance(key, tuple) and key:
        return ", ".join(_piece(item)[0] for item in key) + ("," if len(key) == 1 else "")
    return _piece(key)[0]


class _Unresolved(ForwardRef):
    """Placeholder for a name an annotation used before it existed, or for
    an expression built on one; every operation on it gives the placeholder
    for the larger expression.  The operators are added below the class."""

    # Own state is kept under mangled names, so that an annotation such as
    # X._binding still reaches __getattr__.

    def __init__(self, text, binding, owner, truth=None):
        super().__init__(text, owner=owner)
        self.__binding = binding
        # Set only by == and !=, so that code comparing placeholders (a
        # Union dropping duplicates, a dict lookup) gets a real answer.
        self.__truth = truth

    @classmethod
    def named(cls, name, owner):
        return cls(name, _PRIMARY, owner)

    def __repr__(self):
        return f"ForwardRef({self.__forward_arg__!r})"

    def __bool__(self):
        return True if self.__truth is None else self.__truth

    __hash__ = ForwardRef.__hash__

    def __getattr__(self, name):
        if name[:2] == "__" == name[-2:]:
            raise AttributeError(name)
        return _Unresolved(f"{_fitted(self, _PRIMARY)}.{name}", _PRIMARY, self.__owner__)

    def __getitem__(self, key):
        return _Unresolved(f"{_fitted(self, _PRIMARY)}[{_key_text(key)}]", _PRIMARY, self.__owner__)

    def __call__(self, *args, **kwargs):
        given = [_piece(arg)[0] for arg in args]
        given += [f"{name}={_piece(value)[0]}" for name, value in kwargs.items()]
        return _Unresolved(f"{_fitted(self, _PRIMARY)}({', '.join(given)})", _PRIMARY, self.__owner__)

    def __iter__(self):
        # Unpacking *X gives the one element "*X".
        return iter((_Unresolved("*" + _fitted(self, _SIGNED), _LOOSEST, self.__owner__),))


def _infix_methods(symbol, binding):
    """The method pair for an infix operator: placeholder on the left, and
    on the right."""
    def text_of(left, right):
        if binding == _POWERED:
            # ** groups to the right and binds tighter than a sign on its left.
            return f"{_fitted(left, _PRIMARY)} ** {_fitted(right, _SIGNED)}"
        return f"{_fitted(left, binding)} {symbol} {_fitted(right, binding + 1)}"

    def on_left(self, other):
        return _Unresolved(text_of(self, other), binding, self.__owner__)

    def on_right(self, other):
        return _Unresolved(text_of(other, self), binding, self.__owner__)
    return on_left, on_right


def _prefix_method(symbol):
    def apply(self):
        return _Unresolved(symbol + _fitted(self, _SIGNED), _SIGNED, self.__owner__)
    return apply


def _comparison_method(symbol):
    def compare(self, other):
        truth = None
        if symbol in ("==", "!="):
            same = ForwardRef.__eq__(self, other) is True
            truth = same if symbol == "==" else not same
        text = f"{_fitted(self, _COMPARED + 1)} {symbol} {_fitted(other, _COMPARED + 1)}"
        return _Unresolved(text, _COMPARED, self.__owner__, truth)
    return compare


for _stem, (_symbol, _binding) in _INFIX.items():
    _on_left, _on_right = _infix_methods(_symbol, _binding)
    setattr(_Unresolved, f"__{_stem}__", _on_left)
    setattr(_Unresolved, f"__r{_stem}__", _on_right)
for _stem, _symbol in _PREFIX.items():
    setattr(_Unresolved, f"__{_stem}__", _prefix_method(_symbol))
for _stem, _symbol in _COMPARISONS.items():
    setattr(_Unresolved, f"__{_stem}__", _comparison_method(_symbol))
del _stem, _symbol, _binding, _on_left, _on_right


def get_annotate_from_class_namespace(obj):
    """The __annotate__ function found in a class namespace, or None."""
    # A class body that defines __annotate__ itself wins over the function
    # the compiler stores for it under __annotate_func__; the class object
    # answers cls.__annotate__ in the same order.
    for key in ("__annotate__", "__annotate_func__"):
        if key in obj:
            return obj[key]
    return None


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
    # VALUE and FORWARDREF read the stored dict first; the annotate function
    # answers when nothing is stored, and for FORWARDREF also when reading
    # the stored dict fails on a missing name.
    try:
        found = _stored_annotations(obj)
    except NameError:
        annotate = _annotate_of(obj) if format == Format.FORWARDREF else None
        if annotate is None:
            raise
        return call_annotate_function(annotate, format, owner=obj)
    if found is None:
        annotate = _annotate_of(obj)
        if annotate is not None:
            found = call_annotate_function(annotate, format, owner=obj)
        elif isinstance(obj, (type, types.ModuleType)) or callable(obj):
            return {}
        else:
            raise TypeError(f"{obj!r} does not have annotations")
    if eval_str and found:
        names = _Names(obj)
        for key, value in found.items():
            if isinstance(value, str):
                found[key] = names.evaluate(value, globals, locals)
    return found
