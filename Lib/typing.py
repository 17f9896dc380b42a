"""Names for type hints, and the run-time helpers that build and inspect them.

Special forms (Any, ClassVar, Literal, Annotated, ...), aliases of library
classes (List, Dict, Callable, ...), Generic and Protocol classes,
NamedTuple, TypedDict and NewType, and get_type_hints with its helpers.
"""

# How this module is put together
# -------------------------------
# * Every subscripted hint made here is a _Hint: it keeps __origin__ and
#   __args__ and works out __parameters__ once, from its arguments.
#   hint[...] builds a _Binding (each parameter's value) and applies it to
#   the hint, which _rebuilds itself through _remake from replaced arguments.
#   The kinds of _Hint:
#       _ClassHint      List[int], Pair[int, str]
#       _ParamListing   Generic[T], Protocol[T]: a class's declared parameters
#       _CallableHint   Callable[[int], str]: parameters kept flat in __args__
#       _FormHint       ClassVar[int], Final[int], Required[int], TypeIs[int] ...
#       _ConcatHint     Concatenate[int, P]: stands for a parameter list
#       _UnpackHint     Unpack[Ts], Unpack[tuple[int, str]]
#       _LiteralHint    Literal[1, 'a']: equal whatever the order of values
#       _AnnotatedHint  Annotated[int, meta]: __origin__ is the annotated type
# * Type arguments: any object but a tuple may be one; _checked also turns
#   None and strings into NoneType and forward references, and refuses the
#   forms and hints written where they do not belong (_placement).  The
#   operands of | and TypeVar bounds (_type_check, called by native code)
#   must in addition be classes or objects of the hint machinery.
# * A bare special form (typing.ClassVar, typing.Literal, ...) is a _BareForm
#   made from a row of _FORM_ROWS: its name, the handler that turns a
#   subscript item into a hint, and the places (type argument, annotation,
#   class-body declaration) where it and its hints may stand.
# * A bare alias of a library class (typing.List, typing.Iterable, ...) is a
#   _BareAlias made from a row of _ALIAS_ROWS: the class and its argument
#   slots, each either required or holding the default put in when the
#   argument is left out.  Tuple and Callable read their own argument
#   shapes.  A hint made from one keeps it as _bare, which gives the hint
#   its name and pickled form (_resubscript).  Both share _OriginProxy:
#   calling one calls the class (refused for the built-in classes), and
#   names the alias lacks, other than __x__ names, are read from the class.
#   Among a class statement's bases an alias stands for its class, and
#   one plan made from the whole list (_base_plan) adds Generic once;
#   Generic[...] and Protocol[...] declare the class's type parameters
#   (_statement_parameters).
# * TypeVar, ParamSpec, TypeVarTuple, TypeAliasType, Generic and Union are
#   native (_typing).  Native code calls back into this module by name:
#   _type_check, the substitution hooks _typevar_subst, _paramspec_subst,
#   _paramspec_prepare_subst and _typevartuple_prepare_subst, and Generic's
#   _generic_class_getitem and _generic_init_subclass.
# * Protocol, NamedTuple, TypedDict, NewType and the evaluation of hints
#   (get_type_hints and its helpers) are described at their definitions.
#
# Sections, in order: argument checks and text; parameters and substitution
# (with the hooks native code calls); the hint classes; special forms; the
# aliases of library classes; Generic and Protocol; NamedTuple, TypedDict
# and NewType; looking into hints; small functions and decorators; the IO
# classes and the Supports* protocols.

import sys
import types
import weakref
import collections
import collections.abc
import contextlib
import functools
import re
import _collections_abc
from abc import ABCMeta, abstractmethod
from types import GenericAlias

import annotationlib
from annotationlib import ForwardRef, Format

from _typing import (
    TypeVar, ParamSpec, TypeVarTuple, ParamSpecArgs, ParamSpecKwargs,
    TypeAliasType, Generic, Union, NoDefault, override,
)

__all__ = [
    # Special forms and type-parameter classes.
    'Annotated', 'Any', 'ClassVar', 'Concatenate', 'Final', 'Literal', 'LiteralString',
    'Never', 'NoReturn', 'NotRequired', 'Optional', 'ReadOnly', 'Required', 'Self',
    'TypeAlias', 'TypeGuard', 'TypeIs', 'Union', 'Unpack',
    'ForwardRef', 'Generic', 'NoDefault', 'ParamSpec', 'ParamSpecArgs', 'ParamSpecKwargs',
    'Protocol', 'TypeAliasType', 'TypeVar', 'TypeVarTuple',
    # Aliases of library classes.
    'AbstractSet', 'AsyncContextManager', 'AsyncGenerator', 'AsyncIterable', 'AsyncIterator',
    'Awaitable', 'ByteString', 'Callable', 'ChainMap', 'Collection', 'Container',
    'ContextManager', 'Coroutine', 'Counter', 'DefaultDict', 'Deque', 'Dict', 'FrozenSet',
    'Generator', 'Hashable', 'ItemsView', 'Iterable', 'Iterator', 'KeysView', 'List',
    'Mapping', 'MappingView', 'Match', 'MutableMapping', 'MutableSequence', 'MutableSet',
    'OrderedDict', 'Pattern', 'Reversible', 'Sequence', 'Set', 'Sized', 'Tuple', 'Type',
    'ValuesView',
    # Classes.
    'BinaryIO', 'IO', 'NamedTuple', 'NewType', 'TextIO', 'TypedDict',
    'SupportsAbs', 'SupportsBytes', 'SupportsComplex', 'SupportsFloat', 'SupportsIndex',
    'SupportsInt', 'SupportsRound',
    # Other names.
    'AnyStr', 'Text', 'TYPE_CHECKING',
    # Functions and decorators.
    'assert_never', 'assert_type', 'cast', 'clear_overloads', 'dataclass_transform',
    'evaluate_forward_ref', 'final', 'get_args', 'get_origin', 'get_overloads',
    'get_protocol_members', 'get_type_hints', 'is_protocol', 'is_typeddict',
    'no_type_check', 'no_type_check_decorator', 'overload', 'override', 'reveal_type',
    'runtime_checkable',
]

TYPE_CHECKING = False

# Marks an argument that was not given.
_ABSENT = object()


# ---- argument checks and text --------------------------------------------------------

_NONE_TYPE = type(None)


def _hint_value(arg):
    # A hint written as None means NoneType, one written as a string is a
    # reference to resolve later; every other object stands for itself.
    if arg is None:
        return _NONE_TYPE
    if isinstance(arg, str):
        return ForwardRef(arg)
    return arg


# The former name, still used by code outside these sections.
_as_hint = _hint_value


# Where a hint is written, for _checked: a type argument (List[X],
# Callable[..., X], ...), an annotation that is not one of a function's
# parameters or a class body's, or a class-body declaration, where ClassVar
# and Final may stand.
_IN_ARGUMENT = "argument"
_IN_ANNOTATION = "annotation"
_IN_DECLARATION = "declaration"


def _placement(arg):
    """For the hints that are allowed in some places only: (the places, how
    a refusal names arg).  None for anything else."""
    if isinstance(arg, _BareForm):
        return arg._bare_places, f"Plain {arg}"
    if arg is Generic or arg is Protocol:
        return frozenset(), f"Plain {arg}"
    if isinstance(arg, _FormHint):
        return arg.__origin__._held_places, str(arg)
    if isinstance(arg, _ParamListing):
        return frozenset(), str(arg)
    return None


def _checked(arg, msg, place=_IN_ARGUMENT, module=None):
    """arg made ready to stand in the given place.

    Any object may be a type argument except a tuple (a subscript with a
    tuple where one type belongs is a mistake) and the forms and hints that
    belong elsewhere (ClassVar outside a class body, Generic[T] outside a
    class statement's bases, ...).  None becomes NoneType and a string a
    forward reference, resolved in `module`; msg starts the complaint about
    a tuple."""
    if isinstance(arg, str):
        arg = ForwardRef(arg, module=module, is_class=place == _IN_DECLARATION)
    else:
        arg = _hint_value(arg)
    placed = _placement(arg)
    if placed is not None and place not in placed[0]:
        raise TypeError(f"{placed[1]} is not valid as type argument")
    if type(arg) is tuple:
        raise TypeError(f"{msg} Got {arg!r:.100}.")
    return arg


# Modules whose objects are hints: the type-parameter and union classes,
# forward references, types.GenericAlias and everything made here.
_HINT_MODULES = frozenset({"typing", "_typing", "types", "annotationlib"})


def _type_check(arg, msg):
    """Native code checks the bound of a TypeVar and each operand of a | it
    cannot join by itself here.  Those must be callables (classes among
    them) or hints; a plain value such as 3 is refused with msg."""
    arg = _checked(arg, msg)
    if not (callable(arg) or type(arg).__module__ in _HINT_MODULES):
        raise TypeError(f"{msg} Got {arg!r:.100}.")
    return arg


def _union_of(left, right):
    """left | right for the hints of this module: both sides checked."""
    msg = "Union[arg, ...]: each arg must be a type."
    return Union[_type_check(left, msg), _type_check(right, msg)]


def _text(arg):
    """An argument as hints show it: classes by qualified name, a parameter
    list (kept as a tuple or list) in brackets."""
    if isinstance(arg, (tuple, list)):
        return "[" + ", ".join(_text(a) for a in arg) + "]"
    return annotationlib.type_repr(arg)


def _args_text(args):
    if not args:
        return "()"
    return ", ".join(_text(a) for a in args)


# ---- parameters and substitution --------------------------------------------------------

def _is_unpacked_tvt(arg):
    # *Ts and Unpack[Ts] say so themselves; for a class the lookup finds the
    # descriptor, never True.
    return getattr(arg, "__typing_is_unpacked_typevartuple__", None) is True


def _is_type_param(arg):
    return isinstance(arg, (TypeVar, ParamSpec)) or _is_unpacked_tvt(arg)


def _stands_for_params(arg):
    """Whether arg stands for a whole parameter list in Callable[X, R]."""
    return arg is Ellipsis or isinstance(arg, (ParamSpec, _ConcatHint))


# The native type-parameter classes.
_PARAM_CLASSES = (TypeVar, ParamSpec, TypeVarTuple)


def _params_in(args):
    """The type parameters that args (hints, and lists or tuples of them at
    any depth) depend on, each once, in order of first appearance.  A
    parameter counts itself and a class counts none (Pair written bare is
    the class, whatever parameters it declares); any other object counts
    those in its __parameters__."""
    order = {}
    pending = [args]
    while pending:
        node = pending.pop()
        if isinstance(node, _PARAM_CLASSES):
            order.setdefault(node)
        elif isinstance(node, (tuple, list)):
            pending.extend(reversed(node))
        elif not isinstance(node, type):
            held = getattr(node, "__parameters__", None)
            if isinstance(held, tuple):
                for param in held:
                    order.setdefault(param)
    return tuple(order)


def _fixed_unpacked(arg):
    # The items of *tuple[...] or Unpack[tuple[...]] of a known length;
    # None for anything else.
    if isinstance(arg, type):
        return None
    try:
        items = getattr(arg, "__typing_unpacked_tuple_args__", None)
    except TypeError:
        return None
    if type(items) is not tuple or items[-1:] == (Ellipsis,):
        return None
    return items


def _flatten_unpacked(items):
    """Subscript items with each unpacked fixed-length tuple laid out flat."""
    flat = []
    for item in items:
        inner = _fixed_unpacked(item)
        flat.extend((item,) if inner is None else inner)
    return flat


def _count_error(alias, actual, expected):
    more = "many" if actual > expected else "few"
    return TypeError(f"Too {more} arguments for {alias}; actual {actual}, expected {expected}")


class _Binding:
    """The value each type parameter of owner takes in owner[...].

    values come already converted; every parameter's __typing_prepare_subst__
    hook regroups them first (a TypeVarTuple's share becomes one tuple), and
    then there must be exactly one per parameter."""

    def __init__(self, owner, values):
        params = owner.__parameters__
        for param in params:
            regroup = getattr(param, "__typing_prepare_subst__", None)
            if regroup is not None:
                values = regroup(owner, values)
        if len(values) != len(params):
            if not params:
                raise TypeError(f"{owner} is not a generic class")
            raise _count_error(owner, len(values), len(params))
        self._of = dict(zip(params, values))

    @classmethod
    def from_subscript(cls, owner, item):
        # hint[item]: unpacked fixed-length tuples are laid out flat and
        # every item read as a hint.
        items = item if isinstance(item, tuple) else (item,)
        return cls(owner, tuple(map(_as_hint, _flatten_unpacked(items))))

    def value_of(self, param):
        return self._of[param]

    def class_args(self):
        """The arguments of owner[...] for a generic class: each value in
        parameter order, a TypeVarTuple's values spliced in."""
        out = []
        for param, value in self._of.items():
            out.extend(value if isinstance(param, TypeVarTuple) else (value,))
        return tuple(out)

    def each(self, nodes):
        """apply() over a sequence; an unpacked TypeVarTuple is replaced by
        its values in place."""
        out = []
        for node in nodes:
            if _is_unpacked_tvt(node):
                out.extend(self._of[node.__parameters__[0]])
            else:
                out.append(self.apply(node))
        return out

    def apply(self, node):
        """node with every bound parameter replaced by its value."""
        if isinstance(node, _PARAM_CLASSES):
            if node not in self._of:
                return node
            return node.__typing_subst__(self._of[node])
        if isinstance(node, (tuple, list)):
            return type(node)(self.each(node))
        if isinstance(node, type):
            return node
        rebuild = getattr(type(node), "_rebuild", None)
        if rebuild is not None:
            return rebuild(node, self)
        # Some other generic object (list[T], int | T, an alias made with
        # `type`): subscript it with its own parameters' values.
        held = getattr(node, "__parameters__", None)
        if type(held) is not tuple or not held:
            return node
        key = []
        for param in held:
            value = self._of.get(param, param)
            spliced = isinstance(param, TypeVarTuple) and isinstance(value, tuple)
            key.extend(value if spliced else (value,))
        return node[tuple(key)]


# The hooks the native type-parameter classes call.

# What one subscript argument occupies in a list of type parameters.
_ONE_TYPE = "one type"          # int, list[T], T: one TypeVar's value
_RUN = "run"                    # *tuple[...], Unpack[...]: any number of slots
_WRITTEN_LIST = "written list"  # [int, str] (or a tuple): a ParamSpec's types
_WHOLE_LIST = "whole list"      # ..., P, Concatenate[...]: a ParamSpec's stand-in


def _occupies(arg):
    if isinstance(arg, (list, tuple)):
        return _WRITTEN_LIST
    if _stands_for_params(arg):
        return _WHOLE_LIST
    if isinstance(arg, _UnpackHint):
        return _RUN
    if isinstance(arg, GenericAlias) and arg.__unpacked__:
        return _RUN
    return _ONE_TYPE


def _typevar_subst(self, arg):
    """The value a TypeVar takes from its subscript argument."""
    # A run of arguments cannot be the value of one TypeVar; a string or
    # None never is a run, so arg is shown as given.
    if _occupies(arg) is _RUN:
        raise TypeError(f"{arg} is not valid as type argument")
    return _checked(arg, "Parameters to generic types must be types.")


def _paramspec_subst(self, arg):
    """The value a ParamSpec takes from its (regrouped) argument: a tuple
    of checked types, or the stand-in for a whole list as it is."""
    kind = _occupies(arg)
    if kind is _WHOLE_LIST:
        return arg
    if kind is _WRITTEN_LIST:
        return tuple(_checked(t, "Expected a type.") for t in arg)
    raise TypeError("Expected a list of types, an ellipsis, ParamSpec, or Concatenate. "
                    f"Got {arg}")


def _paramspec_prepare_subst(self, alias, args):
    """Regroups alias[args] for the ParamSpec self.  Its argument is the one
    in its own position, or its default when exactly that one is missing; a
    written list becomes a tuple (which hashes).  When self is the alias's
    only parameter and is not given a list, the whole subscript is its list
    (Z[int, str] means Z[[int, str]])."""
    slot = alias.__parameters__.index(self)
    given = list(args)
    if len(given) == slot and self.has_default():
        given.append(self.__default__)
    elif len(given) <= slot:
        raise TypeError(f"Too few arguments for {alias}")
    kind = _occupies(given[slot])
    if kind is _WRITTEN_LIST:
        given[slot] = tuple(given[slot])
    elif kind is not _WHOLE_LIST and len(alias.__parameters__) == 1:
        return (tuple(given),)
    return tuple(given)


def _repeating_item(arg):
    # X for *tuple[X, ...] (an unpacked tuple of any length), else _ABSENT.
    if isinstance(arg, type):
        return _ABSENT
    inner = getattr(arg, "__typing_unpacked_tuple_args__", None)
    if type(inner) is tuple and len(inner) == 2 and inner[1] is Ellipsis:
        return inner[0]
    return _ABSENT


def _typevartuple_prepare_subst(self, alias, args):
    # The arguments are slots; *tuple[X, ...] is a slot that repeats X as
    # often as needed.  The fixed parameters before the TypeVarTuple take
    # slots from the front, those after it from the back; a repeating slot
    # hands out X and stays.  Whatever lies between is the TypeVarTuple's.
    params = alias.__parameters__
    if sum(isinstance(p, TypeVarTuple) for p in params) > 1:
        raise TypeError(f"More than one TypeVarTuple parameter in {alias}")
    repeats = [_repeating_item(a) for a in args]
    if len(args) - repeats.count(_ABSENT) > 1:
        raise TypeError("More than one unpacked arbitrary-length tuple argument")
    mine = params.index(self)
    front, back = [], []
    lo, hi = 0, len(args) - 1
    for _ in range(mine):
        if lo > hi:
            break
        if repeats[lo] is _ABSENT:
            front.append(args[lo])
            lo += 1
        else:
            front.append(repeats[lo])
    for _ in range(len(params) - mine - 1):
        if hi < lo:
            break
        if repeats[hi] is _ABSENT:
            back.append(args[hi])
            hi -= 1
        else:
            back.append(repeats[hi])
    if len(front) + len(back) < len(params) - 1:
        raise TypeError(f"Too few arguments for {alias}; actual {len(args)}, "
                        f"expected at least {len(params) - 1}")
    share = tuple(args[lo:hi + 1])
    if not share and self.has_default():
        laid_out = _fixed_unpacked(self.__default__)
        share = (self.__default__,) if laid_out is None else laid_out
    back.reverse()
    return (*front, share, *back)


# ---- the hint classes ---------------------------------------------------------------

def _resubscript(head, key):
    """Rebuild a pickled hint: head (the name of a bare alias or special form
    of this module, or a class) subscripted by key."""
    if isinstance(head, str):
        head = getattr(sys.modules[__name__], head)
    return head[key]


def _refuse_class_check(*_):
    raise TypeError("Subscripted generics cannot be used with class and instance checks")


def _class_in_check(cls):
    # issubclass(X, alias): an alias of this module given as X takes part
    # as the class it stands for, or refuses when it is subscripted.
    stand_in = getattr(type(cls), "_check_operand", None)
    return cls if stand_in is None else stand_in(cls)


class _OriginProxy:
    # The common ground of the aliases: calling one calls the class it
    # stands for, and a name it lacks is read from that class (so
    # List[int].append is list.append).

    def _class_to_call(self):
        return self.__origin__

    def __call__(self, *args, **kwargs):
        made = self._class_to_call()(*args, **kwargs)
        # An instance that takes attributes keeps the alias it came from.
        try:
            made.__orig_class__ = self
        except (AttributeError, TypeError):
            pass
        return made

    def __getattr__(self, name):
        # Reached only for names the alias lacks.  A name like __x__ asks
        # about the alias itself (copy, pickle, inspect and this module's
        # own checks ask such names with getattr), so the class is not
        # asked.  __origin__ is one of them: an alias not yet given its
        # class answers nothing rather than asking itself again.
        if name.startswith("__") and name.endswith("__"):
            raise AttributeError(name)
        return getattr(self.__origin__, name)


class _Hint(_OriginProxy):
    """A subscripted hint: an origin and its arguments, and the bare alias
    of this module it was made from (typing.List for List[int]), if any."""

    def __init__(self, origin, args, bare=None):
        self.__origin__ = origin
        self.__args__ = args
        self._bare = bare
        self.__parameters__ = _params_in(args)
        # Named after the bare alias (List for List[int]), else the origin;
        # an origin without a name leaves the hint without one.
        name = getattr(origin if bare is None else bare, "__name__", None)
        if isinstance(name, str):
            self.__name__ = self.__qualname__ = name

    def _remake(self, args):
        return type(self)(self.__origin__, tuple(args), self._bare)

    def _class_to_call(self):
        return self.__origin__ if self._bare is None else self._bare._class_to_call()

    def _head(self):
        return repr(self._bare) if self._bare is not None else _text(self.__origin__)

    def __repr__(self):
        return f"{self._head()}[{_args_text(self.__args__)}]"

    def __getitem__(self, item):
        if not self.__parameters__:
            raise TypeError(f"{self} is not a generic class")
        return _Binding.from_subscript(self, item).apply(self)

    def _rebuild(self, binding):
        # Called by _Binding.apply: this hint with its arguments replaced.
        if not self.__parameters__:
            return self
        return self._remake(binding.each(self.__args__))

    # Hints compare with the hints of their own family (Literal and
    # Annotated hints each form one) by the key of that family.
    _family = "subscripted"

    def _key(self):
        return self.__origin__, self.__args__

    def __eq__(self, other):
        if not isinstance(other, _Hint) or other._family != self._family:
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self):
        return hash(self._key())

    def __or__(self, other):
        return _union_of(self, other)

    def __ror__(self, other):
        return _union_of(other, self)

    # A subscripted alias takes no part in class checks, on either side.
    __instancecheck__ = __subclasscheck__ = _check_operand = _refuse_class_check

    def __mro_entries__(self, bases):
        raise TypeError(f"Cannot subclass {self!r}")

    def _pickle_key(self):
        args = self.__args__
        return args[0] if len(args) == 1 else args

    def __reduce__(self):
        head = self._bare.__name__ if self._bare is not None else self.__origin__
        return _resubscript, (head, self._pickle_key())


# Among a class statement's bases, an alias of a library class stands for
# that class (or for nothing when the statement also names the class
# itself), Generic[...] for nothing, Protocol[...] for Protocol, and a
# program's generic class subscripted for that class.  The class being
# made needs Generic in its MRO besides: that is what gives it its
# __parameters__.  Generic goes right after the last library alias or
# Generic[...] entry, unless a base after that entry already derives from
# Generic, where C3 would not allow the order.  Each entry's __mro_entries__ takes
# its share of the one plan made from the whole statement.

def _unannotated(entry):
    while isinstance(entry, _AnnotatedHint):
        entry = entry.__origin__
    return entry


def _names_library_class(entry):
    return isinstance(entry, _BareAlias) or (
        isinstance(entry, _ClassHint) and entry._bare is not None)


def _stands_for(entry, bases):
    """The classes one entry of bases stands for, without Generic; None
    for an object this module does not know."""
    entry = _unannotated(entry)
    if isinstance(entry, _ParamListing):
        return (Protocol,) if entry.__origin__ is Protocol else ()
    if _names_library_class(entry):
        return () if entry.__origin__ in bases else (entry.__origin__,)
    if isinstance(entry, _ClassHint):
        return (entry.__origin__,)
    return (entry,) if isinstance(entry, type) else None


def _base_plan(bases):
    """What each entry of a class statement's bases stands for, in order."""
    plan = [_stands_for(b, bases) for b in bases]
    wanting = [i for i, b in enumerate(map(_unannotated, bases))
               if _names_library_class(b)
               or (isinstance(b, _ParamListing) and b.__origin__ is Generic)]
    if wanting:
        last = wanting[-1]
        later = [k for part in plan[last + 1:] if part for k in part]
        if not any(isinstance(k, type) and issubclass(k, Generic) for k in later):
            plan[last] += (Generic,)
    return plan


def _planned_entries(entry, bases):
    at = next((i for i, b in enumerate(bases) if b is entry), None)
    if at is None:
        # Asked outside a class statement.
        return _base_plan((entry,))[0]
    return _base_plan(bases)[at]


class _ClassHint(_Hint):
    """A class subscripted: List[int], Pair[int, str]."""

    def __mro_entries__(self, bases):
        return _planned_entries(self, bases)


class _ParamListing(_ClassHint):
    """Generic[T, ...] or Protocol[T, ...]: the type parameters a class
    statement declares among its bases."""


class _CallableHint(_ClassHint):
    """Callable[[A, B], R]: __args__ is (A, B, R); a parameter form
    (..., a ParamSpec or Concatenate) is kept as the one first argument."""

    def _split(self):
        args = self.__args__
        if len(args) == 2 and _stands_for_params(args[0]):
            return args[0], args[1]
        return list(args[:-1]), args[-1]

    def __repr__(self):
        params, result = self._split()
        return f"{self._head()}[{_text(params)}, {_text(result)}]"

    def _remake(self, args):
        # A ParamSpec replaced by a list of types comes back as a tuple,
        # spliced into the flat parameter list.
        *params, result = args
        flat = []
        for p in params:
            if isinstance(p, (tuple, list)):
                flat.extend(p)
            else:
                flat.append(p)
        return type(self)(self.__origin__, (*flat, result), self._bare)

    def _pickle_key(self):
        return self._split()


class _FormHint(_Hint):
    """A special form subscripted: ClassVar[int], Final[int], TypeGuard[X]."""

    def __repr__(self):
        return f"{self.__origin__!r}[{_args_text(self.__args__)}]"


class _ConcatHint(_FormHint):
    """Concatenate[X, ..., P]: parameters X... in front of the list P."""

    def _remake(self, args):
        *fixed, rest = args
        if isinstance(rest, (tuple, list)):
            # P became a list of types, so the whole list is known: it is
            # handed on as a plain tuple, which Callable lays out flat.
            return (*fixed, *rest)
        # P became ..., another ParamSpec or a Concatenate (whose parts
        # join these): the list stays open, and the form builds it again.
        tail = rest.__args__ if isinstance(rest, _ConcatHint) else (rest,)
        return Concatenate[(*fixed, *tail)]


class _UnpackHint(_FormHint):
    """Unpack[Ts] or Unpack[tuple[...]]: the arguments spread in place."""

    @property
    def __typing_unpacked_tuple_args__(self):
        arg = self.__args__[0]
        if isinstance(arg, (GenericAlias, _ClassHint)):
            if arg.__origin__ is not tuple:
                raise TypeError("Unpack[...] must be used with a tuple type")
            return arg.__args__
        return None

    @property
    def __typing_is_unpacked_typevartuple__(self):
        return isinstance(self.__args__[0], TypeVarTuple)

    def __getitem__(self, item):
        if not self.__typing_is_unpacked_typevartuple__:
            return super().__getitem__(item)
        # Unpack[Ts] given the values of Ts is those values, as a tuple.
        return _Binding.from_subscript(self, item).value_of(self.__args__[0])


class _LiteralHint(_Hint):
    """Literal[v, ...]: equal to another with the same values (each with its
    type) whatever their order."""

    _family = "literal"

    def __init__(self, values):
        super().__init__(Literal, values)
        self.__parameters__ = ()

    def _remake(self, args):
        return self

    def _key(self):
        return frozenset((v, type(v)) for v in self.__args__)

    def __repr__(self):
        return f"typing.Literal[{', '.join(map(repr, self.__args__))}]"

    def __reduce__(self):
        return _resubscript, ("Literal", self._pickle_key())


def _annotated(subject, extras):
    # Annotated[Annotated[T, a], b] is Annotated[T, a, b].
    if isinstance(subject, _AnnotatedHint):
        return _AnnotatedHint(subject.__origin__, subject.__metadata__ + extras)
    return _AnnotatedHint(subject, extras)


class _AnnotatedHint(_Hint):
    """Annotated[T, m, ...]: __origin__ is T, __metadata__ the rest."""

    _family = "annotated"

    def __init__(self, origin, metadata):
        super().__init__(origin, (origin,))
        self.__metadata__ = metadata

    def _remake(self, args):
        return _annotated(args[0], self.__metadata__)

    def _key(self):
        return self.__origin__, self.__metadata__

    def __repr__(self):
        meta = ", ".join(map(repr, self.__metadata__))
        return f"typing.Annotated[{_text(self.__origin__)}, {meta}]"

    def __mro_entries__(self, bases):
        # Annotated[X, ...] stands for what X would stand for.
        inner = _unannotated(self)
        if isinstance(inner, (_ClassHint, _BareAlias)):
            return _planned_entries(self, bases)
        entries = getattr(inner, "__mro_entries__", None)
        return entries(bases) if entries is not None else (inner,)

    def __reduce__(self):
        return _resubscript, ("Annotated", (self.__origin__, *self.__metadata__))



# ---- special forms ----------------------------------------------------------------------

class _BareForm:
    """A special form as the module exports it (typing.ClassVar, ...).  Each
    is built from one row of _FORM_ROWS below; what form[...] makes is the
    row's subscript handler, which is given only the subscript item."""

    def __init__(self, name, doc, on_subscript, bare_places, held_places):
        self.__name__ = self.__qualname__ = name
        self.__doc__ = doc
        self._on_subscript = on_subscript
        # Where the form may stand unsubscripted, and where a hint it made
        # may stand (see _placement).
        self._bare_places = bare_places
        self._held_places = held_places

    def __init_subclass__(cls, /, **kwargs):
        raise TypeError("Cannot subclass special typing classes")

    def __repr__(self):
        return "typing." + self.__name__

    def __reduce__(self):
        # Pickled as the attribute of this module with the same name.
        return self.__name__

    def __getitem__(self, item):
        if self._on_subscript is None:
            raise TypeError(f"{self} is not subscriptable")
        return self._on_subscript(item)

    def __call__(self, *args, **kwargs):
        raise TypeError(f"Cannot instantiate {self!r}")

    def __mro_entries__(self, bases):
        raise TypeError(f"Cannot subclass {self!r}")

    def __instancecheck__(self, obj):
        raise TypeError(f"{self} cannot be used with isinstance()")

    def __subclasscheck__(self, cls):
        raise TypeError(f"{self} cannot be used with issubclass()")

    def __or__(self, other):
        return _union_of(self, other)

    def __ror__(self, other):
        return _union_of(other, self)


def _one_type_handler(name, complaint, place=_IN_ARGUMENT):
    """The subscript handler of a form that wraps exactly one type.  The
    complaint may name the form as {form} (its repr) or {name}."""
    def on_subscript(item):
        form = globals()[name]
        text = complaint.format(form=form, name=name)
        return _FormHint(form, (_checked(item, text, place),))
    return on_subscript


def _optional_of(item):
    return Union[_checked(item, "typing.Optional requires a single type."), type(None)]


def _unpack_of(item):
    return _UnpackHint(Unpack, (_checked(item, "Unpack accepts only single type."),))


def _literal_of(item):
    # Values are kept once each (equal values of different types are
    # distinct), nested Literal hints contributing their own values.
    kept = []
    for given in (item if isinstance(item, tuple) else (item,)):
        values = given.__args__ if isinstance(given, _LiteralHint) else (given,)
        kept.extend(v for v in values
                    if not any(type(k) is type(v) and k == v for k in kept))
    return _LiteralHint(tuple(kept))


def _concatenation_of(item):
    parts = item if isinstance(item, tuple) else (item,)
    if not parts:
        raise TypeError("Cannot take a Concatenate of no types.")
    *leading, last = parts
    if last is not Ellipsis and not isinstance(last, ParamSpec):
        raise TypeError("The last parameter to Concatenate should be a ParamSpec variable "
                        "or ellipsis.")
    checked = [_checked(p, "Concatenate[arg, ...]: each arg must be a type.") for p in leading]
    return _ConcatHint(Concatenate, (*checked, last))


def _annotation_of(item):
    if not isinstance(item, tuple) or len(item) < 2:
        raise TypeError("Annotated[...] should be used with at least two arguments "
                        "(a type and an annotation).")
    subject, *extras = item
    if _is_unpacked_tvt(subject):
        raise TypeError("Annotated[...] should not be used with an unpacked TypeVarTuple")
    subject = _checked(subject, "Annotated[t, ...]: t must be a type.", _IN_DECLARATION)
    return _annotated(subject, tuple(extras))


_ALL_PLACES = frozenset({_IN_ARGUMENT, _IN_ANNOTATION, _IN_DECLARATION})
_DECLARATION_ONLY = frozenset({_IN_DECLARATION})

# name, subscript handler, where it may stand bare, where its hints may stand, doc
_FORM_ROWS = (
    ("Annotated", _annotation_of, frozenset(), _ALL_PLACES,
     "Annotated[T, x, ...]: the type T with metadata x, ... for tools."),
    ("ClassVar", _one_type_handler("ClassVar", "{form} accepts only single type.", _IN_DECLARATION),
     _DECLARATION_ONLY, _DECLARATION_ONLY,
     "Marks a class attribute that instances do not set."),
    ("Concatenate", _concatenation_of, frozenset(), _ALL_PLACES,
     "Concatenate[X, Y, P]: the parameters X, Y followed by those of P."),
    ("Final", _one_type_handler("Final", "{form} accepts only single type.", _IN_DECLARATION),
     _DECLARATION_ONLY, frozenset({_IN_ANNOTATION, _IN_DECLARATION}),
     "Marks a name that is assigned once and never rebound or overridden."),
    ("Literal", _literal_of, frozenset(), _ALL_PLACES,
     "Literal[v, ...]: exactly one of the given values."),
    ("LiteralString", None, _ALL_PLACES, _ALL_PLACES,
     "Strings made only from literals in the program text."),
    ("Never", None, _ALL_PLACES, _ALL_PLACES, "The bottom type: no value has it."),
    ("NoReturn", None, _ALL_PLACES, _ALL_PLACES,
     "The return hint of a function that never returns."),
    ("NotRequired", _one_type_handler("NotRequired", "{name} accepts only a single type."),
     frozenset(), _ALL_PLACES, "Marks a key of a TypedDict that may be absent."),
    ("Optional", _optional_of, frozenset(), _ALL_PLACES, "Optional[X] is X | None."),
    ("ReadOnly", _one_type_handler("ReadOnly", "{name} accepts only a single type."),
     frozenset(), _ALL_PLACES, "Marks a key of a TypedDict that may not be changed."),
    ("Required", _one_type_handler("Required", "{name} accepts only a single type."),
     frozenset(), _ALL_PLACES, "Marks a key of a TypedDict that must be present."),
    ("Self", None, _ALL_PLACES, _ALL_PLACES,
     "The class in whose body the hint is written (or a subclass)."),
    ("TypeAlias", None, _ALL_PLACES, _ALL_PLACES,
     "Marks an assignment as the definition of a type alias."),
    ("TypeGuard", _one_type_handler("TypeGuard", "{form} accepts only single type."),
     frozenset(), _ALL_PLACES,
     "The return hint of a function that narrows its argument to a type when it returns True."),
    ("TypeIs", _one_type_handler("TypeIs", "{form} accepts only single type."),
     frozenset(), _ALL_PLACES,
     "The return hint of a function that narrows its argument one way or the other."),
    ("Unpack", _unpack_of, frozenset(), _ALL_PLACES,
     "Unpack[Ts] is *Ts; Unpack[SomeTypedDict] types **kwargs."),
)

for _row in _FORM_ROWS:
    globals()[_row[0]] = _BareForm(_row[0], _row[4], _row[1], _row[2], _row[3])
del _row


# Concatenate stands for a parameter list in collections.abc.Callable too.
_collections_abc._add_parameter_form(_ConcatHint)


class _AnyClass(type):
    # The class whose own namespace carries _hint_text is the hint itself:
    # it shows as that text, makes no instances and answers no isinstance().
    # The classes derived from it are ordinary classes.

    def __repr__(cls):
        text = cls.__dict__.get("_hint_text")
        return type.__repr__(cls) if text is None else text

    def __instancecheck__(cls, obj):
        if "_hint_text" in cls.__dict__:
            raise TypeError(f"{cls._hint_text} cannot be used with isinstance()")
        return type.__instancecheck__(cls, obj)

    def __call__(cls, *args, **kwargs):
        if "_hint_text" in cls.__dict__:
            raise TypeError(f"{cls.__name__} cannot be instantiated")
        return type.__call__(cls, *args, **kwargs)


class Any(metaclass=_AnyClass):
    """The hint every value matches.  It may be subclassed, to let a class
    pass wherever anything is accepted."""

    _hint_text = "typing.Any"

    def __new__(cls, *args, **kwargs):
        # Arguments are for the derived class's __init__.
        return object.__new__(cls)


# ---- aliases of library classes ---------------------------------------------------------

class _BareAlias(_OriginProxy):
    """A library class under its typing name, such as typing.List.

    `takes` holds one entry per type argument the class is subscripted
    with: the value put in when that argument is left out, or _ABSENT
    where it must be written.  Tuple and Callable read their particular
    argument shapes with `shape` instead."""

    def __init__(self, name, origin, takes=(), *, shape=None, makes=_ClassHint, doc=None):
        self.__origin__ = origin
        self.__name__ = self.__qualname__ = name
        self._takes = takes
        self._shape = shape
        self._makes = makes
        if doc is not None:
            self.__doc__ = doc

    def __repr__(self):
        return "typing." + self.__name__

    def __reduce__(self):
        return self.__name__

    def _args_from(self, item):
        written = tuple(_checked(p, "Parameters to generic types must be types.")
                        for p in (item if isinstance(item, tuple) else (item,)))
        takes = self._takes
        left_out = takes[len(written):]
        if len(written) <= len(takes) and all(v is not _ABSENT for v in left_out):
            return written + left_out
        if not takes:
            raise TypeError(f"{self} is not a generic class")
        needed = sum(v is _ABSENT for v in takes)
        more = "many" if len(written) > len(takes) else "few"
        expected = len(takes) if needed == len(takes) else f"at least {needed}"
        raise TypeError(f"Too {more} arguments for {self}; actual {len(written)}, "
                        f"expected {expected}")

    def __getitem__(self, item):
        args = self._args_from(item) if self._shape is None else self._shape(item)
        return self._makes(self.__origin__, args, self)

    def _class_to_call(self):
        # The built-in classes are called by their own names.
        origin = self.__origin__
        if origin.__module__ == "builtins":
            raise TypeError(f"Type {self.__name__} cannot be instantiated; "
                            f"use {origin.__name__}() instead")
        return origin

    def _check_operand(self):
        return self.__origin__

    def __instancecheck__(self, obj):
        return isinstance(obj, self.__origin__)

    def __subclasscheck__(self, cls):
        return issubclass(_class_in_check(cls), self.__origin__)

    def __mro_entries__(self, bases):
        return _planned_entries(self, bases)

    def __or__(self, other):
        return _union_of(self, other)

    def __ror__(self, other):
        return _union_of(other, self)


def _tuple_shape(item):
    if isinstance(item, tuple) and not item:
        return ()
    if not isinstance(item, tuple):
        item = (item,)
    if len(item) == 2 and item[1] is Ellipsis:
        return (_checked(item[0], "Tuple[t, ...]: t must be a type."), Ellipsis)
    return tuple(_checked(p, "Tuple[t0, t1, ...]: each t must be a type.") for p in item)


def _callable_shape(item):
    if not isinstance(item, tuple) or len(item) != 2:
        raise TypeError("Callable must be used as Callable[[arg, ...], result].")
    params, result = item
    result = _checked(result, "Callable[args, result]: result must be a type.")
    if _stands_for_params(params):
        return (params, result)
    if isinstance(params, list):
        return (*(_as_hint(p) for p in params), result)
    # A single type in place of the list is taken as the one parameter.
    return (_as_hint(params), result)


def _takes(count, *defaults):
    # The argument slots of an alias: `count` in all, the last ones with
    # the given defaults.
    return (_ABSENT,) * (count - len(defaults)) + defaults


_abc = collections.abc
_no_send = type(None)
_no_exit_value = bool | None

# name, class, argument slots; grouped by where the class comes from.
_ALIAS_ROWS = (
    # Built-in classes: calling these aliases is refused.
    ("Dict", dict, _takes(2)),
    ("List", list, _takes(1)),
    ("Set", set, _takes(1)),
    ("FrozenSet", frozenset, _takes(1)),
    ("Type", type, _takes(1)),
    # collections and re
    ("DefaultDict", collections.defaultdict, _takes(2)),
    ("OrderedDict", collections.OrderedDict, _takes(2)),
    ("ChainMap", collections.ChainMap, _takes(2)),
    ("Counter", collections.Counter, _takes(1)),
    ("Deque", collections.deque, _takes(1)),
    ("Pattern", re.Pattern, _takes(1)),
    ("Match", re.Match, _takes(1)),
    # collections.abc: containers
    ("AbstractSet", _abc.Set, _takes(1)),
    ("ByteString", _collections_abc._retired["ByteString"], ()),
    ("Collection", _abc.Collection, _takes(1)),
    ("Container", _abc.Container, _takes(1)),
    ("ItemsView", _abc.ItemsView, _takes(2)),
    ("KeysView", _abc.KeysView, _takes(1)),
    ("Mapping", _abc.Mapping, _takes(2)),
    ("MappingView", _abc.MappingView, _takes(1)),
    ("MutableMapping", _abc.MutableMapping, _takes(2)),
    ("MutableSequence", _abc.MutableSequence, _takes(1)),
    ("MutableSet", _abc.MutableSet, _takes(1)),
    ("Sequence", _abc.Sequence, _takes(1)),
    ("ValuesView", _abc.ValuesView, _takes(1)),
    # collections.abc: asynchronous
    ("Coroutine", _abc.Coroutine, _takes(3)),
    ("AsyncGenerator", _abc.AsyncGenerator, _takes(2, _no_send)),
    ("AsyncIterable", _abc.AsyncIterable, _takes(1)),
    ("AsyncIterator", _abc.AsyncIterator, _takes(1)),
    ("Awaitable", _abc.Awaitable, _takes(1)),
    # collections.abc: the rest
    ("Iterable", _abc.Iterable, _takes(1)),
    ("Iterator", _abc.Iterator, _takes(1)),
    ("Generator", _abc.Generator, _takes(3, _no_send, _no_send)),
    ("Hashable", _abc.Hashable, ()),
    ("Reversible", _abc.Reversible, _takes(1)),
    ("Sized", _abc.Sized, ()),
    # contextlib
    ("ContextManager", contextlib.AbstractContextManager, _takes(2, _no_exit_value)),
    ("AsyncContextManager", contextlib.AbstractAsyncContextManager, _takes(2, _no_exit_value)),
)

for _name, _origin, _slots in _ALIAS_ROWS:
    globals()[_name] = _BareAlias(_name, _origin, _slots)

Tuple = _BareAlias("Tuple", tuple, shape=_tuple_shape)
Callable = _BareAlias("Callable", _abc.Callable, shape=_callable_shape, makes=_CallableHint,
                      doc="""Callable[[A, B], R] is a callable taking A and B and returning R;
Callable[..., R] takes any arguments.  An alias of collections.abc.Callable.""")

del _name, _origin, _slots, _abc, _no_send, _no_exit_value

Text = str


# ---- Generic and Protocol -----------------------------------------------------------

def _declared(owner, values):
    """values, checked as the type parameters a class declares with
    owner[...] (owner being Generic or Protocol): at least one, each a
    type parameter and given once, and none without a default after one
    with a default (an unpacked TypeVarTuple, which may stand for nothing,
    goes anywhere)."""
    if not values:
        raise TypeError(f"Parameter list to {owner}[...] cannot be empty")
    seen = set()
    defaulted = None
    for value in values:
        if not _is_type_param(value):
            raise TypeError(f"Parameters to {owner}[...] must all be type variables "
                            "or parameter specification variables.")
        if value in seen:
            raise TypeError(f"Parameters to {owner}[...] must all be unique")
        seen.add(value)
        if _is_unpacked_tvt(value):
            continue
        if value.has_default():
            defaulted = value
        elif defaulted is not None:
            raise TypeError(f"Type parameter {value!r} without a default"
                            " follows type parameter with a default")
    return values


def _generic_class_getitem(cls, item):
    """cls[item]: for Generic and Protocol a declaration of type
    parameters, for a generic class its parameters given values."""
    values = tuple(map(_hint_value, item if isinstance(item, tuple) else (item,)))
    if cls is Generic or cls is Protocol:
        return _ParamListing(cls, _declared(cls.__name__, values))
    return _ClassHint(cls, _Binding(cls, values).class_args())


# Set once Protocol exists: until then Protocol's own definition, which
# names plain Generic as its base, is let through.
_protocol_ready = False


def _statement_parameters(cls):
    """The type parameters of a class, read from the bases its statement
    wrote (types.get_original_bases): those a Generic[...] entry lists,
    which must include every parameter the other entries use; without
    such an entry, the parameters the entries use, in order of first use.
    A class whose statement named only classes takes none."""
    written = types.get_original_bases(cls)
    listing = None
    for entry in written:
        if entry is Generic and _protocol_ready:
            raise TypeError("Cannot inherit from plain Generic")
        if isinstance(entry, _ParamListing) and entry.__origin__ is Generic:
            if listing is not None:
                raise TypeError("Cannot inherit from Generic[...] multiple times.")
            listing = entry.__parameters__
    used = _params_in(written)
    if listing is None:
        return used
    missing = [str(p) for p in used if p not in listing]
    if missing:
        raise TypeError(f"Some type variables ({', '.join(missing)}) are not listed "
                        f"in Generic[{', '.join(map(str, listing))}]")
    return listing


def _generic_init_subclass(cls, *args, **kwargs):
    """Generic.__init_subclass__: the classes after Generic in the new
    class's MRO see it first, then it gets its __parameters__."""
    super(Generic, cls).__init_subclass__(*args, **kwargs)
    cls.__parameters__ = _statement_parameters(cls)


# A protocol class is a class that names Protocol among its direct bases.
# Each one has a _ProtocolRecord in _protocol_records (keyed weakly by the
# class): the names it asks for, whether @runtime_checkable was applied,
# and which of the names are data rather than methods.
#
# Its bases may be other protocols, or classes that are protocols in all
# but name: the library's structural ABCs, whose own __subclasshook__
# accepts any class by the methods it has (Iterable, Sized,
# AbstractContextManager, io.Reader, os.PathLike and the like).  An ABC
# that asks for more than a shape (Sequence, Mapping) or a program's own
# class is refused.

def _is_structural_abc(base):
    """Whether base is an ABC of the standard library that decides
    membership by shape, through a __subclasshook__ of its own."""
    if not isinstance(base, ABCMeta) or "__subclasshook__" not in base.__dict__:
        return False
    home = getattr(base, "__module__", None)
    return isinstance(home, str) and home.partition(".")[0] in sys.stdlib_module_names


def _may_stand_under_protocol(base):
    return (base in _protocol_records or base is object or base is Generic
            or base is Protocol or _is_structural_abc(base))


# Names a protocol body may bind that ask nothing of a value: the class
# statement's own records, the hooks consulted while the class or its
# instances are made, and __match_args__, which only steers class patterns
# in match statements.  Entries ABCMeta keeps in every class it makes are
# found by making one.
_BOOKKEEPING = frozenset((
    "__module__", "__qualname__", "__doc__", "__dict__", "__weakref__", "__slots__",
    "__firstlineno__", "__static_attributes__", "__classcell__", "__classdictcell__",
    "__annotations__", "__annotate__", "__annotate_func__", "__annotations_cache__",
    "__type_params__", "__orig_bases__", "__parameters__",
    "__new__", "__init__", "__init_subclass__", "__class_getitem__", "__subclasshook__",
    "__match_args__",
)) | (frozenset(vars(ABCMeta("_", (), {}))) - frozenset(vars(type("_", (), {}))))


def _names_asked_by(k):
    """The member names one class adds: what its body binds or annotates,
    bookkeeping left out."""
    try:
        annotated = annotationlib.get_annotations(k, format=Format.FORWARDREF)
    except Exception:
        annotated = {}
    return {n for n in (*vars(k), *annotated) if n not in _BOOKKEEPING}


def _members_of_new_protocol(made):
    # A protocol asks for what its own body names and for everything its
    # bases ask: a protocol base through its record, a structural ABC
    # through each class of its MRO.
    names = _names_asked_by(made)
    for base in made.__bases__:
        if base in _protocol_records:
            names |= _protocol_records[base].members
        elif base not in (object, Generic, Protocol):
            for k in base.__mro__[:-1]:
                names |= _names_asked_by(k)
    return frozenset(names)


def _data_members(cls, names):
    """Which of a protocol's members are data rather than methods: those
    whose value, read from the class, cannot be called, and those that are
    only annotated."""
    data = set()
    for name in names:
        try:
            value = getattr(cls, name)
        except AttributeError:
            data.add(name)
            continue
        except Exception as e:
            raise TypeError(f"Failed to determine whether protocol member {name!r} "
                            "is a method member") from e
        if not callable(value):
            data.add(name)
    return frozenset(data)


def _static_lookup(obj, name):
    """obj's value for name as found without running any of its code:
    the namespaces of obj (its MRO, for a class) and of its type are
    read directly, as inspect.getattr_static reads them.  _ABSENT if
    none has it."""
    typed = _ABSENT
    for k in type(obj).__mro__:
        if name in k.__dict__:
            typed = k.__dict__[name]
            break
    # A data descriptor of the type (a property, a slot) comes before
    # what the object holds itself.
    if typed is not _ABSENT and (hasattr(type(typed), "__set__")
                                 or hasattr(type(typed), "__delete__")):
        return typed
    if isinstance(obj, type):
        own = [k.__dict__ for k in obj.__mro__]
    else:
        try:
            own = [object.__getattribute__(obj, "__dict__")]
        except AttributeError:
            own = []
    for space in own:
        if isinstance(space, (dict, types.MappingProxyType)) and name in space:
            return space[name]
    return typed


class _ProtocolRecord:
    """What the checks know of one protocol class."""

    __slots__ = ("members", "checkable", "data")

    def __init__(self, members):
        self.members = members
        # Set by @runtime_checkable.
        self.checkable = False
        self.data = frozenset()

    def met_by_object(self, obj):
        # Every member is there.  None in place of a method is the usual
        # way to say the operation is not supported; as data it is a value.
        for name in self.members:
            value = _static_lookup(obj, name)
            if value is _ABSENT or (value is None and name not in self.data):
                return False
        return True

    def met_by_class(self, cls):
        # Every member is defined somewhere along cls's MRO, the nearest
        # definition not None.
        for name in self.members:
            for k in cls.__mro__:
                if name in k.__dict__:
                    if k.__dict__[name] is None:
                        return False
                    break
            else:
                return False
        return True


_protocol_records = weakref.WeakKeyDictionary()


def _record_of(cls):
    return _protocol_records.get(cls) if isinstance(cls, type) else None


_NOT_RUNTIME = ("Instance and class checks can only be used with "
                "@runtime_checkable protocols")

# Class checks run inside other class checks: an ABC answering issubclass()
# asks each of its subclasses in turn, and its isinstance() asks its own
# issubclass().  A protocol asked that way (by a check against some other
# class, or by its own isinstance) answers from inheritance, registration
# and, where runtime checks allow it, the members; the TypeErrors below are
# for the checks a program asks of the protocol itself.
_CLASS_CHECK_METHODS = frozenset({"__instancecheck__", "__subclasscheck__"})


def _within_class_check():
    """Whether the function calling this one was called by a class-check
    method (the native code of isinstance and issubclass runs no frame of
    its own, so that method is the caller's caller)."""
    try:
        return sys._getframe(2).f_code.co_name in _CLASS_CHECK_METHODS
    except ValueError:
        return False


def _refuse_subclass_check(record, other):
    # The protocol decides first whether issubclass() may be used with it
    # at all, then the argument is looked at.
    if not record.checkable:
        raise TypeError(_NOT_RUNTIME)
    if record.data:
        listed = ", ".join(repr(n) for n in sorted(record.data))
        raise TypeError("Protocols with non-method members don't support issubclass()."
                        f" Non-method members: {listed}.")
    if not isinstance(other, type):
        raise TypeError("issubclass() arg 1 must be a class")


class _StructuralMeta(ABCMeta):
    # The metaclass of Protocol and of every protocol class: it records
    # each protocol class, refuses to instantiate one, and answers
    # isinstance and issubclass against a runtime protocol by the members
    # the object or class has.

    def __new__(mcls, name, bases, namespace, /, **kwargs):
        declares = _protocol_ready and Protocol in bases
        if declares:
            for base in bases:
                if not _may_stand_under_protocol(base):
                    raise TypeError(f"Protocols can only inherit from other protocols, got {base!r}")
        made = super().__new__(mcls, name, bases, namespace, **kwargs)
        if declares:
            _protocol_records[made] = _ProtocolRecord(_members_of_new_protocol(made))
        return made

    def __call__(cls, *args, **kwargs):
        # A protocol class is not instantiated unless some class of its MRO
        # gave it an __init__.
        if cls in _protocol_records and cls.__init__ is object.__init__:
            raise TypeError("Protocols cannot be instantiated")
        return super().__call__(*args, **kwargs)

    def __instancecheck__(cls, instance):
        record = _record_of(cls)
        if record is None:
            return super().__instancecheck__(instance)
        if not record.checkable:
            raise TypeError(_NOT_RUNTIME)
        return super().__instancecheck__(instance) or record.met_by_object(instance)

    def __subclasscheck__(cls, other):
        record = _record_of(cls)
        if record is None:
            return super().__subclasscheck__(other)
        if not _within_class_check():
            _refuse_subclass_check(record, other)
        if super().__subclasscheck__(other):
            return True
        return (record.checkable and not record.data and isinstance(other, type)
                and record.met_by_class(other))


# The metaclass under the name typing_extensions reads from this module.
_ProtocolMeta = _StructuralMeta


class Protocol(Generic, metaclass=_StructuralMeta):
    """Base class of protocol classes: classes that describe the methods
    and attributes a value must have, matched by shape rather than by
    inheritance (see @runtime_checkable).  Protocol classes can be
    generic: class Proto[T](Protocol) or class Proto(Protocol[T])."""

    __slots__ = ()


_protocol_ready = True


def runtime_checkable(cls):
    """Let isinstance() and issubclass() test against a protocol class by
    looking at the members the object has."""
    record = _record_of(cls)
    if record is None:
        raise TypeError(f"@runtime_checkable can be only applied to protocol classes, got {cls!r}")
    # Which members are data is settled now, while the class is as its
    # statement left it; reading one may fail.
    record.data = _data_members(cls, record.members)
    record.checkable = True
    return cls


def is_protocol(tp, /):
    """Whether tp is a protocol class (Protocol itself excluded)."""
    return _record_of(tp) is not None


def get_protocol_members(tp, /):
    """The frozenset of names a protocol class requires."""
    if not is_protocol(tp):
        raise TypeError(f"{tp!r} is not a Protocol")
    return _record_of(tp).members


# ---- NamedTuple, TypedDict, NewType ----------------------------------------------------

# NamedTuple and TypedDict are functions, yet may be named as a base in a
# class statement: the __mro_entries__ each carries puts in its place a
# mark class (_NamedTupleMark, _TypedDictMark).  The mark's metaclass
# receives the statement's name, bases and namespace, and makes the real
# class from them; the mark itself never becomes a base.

def _standing_in_as_base(stand_in):
    """Decorator: when the function is named among a class statement's
    bases, stand_in takes its place."""
    def attach(func):
        func.__mro_entries__ = lambda bases: (stand_in,)
        return func
    return attach


def _zero_fields_warning(given_none, kind, typename):
    # The text of the deprecation for a functional form called without its
    # fields (or with None for them).
    how = ("Passing `None` as the 'fields' parameter" if given_none
           else "Failing to pass a value for the 'fields' parameter")
    words, empty = {"NamedTuple": ("an empty list", "[]"),
                    "TypedDict": ("an empty dictionary", "{}")}[kind]
    return (f"{how} is deprecated and will be disallowed in Python 3.15. "
            f"To create a {kind} class with 0 fields using the functional syntax, "
            f"pass {words}, e.g. `{typename} = {kind}({typename!r}, {empty})`.")


def _take_annotations(body):
    """Remove the annotation entries from a class body (a dict); return its
    annotations and the annotate function they came from, if any."""
    annotate = annotationlib.get_annotate_from_class_namespace(body)
    written = body.get("__annotations__")
    for entry in ("__annotations__", "__annotate__", "__annotate_func__", "__annotations_cache__"):
        body.pop(entry, None)
    if written is not None:
        return written, None
    if annotate is None:
        return {}, None
    return annotationlib.call_annotate_function(annotate, Format.FORWARDREF), annotate


def _field_types(pairs):
    """{field: type} from (field, type) pairs, each type checked."""
    return {field: _checked(tp, f"field {field} annotation must be a type")
            for field, tp in pairs}


def _typed_tuple(name, module, pairs):
    """A collections.namedtuple class whose fields carry types, made by a
    call of NamedTuple."""
    hints = _field_types(pairs)
    made = collections.namedtuple(name, list(hints), module=module)
    made.__annotations__ = hints
    made.__orig_bases__ = (NamedTuple,)
    return made


# Names a NamedTuple body may not bind, since the class depends on what
# namedtuple gave them: how an instance is built, laid out and pickled,
# and the underscore API every named tuple has (_make, _asdict, ...),
# read here from a namedtuple class itself.  Methods, a docstring and
# __repr__ may be the body's own.
_NAMEDTUPLE_FIXED = frozenset(
    {"__new__", "__init__", "__slots__", "__getnewargs__"}
    | {n for n in vars(collections.namedtuple("_", ())) if n[:1] == "_" and n[1:2] != "_"})


def _pop_defaults(fields, body):
    """Take the fields' defaults out of the body, in field order; once one
    field has a default, every later one needs one."""
    given = {}
    for field in fields:
        if field in body:
            given[field] = body.pop(field)
        elif given:
            s = "s" if len(given) > 1 else ""
            raise TypeError(f"Non-default namedtuple field {field} cannot follow "
                            f"default field{s} {', '.join(given)}")
    return list(given.values())


class _NamedTupleStatement(type):
    # The metaclass of _NamedTupleMark, the class that NamedTuple stands
    # for among a class statement's bases.  Such a statement is turned into
    # a collections.namedtuple class whose namespace, joined with the body's
    # other entries, then makes the final class with the statement's bases.

    def __new__(mcls, name, bases, ns):
        if not bases:
            # _NamedTupleMark itself.
            return super().__new__(mcls, name, bases, ns)
        if any(b is not _NamedTupleMark and b is not Generic for b in bases):
            raise TypeError("can only inherit from a NamedTuple type and Generic")
        body = dict(ns)
        hints, annotate = _take_annotations(body)
        module = body.pop("__module__")
        body.setdefault("__orig_bases__", (NamedTuple,))
        # Zero-argument super() and __classdict__ are not offered in the
        # body of a NamedTuple.
        body.pop("__classcell__", None)
        body.pop("__classdictcell__", None)
        defaults = _pop_defaults(list(hints), body)
        checked = _field_types(hints.items())
        plain = collections.namedtuple(name, list(checked), defaults=defaults, module=module)
        clash = next((key for key in body if key in _NAMEDTUPLE_FIXED), None)
        if clash is not None:
            raise AttributeError("Cannot overwrite NamedTuple attribute " + clash)
        entries = {k: v for k, v in vars(plain).items() if k not in ("__dict__", "__weakref__")}
        entries.update(body)
        made = type(name, (tuple, Generic) if Generic in bases else (tuple,), entries)
        made.__annotations__ = checked
        if annotate is not None:
            made.__annotate__ = annotate
        return made


class _NamedTupleMark(metaclass=_NamedTupleStatement):
    pass


@_standing_in_as_base(_NamedTupleMark)
def NamedTuple(typename, fields=_ABSENT, /, **kwargs):
    """A typed version of collections.namedtuple.  Either a base class, with
    the fields as annotated names of the class body (a value is the field's
    default), or a call: NamedTuple('Point', [('x', int), ('y', int)])."""
    warning = None
    if kwargs:
        if fields is None:
            raise TypeError("Cannot pass `None` as the 'fields' parameter and also specify "
                            "fields using keyword arguments")
        if fields is not _ABSENT:
            raise TypeError("Either list of fields or keywords can be provided to NamedTuple, not both")
        warning = ("Creating NamedTuple classes using keyword arguments is deprecated "
                   "and will be disallowed in Python 3.15. Use the class-based or "
                   "functional syntax instead.")
        fields = kwargs.items()
    elif fields is _ABSENT or fields is None:
        warning = _zero_fields_warning(fields is None, "NamedTuple", typename)
        fields = ()
    if warning is not None:
        import warnings
        warnings.warn(warning, DeprecationWarning, stacklevel=2)
    module = sys._getframemodulename(1) or "__main__"
    return _typed_tuple(typename, module, list(fields))


_QUALIFIERS = (Required, NotRequired, ReadOnly)


def _peeled(tp):
    """(inner hint, qualifier) for Annotated[...] (qualifier None) and for
    a TypedDict key qualifier; None for any other hint."""
    if isinstance(tp, _AnnotatedHint):
        return tp.__origin__, None
    if isinstance(tp, _FormHint) and tp.__origin__ in _QUALIFIERS:
        return tp.__args__[0], tp.__origin__
    return None


def _key_kind(tp, total):
    """(required, read-only) for a key whose value type is tp."""
    marks = set()
    layer = _peeled(tp)
    while layer is not None:
        tp, mark = layer
        marks.add(mark)
        layer = _peeled(tp)
    return (Required in marks or (total and NotRequired not in marks), ReadOnly in marks)


_NO_TYPEDDICT_CHECKS = "TypedDict does not support instance and class checks"


class _TypedDictStatement(type):
    # The metaclass of _TypedDictMark, the class that TypedDict stands for
    # among a class statement's bases: such a statement is handed on to
    # _TypedDictMaker.  The metaclass of TypedDict classes derives from this
    # one, so a statement may name TypedDict next to TypedDict classes.

    def __new__(mcls, name, bases, ns, /, **kwargs):
        if mcls is _TypedDictStatement and bases:
            return _TypedDictMaker(name, bases, ns, **kwargs)
        return super().__new__(mcls, name, bases, ns)


class _TypedDictMark(metaclass=_TypedDictStatement):
    pass


class _TypedDictMaker(_TypedDictStatement):
    # The metaclass of TypedDict classes.  A TypedDict class derives from
    # dict (and from Generic when the statement named it) and describes the
    # keys of plain dicts: calling it makes a dict, and no object or class
    # can be tested against it.

    def __new__(mcls, name, bases, ns, total=True):
        body = dict(ns)
        own, _ = _take_annotations(body)
        parents = [b for b in bases if b is not Generic and b is not _TypedDictMark]
        if any(not isinstance(b, _TypedDictMaker) for b in parents):
            raise TypeError("cannot inherit from both a TypedDict type "
                            "and a non-TypedDict base class")
        msg = "TypedDict('Name', {f0: t0, f1: t1, ...}); each t must be a type"
        own = {k: _checked(t, msg, module=body["__module__"]) for k, t in own.items()}
        body.update(_key_table(parents, own, total))
        return super().__new__(mcls, name, (Generic, dict) if Generic in bases else (dict,), body)

    def __call__(cls, /, *args, **kwargs):
        return dict(*args, **kwargs)

    def __instancecheck__(cls, instance):
        raise TypeError(_NO_TYPEDDICT_CHECKS)

    def __subclasscheck__(cls, other):
        raise TypeError(_NO_TYPEDDICT_CHECKS)


def _key_table(parents, own, total):
    """The class entries that describe a TypedDict's keys: the annotations,
    inherited ones first, and the keys split into required and optional,
    read-only and mutable.  A key defined again takes its latest qualifiers."""
    hints, keys, required, readonly = {}, set(), set(), set()

    def settle(key, is_required, is_readonly):
        keys.add(key)
        (required.add if is_required else required.discard)(key)
        (readonly.add if is_readonly else readonly.discard)(key)

    for b in parents:
        hints.update(getattr(b, "__annotations__", None) or {})
        for key in b.__required_keys__ | b.__optional_keys__:
            settle(key, key in b.__required_keys__, key in b.__readonly_keys__)
    for key, tp in own.items():
        settle(key, *_key_kind(tp, total))
    hints.update(own)
    return {"__annotations__": hints,
            "__required_keys__": frozenset(required), "__optional_keys__": frozenset(keys - required),
            "__readonly_keys__": frozenset(readonly), "__mutable_keys__": frozenset(keys - readonly),
            "__total__": total}


@_standing_in_as_base(_TypedDictMark)
def TypedDict(typename, fields=_ABSENT, /, *, total=True):
    """A dict whose keys are fixed strings, each with its own value type.
    Written as a class (class Movie(TypedDict): title: str) or called:
    TypedDict('Movie', {'title': str}).  total=False makes every key
    optional; Required[] and NotRequired[] mark single keys."""
    if fields is _ABSENT or fields is None:
        import warnings
        warnings.warn(_zero_fields_warning(fields is None, "TypedDict", typename),
                      DeprecationWarning, stacklevel=2)
        fields = {}
    body = {"__module__": sys._getframemodulename(1) or "__main__",
            "__orig_bases__": (TypedDict,), "__annotations__": dict(fields)}
    return _TypedDictMaker(typename, (), body, total=total)


def is_typeddict(tp):
    """Whether tp is a TypedDict class."""
    return isinstance(tp, _TypedDictMaker)


class NewType:
    """NewType('UserId', int) makes a distinct name for int that checkers
    keep apart; at run time calling it returns its argument unchanged."""

    def __init__(self, name, tp):
        self.__qualname__ = name
        self.__name__ = name.rpartition(".")[2]
        self.__supertype__ = tp
        self.__module__ = sys._getframemodulename(1) or "__main__"

    def __repr__(self):
        return f"{self.__module__}.{self.__qualname__}"

    def __reduce__(self):
        # Pickled as a global: the module and qualified name repr shows.
        return self.__qualname__

    def __call__(self, value, /):
        return value

    __or__ = _union_of

    def __ror__(self, other):
        return _union_of(other, self)

    # A NewType named as a base stands for this class itself, whose
    # subclass hook turns the statement down, naming the NewType call that
    # was probably meant.  (Subclassing NewType directly is left alone.)
    # Of several NewTypes among the bases only the first is replaced, so
    # that NewType is not named twice.
    def __mro_entries__(self, bases):
        first = next(b for b in bases if isinstance(b, NewType))
        return (NewType,) if first is self else ()

    def __init_subclass__(cls, **kwargs):
        for written in cls.__dict__.get("__orig_bases__", ()):
            if isinstance(written, NewType):
                raise TypeError("Cannot subclass an instance of NewType. Perhaps you were "
                                f"looking for: `{cls.__name__} = NewType({cls.__name__!r}, "
                                f"{written.__name__})`")
        super().__init_subclass__(**kwargs)


# ---- looking into hints -------------------------------------------------------------

def _as_written(origin, args):
    """A hint's flat __args__ as its subscript wrote them.  Callable keeps
    its parameter types flat ahead of the result: they go back into a
    list, unless the one item before the result stands for a whole
    parameter list (..., a ParamSpec, Concatenate[...])."""
    if origin is not collections.abc.Callable or not args:
        return args
    *params, result = args
    if len(params) == 1 and _stands_for_params(params[0]):
        return args
    return (params, result)


def _opened(tp):
    """(origin, arguments as written) of a hint that has an origin; None
    for anything else."""
    if tp is Generic:
        return Generic, ()
    if isinstance(tp, Union):
        return Union, tp.__args__
    if isinstance(tp, _AnnotatedHint):
        return Annotated, (tp.__origin__, *tp.__metadata__)
    if isinstance(tp, (_Hint, GenericAlias)):
        return tp.__origin__, _as_written(tp.__origin__, tp.__args__)
    if isinstance(tp, (_BareAlias, ParamSpecArgs, ParamSpecKwargs)):
        return tp.__origin__, ()
    return None


def get_origin(tp):
    """The unsubscripted form of a hint: list for List[int] or list[int],
    Union for int | str, Annotated for Annotated[...]; None otherwise."""
    opened = _opened(tp)
    return None if opened is None else opened[0]


def get_args(tp):
    """The arguments of a subscripted hint, as written: get_args(Dict[int, str])
    is (int, str) and get_args(Callable[[int], str]) is ([int], str)."""
    opened = _opened(tp)
    return () if opened is None else opened[1]


def _with_args(tp, args):
    """A hint like tp (a union, one of this module's hints or a
    types.GenericAlias, starred or not) over other arguments."""
    if isinstance(tp, Union):
        return Union[tuple(args)]
    if isinstance(tp, _Hint):
        return tp._remake(args)
    origin = tp.__origin__
    if origin is collections.abc.Callable:
        made = origin[_as_written(origin, args)]
    else:
        made = GenericAlias(origin, tuple(args))
    if tp.__unpacked__:
        # Iterating an alias gives the one starred form of it.
        [made] = made
    return made


class _HintRewrite:
    """Rewrites a hint from the leaves up.  own_rewrite(tp) gives what
    replaces a node, or _ABSENT to rewrite the node's arguments instead;
    a node whose arguments all come back unchanged is kept as it is."""

    def own_rewrite(self, tp):
        return _ABSENT

    def argument_of_alias(self, arg):
        # Arguments of a types.GenericAlias are taken as they are written.
        return self(arg)

    def __call__(self, tp):
        replaced = self.own_rewrite(tp)
        if replaced is not _ABSENT:
            return replaced
        # Literal values are not hints; other objects have no arguments.
        if isinstance(tp, _LiteralHint) or not isinstance(tp, (_Hint, GenericAlias, Union)):
            return tp
        old = tp.__args__
        rewrite = self.argument_of_alias if isinstance(tp, GenericAlias) else self
        new = tuple(rewrite(arg) for arg in old)
        if all(a is b for a, b in zip(new, old)):
            return tp
        return _with_args(tp, new)


_PLACE_OF_REF = {"class": _IN_DECLARATION, "argument": _IN_ARGUMENT, "annotation": _IN_ANNOTATION}


class _Evaluation(_HintRewrite):
    # Forward references evaluated, however deep, including the strings a
    # types.GenericAlias holds (list['int']) and the results of evaluating.

    def __init__(self, globalns, localns, type_params, fmt, owner):
        self.where = dict(globals=globalns, locals=localns, type_params=type_params,
                          owner=owner, format=fmt)

    def own_rewrite(self, tp):
        if isinstance(tp, (tuple, list)):
            return type(tp)(self(t) for t in tp)
        if isinstance(tp, ForwardRef):
            return self.referent(tp)
        return _ABSENT

    def argument_of_alias(self, arg):
        return self(ForwardRef(arg) if isinstance(arg, str) else arg)

    def referent(self, ref):
        value = ref.evaluate(**self.where)
        if value is ref:
            # Left unresolved (the FORWARDREF format).
            return ref
        value = _checked(value, "Forward references must evaluate to types.",
                         _PLACE_OF_REF[ref._hint_place])
        if isinstance(value, ForwardRef) and value.__forward_arg__ == ref.__forward_arg__:
            # A name bound to a reference to itself: evaluating again would
            # never end.
            return value
        return self(value)


class _Unqualified(_HintRewrite):
    # Annotated[] and the TypedDict key qualifiers taken off, wherever they
    # stand.

    def own_rewrite(self, tp):
        layer = _peeled(tp)
        return _ABSENT if layer is None else self(layer[0])


def _class_scope(cls, fields):
    """The names a class's string hints see, over those of its module: the
    names its body bound, less its annotated fields, whose values are the
    fields' defaults rather than what the hints were written against
    (date: "date" = None means the module's date)."""
    return {name: value for name, value in vars(cls).items() if name not in fields}


def _written_in(func):
    """The callable whose module func's hints were written in: a wrapper
    made by functools.update_wrapper, or a functools.partial, stands for
    what it wraps."""
    seen = set()
    while id(func) not in seen:
        seen.add(id(func))
        if isinstance(func, functools.partial):
            func = func.func
        elif hasattr(func, "__wrapped__"):
            func = func.__wrapped__
        else:
            break
    return func


def _scopes(source, fields, globalns, localns):
    """The (globals, locals) the string hints of source (a class, module or
    callable; fields are the names it annotates) are evaluated in.  A
    namespace the caller gave is used as it is."""
    if isinstance(source, type):
        if globalns is None:
            module = sys.modules.get(source.__dict__.get("__module__"))
            globalns = {} if module is None else vars(module)
        if localns is None:
            localns = _class_scope(source, fields)
        return globalns, localns
    if globalns is None:
        if isinstance(source, types.ModuleType):
            globalns = vars(source)
        else:
            globalns = getattr(_written_in(source), "__globals__", {})
    return globalns, (globalns if localns is None else localns)


def _evaluated_hint(value, place, evaluation):
    """One stored annotation as a hint: None as NoneType, a string as the
    forward reference it names, evaluated however deep."""
    if value is None:
        return type(None)
    if isinstance(value, str):
        value = ForwardRef(value, is_argument=place == _IN_ARGUMENT,
                           is_class=place == _IN_DECLARATION)
    return evaluation(value)


def get_type_hints(obj, globalns=None, localns=None, include_extras=False, *, format=None):
    """The annotations of a module, class, method or function, with forward
    references evaluated and None replaced by NoneType.  A class's hints
    include those of its bases.  Annotated[] and the TypedDict qualifiers
    are removed unless include_extras is true."""
    if getattr(obj, "__no_type_check__", None):
        return {}
    fmt = Format.VALUE if format is None else Format(format)
    if isinstance(obj, type):
        # Bases first, so that a class's own annotations win.
        sources = [(base, _IN_DECLARATION) for base in reversed(obj.__mro__)]
    elif isinstance(obj, types.ModuleType):
        sources = [(obj, _IN_ANNOTATION)]
    elif callable(obj) or hasattr(obj, "__annotations__") or hasattr(obj, "__annotate__"):
        sources = [(obj, _IN_ARGUMENT)]
    else:
        raise TypeError(f"{obj!r} is not a module, class, method, or function.")
    hints = {}
    for source, place in sources:
        stored = annotationlib.get_annotations(source, format=fmt)
        if fmt == Format.STRING:
            hints.update(stored)
            continue
        evaluation = _Evaluation(*_scopes(source, stored, globalns, localns),
                                 getattr(source, "__type_params__", ()), fmt, obj)
        for key, value in stored.items():
            hints[key] = _evaluated_hint(value, place, evaluation)
    if include_extras:
        return hints
    strip = _Unqualified()
    return {k: strip(t) for k, t in hints.items()}


def evaluate_forward_ref(forward_ref, *, owner=None, globals=None, locals=None,
                         type_params=None, format=None):
    """Evaluate a ForwardRef, and any forward references in the result."""
    fmt = Format.VALUE if format is None else Format(format)
    if fmt == Format.STRING:
        return forward_ref.__forward_arg__
    return _Evaluation(globals, locals, type_params, fmt, owner)(forward_ref)


# ---- small functions and decorators ---------------------------------------------------

def cast(typ, val):
    """Tell a type checker that val has type typ; returns val unchanged."""
    return val


def assert_type(val, typ, /):
    """Ask a type checker to confirm that val has type typ; returns val."""
    return val


def assert_never(arg, /):
    """Mark code a type checker should prove unreachable; raises if reached."""
    shown = repr(arg)
    if len(shown) > 100:
        shown = shown[:100] + "..."
    raise AssertionError(f"Expected code to be unreachable, but got: {shown}")


def reveal_type(obj, /):
    """Print the run-time type of obj to stderr and return obj."""
    print(f"Runtime type is {type(obj).__name__!r}", file=sys.stderr)
    return obj


# (module, qualified name) -> the @overload definitions of that name, in the
# order they were made.  Running the same def statement again replaces its
# earlier entry (the functions share a code object) instead of adding one.
_overloads_by_name = {}

_OVERLOAD_CALLED = ("You should not call an overloaded function. "
                    "A series of @overload-decorated functions "
                    "outside a stub module should always be followed "
                    "by an implementation that is not @overload-ed.")


def _plain_function(func):
    # The function inside a classmethod, staticmethod or bound method.
    if isinstance(func, (classmethod, staticmethod, types.MethodType)):
        return func.__func__
    return func


def _overload_key(func):
    inner = _plain_function(func)
    module = getattr(inner, "__module__", None)
    qualname = getattr(inner, "__qualname__", None)
    if module is None or qualname is None:
        return None
    return module, qualname


def overload(func):
    """Mark one of several signatures of a function for type checkers; the
    undecorated definition that follows is the implementation."""
    key = _overload_key(func)
    code = getattr(_plain_function(func), "__code__", None)
    if key is not None and code is not None:
        known = _overloads_by_name.setdefault(key, [])
        same = [i for i, f in enumerate(known) if _plain_function(f).__code__ is code]
        if same:
            known[same[0]] = func
        else:
            known.append(func)

    def overloaded(*args, **kwargs):
        raise NotImplementedError(_OVERLOAD_CALLED)
    return overloaded


def get_overloads(func):
    """The @overload definitions recorded for func, in definition order."""
    return list(_overloads_by_name.get(_overload_key(func), ()))


def clear_overloads():
    """Forget every recorded @overload definition."""
    _overloads_by_name.clear()


def final(f):
    """Mark a method that may not be overridden, or a class that may not be
    subclassed; sets __final__ = True where it can."""
    try:
        f.__final__ = True
    except (AttributeError, TypeError):
        pass
    return f


def no_type_check(arg):
    """Tell type checkers to ignore the annotations of a function, or of a
    class and the functions and classes defined in its body."""
    waiting = [arg]
    while waiting:
        item = waiting.pop()
        if isinstance(item, type):
            waiting.extend(_made_by_body(item))
        # Built-in classes and the like take no new attributes.
        with contextlib.suppress(TypeError):
            item.__no_type_check__ = True
    return arg


def _made_by_body(cls):
    """The functions (plain, static or class methods) and classes that the
    class statement of cls defined in its own body: those whose qualified
    name is the class's followed by their own name."""
    found = []
    for value in vars(cls).values():
        target = getattr(value, "__func__", value)
        if not isinstance(target, (types.FunctionType, type)):
            continue
        if target.__qualname__ == f"{cls.__qualname__}.{target.__name__}":
            found.append(target)
    return found


def no_type_check_decorator(decorator):
    """Make decorator give the effect of @no_type_check to what it wraps."""
    import functools
    import warnings
    warnings.warn("'typing.no_type_check_decorator' is deprecated and slated for removal "
                  "in Python 3.15", DeprecationWarning, stacklevel=2)

    @functools.wraps(decorator)
    def wrapped(*args, **kwargs):
        return no_type_check(decorator(*args, **kwargs))
    return wrapped


def dataclass_transform(*, eq_default=True, order_default=False, kw_only_default=False,
                        frozen_default=False, field_specifiers=(), **kwargs):
    """Mark a decorator, base class or metaclass as making dataclass-like
    classes; records its arguments in __dataclass_transform__."""
    recorded = dict(eq_default=eq_default, order_default=order_default,
                    kw_only_default=kw_only_default, frozen_default=frozen_default,
                    field_specifiers=field_specifiers, kwargs=kwargs)

    def marked(target):
        target.__dataclass_transform__ = dict(recorded)
        return target
    return marked


# ---- IO classes and the Supports* protocols ---------------------------------------------

AnyStr = TypeVar("AnyStr", bytes, str)


class IO(Generic[AnyStr]):
    """The methods of a file object; AnyStr is str or bytes."""

    __slots__ = ()

    # What the file is.
    @property
    @abstractmethod
    def closed(self) -> bool:
        pass

    @property
    @abstractmethod
    def mode(self) -> str:
        pass

    @property
    @abstractmethod
    def name(self) -> str:
        pass

    @abstractmethod
    def fileno(self) -> int:
        pass

    @abstractmethod
    def isatty(self) -> bool:
        pass

    # Reading.
    @abstractmethod
    def readable(self) -> bool:
        pass

    @abstractmethod
    def read(self, count: int = -1) -> AnyStr:
        pass

    @abstractmethod
    def readline(self, limit: int = -1) -> AnyStr:
        pass

    @abstractmethod
    def readlines(self, total_hint: int = -1) -> list[AnyStr]:
        pass

    # Writing.
    @abstractmethod
    def writable(self) -> bool:
        pass

    @abstractmethod
    def write(self, data: AnyStr) -> int:
        pass

    @abstractmethod
    def writelines(self, pieces: list[AnyStr]) -> None:
        pass

    @abstractmethod
    def flush(self) -> None:
        pass

    @abstractmethod
    def truncate(self, length: int | None = None) -> int:
        pass

    # The position.
    @abstractmethod
    def seekable(self) -> bool:
        pass

    @abstractmethod
    def seek(self, target: int, whence: int = 0) -> int:
        pass

    @abstractmethod
    def tell(self) -> int:
        pass

    # Closing, also by a with statement.
    @abstractmethod
    def close(self) -> None:
        pass

    @abstractmethod
    def __enter__(self) -> "IO[AnyStr]":
        pass

    @abstractmethod
    def __exit__(self, exc_type, exc, tb) -> None:
        pass


class BinaryIO(IO[bytes]):
    """A file object of bytes."""

    __slots__ = ()

    @abstractmethod
    def write(self, data: bytes | bytearray) -> int:
        pass

    @abstractmethod
    def __enter__(self) -> "BinaryIO":
        pass


class TextIO(IO[str]):
    """A file object of text."""

    __slots__ = ()

    @property
    @abstractmethod
    def buffer(self) -> BinaryIO:
        pass

    @property
    @abstractmethod
    def encoding(self) -> str:
        pass

    @property
    @abstractmethod
    def errors(self) -> str | None:
        pass

    @property
    @abstractmethod
    def line_buffering(self) -> bool:
        pass

    @property
    @abstractmethod
    def newlines(self) -> Any:
        pass

    @abstractmethod
    def __enter__(self) -> "TextIO":
        pass


_T_co = TypeVar("T_co", covariant=True)


@runtime_checkable
class SupportsAbs(Protocol[_T_co]):
    """Objects with an __abs__ method returning T_co."""
    __slots__ = ()

    @abstractmethod
    def __abs__(self) -> _T_co:
        pass


@runtime_checkable
class SupportsBytes(Protocol):
    """Objects with a __bytes__ method."""
    __slots__ = ()

    @abstractmethod
    def __bytes__(self) -> bytes:
        pass


@runtime_checkable
class SupportsComplex(Protocol):
    """Objects with a __complex__ method."""
    __slots__ = ()

    @abstractmethod
    def __complex__(self) -> complex:
        pass


@runtime_checkable
class SupportsFloat(Protocol):
    """Objects with a __float__ method."""
    __slots__ = ()

    @abstractmethod
    def __float__(self) -> float:
        pass


@runtime_checkable
class SupportsIndex(Protocol):
    """Objects with an __index__ method."""
    __slots__ = ()

    @abstractmethod
    def __index__(self) -> int:
        pass


@runtime_checkable
class SupportsInt(Protocol):
    """Objects with an __int__ method."""
    __slots__ = ()

    @abstractmethod
    def __int__(self) -> int:
        pass


@runtime_checkable
class SupportsRound(Protocol[_T_co]):
    """Objects with a __round__ method returning T_co; ndigits is round()'s
    own parameter."""
    __slots__ = ()

    @abstractmethod
    def __round__(self, ndigits: int = 0) -> _T_co:
        pass
