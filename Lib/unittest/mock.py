"""Stand-in objects for tests: mocks that record how they are used, and
patchers that put them in place of real objects for a while."""

# How this module is built
# ------------------------
# Every mock keeps all of its bookkeeping in one _Ledger object, stored in
# the instance dictionary under '_ledger'; nothing else of the mock's own
# state lives on the instance, so any other name is free to become a child
# mock.  The values a test reads back (return_value, side_effect, called,
# call_count, call_args, the three call lists) sit in the ledger's `vals`
# dict.  When create_autospec hands out a function in place of a function,
# that function's __dict__ *is* the same dict, so reading or assigning
# fake.call_count or fake.side_effect on the function acts on the mock.
#
# Each mock instance gets a one-off subclass of the class it was made from
# (see NonCallableMock.__new__), so magic methods can be set per instance:
# Python looks them up on the type.  MagicMock installs a _MagicSlot on that
# subclass for each preconfigured magic method; reading the slot makes (once)
# the child mock that answers for the method.
#
# Children are created lazily in __getattr__ and linked to their parent by
# (parent, name, via_attribute); return values are linked under the name
# '()'.  A call is recorded on the mock and then walked up those links so
# parents see it in mock_calls (all links) and method_calls (attribute links
# only).  A "model" is the object given as spec/spec_set: it limits the
# attribute names, sets __class__, and gives the signature used to compare
# calls.  Mocks made by create_autospec also carry the signature that calls
# must fit (`enforce`) and the model to shape their children from
# (`source`).
#
# A ThreadingMock also keeps a _CallBell in its ledger: a condition that
# each call notifies once it is recorded, which the wait_until_* methods
# wait on, and the timeout they use by default.
#
# Reading order: small public values; call objects; signatures and binding;
# the magic-method tables; the ledger; the mock classes; seal and
# create_autospec; mock_open; the patchers.

__all__ = (
    'Mock', 'MagicMock', 'patch', 'sentinel', 'DEFAULT', 'ANY', 'call',
    'create_autospec', 'AsyncMock', 'FILTER_DIR', 'NonCallableMock',
    'NonCallableMagicMock', 'mock_open', 'PropertyMock', 'seal', 'ThreadingMock',
)

import builtins
import contextlib
import functools
import importlib
import inspect
import io
import threading
from types import FunctionType, MethodType, ModuleType


FILTER_DIR = True


class InvalidSpecError(Exception):
    """Raised when a mock is asked to take another mock as its model."""


# -- sentinel, DEFAULT and ANY ---------------------------------------------

class _Token:
    """One named sentinel; copying or pickling it gives the same object."""

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return 'sentinel.%s' % self.name

    def __reduce__(self):
        return _token_named, (self.name,)


class _TokenFactory:
    """sentinel.NAME gives the one token of that name: the first look-up
    makes it and stores it on the factory, so later ones find it there."""

    def __getattr__(self, name):
        if name.startswith('__') and name.endswith('__'):
            raise AttributeError(name)
        token = _Token(name)
        object.__setattr__(self, name, token)
        return token

    def __reduce__(self):
        return _token_factory, ()


def _token_named(name):
    return getattr(sentinel, name)


def _token_factory():
    return sentinel


sentinel = _TokenFactory()
DEFAULT = sentinel.DEFAULT


class _Deleted:
    """Marks, among a mock's children, a name removed with del."""

    def __repr__(self):
        return '<deleted attribute>'


_GONE = _Deleted()
_MISSING = object()


class _AnyValue:
    """Equal to everything; for the parts of a call a test does not care
    about."""

    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return False

    __hash__ = object.__hash__

    def __repr__(self):
        return '<ANY>'


ANY = _AnyValue()


def _brief_repr(obj):
    """repr() that never fails: an object whose repr raises is shown by the
    default object repr."""
    try:
        return repr(obj)
    except Exception:
        return object.__repr__(obj)


def _argtext(args, kwargs):
    parts = [_brief_repr(a) for a in args]
    parts += ['%s=%s' % (k, _brief_repr(v)) for k, v in kwargs.items()]
    return ', '.join(parts)


# -- call objects ----------------------------------------------------------
#
# A call object is a tuple, as documented: (args, kwargs) for call_args and
# call_args_list, (name, args, kwargs) for mock_calls, method_calls and what
# `call` builds.  One built from `call` also keeps its route: the steps that
# made it, each ('.', attribute) or ('()', args, kwargs).  Its name and
# arguments are read off the route, call_list() replays it, and two built
# calls only match if the calls earlier on their routes match too.  A
# recorded call has no route (None) and matches on name and arguments alone.

class _CallValue(tuple):
    """A recorded or expected call; see above."""

    @classmethod
    def _make(cls, content, route=None, pending=False):
        value = tuple.__new__(cls, content)
        value._route = route
        value._pending = pending      # an attribute step not yet called
        return value

    @classmethod
    def _from_route(cls, route):
        """The call object a route ends in."""
        last = route[-1] if route else None
        pending = last is None or last[0] == '.'
        name = _route_text(route if pending else route[:-1])
        args, kwargs = ((), {}) if pending else (last[1], last[2])
        return cls._make((name, args, kwargs), route, pending)

    def _named(self):
        return len(self) == 3

    @property
    def args(self):
        return self[1] if self._named() else self[0]

    @property
    def kwargs(self):
        return self[2] if self._named() else self[1]

    def _base_route(self):
        """The route a further step extends: this call's own, or for a
        recorded call one that starts from its name."""
        if self._route is not None:
            return self._route
        name = self[0] if self._named() else ''
        return (('=', name + '()'),)

    def __getattr__(self, attr):
        if attr.startswith('__') and attr.endswith('__'):
            raise AttributeError(attr)
        if attr in ('_route', '_pending'):
            raise AttributeError(attr)
        return _CallValue._from_route(self._base_route() + (('.', attr),))

    def __call__(self, /, *args, **kwargs):
        return _CallValue._from_route(self._base_route()
                                      + (('()', args, kwargs),))

    def _earlier(self):
        """The argument pairs of the calls before this one on its route,
        or None when the route is not known."""
        route = self._route
        if route is None or any(step[0] == '=' for step in route):
            return None
        if not self._pending:
            route = route[:-1]
        return [step[1:] for step in route if step[0] == '()']

    def __eq__(self, other):
        if not isinstance(other, tuple):
            return NotImplemented
        theirs = _parts_of(other)
        if theirs is None:
            return False
        mine = _parts_of(self)
        if mine[0] is not None and theirs[0] is not None:
            if mine[0] != theirs[0]:
                return False
        if (mine[1], mine[2]) != (theirs[1], theirs[2]):
            return False
        if isinstance(other, _CallValue):
            before, their_before = self._earlier(), other._earlier()
            if before is not None and their_before is not None:
                return before == their_before
        return True

    def __ne__(self, other):
        same = self.__eq__(other)
        return same if same is NotImplemented else not same

    __hash__ = None

    def __repr__(self):
        if not self._named():
            return 'call(%s)' % _argtext(self[0], self[1])
        name = self[0]
        head = ('call' if not name
                else 'call' + name if name.startswith('()')
                else 'call.' + name)
        if self._pending:
            return head
        return '%s(%s)' % (head, _argtext(self[1], self[2]))

    def call_list(self):
        """The calls that built this chained call, first to last."""
        route = self._route
        if route is None:
            return _Calls([self])
        return _Calls(_CallValue._from_route(route[:end + 1])
                      for end, step in enumerate(route) if step[0] == '()')


class _AttributeStep:
    """tuple's own count and index would hide call.count and call.index:
    on a call object these names build a step like any other attribute."""

    def __init__(self, name):
        self.name = name

    def __get__(self, obj, owner=None):
        if obj is None:
            return self
        return obj.__getattr__(self.name)


_CallValue.count = _AttributeStep('count')
_CallValue.index = _AttributeStep('index')


def _route_text(route):
    """The name a route gives: 'a().b' for call.a(...).b."""
    text = ''
    for step in route:
        if step[0] == '=':
            text = step[1]
        elif step[0] == '()':
            text += '()'
        else:
            text = text + '.' + step[1] if text else step[1]
    return text


def _parts_of(value):
    """(name or None, args, kwargs) for a tuple compared with a call, or
    None when it cannot be read as one.  A leading str is the name; of the
    rest, a pair is (args, kwargs) and a single item is args if it is a
    tuple, kwargs otherwise."""
    if isinstance(value, _CallValue):
        if value._named():
            return value[0], value[1], value[2]
        return None, value[0], value[1]
    rest = tuple(value)
    name = None
    if rest and isinstance(rest[0], str):
        name, rest = rest[0], rest[1:]
    if len(rest) == 2:
        return name, rest[0], rest[1]
    if len(rest) == 1:
        if isinstance(rest[0], tuple):
            return name, rest[0], {}
        return name, (), rest[0]
    if not rest:
        return name, (), {}
    return None


call = _CallValue._from_route(())


class _Calls(list):
    """A list of calls; `in` also accepts a list, found when it appears as
    a contiguous run."""

    def __contains__(self, value):
        if not isinstance(value, list):
            return list.__contains__(self, value)
        width = len(value)
        for start in range(len(self) - width + 1):
            if self[start:start + width] == value:
                return True
        return False


def _record(args, kwargs, name=None):
    if name is None:
        return _CallValue._make((args, kwargs))
    return _CallValue._make((name, args, kwargs))


# -- signatures and binding ------------------------------------------------

_POSITIONAL = (inspect.Parameter.POSITIONAL_ONLY,
               inspect.Parameter.POSITIONAL_OR_KEYWORD)


def _signature(obj, drop_first=False):
    """inspect's signature of obj, without its first parameter when asked;
    None when obj has none to give."""
    try:
        sig = inspect.signature(obj)
    except (TypeError, ValueError):
        return None
    if drop_first:
        params = list(sig.parameters.values())
        if not params or params[0].kind not in _POSITIONAL:
            return sig
        sig = sig.replace(parameters=params[1:])
    return sig


def _bind(sig, args, kwargs):
    """Match a call to sig as Python would, raising TypeError when it could
    not be made; return it as (args, kwargs) with every argument that can be
    passed by position moved to args, so equal calls compare equal however
    they were spelt."""
    params = list(sig.parameters.values())
    by_position = [p for p in params if p.kind in _POSITIONAL]
    rest_args = next((p for p in params if p.kind is p.VAR_POSITIONAL), None)
    rest_kwargs = next((p for p in params if p.kind is p.VAR_KEYWORD), None)
    if len(args) > len(by_position) and rest_args is None:
        raise TypeError('too many positional arguments')
    given = {}
    for param, value in zip(by_position, args):
        if param.kind is param.POSITIONAL_OR_KEYWORD and param.name in kwargs:
            raise TypeError('multiple values for argument %r' % param.name)
        given[param.name] = value
    surplus = tuple(args[len(by_position):])
    by_keyword = {p.name: p for p in params
                  if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)}
    spare = {}
    for key, value in kwargs.items():
        if key in by_keyword:
            given[key] = value
        elif rest_kwargs is not None:
            spare[key] = value
        elif any(p.name == key for p in by_position):
            raise TypeError('%r parameter is positional only, but was '
                            'passed as a keyword' % key)
        else:
            raise TypeError('got an unexpected keyword argument %r' % key)
    for param in params:
        if (param.kind in (param.VAR_POSITIONAL, param.VAR_KEYWORD)
                or param.name in given or param.default is not param.empty):
            continue
        if param.kind is param.KEYWORD_ONLY:
            raise TypeError('missing a required keyword-only argument: %r'
                            % param.name)
        raise TypeError('missing a required argument: %r' % param.name)

    out_args, out_kwargs, gap = [], {}, False
    for param in params:
        if param.kind in _POSITIONAL:
            if param.name in given and not gap:
                out_args.append(given[param.name])
            else:
                gap = True
                if param.name in given:
                    out_kwargs[param.name] = given[param.name]
        elif param.kind is param.VAR_POSITIONAL:
            out_args.extend(surplus)
        elif param.kind is param.KEYWORD_ONLY:
            if param.name in given:
                out_kwargs[param.name] = given[param.name]
        else:
            out_kwargs.update(spare)
    return tuple(out_args), out_kwargs


def _is_async_callable(obj):
    """True for an async function (or a method or wrapper of one), never for
    a mock other than an AsyncMock."""
    if isinstance(obj, NonCallableMock):
        return isinstance(obj, AsyncMock)
    if isinstance(obj, (staticmethod, classmethod)):
        obj = obj.__func__
    try:
        return inspect.iscoroutinefunction(obj)
    except Exception:
        return False


def _raisable(obj):
    return (isinstance(obj, BaseException)
            or (isinstance(obj, type) and issubclass(obj, BaseException)))


def _is_mock(obj):
    return isinstance(obj, NonCallableMock)


def _behind(obj):
    """The mock behind a function made by create_autospec, or obj."""
    if isinstance(obj, FunctionType) and _is_mock(getattr(obj, 'mock', None)):
        return obj.mock
    return obj


def _is_dunder(name):
    return len(name) > 4 and name[:2] == name[-2:] == '__'


# -- magic methods ---------------------------------------------------------

def _dunders(words):
    return frozenset('__%s__' % w for w in words.split())


# Binary operators, each also in reflected (r) and in-place (i) form.
_OPERATORS = ('add sub mul truediv floordiv mod pow matmul '
              'and or xor lshift rshift').split()

# Installed on every MagicMock (as far as its model allows), by theme.
_PRESET_MAGICS = frozenset().union(
    _dunders('eq ne lt le gt ge hash'),
    _dunders('len contains iter getitem setitem delitem'),
    _dunders('bool int float complex index str sizeof fspath'),
    _dunders('neg pos abs invert round floor ceil trunc'),
    _dunders('enter exit'),
    _dunders('aenter aexit aiter anext'),
    _dunders('divmod rdivmod'),
    *(_dunders(' '.join(form + op for op in _OPERATORS))
      for form in ('', 'r', 'i')))

# May be set on any mock, but MagicMock does not set them up by itself.
_OTHER_MAGICS = _dunders(
    'repr dir format next reversed missing get set delete subclasses '
    'getformat reduce reduce_ex getnewargs getinitargs getstate setstate')

_SETTABLE_MAGICS = _PRESET_MAGICS | _OTHER_MAGICS

# Setting these would break the mock itself.
_REFUSED_MAGICS = _dunders(
    'new init del getattr setattr instancecheck subclasscheck prepare')

_ASYNC_MAGICS = _dunders('aenter aexit anext')
_NON_ASYNC_MAGICS = _SETTABLE_MAGICS - _ASYNC_MAGICS

# What a MagicMock's preconfigured magic method gives when nothing else is
# configured.  A plain value becomes the child's return_value (so a test can
# read it back); an _Answer is worked out at call time from the owning mock,
# the configured return value (DEFAULT if none) and the call's arguments.

class _Answer:
    def __init__(self, work):
        self.work = work


def _object_default(method):
    """object's own method, applied to the owning mock."""
    def work(owner, configured, args):
        return method(owner) if configured is DEFAULT else configured
    return _Answer(work)


def _same_object(when_same):
    """Comparison by identity: when_same if the other operand is the owning
    mock, NotImplemented otherwise."""
    def work(owner, configured, args):
        if configured is not DEFAULT:
            return configured
        return when_same if args[0] is owner else NotImplemented
    return _Answer(work)


def _path_text(owner, configured, args):
    if configured is not DEFAULT:
        return configured
    return '%s/%s/%s' % (type(owner).__name__, owner._dotted_name(), id(owner))


async def _drip(items):
    for item in items:
        yield item


def _iteration(make):
    def work(owner, configured, args):
        return make([] if configured is DEFAULT else configured)
    return _Answer(work)


_MAGIC_DEFAULTS = dict.fromkeys(_dunders('lt gt le ge'), NotImplemented)
_MAGIC_DEFAULTS.update({
    '__bool__': True, '__len__': 0, '__contains__': False,
    '__int__': 1, '__index__': 1, '__float__': 1.0, '__complex__': 1j,
    '__exit__': False, '__aexit__': False,
    '__eq__': _same_object(True), '__ne__': _same_object(False),
    '__hash__': _object_default(object.__hash__),
    '__str__': _object_default(object.__str__),
    '__sizeof__': _object_default(object.__sizeof__),
    '__fspath__': _Answer(_path_text),
    '__iter__': _iteration(iter),
    '__aiter__': _iteration(_drip),
})


class _MagicSlot:
    """Class-level stand-in for one magic method of one mock: gives the
    child mock that answers for it, making it on first use."""

    def __init__(self, name):
        self.name = name

    def __get__(self, obj, owner=None):
        if obj is None:
            return self
        return obj._magic_child(self.name)


# -- the ledger ------------------------------------------------------------

class _Ledger:
    """Everything a mock knows about itself."""

    def __init__(self):
        # (parent, name, via_attribute): who sees this mock's calls, and
        # under what name; None for a mock on its own
        self.link = None
        self.label = None           # name= given by the user
        # the model (spec) and what follows from it
        self.model = None
        self.model_class = None
        self.allowed = None         # attribute names, or None for any
        self.strict = False         # spec_set: no new attributes either
        self.sig = None             # for comparing calls
        self.enforce = None         # calls must fit this, or TypeError
        self.source = None          # (model, strict) to shape children from
        self.awaitable = False      # calls give coroutines
        # behaviour
        self.wraps = None
        self.rule = None            # (owner, rule) for computed magic answers
        self.children = {}
        self.sealed = False
        self.unsafe = False
        self.bell = None            # ThreadingMock: its _CallBell
        self.vals = {'return_value': DEFAULT, 'side_effect': None}
        self.forget_calls()

    def forget_calls(self):
        """Back to the never-called state; the configuration stays."""
        self.vals.update(called=False, call_count=0, call_args=None,
                         call_args_list=_Calls(), mock_calls=_Calls(),
                         method_calls=_Calls())
        self.await_count = 0
        self.await_args = None
        self.await_args_list = _Calls()

    def up(self):
        """The parent mock, or None."""
        return None if self.link is None else self.link[0]


def _ledger(mock):
    return mock.__dict__['_ledger']


def _stored(key, doc):
    def read(self):
        return _ledger(self).vals[key]

    def write(self, value):
        _ledger(self).vals[key] = value
    return property(read, write, doc=doc)


def _ancestry(mock):
    """mock's parent, grandparent and so on; stops if the links loop."""
    met = {id(mock)}
    node = _ledger(mock).up()
    while node is not None and id(node) not in met:
        met.add(id(node))
        yield node
        node = _ledger(node).up()


def _take_in(parent, value, name, via_attribute):
    """Link value under parent when value is a mock standing on its own: no
    name of its own, no parent yet, and not parent itself or one of its
    ancestors (that link would make a loop).  Anything else is left as it
    is; the caller can see what happened with _linked_as."""
    if not _is_mock(value) or value is parent:
        return
    held = _ledger(value)
    if held.label is None and held.link is None and not any(
            node is value for node in _ancestry(parent)):
        held.link = (parent, name, via_attribute)


def _linked_as(value, parent, name):
    """Whether value is a mock reporting to parent under name."""
    if not _is_mock(value):
        return False
    link = _ledger(value).link
    return link is not None and link[0] is parent and link[1] == name


def _name_steps(name):
    """'a().b' -> ['a', '()', 'b']: the links from a mock to a descendant."""
    steps = []
    for piece in name.split('.') if name else ():
        base = piece
        calls = 0
        while base.endswith('()'):
            base = base[:-2]
            calls += 1
        if base:
            steps.append(base)
        steps.extend(['()'] * calls)
    return steps


def _join(head, tail):
    return head + tail if tail.startswith('()') else head + '.' + tail


_MISSPELT_PREFIXES = ('assert', 'assret', 'asert', 'aseert', 'assrt')


# -- the mock classes ------------------------------------------------------

class NonCallableMock:
    """A mock that cannot be called; its attributes are mocks made on first
    use, and it records the calls made to them."""

    def __new__(cls, /, *args, **kwargs):
        model = kwargs.get('spec_set')
        if model is None:
            model = kwargs.get('spec', args[0] if args else None)
        base = cls
        if model is not None and _is_async_callable(model):
            base = _awaiting_form(cls)
        one_off = _internal_class(cls, (base,))
        if issubclass(one_off, _AwaitableCalls):
            # iscoroutinefunction() then reports True for the instance; one
            # that passes for a function (its model has code) shows the
            # code of an async function when inspect looks at its flags
            inspect.markcoroutinefunction(one_off)
            if model is not None and hasattr(model, '__code__'):
                one_off.__code__ = _async_code
        return object.__new__(one_off)

    def __init__(self, spec=None, wraps=None, name=None, spec_set=None,
                 unsafe=False, **kwargs):
        effect = kwargs.pop('side_effect', None)
        value = kwargs.pop('return_value', DEFAULT)
        self._set_up(spec, spec_set, wraps, name, unsafe, effect, value,
                     kwargs)

    def _set_up(self, spec, spec_set, wraps, name, unsafe, effect, value,
                kwargs):
        book = _Ledger()
        self.__dict__['_ledger'] = book
        link = kwargs.pop('_link', None)
        as_instance = kwargs.pop('_as_instance', False)
        book.enforce = kwargs.pop('_enforce', None)
        book.source = kwargs.pop('_source', None)
        if link is not None:
            book.link = link
        book.label = name
        book.wraps = wraps
        book.unsafe = unsafe
        if spec_set is not None:
            self._take_model(spec_set, True, as_instance)
        elif spec is not None:
            self._take_model(spec, False, as_instance)
        self._prepare_type()
        if effect is not None:
            self.side_effect = effect
        if value is not DEFAULT:
            self.return_value = value
        if kwargs:
            self.configure_mock(**kwargs)

    def _take_model(self, model, strict, as_instance=False):
        if _is_mock(model):
            raise InvalidSpecError('Cannot spec a Mock object. [object=%r]'
                                   % (model,))
        book = _ledger(self)
        book.strict = strict
        if type(model) in (list, tuple):
            book.model = None
            book.model_class = None
            book.allowed = frozenset(model)
            book.sig = None
            return
        book.model = model
        book.model_class = model if isinstance(model, type) else type(model)
        book.allowed = frozenset(dir(model))
        if isinstance(model, type) and as_instance:
            call = getattr(model, '__call__', None)
            book.sig = (_signature(call, drop_first=True)
                        if isinstance(call, FunctionType) else None)
        elif callable(model):
            book.sig = _signature(model)
        else:
            book.sig = None

    def _prepare_type(self):
        """Hook for the magic classes: runs once the model is known."""

    # --- names and repr

    def _short_name(self):
        book = _ledger(self)
        if book.label is not None:
            return book.label
        if book.link is not None and book.link[2]:
            return book.link[1]
        return 'mock'

    def _dotted_name(self):
        """The mock's name as reached from its root: 'mock.a().b'."""
        pieces = []
        head = 'mock'
        for node in [self, *_ancestry(self)]:
            book = _ledger(node)
            if book.label is not None:
                head = book.label
                break
            if book.link is None:
                break
            pieces.append(book.link[1])
        for piece in reversed(pieces):
            head = _join(head, piece)
        return head

    def __repr__(self):
        book = _ledger(self)
        name = self._dotted_name()
        # an unnamed root mock shows no name at all
        shown = '' if name == 'mock' else ' name=%r' % name
        if book.model_class is not None:
            shown += ' %s=%r' % ('spec_set' if book.strict else 'spec',
                                 book.model_class.__name__)
        return "<%s%s id='%s'>" % (type(self).__name__, shown, id(self))

    def __dir__(self):
        if not FILTER_DIR:
            return object.__dir__(self)
        book = _ledger(self)
        names = set(book.allowed or ())
        names.update(n for n in dir(type(self))
                     if not n.startswith('_') or _is_dunder(n))
        names.update(n for n in self.__dict__ if not n.startswith('_'))
        names.update(n for n, c in book.children.items() if c is not _GONE)
        names.difference_update(
            n for n, c in book.children.items() if c is _GONE)
        return sorted(names)

    # --- __class__ answers for the model, so isinstance passes

    def _get_class(self):
        model_class = _ledger(self).model_class
        return type(self) if model_class is None else model_class

    def _set_class(self, value):
        _ledger(self).model_class = value

    __class__ = property(_get_class, _set_class)

    # --- recorded state

    called = _stored('called', 'Whether the mock has been called.')
    call_count = _stored('call_count', 'How many times it was called.')
    call_args = _stored('call_args', 'The last call, or None.')
    call_args_list = _stored('call_args_list', 'Every call, in order.')
    mock_calls = _stored('mock_calls', 'Calls to the mock, its attributes '
                         'and its return values.')
    method_calls = _stored('method_calls', 'Calls to its attributes.')

    @property
    def return_value(self):
        book = _ledger(self)
        value = book.vals['return_value']
        if value is DEFAULT:
            if book.sealed:
                raise AttributeError(self._dotted_name() + '()')
            value = self._get_child_mock(_link=(self, '()', False))
            book.vals['return_value'] = value
        return value

    @return_value.setter
    def return_value(self, value):
        _ledger(self).vals['return_value'] = value
        _take_in(self, value, '()', False)

    @property
    def side_effect(self):
        return _ledger(self).vals['side_effect']

    @side_effect.setter
    def side_effect(self, value):
        if value is not None and not _raisable(value) and not callable(value):
            try:
                value = iter(value)
            except TypeError:
                pass
        _ledger(self).vals['side_effect'] = value

    # --- attributes

    def __getattr__(self, name):
        book = self.__dict__.get('_ledger')
        if book is None:
            raise AttributeError(name)
        own = getattr(type(self), name, None)
        if isinstance(own, property):
            # the property itself failed (a sealed mock's return_value):
            # let its error through rather than make a child of that name
            return own.fget(self)
        if book.allowed is not None:
            if name not in book.allowed or name in _SETTABLE_MAGICS:
                raise AttributeError('Mock object has no attribute %r' % name)
        elif _is_dunder(name):
            raise AttributeError(name)
        if (not book.unsafe
                and (book.allowed is None or name not in book.allowed)
                and (name.startswith(_MISSPELT_PREFIXES)
                     or name in _BARE_ASSERTION_NAMES)):
            raise AttributeError(
                '%r is not a valid assertion. Use a spec for the mock if '
                '%r is meant to be an attribute.' % (name, name))
        child = book.children.get(name)
        if child is _GONE:
            raise AttributeError(name)
        if child is None:
            if book.sealed:
                raise AttributeError(self._dotted_name() + '.' + name)
            # two threads may both get here: setdefault keeps the first
            # child stored, so every caller ends up with the same one
            child = book.children.setdefault(name, self._make_child(name))
        return child

    def _make_child(self, name):
        book = _ledger(self)
        link = (self, name, True)
        if book.source is not None:
            return _autospec_child(self, name, link)
        extra = {}
        if book.wraps is not None:
            extra['wraps'] = getattr(book.wraps, name)
        return self._get_child_mock(_link=link, **extra)

    def _get_child_mock(self, /, **kw):
        """Make a child mock (attribute or return value).  Subclasses may
        override this to choose what kind of mock their children are."""
        link = kw.get('_link')
        name = link[1] if link else None
        kind = _kind_of(self)
        if getattr(kind, '_children_kind', None) is not None:
            return kind._children_kind(**kw)
        book = _ledger(self)
        if name not in (None, '()') and _async_in_model(book, name):
            klass = AsyncMock
        elif issubclass(kind, AsyncMock):
            if (name in _NON_ASYNC_MAGICS
                    or (book.allowed is not None and name in book.allowed)):
                klass = MagicMock
            else:
                klass = AsyncMock
        elif issubclass(kind, _MagicSetup) and name in _ASYNC_MAGICS:
            klass = AsyncMock
        elif issubclass(kind, Mock):
            klass = kind
        elif issubclass(kind, _MagicSetup):
            klass = MagicMock
        else:
            klass = Mock
        return klass(**kw)

    def _magic_child(self, name):
        book = _ledger(self)
        child = book.children.get(name)
        if child is _GONE:
            raise AttributeError(name)
        if child is None:
            if book.sealed:
                raise AttributeError(self._dotted_name() + '.' + name)
            child = self._get_child_mock(_link=(self, name, True))
            held = _ledger(child)
            start = _MAGIC_DEFAULTS.get(name, DEFAULT)
            if isinstance(start, _Answer):
                held.rule = (self, start.work)
            else:
                held.vals['return_value'] = start
            child = book.children.setdefault(name, child)
        return child

    def __setattr__(self, name, value):
        book = self.__dict__.get('_ledger')
        if (book is None or name == '_ledger'
                or isinstance(getattr(type(self), name, None), property)):
            return object.__setattr__(self, name, value)
        magic = name in _SETTABLE_MAGICS
        outside = book.allowed is not None and name not in book.allowed
        # a model limits the magic methods that may be set, and with
        # spec_set every other new name too
        if outside and (magic or (book.strict and name not in self.__dict__)):
            raise AttributeError("Mock object has no attribute '%s'" % name)
        if name in _REFUSED_MAGICS:
            raise AttributeError('Attempting to set unsupported magic method '
                                 '%r.' % name)
        if magic:
            return self._put_magic(name, value)
        if book.sealed and not self._has_attribute(name):
            raise AttributeError('Cannot set %s.%s'
                                 % (self._dotted_name(), name))
        if book.children.get(name) is _GONE:
            del book.children[name]
        _take_in(self, value, name, True)
        if _linked_as(value, self, name):
            book.children[name] = value
        return object.__setattr__(self, name, value)

    def _put_magic(self, name, value):
        """Magic methods are looked up on the type: a mock goes in as the
        child that answers for the method, anything else goes on the
        mock's own class as it is."""
        children = _ledger(self).children
        if _is_mock(value):
            _take_in(self, value, name, True)
            children[name] = value
            value = _MagicSlot(name)
        else:
            children.pop(name, None)
        setattr(type(self), name, value)

    def _has_attribute(self, name):
        child = _ledger(self).children.get(name)
        if child is not None:
            return child is not _GONE
        return name in self.__dict__ or hasattr(type(self), name)

    def __delattr__(self, name):
        children = _ledger(self).children
        removed = False
        if name in _SETTABLE_MAGICS and name in type(self).__dict__:
            delattr(type(self), name)
            removed = True
        if name in self.__dict__:
            object.__delattr__(self, name)
            removed = True
        if not removed and children.get(name) is _GONE:
            raise AttributeError(name)
        # from now on reading the name fails instead of making a new child
        children[name] = _GONE

    # --- configuring

    def configure_mock(self, /, **kwargs):
        """Set attributes from keyword arguments; a dotted name reaches into
        child mocks: configure_mock(**{'a.b.return_value': 1})."""
        # a tree of {name: [value or _MISSING, {deeper names}]}, so a name
        # given a value of its own gets it before anything under it is set
        plan = {}
        for key, value in kwargs.items():
            *outer, last = key.split('.')
            level = plan
            for step in outer:
                level = level.setdefault(step, [_MISSING, {}])[1]
            level.setdefault(last, [_MISSING, {}])[0] = value
        _carry_out(self, plan)

    def attach_mock(self, mock, attribute):
        """Make mock this mock's attribute, reporting its calls here; its
        own name and parent are replaced."""
        inner = _behind(mock)
        if _is_mock(inner):
            held = _ledger(inner)
            held.label = None
            held.link = (self, attribute, True)
        setattr(self, attribute, mock)
        if _is_mock(inner):
            _ledger(self).children[attribute] = inner

    def mock_add_spec(self, spec, spec_set=False):
        """Limit the mock's attributes to those of spec (a list of names or
        an object); with spec_set, setting others fails too."""
        book = _ledger(self)
        book.allowed = None
        self._take_model(spec, bool(spec_set))
        self._prepare_type()

    def reset_mock(self, *, return_value=False, side_effect=False):
        """Forget all calls, here and in child mocks; the configured return
        value and side effect stay unless asked to go."""
        vals = _ledger(self).vals
        if return_value:
            vals['return_value'] = DEFAULT
        if side_effect:
            vals['side_effect'] = None
        for mock in _tree_of(self):
            _ledger(mock).forget_calls()

    # --- calls

    def _screen(self, args, kwargs):
        sig = _ledger(self).enforce
        if sig is not None:
            _bind(sig, args, kwargs)

    def _note_call(self, args, kwargs):
        """Record a call here and on every mock above that sees it."""
        book = _ledger(self)
        vals = book.vals
        vals['called'] = True
        vals['call_count'] += 1
        entry = _record(args, kwargs)
        vals['call_args'] = entry
        vals['call_args_list'].append(entry)
        vals['mock_calls'].append(_record(args, kwargs, ''))

        # every mock above sees the call under the path that leads to this
        # one; method_calls only while that path is made of attributes
        path = method_path = ''
        below = book
        for node in _ancestry(self):
            _, step, via = below.link
            path = _join(step, path) if path else step
            if method_path is not None:
                if via:
                    method_path = (_join(step, method_path) if method_path
                                   else step)
                else:
                    method_path = None
            above = _ledger(node)
            if method_path is not None:
                above.vals['method_calls'].append(
                    _record(args, kwargs, method_path))
            above.vals['mock_calls'].append(_record(args, kwargs, path))
            below = above

    def _execute(self, args, kwargs):
        """What the call gives: the side effect, then a configured return
        value, then the wrapped object, then the return-value mock."""
        book = _ledger(self)
        effect = book.vals['side_effect']
        if effect is not None:
            if _raisable(effect):
                raise effect
            if callable(effect):
                result = effect(*args, **kwargs)
            else:
                if not hasattr(effect, '__next__'):
                    effect = book.vals['side_effect'] = iter(effect)
                result = next(effect)
                if _raisable(result):
                    raise result
            if result is not DEFAULT:
                return result
        configured = book.vals['return_value']
        if book.rule is not None:
            owner, rule = book.rule
            return rule(owner, configured, args)
        if configured is not DEFAULT:
            return configured
        if book.wraps is not None:
            return book.wraps(*args, **kwargs)
        return self.return_value

    # --- assertions

    def _describe(self, args, kwargs, name=None):
        return '%s(%s)' % (name or self._short_name(), _argtext(args, kwargs))

    def _calls_suffix(self):
        calls = _ledger(self).vals['mock_calls']
        if not calls:
            return ''
        return '\nCalls: %s.' % _brief_repr(calls)

    def _sig_for(self, name):
        """The signature for comparing calls recorded under name: this
        mock's own for '', a child's for a dotted attribute path."""
        node = self
        for step in _name_steps(name):
            if step == '()':
                child = _ledger(node).vals['return_value']
            else:
                child = _ledger(node).children.get(step)
            if not _is_mock(child):
                return None
            node = child
        book = _ledger(node)
        return book.sig or book.enforce

    def _keyed(self, entry):
        """A call made ready for comparing, as a (key, problem) pair.  With
        a signature known for the call's name, key is the call with its
        arguments bound to it, so spellings that mean the same call compare
        equal; problem is the TypeError when the arguments do not fit.
        Otherwise key is the call as given."""
        parts = _parts_of(entry) if isinstance(entry, tuple) else None
        sig = None if parts is None else self._sig_for(parts[0] or '')
        if sig is None:
            return entry, None
        name, args, kwargs = parts
        try:
            args, kwargs = _bind(sig, args, kwargs)
        except TypeError as error:
            return None, error
        return _record(args, kwargs, name), None

    def _keyed_all(self, entries):
        return [self._keyed(entry) for entry in entries]

    def assert_not_called(self):
        """Fail if the mock was called."""
        count = self.call_count
        if count != 0:
            raise AssertionError(
                "Expected '%s' to not have been called. Called %s times.%s"
                % (self._short_name(), count, self._calls_suffix()))

    def assert_called(self):
        """Fail unless the mock was called at least once."""
        if self.call_count == 0:
            raise AssertionError("Expected '%s' to have been called."
                                 % self._short_name())

    def assert_called_once(self):
        """Fail unless the mock was called exactly once."""
        count = self.call_count
        if count != 1:
            raise AssertionError(
                "Expected '%s' to have been called once. Called %s times.%s"
                % (self._short_name(), count, self._calls_suffix()))

    def assert_called_with(self, /, *args, **kwargs):
        """Fail unless the last call had these arguments."""
        self._check_last(self.call_args, args, kwargs, 'call')

    def _check_last(self, last, args, kwargs, noun):
        if last is None:
            if noun == 'call':
                raise AssertionError('expected call not found.\nExpected: '
                                     '%s\n  Actual: not called.'
                                     % self._describe(args, kwargs))
            raise AssertionError('Expected await: %s\nNot awaited'
                                 % self._describe(args, kwargs))
        wanted = self._keyed(_record(args, kwargs))
        if not _same_call(wanted, self._keyed(last)):
            raise AssertionError(
                'expected %s not found.\nExpected: %s\n  Actual: %s'
                % (noun, self._describe(args, kwargs),
                   self._describe(last.args, last.kwargs))) from wanted[1]

    def assert_called_once_with(self, /, *args, **kwargs):
        """Fail unless the mock was called exactly once, with these
        arguments."""
        count = self.call_count
        if count != 1:
            raise AssertionError(
                "Expected '%s' to be called once. Called %s times.%s"
                % (self._short_name(), count, self._calls_suffix()))
        return self.assert_called_with(*args, **kwargs)

    def assert_any_call(self, /, *args, **kwargs):
        """Fail unless some call had these arguments."""
        self._check_some(self.call_args_list, args, kwargs, 'call')

    def _check_some(self, history, args, kwargs, noun):
        wanted = self._keyed(_record(args, kwargs))
        if not any(_same_call(wanted, seen)
                   for seen in self._keyed_all(history)):
            raise AssertionError('%s %s not found'
                                 % (self._describe(args, kwargs), noun)
                                 ) from wanted[1]

    def assert_has_calls(self, calls, any_order=False):
        """Fail unless mock_calls holds calls: as a contiguous run, or in
        any order with any_order."""
        calls = list(calls)
        wanted = self._keyed_all(calls)
        seen = self._keyed_all(self.mock_calls)
        problems = [problem for _, problem in wanted]
        first_problem = next((p for p in problems if p is not None), None)
        if any_order:
            missing, spare = _pair_off(wanted, seen)
            if missing:
                raise AssertionError(
                    '%r does not contain all of %r in its call list, found '
                    '%r instead' % (self._short_name(), _shown(missing),
                                    list(_shown(spare)))
                ) from first_problem
        elif not _holds_run(seen, wanted):
            if first_problem is None:
                headline = 'Calls not found.'
            else:
                headline = ('Error processing expected calls.\nErrors: %s'
                            % (problems,))
            recorded = self.mock_calls
            actual = ('\n  Actual: ' + _brief_repr(recorded)
                      if recorded else '')
            raise AssertionError('%s\nExpected: %s%s'
                                 % (headline, _Calls(calls), actual)
                                 ) from first_problem


def _same_call(wanted, seen):
    """Whether two (key, problem) pairs stand for the same call; one that
    did not fit its signature matches nothing."""
    if wanted[1] is not None or seen[1] is not None:
        return False
    return wanted[0] == seen[0]


def _holds_run(seen, wanted):
    """Whether the calls in wanted appear one after another in seen."""
    width = len(wanted)
    return any(all(_same_call(want, have)
                   for want, have in zip(wanted, seen[start:start + width]))
               for start in range(len(seen) - width + 1))


def _pair_off(wanted, seen):
    """Give each wanted call a distinct matching seen call, first come
    first served: (the wanted ones left without a partner, the seen ones
    nobody took)."""
    taken = [False] * len(seen)
    missing = []
    for want in wanted:
        for place, have in enumerate(seen):
            if not taken[place] and _same_call(want, have):
                taken[place] = True
                break
        else:
            missing.append(want)
    return missing, [have for have, used in zip(seen, taken) if not used]


def _shown(pairs):
    """How unmatched calls appear in a message: the call, or for one that
    did not fit its signature the reason why."""
    return tuple(key if problem is None else problem
                 for key, problem in pairs)


_BARE_ASSERTION_NAMES = frozenset(
    name[len('assert_'):] for name in (
        'assert_not_called', 'assert_called', 'assert_called_once',
        'assert_called_with', 'assert_called_once_with', 'assert_any_call',
        'assert_has_calls', 'assert_awaited', 'assert_awaited_once',
        'assert_awaited_with', 'assert_awaited_once_with',
        'assert_any_await', 'assert_has_awaits', 'assert_not_awaited'))


def _tree_of(mock):
    """mock and every mock it holds as a child or return value, directly or
    further down, each once."""
    waiting, met = [mock], set()
    while waiting:
        node = waiting.pop()
        if id(node) in met:
            continue
        met.add(id(node))
        yield node
        book = _ledger(node)
        held = [*book.children.values(), book.vals['return_value']]
        waiting.extend(value for value in held if _is_mock(value))


def _carry_out(target, plan):
    """Apply a configure_mock plan (see there) to target."""
    for name, (value, deeper) in plan.items():
        if value is not _MISSING:
            setattr(target, name, value)
        if deeper:
            _carry_out(getattr(target, name), deeper)


def _internal_class(cls, bases):
    """A class the user never names: it passes for cls in reprs and
    help, and _kind_of looks through it."""
    return type(cls.__name__, bases,
                {'__doc__': cls.__doc__, '__module__': cls.__module__,
                 '__qualname__': cls.__qualname__, '_one_off': True})




async def _async_shape(*args, **kwargs):
    pass


_async_code = _async_shape.__code__
_awaiting_forms = {}


def _awaiting_form(cls):
    """cls with calls that give coroutines (a mock modelled on an async
    function): cls itself for the async mock classes, otherwise a variant
    made once per class."""
    if issubclass(cls, _AwaitableCalls):
        return cls
    form = _awaiting_forms.get(cls)
    if form is None:
        form = _awaiting_forms[cls] = _internal_class(
            cls, (_AwaitableCalls, cls))
    return form


def _kind_of(mock):
    """The mock class the mock was made from (not its one-off subclass)."""
    for klass in type(mock).__mro__:
        if '_one_off' not in klass.__dict__ and klass is not _AwaitableCalls:
            return klass
    return type(mock)


def _async_in_model(book, name):
    model = book.model
    if model is None or book.allowed is None or name not in book.allowed:
        return False
    try:
        found = inspect.getattr_static(model, name, None)
    except Exception:
        return False
    return _is_async_callable(found)


class Mock(NonCallableMock):
    """A callable mock.  Calls are recorded and answered by side_effect,
    return_value or the wrapped object; attributes are mocks too."""

    def __init__(self, spec=None, side_effect=None, return_value=DEFAULT,
                 wraps=None, name=None, spec_set=None, unsafe=False,
                 **kwargs):
        self._set_up(spec, spec_set, wraps, name, unsafe, side_effect,
                     return_value, kwargs)

    def __call__(self, /, *args, **kwargs):
        self._screen(args, kwargs)
        self._note_call(args, kwargs)
        return self._execute(args, kwargs)


class _MagicSetup:
    """Gives the one-off class of each instance the preconfigured magic
    methods its model allows, leaving any a subclass defines itself."""

    def _prepare_type(self):
        own = type(self)
        allowed = _ledger(self).allowed
        wanted = (_PRESET_MAGICS if allowed is None
                  else _PRESET_MAGICS & allowed)
        for name in _PRESET_MAGICS:
            if name not in wanted and isinstance(own.__dict__.get(name),
                                                 _MagicSlot):
                delattr(own, name)
        for name in wanted:
            if name in own.__dict__ or _defined_by_user(own, name):
                continue
            setattr(own, name, _MagicSlot(name))


def _defined_by_user(own, name):
    for klass in own.__mro__[1:]:
        if klass in _MACHINERY or klass is object:
            continue
        if name in klass.__dict__:
            return True
    return False


class NonCallableMagicMock(_MagicSetup, NonCallableMock):
    """A non-callable mock with the magic methods set up."""


class MagicMock(_MagicSetup, Mock):
    """A Mock with the magic methods set up: len(), iteration, containment,
    comparisons, context management and more work, with sensible
    defaults that can be configured like any child mock."""


class PropertyMock(Mock):
    """A mock to put on a class as a property: reading the attribute calls
    it with no arguments, setting calls it with the value."""

    # its return value and attributes are ordinary MagicMocks, not more
    # descriptors
    _children_kind = None      # filled in once MagicMock exists

    def __get__(self, instance, owner=None):
        return self()

    def __set__(self, instance, value):
        self(value)


class _AwaitableCalls:
    """Calls give a coroutine; awaiting it counts the await and produces
    the result.  Also the awaited-call assertions."""

    await_count = property(lambda self: _ledger(self).await_count,
                           doc='How many times the mock was awaited.')
    await_args = property(lambda self: _ledger(self).await_args,
                          doc='The last awaited call, or None.')
    await_args_list = property(lambda self: _ledger(self).await_args_list,
                               doc='Every awaited call, in order.')

    def _execute(self, args, kwargs):
        book = _ledger(self)

        async def awaited():
            book.await_count += 1
            entry = _record(args, kwargs)
            book.await_args = entry
            book.await_args_list.append(entry)
            effect = book.vals['side_effect']
            if effect is not None:
                if _raisable(effect):
                    raise effect
                if callable(effect):
                    result = effect(*args, **kwargs)
                    if inspect.isawaitable(result) and _is_async_callable(effect):
                        result = await result
                else:
                    if not hasattr(effect, '__next__'):
                        effect = book.vals['side_effect'] = iter(effect)
                    try:
                        result = next(effect)
                    except StopIteration:
                        raise StopAsyncIteration
                    if _raisable(result):
                        raise result
                if result is not DEFAULT:
                    return result
            configured = book.vals['return_value']
            if configured is not DEFAULT:
                return configured
            if book.wraps is not None:
                result = book.wraps(*args, **kwargs)
                if inspect.isawaitable(result):
                    result = await result
                return result
            return self.return_value
        return awaited()

    def assert_awaited(self):
        """Fail unless the mock was awaited at least once."""
        if self.await_count == 0:
            raise AssertionError('Expected %s to have been awaited.'
                                 % self._short_name())

    def assert_awaited_once(self):
        """Fail unless the mock was awaited exactly once."""
        if self.await_count != 1:
            raise AssertionError(
                'Expected %s to have been awaited once. Awaited %s times.'
                % (self._short_name(), self.await_count))

    def assert_awaited_with(self, /, *args, **kwargs):
        """Fail unless the last await had these arguments."""
        self._check_last(self.await_args, args, kwargs, 'await')

    def assert_awaited_once_with(self, /, *args, **kwargs):
        """Fail unless the mock was awaited exactly once, with these
        arguments."""
        self.assert_awaited_once()
        return self.assert_awaited_with(*args, **kwargs)

    def assert_any_await(self, /, *args, **kwargs):
        """Fail unless some await had these arguments."""
        self._check_some(self.await_args_list, args, kwargs, 'await')

    def assert_has_awaits(self, calls, any_order=False):
        """Fail unless await_args_list holds calls: as a contiguous run, or
        in any order with any_order."""
        calls = list(calls)
        wanted = self._keyed_all(calls)
        seen = self._keyed_all(self.await_args_list)
        first_problem = next(
            (problem for _, problem in wanted if problem is not None), None)
        if any_order:
            missing, _ = _pair_off(wanted, seen)
            if missing:
                raise AssertionError('%r not all found in await list'
                                     % (_shown(missing),)) from first_problem
        elif not _holds_run(seen, wanted):
            raise AssertionError(
                'Awaits not found.\nExpected: %s\nActual: %s'
                % (_Calls(calls), self.await_args_list)) from first_problem

    def assert_not_awaited(self):
        """Fail if the mock was awaited."""
        if self.await_count != 0:
            raise AssertionError(
                'Expected %s to not have been awaited. Awaited %s times.'
                % (self._short_name(), self.await_count))


class AsyncMock(_AwaitableCalls, _MagicSetup, Mock):
    """A mock for async functions: calling it gives a coroutine, and
    awaiting that gives the result (side_effect, return_value...).  Its
    attributes and its return value are AsyncMocks too."""


class _CallBell:
    """What a ThreadingMock's waiters share: a condition that every call
    of the mock notifies, and the timeout waits use by default."""

    __slots__ = ('condition', 'timeout')

    def __init__(self, timeout):
        self.condition = threading.Condition(threading.Lock())
        self.timeout = timeout


class ThreadingMock(MagicMock):
    """A MagicMock whose calls other threads can wait for, with
    wait_until_called and wait_until_any_call_with.  A wait gives up with
    AssertionError after `timeout` seconds (by default the class's
    DEFAULT_TIMEOUT when the mock is made; None waits for ever)."""

    DEFAULT_TIMEOUT = None

    def __init__(self, spec=None, side_effect=None, return_value=DEFAULT,
                 wraps=None, name=None, spec_set=None, unsafe=False, *,
                 timeout=DEFAULT, **kwargs):
        super().__init__(spec, side_effect, return_value, wraps, name,
                         spec_set, unsafe, **kwargs)
        if timeout is DEFAULT:
            timeout = type(self).DEFAULT_TIMEOUT
        _ledger(self).bell = _CallBell(timeout)

    def _get_child_mock(self, /, **kw):
        # children that are ThreadingMocks too wait as long as their parent
        child = super()._get_child_mock(**kw)
        held = _ledger(child).bell
        if held is not None:
            held.timeout = _ledger(self).bell.timeout
        return child

    def _note_call(self, args, kwargs):
        # The waiters are woken once the call is recorded, before its side
        # effect or return value is worked out.
        condition = _ledger(self).bell.condition
        with condition:
            super()._note_call(args, kwargs)
            condition.notify_all()

    def wait_until_called(self, *, timeout=DEFAULT):
        """Block until the mock has been called (at once if it was already).
        AssertionError when timeout seconds pass first."""
        book = _ledger(self)
        bell = book.bell
        if timeout is DEFAULT:
            timeout = bell.timeout
        vals = book.vals
        with bell.condition:
            if not bell.condition.wait_for(lambda: vals['called'], timeout):
                raise AssertionError('%s was not called before timeout(%s).'
                                     % (self._short_name(), timeout))

    def wait_until_any_call_with(self, *args, **kwargs):
        """Block until some call of the mock (earlier or to come) had these
        arguments; AssertionError when the mock's timeout passes first."""
        book = _ledger(self)
        bell = book.bell
        wanted = self._keyed(_record(args, kwargs))
        vals = book.vals
        # each check looks only at the calls the previous one did not see;
        # reset_mock puts in a new list, which is then read from its start
        seen = [None, 0]

        def arrived():
            history = vals['call_args_list']
            start = seen[1] if history is seen[0] else 0
            seen[0], seen[1] = history, len(history)
            return any(_same_call(wanted, self._keyed(entry))
                       for entry in history[start:])

        with bell.condition:
            if not bell.condition.wait_for(arrived, bell.timeout):
                raise AssertionError('%s call not found'
                                     % self._describe(args, kwargs)
                                     ) from wanted[1]


_MACHINERY = frozenset({NonCallableMock, Mock, _MagicSetup,
                        NonCallableMagicMock, MagicMock, PropertyMock,
                        _AwaitableCalls, AsyncMock, ThreadingMock})

PropertyMock._children_kind = MagicMock


# -- seal ------------------------------------------------------------------

def seal(mock):
    """Stop mock, and the child mocks it made or adopted, from making new
    attributes: reading one not configured raises AttributeError."""
    _seal_tree(_behind(mock), set())


def _seal_tree(mock, seen):
    if id(mock) in seen:
        return
    seen.add(id(mock))
    book = _ledger(mock)
    book.sealed = True
    owned = list(book.children.values()) + [book.vals['return_value']]
    for child in owned:
        if _is_mock(child) and _ledger(child).up() is mock:
            _seal_tree(child, seen)


# -- create_autospec -------------------------------------------------------

def create_autospec(spec, spec_set=False, instance=False, **kwargs):
    """A mock shaped like spec: only its attributes exist, and calls to it
    and its methods are checked against their signatures.  A class gives
    a mock class whose return value is an instance mock; a function gives
    a function (with .mock and the assertion methods) that checks its
    arguments and calls the mock."""
    unsafe = kwargs.pop('unsafe', False)
    return _autospec(spec, bool(spec_set), instance, None, None, unsafe,
                     kwargs)


def _autospec(model, strict, as_instance, link, label, unsafe, kwargs):
    if _is_mock(model):
        raise InvalidSpecError('Cannot autospec a Mock object. [object=%r]'
                               % (model,))
    is_class = isinstance(model, type)
    function_like = isinstance(model, (FunctionType, MethodType)) or (
        callable(model) and not is_class and inspect.isroutine(model))
    if is_class:
        # a class mock is called to make instances; an instance mock only
        # when the class defines __call__
        callable_mock = not as_instance or _makes_callable_instances(model)
        if not as_instance:
            enforce = _signature(model)
        elif callable_mock:
            enforce = _signature(model.__call__, drop_first=True)
        else:
            enforce = None
    else:
        callable_mock = callable(model)
        enforce = _signature(model) if callable_mock else None

    if _is_async_callable(model):
        klass = AsyncMock
    elif callable_mock:
        klass = MagicMock
    else:
        klass = NonCallableMagicMock
    options = {'spec_set' if strict else 'spec': model,
               '_enforce': enforce, '_as_instance': as_instance,
               '_source': (model, strict)}
    if function_like:
        options['_source'] = None
    if link is not None:
        options['_link'] = link
    if label is not None:
        options['name'] = label
    if unsafe:
        options['unsafe'] = True
    options.update(kwargs)
    mock = klass(**options)

    if is_class and not as_instance and 'return_value' not in kwargs:
        mock.return_value = _autospec(model, strict, True, None, None,
                                      unsafe, {})
    if function_like and link is None:
        return _function_front(model, mock, enforce)
    return mock


def _makes_callable_instances(klass):
    for base in klass.__mro__:
        if base is object:
            continue
        if '__call__' in base.__dict__:
            return True
    return False


def _autospec_child(parent, name, link):
    """The child of a mock made by create_autospec: shaped like the model's
    attribute, with methods checked without their self (or cls) argument."""
    model, strict = _ledger(parent).source
    try:
        raw = inspect.getattr_static(model, name)
    except AttributeError:
        raw = _MISSING
    try:
        value = getattr(model, name)
    except AttributeError:
        value = raw
    if value is _MISSING:
        return parent._get_child_mock(_link=link)
    if _is_mock(value):
        raise InvalidSpecError(
            'Cannot autospec attr %r from target %r as it has already been '
            'mocked out. [target=%r, attr=%r]' % (name, model, model, value))

    drop_self = False
    if isinstance(raw, (staticmethod, classmethod)):
        enforce_target = value
    elif isinstance(raw, FunctionType):
        # a plain function found on the class: a method, called bound
        enforce_target = raw
        own_dict = {} if isinstance(model, type) else getattr(model, '__dict__', {})
        drop_self = name not in own_dict
    else:
        enforce_target = None

    if enforce_target is not None:
        enforce = _signature(enforce_target, drop_first=drop_self)
        klass = AsyncMock if _is_async_callable(enforce_target) else MagicMock
        child = klass(**{'spec_set' if strict else 'spec': enforce_target,
                         '_link': link, '_enforce': enforce})
        # the instance's method compares calls without self, too
        _ledger(child).sig = enforce
        return child
    as_instance = not isinstance(value, type)
    return _autospec(value, strict, as_instance, link, None, False, {})


_FRONT_NAMES = (
    'assert_called', 'assert_called_once', 'assert_called_with',
    'assert_called_once_with', 'assert_any_call', 'assert_has_calls',
    'assert_not_called', 'reset_mock', 'configure_mock', 'attach_mock',
    'mock_add_spec')

_FRONT_ASYNC_NAMES = (
    'assert_awaited', 'assert_awaited_once', 'assert_awaited_with',
    'assert_awaited_once_with', 'assert_any_await', 'assert_has_awaits',
    'assert_not_awaited')


def _function_front(model, mock, sig):
    """A function with model's signature that checks its arguments and
    then calls mock; its attributes are the mock's recorded state."""
    def front(*args, **kwargs):
        if sig is not None:
            _bind(sig, args, kwargs)
        return mock(*args, **kwargs)

    vals = _ledger(mock).vals
    if vals['return_value'] is DEFAULT:
        mock.return_value          # made now so the function can show it
    for attr in ('__name__', '__qualname__', '__doc__', '__module__'):
        try:
            setattr(front, attr, getattr(model, attr))
        except (AttributeError, TypeError):
            pass
    # share the mock's state dict as the function's attribute dict
    for key, value in front.__dict__.items():
        vals.setdefault(key, value)
    front.__dict__ = vals
    front.mock = mock
    if sig is not None:
        front.__signature__ = sig
    for attr in _FRONT_NAMES:
        setattr(front, attr, getattr(mock, attr))
    if isinstance(mock, AsyncMock):
        for attr in _FRONT_ASYNC_NAMES:
            setattr(front, attr, getattr(mock, attr))
        inspect.markcoroutinefunction(front)
    return front


# -- mock_open -------------------------------------------------------------

class _FileText:
    """The read_data of a mock_open handle and how far it has been read."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def restart(self):
        self.pos = 0

    def read(self, size=-1):
        end = len(self.data) if size is None or size < 0 else self.pos + size
        piece = self.data[self.pos:end]
        self.pos += len(piece)
        return piece

    def readline(self, size=-1):
        newline = b'\n' if isinstance(self.data, bytes) else '\n'
        end = self.data.find(newline, self.pos)
        end = len(self.data) if end < 0 else end + 1
        if size is not None and size >= 0:
            end = min(end, self.pos + size)
        piece = self.data[self.pos:end]
        self.pos = end
        return piece

    def readlines(self, hint=-1):
        lines = []
        while True:
            line = self.readline()
            if not line:
                return lines
            lines.append(line)

    def lines(self):
        while True:
            line = self.readline()
            if not line:
                return
            yield line

    def next_line(self):
        line = self.readline()
        if not line:
            raise StopIteration
        return line


@functools.cache
def _handle_names():
    """What a mock_open handle answers to: the attribute names of text and
    of binary file objects."""
    names = set()
    for kind in (io.TextIOWrapper, io.BytesIO):
        names.update(dir(kind))
    return sorted(names)


def mock_open(mock=None, read_data=''):
    """A mock to patch open with.  Each open() gives the same handle and
    starts read_data (str or bytes) afresh for read, readline, readlines
    and iteration; a read method given a return_value answers with that."""
    if mock is None:
        mock = MagicMock(name='open', spec=open)
    text = _FileText(read_data)
    handle = MagicMock(spec=_handle_names())
    handle.__enter__.return_value = handle
    handle.write.return_value = None

    def reading(method):
        def effect(*args, **kwargs):
            if _ledger(getattr(handle, method)).vals['return_value'] is not DEFAULT:
                return DEFAULT
            return getattr(text, method)(*args, **kwargs)
        return effect

    handle.read.side_effect = reading('read')
    handle.readline.side_effect = reading('readline')
    handle.readlines.side_effect = reading('readlines')
    handle.__iter__.side_effect = text.lines
    handle.__next__ = MagicMock(side_effect=text.next_line)

    def opening(*args, **kwargs):
        text.restart()
        return DEFAULT

    mock.side_effect = opening
    mock.return_value = handle
    return mock


# -- patching --------------------------------------------------------------

_running = []    # patchers started with start(), oldest first


def _load(dotted):
    """The object a dotted name refers to: the longest leading part that
    imports as a module, then attributes from there on."""
    parts = dotted.split('.')
    cut = len(parts)
    while True:
        tried = '.'.join(parts[:cut])
        try:
            found = importlib.import_module(tried)
            break
        except ModuleNotFoundError as error:
            # only "this very name is no module" moves the cut; a module
            # that exists but fails to import reports its own problem
            missing = getattr(error, 'name', None)
            if cut == 1 or missing is None or not (
                    missing == tried or tried.startswith(missing + '.')):
                raise
            cut -= 1
    for part in parts[cut:]:
        found = getattr(found, part)
    return found


def _is_dotted_name(target):
    # exactly str: patch.object and patch.multiple treat any other object,
    # a str subclass included, as the thing to patch
    return type(target) is str


class _Patching:
    """What the three kinds of patcher share: use as a decorator (of
    functions, async functions and classes), start/stop."""

    attribute_name = None
    new = None

    def __call__(self, target):
        if isinstance(target, type):
            return _patch_test_methods(target, self)
        return self._decorate_function(target)

    def _fresh(self):
        """A patcher with the same settings and nothing applied, for one
        more decorated function."""
        twin = object.__new__(type(self))
        twin.__dict__.update(self.__dict__)
        twin._reset_state()
        return twin

    def _reset_state(self):
        """Drop what applying the patch left behind."""

    def _contribution(self, entered):
        """(extra positional arguments, extra keyword arguments) a decorated
        function gets from this patcher; entered is what __enter__ gave."""
        return (), {}

    def _decorate_function(self, func):
        if isinstance(getattr(func, 'patchings', None), list):
            # already decorated by a patcher: one wrapper applies them all
            func.patchings.append(self)
            return func

        if inspect.iscoroutinefunction(func):
            async def patched(*args, **kwargs):
                with contextlib.ExitStack() as stack:
                    more, named = _enter_patchings(stack, patched.patchings)
                    return await func(*args, *more, **{**kwargs, **named})
        else:
            def patched(*args, **kwargs):
                with contextlib.ExitStack() as stack:
                    more, named = _enter_patchings(stack, patched.patchings)
                    return func(*args, *more, **{**kwargs, **named})
        functools.update_wrapper(patched, func)
        patched.patchings = [self]
        return patched

    def start(self):
        """Apply the patch until stop() (or patch.stopall())."""
        result = self.__enter__()
        _running.append(self)
        return result

    def stop(self):
        """Undo a patch applied with start(); None if it was not active."""
        if self not in _running:
            return None
        _running.remove(self)
        return self.__exit__(None, None, None)


def _enter_patchings(stack, patchings):
    """Apply each patcher on stack, gathering what the decorated function
    is to receive from them, in order."""
    more, named = [], {}
    for patcher in patchings:
        entered = stack.enter_context(patcher)
        extra, extra_named = patcher._contribution(entered)
        more.extend(extra)
        named.update(extra_named)
    return more, named


def _patch_test_methods(klass, patcher):
    """Class decoration: every callable attribute whose name starts with
    patch.TEST_PREFIX (inherited ones too) is decorated by its own copy of
    patcher."""
    prefix = patch.TEST_PREFIX
    members = {name: getattr(klass, name)
               for name in dir(klass) if name.startswith(prefix)}
    for name, member in members.items():
        if callable(member):
            setattr(klass, name, patcher._fresh()(member))
    return klass


def _uses_builtin(target, name):
    """A module can be given a builtin's name without create=True: code in
    it would find the builtin under that name anyway.  Underscore names are left
    out: the interpreter reaches hooks such as __import__ and
    __build_class__ through the builtins, never through a module's own
    namespace, so a module-level one would be a new attribute."""
    return (isinstance(target, ModuleType) and not name.startswith('_')
            and name in vars(builtins))


class _AttributePatcher(_Patching):
    """Replaces one attribute of one object while active."""

    def __init__(self, holder, attribute, *, by_name, new=DEFAULT,
                 spec=None, create=False, spec_set=None, autospec=None,
                 new_callable=None, unsafe=False, options=None):
        if new_callable is not None:
            if new is not DEFAULT:
                raise ValueError("Cannot use 'new' and 'new_callable' "
                                 "together")
            if autospec is not None:
                raise ValueError("Cannot use 'autospec' and 'new_callable' "
                                 "together")
        self._holder = holder
        self._by_name = by_name
        self.attribute = attribute
        self.new = new
        self.spec = spec
        self.create = create
        self.spec_set = spec_set
        self.autospec = autospec
        self.new_callable = new_callable
        self.unsafe = unsafe
        self.kwargs = dict(options or {})
        self._reset_state()

    def _reset_state(self):
        self._undo = []     # one restoring callable per active use

    def _contribution(self, entered):
        if self.new is DEFAULT:
            return (entered,), {}
        return (), {}

    def _target(self):
        return _load(self._holder) if self._by_name else self._holder

    def _look_up(self, target):
        """(what the attribute holds -- a static or class method object
        as stored -- and its value as read through target); _MISSING for
        both when target has no such attribute."""
        name = self.attribute
        read = getattr(target, name, _MISSING)
        try:
            stored = vars(target)[name]
        except (TypeError, KeyError):
            stored = read
        if read is _MISSING and not (self.create
                                     or _uses_builtin(target, name)):
            raise AttributeError('%s does not have the attribute %r'
                                 % (target, name))
        return stored, read

    # Option mixes refused before anything is made, first match wins.
    _REFUSED_MIXES = (
        (lambda p: p.spec is not None and p.autospec is not None,
         "Can't specify spec and autospec"),
        (lambda p: (p.spec is not None or p.autospec is not None)
         and p.spec_set not in (True, None),
         "Can't provide explicit spec_set *and* spec or autospec"),
    )

    def _replacement(self, target, raw, shaped):
        """(object given to the with block or function, object set on the
        target): the same except when a static or class method is replaced
        by a checked function, which must not be bound again."""
        for refused, text in self._REFUSED_MIXES:
            if refused(self):
                raise TypeError(text)
        if self.autospec is not None:
            return self._checked_stand_in(target, raw, shaped)
        if self.new is DEFAULT:
            made = self._made_mock(shaped)
            return made, made
        if self.kwargs:
            raise TypeError("Can't pass kwargs to a mock we aren't creating")
        return self.new, self.new

    def _made_mock(self, shaped):
        # The mock patch() makes itself: its class follows new_callable, else
        # the model it copies (async, callable or not), else the original.
        spec, spec_set = self.spec, self.spec_set
        if spec is True or spec_set is True:
            if shaped is _MISSING:
                raise TypeError("Can't use 'spec' with create=True")
            if spec_set is True:
                spec_set, spec = shaped, None
            else:
                spec = shaped
        model = spec if spec_set is None else spec_set
        if self.new_callable is not None:
            klass = self.new_callable
        elif model is None:
            wants_async = shaped is not _MISSING and _is_async_callable(shaped)
            klass = AsyncMock if wants_async else MagicMock
        elif _is_async_callable(model):
            klass = AsyncMock
        else:
            klass = MagicMock if callable(model) else NonCallableMagicMock
        makes_mock = isinstance(klass, type) and issubclass(klass, NonCallableMock)
        options = {key: value for key, value in
                   (('spec', spec), ('spec_set', spec_set)) if value is not None}
        if makes_mock:
            options['name'] = self.attribute
            if self.unsafe:
                options['unsafe'] = True
        options.update(self.kwargs)
        made = klass(**options)
        if (makes_mock and isinstance(model, type)
                and 'return_value' not in self.kwargs):
            instance_class = (MagicMock if _makes_callable_instances(model)
                              else NonCallableMagicMock)
            shape = 'spec' if spec_set is None else 'spec_set'
            made.return_value = instance_class(**{shape: model,
                                                  '_as_instance': True})
        return made

    def _checked_stand_in(self, target, raw, shaped):
        # autospec: a stand-in checked against the original (or the object
        # given), which must not itself be a mock.
        if self.new is not DEFAULT:
            raise TypeError("autospec creates the mock for you. Can't "
                            "specify autospec and new.")
        if shaped is _MISSING:
            raise TypeError("Can't use 'autospec' with create=True")
        model = shaped if self.autospec is True else self.autospec
        if _is_mock(target):
            raise InvalidSpecError(
                'Cannot autospec attr %r as the patch target has already '
                'been mocked out. [target=%r, attr=%r]'
                % (self.attribute, target, model))
        if _is_mock(model):
            raise InvalidSpecError(
                'Cannot autospec attr %r from target %r as it has '
                'already been mocked out. [target=%r, attr=%r]'
                % (self.attribute, target, target, model))
        stand_in = _autospec(model, bool(self.spec_set), False, None,
                             self.attribute, self.unsafe, dict(self.kwargs))
        if isinstance(raw, (staticmethod, classmethod)):
            # the stand-in already lacks cls; it must not be bound again
            return stand_in, staticmethod(stand_in)
        return stand_in, stand_in

    def __enter__(self):
        target = self._target()
        name = self.attribute
        stored, read = self._look_up(target)
        made, installed = self._replacement(target, stored, read)
        was_own = _own_name(target, name)
        setattr(target, name, installed)
        if stored is _MISSING or (not was_own and _own_name(target, name)):
            # deleting the stand-in leaves the name absent again, or lets
            # it be found where it was before (on the class, say)
            undo = functools.partial(delattr, target, name)
        else:
            # it was the target's own, or the stand-in went elsewhere (an
            # object that forwards or emulates attributes): set it back
            undo = functools.partial(setattr, target, name, stored)
        self._undo.append(undo)
        return made

    def __exit__(self, *exc_info):
        if self._undo:
            self._undo.pop()()
        return False


def _own_name(target, name):
    """Whether name is in target's own namespace (its __dict__)."""
    try:
        return name in vars(target)
    except TypeError:
        return False


class _MultiPatcher(_Patching):
    """Several attributes of one target at once (patch.multiple)."""

    new = None

    def __init__(self, parts):
        self.parts = parts
        self.attribute_name = ', '.join(p.attribute for p in parts)
        self._stacks = []

    def _reset_state(self):
        self.parts = [part._fresh() for part in self.parts]
        self._stacks = []

    def _contribution(self, entered):
        return (), entered

    def __enter__(self):
        made = {}
        with contextlib.ExitStack() as stack:
            for part in self.parts:
                value = stack.enter_context(part)
                if part.new is DEFAULT:
                    made[part.attribute] = value
            self._stacks.append(stack.pop_all())
        return made

    def __exit__(self, *exc_info):
        if not self._stacks:
            return False
        return self._stacks.pop().__exit__(*exc_info)


class _MappingAccess:
    """What patch.dict does to its target, for a dict and for any object
    with item access and iteration: the dict methods are used when the
    object has them, item by item operations otherwise."""

    def __init__(self, target):
        self.target = target

    def _method(self, name):
        return getattr(self.target, name, None)

    def snapshot(self):
        copy = self._method('copy')
        if copy is not None:
            return copy()
        return {key: self.target[key] for key in self.target}

    def wipe(self):
        clear = self._method('clear')
        if clear is not None:
            return clear()
        for key in list(self.target):
            del self.target[key]

    def fill(self, values):
        update = self._method('update')
        if update is not None:
            return update(values)
        for key, value in values.items():
            self.target[key] = value


class _DictPatcher(_Patching):
    """Sets keys in a dictionary while active, then puts back its exact
    former contents."""

    def __init__(self, in_dict, values=(), clear=False, **kwargs):
        self.in_dict = in_dict
        self.values = {**dict(values), **kwargs}
        self.clear = clear
        self._reset_state()

    def _reset_state(self):
        self._saved = []     # (access, former contents) per active use

    def __enter__(self):
        target = self.in_dict
        if isinstance(target, str):
            target = _load(target)
        access = _MappingAccess(target)
        self._saved.append((access, access.snapshot()))
        if self.clear:
            access.wipe()
        access.fill(self.values)
        return target

    def __exit__(self, *exc_info):
        if self._saved:
            access, former = self._saved.pop()
            access.wipe()
            access.fill(former)
        return False


def patch(target, new=DEFAULT, spec=None, create=False, spec_set=None,
          autospec=None, new_callable=None, *, unsafe=False, **kwargs):
    """Replace the object named by target ('package.module.attribute')
    while a decorated function runs, inside a with block, or between
    start() and stop().  Without new, a MagicMock (or AsyncMock for an
    async function) is made and given to the function or the with block."""
    holder, dot, attribute = (target.rpartition('.')
                              if isinstance(target, str) else ('', '', ''))
    if not dot:
        raise TypeError('Need a valid target to patch. You supplied: %r'
                        % (target,))
    return _AttributePatcher(
        holder, attribute, by_name=True, new=new, spec=spec, create=create,
        spec_set=spec_set, autospec=autospec, new_callable=new_callable,
        unsafe=unsafe, options=kwargs)


def _patch_attribute_of(target, attribute, new=DEFAULT, spec=None,
                        create=False, spec_set=None, autospec=None,
                        new_callable=None, *, unsafe=False, **kwargs):
    """Like patch, for an attribute of an object given directly."""
    if _is_dotted_name(target):
        raise TypeError('%r must be the actual object to be patched, not a '
                        'str' % (target,))
    return _AttributePatcher(
        target, attribute, by_name=False, new=new, spec=spec, create=create,
        spec_set=spec_set, autospec=autospec, new_callable=new_callable,
        unsafe=unsafe, options=kwargs)


def _patch_several(target, spec=None, create=False, spec_set=None,
                    autospec=None, new_callable=None, **kwargs):
    """Patch several attributes of target at once; keyword arguments name
    them and give their values (DEFAULT makes a mock, passed to a
    decorated function by keyword)."""
    if not kwargs:
        raise ValueError('Must supply at least one keyword argument with '
                         'patch.multiple')
    shared = dict(by_name=_is_dotted_name(target), spec=spec, create=create,
                  spec_set=spec_set, autospec=autospec,
                  new_callable=new_callable)
    parts = []
    for attribute, value in kwargs.items():
        parts.append(_AttributePatcher(target, attribute, new=value, **shared))
    return _MultiPatcher(parts)


def _stop_all():
    """Stop every patch started with start(), newest first."""
    while _running:
        _running[-1].stop()


patch.object = _patch_attribute_of
patch.dict = _DictPatcher
patch.multiple = _patch_several
patch.stopall = _stop_all
patch.TEST_PREFIX = 'test'
