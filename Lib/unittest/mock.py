"""unittest.mock: objects that stand in for others during a test and record
how they were used.

    from unittest.mock import Mock, patch, call

    m = Mock(return_value=3)
    m(1, key='v')
    m.assert_called_once_with(1, key='v')

Provided: Mock, MagicMock, NonCallableMock, NonCallableMagicMock, AsyncMock,
PropertyMock, patch (function, class and context-manager forms, start/stop,
patch.object, patch.dict, patch.multiple, patch.stopall), call, ANY,
sentinel, DEFAULT, seal, create_autospec, mock_open.

Signatures for spec and autospec checking are read from the __code__,
__defaults__ and __kwdefaults__ of Python functions (and from a
__signature__ that has a `parameters` mapping); callables without either,
such as most built-in functions, are accepted with any arguments.
ThreadingMock is not provided.  call lists print as plain lists.
"""

__all__ = (
    'Mock', 'MagicMock', 'patch', 'sentinel', 'DEFAULT', 'ANY', 'call',
    'create_autospec', 'AsyncMock', 'FILTER_DIR', 'NonCallableMock',
    'NonCallableMagicMock', 'mock_open', 'PropertyMock', 'seal',
)

import sys
import builtins
import contextlib
from functools import wraps as _wraps
from types import ModuleType, MethodType

from .util import safe_repr

__unittest = True

FILTER_DIR = True


class InvalidSpecError(Exception):
    """Raised when a spec is itself a mock or otherwise cannot serve."""


# -- sentinel, DEFAULT, ANY ---------------------------------------------------

class _SentinelObject:
    """A unique named object; the same name always gives the same object."""

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return 'sentinel.%s' % self.name

    def __reduce__(self):
        return 'sentinel.%s' % self.name


class _Sentinel:
    def __init__(self):
        self._sentinels = {}

    def __getattr__(self, name):
        if name == '__bases__' or (name.startswith('__') and name.endswith('__')):
            raise AttributeError(name)
        obj = self._sentinels.get(name)
        if obj is None:
            obj = self._sentinels[name] = _SentinelObject(name)
        return obj

    def __reduce__(self):
        return 'sentinel'


sentinel = _Sentinel()
DEFAULT = sentinel.DEFAULT
_missing = sentinel.MISSING
_deleted = sentinel.DELETED


class _ANY:
    """Equal to everything: a wildcard inside expected calls."""

    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return False

    __hash__ = object.__hash__

    def __repr__(self):
        return '<ANY>'


ANY = _ANY()


# -- small helpers ------------------------------------------------------------

def _is_exception(obj):
    return (isinstance(obj, BaseException) or
            (isinstance(obj, type) and issubclass(obj, BaseException)))


def _is_instance_mock(obj):
    # type(), not isinstance(): a spec changes what __class__ answers
    return issubclass(type(obj), NonCallableMock)


def _extract_mock(obj):
    if type(obj) is _AutospecFunction:
        return object.__getattribute__(obj, 'mock')
    return obj


def _is_list(obj):
    return type(obj) in (list, tuple)


def _is_magic(name):
    return len(name) > 4 and name[:2] == '__' and name[-2:] == '__'


_CO_COROUTINE = 0x80


def _is_async_func(obj):
    if _is_instance_mock(obj):
        return issubclass(type(obj), AsyncMockMixin)
    func = getattr(obj, '__func__', obj)
    code = getattr(func, '__code__', None)
    if code is None:
        return False
    try:
        return bool(code.co_flags & _CO_COROUTINE)
    except (AttributeError, TypeError):
        return False


def _is_async_obj(obj):
    if _is_instance_mock(obj) and not isinstance(obj, AsyncMock):
        return False
    return _is_async_func(obj)


def _instance_callable(obj):
    """Whether instances of obj (a class) or obj itself can be called."""
    if not isinstance(obj, type):
        return getattr(obj, '__call__', None) is not None
    for base in obj.__mro__:
        if base.__dict__.get('__call__') is not None:
            return True
    return False


def _static_lookup(obj, name):
    """The attribute without running properties or __getattr__."""
    if not isinstance(obj, type):
        d = getattr(obj, '__dict__', None)
        if isinstance(d, dict) and name in d:
            return d[name]
        klass = type(obj)
    else:
        klass = obj
    for base in klass.__mro__:
        if name in base.__dict__:
            value = base.__dict__[name]
            if isinstance(value, (staticmethod, classmethod)):
                value = value.__func__
            return value
    return _missing


def _format_call_signature(name, args, kwargs):
    parts = [repr(arg) for arg in args]
    parts.extend('%s=%r' % (key, value) for key, value in kwargs.items())
    return '%s(%s)' % (name, ', '.join(parts))


# -- signatures ---------------------------------------------------------------

_POSITIONAL_ONLY, _POSITIONAL_OR_KEYWORD, _VAR_POSITIONAL, _KEYWORD_ONLY, \
    _VAR_KEYWORD = range(5)

_CO_VARARGS = 0x04
_CO_VARKEYWORDS = 0x08


class _Params:
    """The parameters of a callable as (name, kind, has_default) triples."""

    __slots__ = ('params',)

    def __init__(self, params):
        self.params = params

    def bind(self, args, kwargs):
        """The arguments of a call mapped to parameter names; raises
        TypeError with the messages of signature binding."""
        bound = {}
        positional = [p for p in self.params
                      if p[1] in (_POSITIONAL_ONLY, _POSITIONAL_OR_KEYWORD)]
        var_pos = var_kw = None
        for p in self.params:
            if p[1] == _VAR_POSITIONAL:
                var_pos = p[0]
            elif p[1] == _VAR_KEYWORD:
                var_kw = p[0]
        if len(args) > len(positional):
            if var_pos is None:
                raise TypeError('too many positional arguments')
            bound[var_pos] = tuple(args[len(positional):])
        for p, value in zip(positional, args):
            bound[p[0]] = value
        rest = dict(kwargs)
        for name, kind, has_default in self.params:
            if kind in (_VAR_POSITIONAL, _VAR_KEYWORD):
                continue
            if kind == _POSITIONAL_ONLY:
                if name not in bound and not has_default:
                    if name in rest and var_kw is None:
                        raise TypeError('%r parameter is positional only, but '
                                        'was passed as a keyword' % name)
                    raise TypeError('missing a required argument: %r' % name)
                continue
            if name in rest:
                if name in bound:
                    raise TypeError('multiple values for argument %r' % name)
                bound[name] = rest.pop(name)
            elif name not in bound and not has_default:
                if kind == _KEYWORD_ONLY:
                    raise TypeError('missing a required keyword-only '
                                    'argument: %r' % name)
                raise TypeError('missing a required argument: %r' % name)
        if rest:
            if var_kw is None:
                raise TypeError('got an unexpected keyword argument %r'
                                % next(iter(rest)))
            bound[var_kw] = rest
        return bound


def _params_from_code(func, skip_first):
    code = func.__code__
    names = code.co_varnames
    npos = code.co_argcount
    nposonly = getattr(code, 'co_posonlyargcount', 0)
    nkwonly = code.co_kwonlyargcount
    defaults = func.__defaults__ or ()
    kwdefaults = func.__kwdefaults__ or {}
    first_default = npos - len(defaults)
    params = []
    for i in range(npos):
        kind = _POSITIONAL_ONLY if i < nposonly else _POSITIONAL_OR_KEYWORD
        params.append((names[i], kind, i >= first_default))
    index = npos + nkwonly
    if code.co_flags & _CO_VARARGS:
        params.append((names[index], _VAR_POSITIONAL, True))
        index += 1
    for i in range(npos, npos + nkwonly):
        params.append((names[i], _KEYWORD_ONLY, names[i] in kwdefaults))
    if code.co_flags & _CO_VARKEYWORDS:
        params.append((names[index], _VAR_KEYWORD, True))
    if skip_first and params and params[0][1] in (_POSITIONAL_ONLY,
                                                  _POSITIONAL_OR_KEYWORD):
        params = params[1:]
    return _Params(params)


def _params_from_signature(sig, skip_first):
    kinds = {'POSITIONAL_ONLY': _POSITIONAL_ONLY,
             'POSITIONAL_OR_KEYWORD': _POSITIONAL_OR_KEYWORD,
             'VAR_POSITIONAL': _VAR_POSITIONAL,
             'KEYWORD_ONLY': _KEYWORD_ONLY, 'VAR_KEYWORD': _VAR_KEYWORD}
    params = []
    for p in sig.parameters.values():
        kind = kinds.get(str(getattr(p.kind, 'name', p.kind)))
        if kind is None:
            return None
        empty = getattr(type(p), 'empty', _missing)
        params.append((p.name, kind, p.default is not empty))
    if skip_first and params and params[0][1] in (_POSITIONAL_ONLY,
                                                  _POSITIONAL_OR_KEYWORD):
        params = params[1:]
    return _Params(params)


def _get_params(obj, as_instance=False, eat_self=False):
    """The parameters a call of obj takes, or None when they are unknown.

    A class gives those of its __init__ (self dropped), unless as_instance,
    when it gives those of __call__ on its instances."""
    skip = eat_self
    if isinstance(obj, type):
        if as_instance:
            obj = _static_lookup(obj, '__call__')
        else:
            init = _static_lookup(obj, '__init__')
            if init is _missing or init is object.__init__:
                init = _static_lookup(obj, '__new__')
                if init is _missing or init is object.__new__:
                    return _Params([])
            obj = init
        skip = True
    elif not callable(obj) or _is_instance_mock(obj):
        return None
    elif isinstance(obj, MethodType) or (
            hasattr(obj, '__func__') and hasattr(obj, '__self__')):
        obj = obj.__func__
        skip = True
    elif not hasattr(obj, '__code__') and not hasattr(obj, '__signature__'):
        call = _static_lookup(type(obj), '__call__')
        if call is _missing or not hasattr(call, '__code__'):
            return None
        obj = call
        skip = True
    sig = getattr(obj, '__signature__', None)
    if sig is not None and hasattr(sig, 'parameters'):
        return _params_from_signature(sig, skip)
    if hasattr(obj, '__code__') and hasattr(obj, '__defaults__'):
        try:
            return _params_from_code(obj, skip)
        except (AttributeError, TypeError, IndexError):
            return None
    return None


# -- call ---------------------------------------------------------------------

class _Call(tuple):
    """A recorded or expected call: (args, kwargs) or (name, args, kwargs).

    call(...) builds an expected call; attribute access on call builds the
    calls of methods (call.method(1)) and calls on results (call().x())."""

    # what a recorded call (made by _record) has without __init__
    _mock_name = None
    _mock_parent = None
    _mock_from_kall = True

    def __new__(cls, value=(), name='', parent=None, two=False,
                from_kall=True):
        args = ()
        kwargs = {}
        size = len(value)
        if size == 3:
            name, args, kwargs = value
        elif size == 2:
            first, second = value
            if isinstance(first, str):
                name = first
                if isinstance(second, tuple):
                    args = second
                else:
                    kwargs = second
            else:
                args, kwargs = first, second
        elif size == 1:
            only, = value
            if isinstance(only, str):
                name = only
            elif isinstance(only, tuple):
                args = only
            else:
                kwargs = only
        if two:
            return tuple.__new__(cls, (args, kwargs))
        return tuple.__new__(cls, (name, args, kwargs))

    def __init__(self, value=(), name=None, parent=None, two=False,
                 from_kall=True):
        self._mock_name = name
        self._mock_parent = parent
        self._mock_from_kall = from_kall

    def _parts(self):
        if len(self) == 2:
            args, kwargs = self
            return '', args, kwargs
        return tuple(self)

    def __eq__(self, other):
        try:
            size = len(other)
        except TypeError:
            return NotImplemented
        self_name, self_args, self_kwargs = self._parts()
        if (getattr(self, '_mock_parent', None) is not None and
                getattr(other, '_mock_parent', None) is not None and
                self._mock_parent != other._mock_parent):
            return False
        other_name = ''
        if size == 0:
            other_args, other_kwargs = (), {}
        elif size == 3:
            other_name, other_args, other_kwargs = other
        elif size == 1:
            only, = other
            if isinstance(only, tuple):
                other_args, other_kwargs = only, {}
            elif isinstance(only, str):
                other_name, other_args, other_kwargs = only, (), {}
            else:
                other_args, other_kwargs = (), only
        elif size == 2:
            first, second = other
            if isinstance(first, str):
                other_name = first
                if isinstance(second, tuple):
                    other_args, other_kwargs = second, {}
                else:
                    other_args, other_kwargs = (), second
            else:
                other_args, other_kwargs = first, second
        else:
            return False
        if self_name and other_name != self_name:
            return False
        # the other side's values come first so that ANY there decides
        return (other_args, other_kwargs) == (self_args, self_kwargs)

    def __ne__(self, other):
        result = self.__eq__(other)
        if result is NotImplemented:
            return result
        return not result

    __hash__ = None

    def __call__(self, /, *args, **kwargs):
        if self._mock_name is None:
            return _Call(('', args, kwargs), name='()')
        name = self._mock_name + '()'
        return _Call((self._mock_name, args, kwargs), name=name, parent=self)

    def __getattr__(self, attr):
        if attr.startswith('_mock_'):
            raise AttributeError(attr)
        if self._mock_name is None:
            return _Call(name=attr, from_kall=False)
        return _Call(name='%s.%s' % (self._mock_name, attr), parent=self,
                     from_kall=False)

    def __getattribute__(self, attr):
        # count and index are call names here, not the tuple's methods
        if attr in ('count', 'index'):
            return _Call.__getattr__(self, attr)
        return tuple.__getattribute__(self, attr)

    @property
    def args(self):
        return self._parts()[1]

    @property
    def kwargs(self):
        return self._parts()[2]

    def __repr__(self):
        if not self._mock_from_kall:
            name = self._mock_name or ''
            if not name:
                return 'call'
            if name.startswith('('):
                return 'call' + name
            return 'call.' + name
        if len(self) == 2:
            name = 'call'
            args, kwargs = self
        else:
            name, args, kwargs = self
            if not name:
                name = 'call'
            elif name.startswith('('):
                name = 'call' + name
            else:
                name = 'call.' + name
        return _format_call_signature(name, args, kwargs)

    def call_list(self):
        """The calls a chained call stands for, outermost first."""
        found = []
        node = self
        while node is not None:
            if node._mock_from_kall:
                found.append(node)
            node = node._mock_parent
        return _CallList(reversed(found))


call = _Call(from_kall=False)


def _record(name, args, kwargs):
    """A recorded call (name, args, kwargs), made without parsing."""
    return tuple.__new__(_Call, (name, args, kwargs))


def _record_two(args, kwargs):
    """A recorded call (args, kwargs), as call_args holds it."""
    return tuple.__new__(_Call, (args, kwargs))


class _CallList(list):
    """A list of calls; `in` also accepts a list, true when it occurs as a
    contiguous run."""

    def __contains__(self, value):
        if not isinstance(value, list):
            return list.__contains__(self, value)
        size = len(value)
        for start in range(len(self) - size + 1):
            if self[start:start + size] == value:
                return True
        return False

    def __repr__(self):
        return repr(list(self))


def _calls_contain(actual_calls, expected):
    # the recorded call on the left: _Call.__eq__ then puts the expected
    # values first
    for actual in actual_calls:
        if actual == expected:
            return True
    return False


# -- the mock classes ---------------------------------------------------------

class _SpecState:
    """An attribute of an autospecced mock not built yet."""

    def __init__(self, spec, spec_set, parent, name, instance):
        self.spec = spec
        self.spec_set = spec_set
        self.parent = parent
        self.name = name
        self.instance = instance


_magic_defaults = set(
    '__%s__' % name for name in (
        'lt le gt ge eq ne getitem setitem delitem len contains iter hash str '
        'sizeof enter exit divmod rdivmod neg pos abs invert complex int float '
        'index round trunc floor ceil bool fspath aiter').split())
_numerics = 'add sub mul matmul truediv floordiv mod lshift rshift and xor or pow'
for _n in _numerics.split():
    _magic_defaults.update(('__%s__' % _n, '__r%s__' % _n, '__i%s__' % _n))
del _n

_non_defaults = {
    '__get__', '__set__', '__delete__', '__reversed__', '__missing__',
    '__reduce__', '__reduce_ex__', '__getinitargs__', '__getnewargs__',
    '__getstate__', '__setstate__', '__getformat__', '__repr__', '__dir__',
    '__subclasses__', '__format__', '__getnewargs_ex__', '__next__',
}
_unsupported_magics = {
    '__getattr__', '__setattr__', '__init__', '__new__', '__prepare__',
    '__instancecheck__', '__subclasscheck__', '__del__',
}
_async_method_magics = {'__aenter__', '__aexit__', '__anext__'}
_async_magics = _async_method_magics | {'__aiter__'}
_magic_defaults |= _async_method_magics
_all_magics = _magic_defaults | _non_defaults | _async_magics
_all_sync_magics = _all_magics - _async_magics

_return_values = {
    '__lt__': NotImplemented, '__gt__': NotImplemented,
    '__le__': NotImplemented, '__ge__': NotImplemented,
    '__int__': 1, '__contains__': False, '__len__': 0, '__exit__': False,
    '__complex__': 1j, '__float__': 1.0, '__bool__': True, '__index__': 1,
    '__aexit__': False,
}


def _computed_return_value(mock, name):
    if name == '__hash__':
        return object.__hash__(mock)
    if name == '__str__':
        return object.__str__(mock)
    if name == '__sizeof__':
        return object.__sizeof__(mock)
    if name == '__fspath__':
        return '%s/%s/%d' % (type(mock).__name__, mock._extract_mock_name(),
                             id(mock))
    return _missing


class _AsyncIterator:
    """What a MagicMock's __aiter__ hands out: the items of an iterable."""

    def __init__(self, iterator):
        self.iterator = iterator

    def __aiter__(self):
        return self

    async def __anext__(self):
        try:
            return next(self.iterator)
        except StopIteration:
            pass
        raise StopAsyncIteration


def _configure_magic(mock, child, name):
    """Give a MagicMock's magic method child its documented default."""
    value = _return_values.get(name, _missing)
    if value is not _missing:
        child.__dict__['_mock_return_value'] = value
        return
    value = _computed_return_value(mock, name)
    if value is not _missing:
        child.__dict__['_mock_return_value'] = value
        return
    if name in ('__eq__', '__ne__'):
        equal = name == '__eq__'

        def compare(other):
            configured = child._mock_return_value
            if configured is not DEFAULT:
                return configured
            if mock is other:
                return equal
            return NotImplemented
        child.__dict__['_mock_side_effect'] = compare
    elif name in ('__iter__', '__aiter__'):
        child.__dict__['_mock_return_value'] = iter([])
        asynchronous = name == '__aiter__'

        def iterate():
            result = iter(child._mock_return_value)
            return _AsyncIterator(result) if asynchronous else result
        child.__dict__['_mock_side_effect'] = iterate


class _MagicSlot:
    """The class-level entry of a magic method: looked up on an instance it
    answers the child mock that stands for the method (made on first use)."""

    __slots__ = ('name',)

    def __init__(self, name):
        self.name = name

    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        child = obj._mock_children.get(self.name)
        if child is None:
            child = obj._mock_make_magic(self.name)
        return child


_MAGIC_NS_CACHE = {}


def _magic_namespace(cls):
    """Magic method slots for the per-instance class of a MagicMock class,
    leaving out any magic method a user subclass defines itself."""
    ns = _MAGIC_NS_CACHE.get(cls)
    if ns is None:
        own = set()
        for base in cls.__mro__:
            if base is MagicMixin:
                break
            own.update(name for name in base.__dict__ if name in _all_magics)
        ns = {name: _MagicSlot(name) for name in _magic_defaults
              if name not in own}
        _MAGIC_NS_CACHE[cls] = ns
    return ns


_PLAIN_ATTRS = frozenset({
    'called', 'call_count', 'call_args', 'call_args_list', 'mock_calls',
    'method_calls', 'return_value', 'side_effect', 'await_count',
    'await_args', 'await_args_list', '__code__', '_spec_class',
    '_spec_set', '_spec_signature', '_mock_methods', '_spec_asyncs',
})


class Base:
    def __init__(self, /, *args, **kwargs):
        pass


class NonCallableMock(Base):
    """A mock that cannot be called; attributes are mocks made on first
    access and remembered."""

    def __new__(cls, /, *args, **kw):
        # Every mock gets a class of its own, so that magic methods set on
        # one instance never appear on another.
        bases = (cls,)
        spec = kw.get('spec_set')
        if spec is None:
            spec = kw.get('spec')
        if spec is None and args:
            spec = args[0]
        if (spec is not None and not issubclass(cls, AsyncMockMixin) and
                _is_async_func(spec) and not isinstance(spec, type)):
            bases = (AsyncMockMixin, cls)
        ns = {'__doc__': cls.__doc__}
        if issubclass(cls, MagicMixin):
            ns.update(_magic_namespace(cls))
        new = type(cls.__name__, bases, ns)
        return object.__new__(new)

    def __init__(self, spec=None, wraps=None, name=None, spec_set=None,
                 parent=None, _spec_state=None, _new_name='', _new_parent=None,
                 _spec_as_instance=False, _eat_self=None, unsafe=False,
                 _mock_rv=DEFAULT, _mock_se=None, **kwargs):
        if _new_parent is None:
            _new_parent = parent
        d = self.__dict__
        d['_mock_parent'] = parent
        d['_mock_name'] = name
        d['_mock_new_name'] = _new_name
        d['_mock_new_parent'] = _new_parent
        d['_mock_sealed'] = False
        d['_mock_children'] = {}
        d['_mock_wraps'] = wraps
        d['_mock_unsafe'] = unsafe
        d['_mock_check_params'] = None
        d['_mock_return_value'] = _mock_rv
        d['_mock_side_effect'] = _try_iter(_mock_se)
        d['called'] = False
        d['call_count'] = 0
        d['call_args'] = None
        d['call_args_list'] = _CallList()
        d['mock_calls'] = _CallList()
        d['method_calls'] = _CallList()
        if spec_set is not None:
            spec = spec_set
            spec_set = True
        if _eat_self is None:
            _eat_self = parent is not None
        self._mock_add_spec(spec, spec_set, _spec_as_instance, _eat_self)
        if kwargs:
            self.configure_mock(**kwargs)
        Base.__init__(self)

    # -- spec --

    def _mock_add_spec(self, spec, spec_set, as_instance=False,
                       eat_self=False):
        if _is_instance_mock(spec):
            raise InvalidSpecError('Cannot spec a Mock object. [object=%r]'
                                   % spec)
        spec_class = None
        params = None
        asyncs = []
        if spec is not None and not _is_list(spec):
            spec_class = spec if isinstance(spec, type) else type(spec)
            params = _get_params(spec, as_instance, eat_self)
            names = dir(spec)
            for attr in names:
                if _is_async_func(_static_lookup(spec, attr)):
                    asyncs.append(attr)
            spec = names
        d = self.__dict__
        d['_spec_class'] = spec_class
        d['_spec_set'] = spec_set
        d['_spec_signature'] = params
        d['_mock_methods'] = None if spec is None else list(spec)
        d['_spec_asyncs'] = asyncs

    def mock_add_spec(self, spec, spec_set=False):
        """Set a spec on an existing mock: only its attributes may be read
        (and, with spec_set, written)."""
        self._mock_add_spec(spec, spec_set)
        self._mock_set_magics()

    def _mock_set_magics(self):
        pass

    def __get_class(self):
        if self._spec_class is None:
            return type(self)
        return self._spec_class

    def __set_class(self, value):
        self.__dict__['_spec_class'] = value

    __class__ = property(__get_class, __set_class)

    # -- return value and side effect --

    def _mock_get_return_value(self):
        ret = self._mock_return_value
        if ret is DEFAULT:
            ret = self._get_child_mock(_new_parent=self, _new_name='()')
            self.__dict__['_mock_return_value'] = ret
        return ret

    def __get_return_value(self):
        return self._mock_get_return_value()

    def __set_return_value(self, value):
        self.__dict__['_mock_return_value'] = value
        _check_and_set_parent(self, value, None, '()')

    return_value = property(__get_return_value, __set_return_value,
                            doc='The value a call returns.')

    def __get_side_effect(self):
        return self._mock_side_effect

    def __set_side_effect(self, value):
        self.__dict__['_mock_side_effect'] = _try_iter(value)

    side_effect = property(__get_side_effect, __set_side_effect)

    # -- configuration --

    def configure_mock(self, /, **kwargs):
        """Set attributes, dotted names reaching into child mocks:
        configure_mock(**{'method.return_value': 3})."""
        for arg, val in sorted(kwargs.items(),
                               key=lambda item: item[0].count('.')):
            path = arg.split('.')
            final = path.pop()
            obj = self
            for entry in path:
                obj = getattr(obj, entry)
            setattr(obj, final, val)

    def attach_mock(self, mock, attribute):
        """Make mock the attribute of this one: its calls are recorded here
        in method_calls and mock_calls."""
        inner = _extract_mock(mock)
        d = inner.__dict__
        d['_mock_parent'] = None
        d['_mock_new_parent'] = None
        d['_mock_name'] = ''
        d['_mock_new_name'] = None
        setattr(self, attribute, mock)

    def reset_mock(self, visited=None, *, return_value=False,
                   side_effect=False):
        """Forget all calls, here and in child mocks; with return_value or
        side_effect true, also drop what was configured for them."""
        if visited is None:
            visited = set()
        if id(self) in visited:
            return
        visited.add(id(self))
        d = self.__dict__
        d['called'] = False
        d['call_args'] = None
        d['call_count'] = 0
        d['mock_calls'] = _CallList()
        d['call_args_list'] = _CallList()
        d['method_calls'] = _CallList()
        if return_value:
            d['_mock_return_value'] = DEFAULT
        if side_effect:
            d['_mock_side_effect'] = None
        for child in list(self._mock_children.values()):
            if isinstance(child, _SpecState) or child is _deleted:
                continue
            child = _extract_mock(child)
            if _is_instance_mock(child):
                child.reset_mock(visited, return_value=return_value,
                                 side_effect=side_effect)
        ret = self._mock_return_value
        if _is_instance_mock(ret) and ret is not self:
            ret.reset_mock(visited)

    # -- attributes --

    def __getattr__(self, name):
        if name.startswith('_mock_') or name in ('_spec_class', '_spec_set',
                                                 '_spec_signature',
                                                 '_spec_asyncs'):
            raise AttributeError(name)
        methods = self._mock_methods
        if methods is not None:
            if name not in methods or name in _all_magics:
                raise AttributeError('Mock object has no attribute %r' % name)
        elif _is_magic(name):
            raise AttributeError(name)
        if not self._mock_unsafe and (not methods or name not in methods):
            if (name.startswith(('assert', 'assret', 'asert', 'aseert',
                                 'assrt')) or name in _ATTRIB_DENY_LIST):
                raise AttributeError(
                    '%r is not a valid assertion. Use a spec for the mock if '
                    '%r is meant to be an attribute.' % (name, name))
        if name == 'return_value':
            # the property failed (a sealed mock): say why, as a call would
            return self._mock_get_return_value()
        children = self._mock_children
        result = children.get(name)
        if result is _deleted:
            raise AttributeError(name)
        if result is None:
            wraps = None
            if self._mock_wraps is not None:
                wraps = getattr(self._mock_wraps, name)
            result = self._get_child_mock(parent=self, name=name, wraps=wraps,
                                          _new_name=name, _new_parent=self)
            children[name] = result
        elif isinstance(result, _SpecState):
            try:
                result = create_autospec(result.spec, result.spec_set,
                                         result.instance, result.parent,
                                         result.name)
            except InvalidSpecError:
                raise InvalidSpecError(
                    'Cannot autospec attr %r from target %r as it has '
                    'already been mocked out. [target=%r, attr=%r]'
                    % (result.name, self._extract_mock_name(), self,
                       result.spec))
            children[name] = result
        return result

    def __setattr__(self, name, value):
        if name in _PLAIN_ATTRS or name.startswith('_mock_'):
            return object.__setattr__(self, name, value)
        if (self._spec_set and self._mock_methods is not None and
                name not in self._mock_methods and
                name not in self.__dict__):
            raise AttributeError("Mock object has no attribute '%s'" % name)
        if name in _unsupported_magics:
            raise AttributeError('Attempting to set unsupported magic method '
                                 '%r.' % name)
        if name in _all_magics:
            if self._mock_methods is not None and name not in self._mock_methods:
                raise AttributeError("Mock object has no attribute '%s'"
                                     % name)
            if not _is_instance_mock(_extract_mock(value)):
                # a plain function: it gets the mock as its first argument
                setattr(type(self), name, _magic_function(value))
                self._mock_children.pop(name, None)
            else:
                _check_and_set_parent(self, value, None, name)
                self._mock_children[name] = value
                setattr(type(self), name, _MagicSlot(name))
            return None
        if name == '__class__':
            self.__dict__['_spec_class'] = value
            return None
        if self._mock_sealed and not hasattr(self, name):
            raise AttributeError('Cannot set %s.%s'
                                 % (self._extract_mock_name(), name))
        if _check_and_set_parent(self, value, name, name):
            self._mock_children[name] = value
        return object.__setattr__(self, name, value)

    def __delattr__(self, name):
        if name in _all_magics and name in type(self).__dict__:
            delattr(type(self), name)
            self._mock_children.pop(name, None)
            if name not in self.__dict__:
                return
        existing = self._mock_children.get(name, _missing)
        if name in self.__dict__:
            object.__delattr__(self, name)
        elif existing is _deleted:
            raise AttributeError(name)
        self._mock_children[name] = _deleted

    def __dir__(self):
        if not FILTER_DIR:
            return object.__dir__(self)
        extras = list(self._mock_methods or [])
        from_type = [e for e in dir(type(self)) if not e.startswith('_')]
        from_dict = [e for e in self.__dict__
                     if not e.startswith('_') or _is_magic(e)]
        children = [n for n, v in self._mock_children.items()
                    if v is not _deleted]
        return sorted(set(extras + from_type + from_dict + children))

    def _mock_make_magic(self, name):
        child = self._get_child_mock(name=name, _new_name=name,
                                     _new_parent=self)
        self._mock_children[name] = child
        _configure_magic(self, child, name)
        return child

    def _get_child_mock(self, /, **kw):
        """Make a child mock (an attribute or the return value); its class
        follows this mock's."""
        if self._mock_sealed:
            attribute = '.%s' % kw['name'] if 'name' in kw else '()'
            raise AttributeError(self._extract_mock_name() + attribute)
        new_name = kw.get('_new_name')
        if new_name in self.__dict__.get('_spec_asyncs', ()):
            return AsyncMock(**kw)
        own = type(self)
        if issubclass(own, MagicMixin) and new_name in _async_method_magics:
            klass = AsyncMock
        elif issubclass(own, AsyncMockMixin):
            if (new_name in _all_sync_magics or
                    (self._mock_methods and new_name in self._mock_methods)):
                klass = MagicMock
            else:
                klass = AsyncMock
        elif not issubclass(own, CallableMixin):
            if issubclass(own, NonCallableMagicMock):
                klass = MagicMock
            else:
                klass = Mock
        else:
            klass = own.__mro__[1]
            if klass is AsyncMockMixin:
                klass = own.__mro__[2]
        return klass(**kw)

    def _extract_mock_name(self):
        links = []
        node = self
        seen = 0
        while node._mock_new_parent is not None and seen < 1000:
            link = node._mock_new_name or ''
            links.append(link if link.startswith('(') else '.' + link)
            node = node._mock_new_parent
            seen += 1
        root = node._mock_name or node._mock_new_name or 'mock'
        links.append(root)
        return ''.join(reversed(links))

    def __repr__(self):
        name = self._extract_mock_name()
        name_string = '' if name in ('mock', 'mock.') else ' name=%r' % name
        spec_string = ''
        if self._spec_class is not None:
            label = ' spec_set=%r' if self._spec_set else ' spec=%r'
            spec_string = label % self._spec_class.__name__
        return "<%s%s%s id='%s'>" % (type(self).__name__, name_string,
                                     spec_string, id(self))

    # -- assertions --

    def _mock_label(self):
        return self._mock_name or 'mock'

    def _format_mock_call_signature(self, args, kwargs):
        return _format_call_signature(self._mock_label(), args, kwargs)

    def _format_mock_failure_message(self, args, kwargs, action='call'):
        expected = self._format_mock_call_signature(args, kwargs)
        actual = self._format_mock_call_signature(*self.call_args)
        return 'expected %s not found.\nExpected: %s\n  Actual: %s' % (
            action, expected, actual)

    def _calls_repr(self, prefix='Calls'):
        if not self.mock_calls:
            return ''
        return '\n%s: %s.' % (prefix, safe_repr(self.mock_calls))

    def _params_for(self, name):
        """The signature used to compare calls of the child called name."""
        if not name:
            return self._spec_signature
        node = self
        for part in name.split('.'):
            if part.endswith('()'):
                return None
            child = node._mock_children.get(part)
            child = _extract_mock(child) if child is not None else None
            if child is None or not _is_instance_mock(child):
                return None
            node = child
        return node._spec_signature

    def _call_matcher(self, _call):
        """A call in the form to compare: with a known signature, its
        arguments mapped onto parameter names (an exception if they do not
        fit)."""
        if len(_call) == 2:
            name = ''
            args, kwargs = _call
        else:
            name, args, kwargs = _call
        params = self._params_for(name)
        if params is None:
            return _call
        try:
            bound = params.bind(args, kwargs)
        except TypeError as e:
            return e.with_traceback(None)
        if len(_call) == 2:
            return _Call(((), bound), two=True)
        return _Call((name, (), bound))

    def assert_not_called(self):
        """Fail if the mock has been called."""
        if self.call_count != 0:
            raise AssertionError(
                "Expected '%s' to not have been called. Called %s times.%s"
                % (self._mock_label(), self.call_count, self._calls_repr()))

    def assert_called(self):
        """Fail unless the mock has been called."""
        if self.call_count == 0:
            raise AssertionError("Expected '%s' to have been called."
                                 % self._mock_label())

    def assert_called_once(self):
        """Fail unless the mock has been called exactly once."""
        if not self.call_count == 1:
            raise AssertionError(
                "Expected '%s' to have been called once. Called %s times.%s"
                % (self._mock_label(), self.call_count, self._calls_repr()))

    def assert_called_with(self, /, *args, **kwargs):
        """Fail unless the last call had these arguments."""
        if self.call_args is None:
            expected = self._format_mock_call_signature(args, kwargs)
            raise AssertionError('expected call not found.\nExpected: %s\n'
                                 '  Actual: not called.' % expected)
        expected = self._call_matcher(_Call((args, kwargs), two=True))
        actual = self._call_matcher(self.call_args)
        if actual != expected:
            cause = expected if isinstance(expected, Exception) else None
            raise AssertionError(
                self._format_mock_failure_message(args, kwargs)) from cause

    def assert_called_once_with(self, /, *args, **kwargs):
        """Fail unless the mock was called exactly once, with these
        arguments."""
        if not self.call_count == 1:
            raise AssertionError(
                "Expected '%s' to be called once. Called %s times.%s"
                % (self._mock_label(), self.call_count, self._calls_repr()))
        return self.assert_called_with(*args, **kwargs)

    def assert_has_calls(self, calls, any_order=False):
        """Fail unless mock_calls holds these calls: in this order and
        consecutively, or with any_order in any order."""
        expected = [self._call_matcher(c) for c in calls]
        cause = next((e for e in expected if isinstance(e, Exception)), None)
        all_calls = _CallList(self._call_matcher(c) for c in self.mock_calls)
        if not any_order:
            if expected not in all_calls:
                if cause is None:
                    problem = 'Calls not found.'
                else:
                    problem = ('Error processing expected calls.\nErrors: %s'
                               % [e if isinstance(e, Exception) else None
                                  for e in expected])
                raise AssertionError(
                    '%s\nExpected: %s%s' % (
                        problem, _CallList(calls),
                        self._calls_repr(prefix='  Actual').rstrip('.'))
                ) from cause
            return
        remaining = list(all_calls)
        not_found = []
        for kall in expected:
            for i, actual in enumerate(remaining):
                if actual == kall:
                    del remaining[i]
                    break
            else:
                not_found.append(kall)
        if not_found:
            raise AssertionError(
                '%r does not contain all of %r in its call list, found %r '
                'instead' % (self._mock_name or 'mock', tuple(not_found),
                             remaining)) from cause

    def assert_any_call(self, /, *args, **kwargs):
        """Fail unless the mock was ever called with these arguments."""
        expected = self._call_matcher(_Call((args, kwargs), two=True))
        cause = expected if isinstance(expected, Exception) else None
        actual = [self._call_matcher(c) for c in self.call_args_list]
        if cause is not None or not _calls_contain(actual, expected):
            raise AssertionError('%s call not found' %
                                 self._format_mock_call_signature(args, kwargs)
                                 ) from cause


_ATTRIB_DENY_LIST = frozenset(
    name[len('assert_'):] for name in dir(NonCallableMock)
    if name.startswith('assert_'))


def _try_iter(obj):
    if obj is None or _is_exception(obj) or callable(obj):
        return obj
    try:
        return iter(obj)
    except TypeError:
        return obj


def _magic_function(func):
    def method(self, /, *args, **kwargs):
        return func(self, *args, **kwargs)
    return method


def _check_and_set_parent(parent, value, name, new_name):
    """Adopt value as a child of parent when it is an unnamed, parentless
    mock (and not an ancestor of parent); true when adopted."""
    value = _extract_mock(value)
    if not _is_instance_mock(value):
        return False
    if (value._mock_name or value._mock_new_name or
            value._mock_parent is not None or
            value._mock_new_parent is not None):
        return False
    node = parent
    while node is not None:
        if node is value:
            return False
        node = node._mock_new_parent
    d = value.__dict__
    if new_name:
        d['_mock_new_parent'] = parent
        d['_mock_new_name'] = new_name
    if name:
        d['_mock_parent'] = parent
        d['_mock_name'] = name
    return True


class CallableMixin(Base):

    def __init__(self, spec=None, side_effect=None, return_value=DEFAULT,
                 wraps=None, name=None, spec_set=None, parent=None,
                 _spec_state=None, _new_name='', _new_parent=None, **kwargs):
        super().__init__(spec, wraps, name, spec_set, parent, _spec_state,
                         _new_name, _new_parent, _mock_rv=return_value,
                         _mock_se=side_effect, **kwargs)

    def __call__(self, /, *args, **kwargs):
        params = self._mock_check_params
        if params is not None:
            params.bind(args, kwargs)
        self._increment_mock_call(args, kwargs)
        return self._execute_mock_call(args, kwargs)

    def _increment_mock_call(self, args, kwargs):
        d = self.__dict__
        d['called'] = True
        d['call_count'] = self.call_count + 1
        this_call = _record_two(args, kwargs)
        d['call_args'] = this_call
        self.call_args_list.append(this_call)
        self.mock_calls.append(_record('', args, kwargs))

        # Walk up the chain of parents.  mock_calls follows every link
        # (attributes and return values); method_calls only the attribute
        # links, stopping at the first return value.
        path = ''
        method_path = self._mock_name if self._mock_parent is not None else None
        node = self
        while True:
            parent = node._mock_new_parent
            if parent is None:
                break
            link = node._mock_new_name or ''
            if path and not path.startswith('('):
                path = link + '.' + path
            else:
                path = link + path
            parent.mock_calls.append(_record(path, args, kwargs))
            if method_path is not None:
                if node._mock_parent is parent:
                    parent.method_calls.append(_record(method_path, args,
                                                       kwargs))
                    if parent._mock_parent is not None:
                        method_path = '%s.%s' % (parent._mock_name,
                                                 method_path)
                    else:
                        method_path = None
                else:
                    method_path = None
            node = parent

    def _execute_mock_call(self, args, kwargs):
        effect = self._mock_side_effect
        if effect is not None:
            if _is_exception(effect):
                raise effect
            if not callable(effect):
                result = next(effect)
                if _is_exception(result):
                    raise result
            else:
                result = effect(*args, **kwargs)
            if result is not DEFAULT:
                return result
        if self._mock_return_value is not DEFAULT:
            return self._mock_return_value
        if self._mock_wraps is not None:
            return self._mock_wraps(*args, **kwargs)
        return self._mock_get_return_value()


class Mock(CallableMixin, NonCallableMock):
    """A callable mock.

    Mock(spec=None, side_effect=None, return_value=DEFAULT, wraps=None,
         name=None, spec_set=None, unsafe=False, **kwargs)

    Calling it records the call and answers side_effect's outcome (an
    exception raised, the next item of an iterable, the result of a
    function) or else return_value, by default a child mock made once.
    """


class MagicMixin(Base):
    def _mock_set_magics(self):
        own = type(self)
        methods = self._mock_methods
        for name in _magic_namespace(own.__mro__[1] if own.__mro__[1] is not
                                     AsyncMockMixin else own.__mro__[2]):
            present = name in own.__dict__
            wanted = methods is None or name in methods
            if present and not wanted:
                delattr(own, name)
                self._mock_children.pop(name, None)
            elif wanted and not present:
                setattr(own, name, _MagicSlot(name))

    def __init__(self, /, *args, **kw):
        super().__init__(*args, **kw)
        if self._mock_methods is not None:
            self._mock_set_magics()


class NonCallableMagicMock(MagicMixin, NonCallableMock):
    """A NonCallableMock with the magic methods configured."""


class MagicMock(MagicMixin, Mock):
    """A Mock with the magic methods preconfigured to their documented
    defaults: len() is 0, iteration is empty, bool() is True, int() is 1,
    comparisons answer NotImplemented, with-blocks work, and so on."""


class PropertyMock(Mock):
    """A mock to put on a class as a property: reading the attribute calls
    it with no arguments, setting it calls it with the value."""

    def _get_child_mock(self, /, **kwargs):
        return MagicMock(**kwargs)

    def __get__(self, obj, obj_type=None):
        return self()

    def __set__(self, obj, val):
        self(val)


# -- AsyncMock ----------------------------------------------------------------

class _CodeInfo:
    """What a function's __code__ says about an async mock: it is a
    coroutine function."""
    co_flags = _CO_COROUTINE | _CO_VARARGS | _CO_VARKEYWORDS
    co_argcount = 0
    co_posonlyargcount = 0
    co_kwonlyargcount = 0
    co_varnames = ('args', 'kwargs')


class AsyncMockMixin(Base):

    def __init__(self, /, *args, **kwargs):
        super().__init__(*args, **kwargs)
        d = self.__dict__
        d['await_count'] = 0
        d['await_args'] = None
        d['await_args_list'] = _CallList()
        d['__code__'] = _CodeInfo()
        d['__name__'] = 'AsyncMock'
        d['__defaults__'] = ()
        d['__kwdefaults__'] = None

    async def _execute_mock_call(self, args, kwargs):
        this_call = _record_two(args, kwargs)
        d = self.__dict__
        d['await_count'] = self.await_count + 1
        d['await_args'] = this_call
        self.await_args_list.append(this_call)
        effect = self._mock_side_effect
        if effect is not None:
            if _is_exception(effect):
                raise effect
            if not callable(effect):
                try:
                    result = next(effect)
                except StopIteration:
                    raise StopAsyncIteration
                if _is_exception(result):
                    raise result
            elif _is_async_func(effect):
                result = await effect(*args, **kwargs)
            else:
                result = effect(*args, **kwargs)
            if result is not DEFAULT:
                return result
        if self._mock_return_value is not DEFAULT:
            return self._mock_return_value
        if self._mock_wraps is not None:
            if _is_async_func(self._mock_wraps):
                return await self._mock_wraps(*args, **kwargs)
            return self._mock_wraps(*args, **kwargs)
        return self._mock_get_return_value()

    def reset_mock(self, /, *args, **kwargs):
        super().reset_mock(*args, **kwargs)
        d = self.__dict__
        d['await_count'] = 0
        d['await_args'] = None
        d['await_args_list'] = _CallList()

    def assert_awaited(self):
        """Fail unless the mock was awaited at least once."""
        if self.await_count == 0:
            raise AssertionError('Expected %s to have been awaited.'
                                 % self._mock_label())

    def assert_awaited_once(self):
        """Fail unless the mock was awaited exactly once."""
        if not self.await_count == 1:
            raise AssertionError(
                'Expected %s to have been awaited once. Awaited %s times.'
                % (self._mock_label(), self.await_count))

    def assert_awaited_with(self, /, *args, **kwargs):
        """Fail unless the last await had these arguments."""
        if self.await_args is None:
            expected = self._format_mock_call_signature(args, kwargs)
            raise AssertionError('Expected await: %s\nNot awaited' % expected)
        expected = self._call_matcher(_Call((args, kwargs), two=True))
        actual = self._call_matcher(self.await_args)
        if actual != expected:
            cause = expected if isinstance(expected, Exception) else None
            expected_s = self._format_mock_call_signature(args, kwargs)
            actual_s = self._format_mock_call_signature(*self.await_args)
            raise AssertionError(
                'expected await not found.\nExpected: %s\n  Actual: %s'
                % (expected_s, actual_s)) from cause

    def assert_awaited_once_with(self, /, *args, **kwargs):
        """Fail unless the mock was awaited exactly once, with these
        arguments."""
        if not self.await_count == 1:
            raise AssertionError(
                'Expected %s to have been awaited once. Awaited %s times.'
                % (self._mock_label(), self.await_count))
        return self.assert_awaited_with(*args, **kwargs)

    def assert_any_await(self, /, *args, **kwargs):
        """Fail unless the mock was ever awaited with these arguments."""
        expected = self._call_matcher(_Call((args, kwargs), two=True))
        cause = expected if isinstance(expected, Exception) else None
        actual = [self._call_matcher(c) for c in self.await_args_list]
        if cause is not None or not _calls_contain(actual, expected):
            raise AssertionError('%s await not found' %
                                 self._format_mock_call_signature(args, kwargs)
                                 ) from cause

    def assert_has_awaits(self, calls, any_order=False):
        """Fail unless await_args_list holds these calls: consecutively in
        this order, or with any_order in any order."""
        expected = [self._call_matcher(c) for c in calls]
        cause = next((e for e in expected if isinstance(e, Exception)), None)
        all_awaits = _CallList(self._call_matcher(c)
                               for c in self.await_args_list)
        if not any_order:
            if expected not in all_awaits:
                raise AssertionError(
                    'Awaits not found.\nExpected: %s\nActual: %s'
                    % (_CallList(calls), self.await_args_list)) from cause
            return
        remaining = list(all_awaits)
        not_found = []
        for kall in expected:
            for i, actual in enumerate(remaining):
                if actual == kall:
                    del remaining[i]
                    break
            else:
                not_found.append(kall)
        if not_found:
            raise AssertionError('%r not all found in await list'
                                 % (tuple(not_found),)) from cause

    def assert_not_awaited(self):
        """Fail if the mock was ever awaited."""
        if self.await_count != 0:
            raise AssertionError(
                'Expected %s to not have been awaited. Awaited %s times.'
                % (self._mock_label(), self.await_count))


class AsyncMagicMixin(MagicMixin):
    pass


class AsyncMock(AsyncMockMixin, AsyncMagicMixin, Mock):
    """A mock whose call gives a coroutine; awaiting it runs side_effect or
    answers return_value, and counts in await_count and await_args_list."""


# -- seal ---------------------------------------------------------------------

def seal(mock):
    """Stop mock, and the child mocks it already has, from making new
    attributes: reading one not configured raises AttributeError."""
    mock = _extract_mock(mock)
    mock.__dict__['_mock_sealed'] = True
    children = list(mock._mock_children.values())
    children.extend(v for k, v in mock.__dict__.items()
                    if not k.startswith('_'))
    ret = mock._mock_return_value
    if ret is not DEFAULT:
        children.append(ret)
    for child in children:
        if child is _deleted or isinstance(child, _SpecState):
            continue
        child = _extract_mock(child)
        if not _is_instance_mock(child) or child._mock_sealed:
            continue
        if child._mock_new_parent is mock:
            seal(child)


# -- create_autospec ----------------------------------------------------------

class _AutospecFunction:
    """The stand-in create_autospec gives for a function: it checks the
    arguments against the function's signature, then calls its mock.
    Reading or setting anything else goes to the mock."""

    def __init__(self, original, mock, params, binds=True):
        d = object.__getattribute__(self, '__dict__')
        d['mock'] = mock
        d['_binds'] = binds
        d['_params'] = params
        d['__name__'] = getattr(original, '__name__', 'funcopy')
        d['__qualname__'] = getattr(original, '__qualname__', d['__name__'])
        d['__doc__'] = getattr(original, '__doc__', None)
        d['__module__'] = getattr(original, '__module__', None)

    def __call__(self, /, *args, **kwargs):
        d = object.__getattribute__(self, '__dict__')
        params = d['_params']
        if params is not None:
            params.bind(args, kwargs)
        return d['mock'](*args, **kwargs)

    def __get__(self, obj, objtype=None):
        if obj is None or not object.__getattribute__(self,
                                                      '__dict__')['_binds']:
            return self
        return MethodType(self, obj)

    def __getattr__(self, name):
        return getattr(object.__getattribute__(self, '__dict__')['mock'], name)

    def __setattr__(self, name, value):
        setattr(object.__getattribute__(self, '__dict__')['mock'], name, value)

    def __repr__(self):
        return repr(object.__getattribute__(self, '__dict__')['mock'])


_FUNCTION_TYPES = (type(_format_call_signature), type(len), MethodType,
                   staticmethod, classmethod)


def _is_function_like(obj):
    return isinstance(obj, _FUNCTION_TYPES) or (
        hasattr(obj, '__code__') and hasattr(obj, '__defaults__'))


def _skip_self(spec, entry, is_type):
    """Whether the attribute entry of spec, autospecced, drops its first
    parameter: a plain method and a class method do (they are called bound), a
    static method does not, and instance attributes have none."""
    if not is_type:
        d = getattr(spec, '__dict__', None)
        if isinstance(d, dict) and entry in d:
            return False
        spec = type(spec)
    for base in getattr(spec, '__mro__', ()):
        if entry in base.__dict__:
            value = base.__dict__[entry]
            if isinstance(value, classmethod):
                return True
            if isinstance(value, staticmethod):
                return False
            return _is_function_like(value)
    return False


def create_autospec(spec, spec_set=False, instance=False, _parent=None,
                    _name=None, *, unsafe=False, **kwargs):
    """A mock shaped like spec: only spec's attributes exist, and calls of
    functions, methods and classes are checked against their signatures.

    A class gives a mock whose return value is shaped like an instance; a
    function gives a function-like object with the mock as its `mock`
    attribute and the mock's assertion methods."""
    if _is_list(spec):
        spec = type(spec)
    if _is_instance_mock(spec):
        raise InvalidSpecError('Cannot autospec a Mock object. [object=%r]'
                               % spec)
    # a static or class method taken from a class's __dict__ (patch.object
    # with autospec): the function inside, called without binding, a class
    # method with its first parameter already supplied
    binds = True
    eat_first = False
    if isinstance(spec, (staticmethod, classmethod)):
        eat_first = isinstance(spec, classmethod)
        spec = spec.__func__
        binds = False
    is_type = isinstance(spec, type)
    is_async = _is_async_func(spec)
    spec_kw = {'spec_set': spec} if spec_set else {'spec': spec}
    if spec is None:
        spec_kw = {}
    if spec_kw and instance:
        spec_kw['_spec_as_instance'] = True
    spec_kw.update(kwargs)

    klass = MagicMock
    if not callable(spec) and not is_type:
        klass = NonCallableMagicMock
    elif is_type and instance and not _instance_callable(spec):
        klass = NonCallableMagicMock
    if is_async:
        klass = AsyncMock

    new_name = _name
    if _parent is None:
        new_name = ''
    function_like = _is_function_like(spec) and not is_type
    mock = klass(parent=_parent, _new_parent=_parent, _new_name=new_name,
                 name=_name, unsafe=unsafe, **spec_kw)

    params = None
    if callable(spec) or is_type:
        params = _get_params(spec, instance, eat_first)
    if function_like:
        mock.__dict__['_spec_signature'] = params
        wrapped = _AutospecFunction(spec, mock, params, binds)
        return wrapped
    if params is not None and klass is not NonCallableMagicMock:
        mock.__dict__['_mock_check_params'] = params
        mock.__dict__['_spec_signature'] = params

    if is_type and not instance and 'return_value' not in kwargs:
        mock.return_value = create_autospec(spec, spec_set, instance=True,
                                            _name='()', _parent=mock)

    for entry in dir(spec):
        if _is_magic(entry):
            continue
        original = _static_lookup(spec, entry)
        if original is _missing:
            try:
                original = getattr(spec, entry)
            except AttributeError:
                continue
        if isinstance(original, (staticmethod, classmethod)):
            original = original.__func__
        if isinstance(original, property):
            mock._mock_children[entry] = _SpecState(
                original, spec_set, mock, entry, True)
            continue
        if _is_function_like(original) and not isinstance(original, type):
            skip = _skip_self(spec, entry, is_type)
            child_klass = AsyncMock if _is_async_func(original) else MagicMock
            child_kw = {'spec_set': original} if spec_set else {'spec': original}
            child = child_klass(parent=mock, name=entry, _new_name=entry,
                                _new_parent=mock, _eat_self=skip, **child_kw)
            child_params = _get_params(original, False, skip)
            child.__dict__['_mock_check_params'] = child_params
            child.__dict__['_spec_signature'] = child_params
            mock._mock_children[entry] = child
        else:
            mock._mock_children[entry] = _SpecState(
                original, spec_set, mock, entry, instance or not is_type)
    return mock


# -- mock_open ----------------------------------------------------------------

_file_spec = None


def _open_file_spec():
    global _file_spec
    if _file_spec is None:
        import io
        names = set(dir(io.TextIOWrapper)) | set(dir(io.BytesIO))
        names.update(('__enter__', '__exit__', '__iter__', '__next__'))
        _file_spec = sorted(names)
    return _file_spec


class _OpenState:
    """The read position in the data a mock_open handle serves."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def read(self, size=-1):
        if size is None or size < 0:
            chunk = self.data[self.pos:]
        else:
            chunk = self.data[self.pos:self.pos + size]
        self.pos += len(chunk)
        return chunk

    def readline(self, size=-1):
        newline = '\n' if isinstance(self.data, str) else b'\n'
        end = self.data.find(newline, self.pos)
        end = len(self.data) if end < 0 else end + 1
        if size is not None and size >= 0:
            end = min(end, self.pos + size)
        line = self.data[self.pos:end]
        self.pos = end
        return line

    def readlines(self):
        lines = []
        while True:
            line = self.readline()
            if not line:
                return lines
            lines.append(line)


def mock_open(mock=None, read_data=''):
    """A mock to replace open(): its handle (also what `with` gives) serves
    read_data to read, readline, readlines and iteration, starting again at
    each call of open."""
    state = [_OpenState(read_data)]
    if mock is None:
        mock = MagicMock(name='open', spec=open)
    handle = MagicMock(spec=_open_file_spec())
    handle.__enter__.return_value = handle

    def serve(method, reader):
        def effect(*args, **kwargs):
            if method._mock_return_value is not DEFAULT:
                return DEFAULT
            return reader(*args, **kwargs)
        method.side_effect = effect

    handle.write.return_value = None
    serve(handle.read, lambda *a, **k: state[0].read(*a, **k))
    serve(handle.readline, lambda *a, **k: state[0].readline(*a, **k))
    serve(handle.readlines, lambda *a, **k: state[0].readlines())

    def lines():
        while True:
            line = state[0].readline()
            if not line:
                return
            yield line

    def next_line():
        line = state[0].readline()
        if not line:
            raise StopIteration
        return line

    handle.__iter__.side_effect = lambda: lines()
    handle.__next__ = MagicMock(side_effect=next_line)

    def reopen(*args, **kwargs):
        state[0] = _OpenState(read_data)
        return DEFAULT

    mock.side_effect = reopen
    mock.return_value = handle
    return mock


# -- patch --------------------------------------------------------------------

def _dot_lookup(thing, comp, import_path):
    try:
        return getattr(thing, comp)
    except AttributeError:
        __import__(import_path)
        return getattr(thing, comp)


def _importer(target):
    parts = target.split('.')
    import_path = parts.pop(0)
    thing = __import__(import_path)
    for comp in parts:
        import_path += '.%s' % comp
        thing = _dot_lookup(thing, comp, import_path)
    return thing


def _get_target(target):
    try:
        target, attribute = target.rsplit('.', 1)
    except (TypeError, ValueError, AttributeError):
        raise TypeError('Need a valid target to patch. You supplied: %r'
                        % (target,))
    return (lambda: _importer(target)), attribute


class _patch:
    """One patch: replaces an attribute while active, as a decorator, a
    context manager or between start() and stop()."""

    attribute_name = None
    _active_patches = []

    def __init__(self, getter, attribute, new, spec, create, spec_set,
                 autospec, new_callable, kwargs, *, unsafe=False):
        if new_callable is not None:
            if new is not DEFAULT:
                raise ValueError("Cannot use 'new' and 'new_callable' "
                                 "together")
            if autospec is not None:
                raise ValueError("Cannot use 'autospec' and 'new_callable' "
                                 "together")
        self.getter = getter
        self.attribute = attribute
        self.new = new
        self.new_callable = new_callable
        self.spec = spec
        self.create = create
        self.has_local = False
        self.spec_set = spec_set
        self.autospec = autospec
        self.kwargs = kwargs
        self.additional_patchers = []
        self.unsafe = unsafe
        self._started = False

    def copy(self):
        patcher = _patch(self.getter, self.attribute, self.new, self.spec,
                         self.create, self.spec_set, self.autospec,
                         self.new_callable, self.kwargs, unsafe=self.unsafe)
        patcher.attribute_name = self.attribute_name
        patcher.additional_patchers = [p.copy()
                                       for p in self.additional_patchers]
        return patcher

    def __call__(self, func):
        if isinstance(func, type):
            return self.decorate_class(func)
        if _is_async_func(func):
            return self.decorate_async_callable(func)
        return self.decorate_callable(func)

    def decorate_class(self, klass):
        for attr in dir(klass):
            if not attr.startswith(patch.TEST_PREFIX):
                continue
            value = getattr(klass, attr)
            if not hasattr(value, '__call__'):
                continue
            setattr(klass, attr, self.copy()(value))
        return klass

    @contextlib.contextmanager
    def _all_patches(self, patchings, args, keywargs):
        with contextlib.ExitStack() as stack:
            extra = []
            for patching in patchings:
                arg = stack.enter_context(patching)
                if patching.attribute_name is not None:
                    keywargs.update(arg)
                elif patching.new is DEFAULT:
                    extra.append(arg)
            yield tuple(args) + tuple(extra), keywargs

    def decorate_callable(self, func):
        if hasattr(func, 'patchings'):
            func.patchings.append(self)
            return func

        @_wraps(func)
        def patched(*args, **keywargs):
            with self._all_patches(patched.patchings, args,
                                   keywargs) as (newargs, newkw):
                return func(*newargs, **newkw)
        patched.patchings = [self]
        return patched

    def decorate_async_callable(self, func):
        if hasattr(func, 'patchings'):
            func.patchings.append(self)
            return func

        @_wraps(func)
        async def patched(*args, **keywargs):
            with self._all_patches(patched.patchings, args,
                                   keywargs) as (newargs, newkw):
                return await func(*newargs, **newkw)
        patched.patchings = [self]
        return patched

    def get_original(self):
        target = self.getter()
        name = self.attribute
        original = DEFAULT
        local = False
        try:
            original = target.__dict__[name]
        except (AttributeError, KeyError):
            original = getattr(target, name, DEFAULT)
        else:
            local = True
        if name in builtins.__dict__ and isinstance(target, ModuleType):
            self.create = True
        if not self.create and original is DEFAULT:
            raise AttributeError('%s does not have the attribute %r'
                                 % (target, name))
        return original, local

    def __enter__(self):
        """Apply the patch; answers the object put in place (a dict of
        them for patch.multiple)."""
        new, spec, spec_set = self.new, self.spec, self.spec_set
        autospec, kwargs = self.autospec, self.kwargs
        new_callable = self.new_callable
        self.target = self.getter()
        if spec is False:
            spec = None
        if spec_set is False:
            spec_set = None
        if autospec is False:
            autospec = None
        if spec is not None and autospec is not None:
            raise TypeError("Can't specify spec and autospec")
        if ((spec is not None or autospec is not None) and
                spec_set not in (True, None)):
            raise TypeError("Can't provide explicit spec_set *and* spec or "
                            "autospec")

        original, local = self.get_original()

        if new is DEFAULT and autospec is None:
            inherit = False
            if spec is True:
                spec = original
                if spec_set is True:
                    spec_set = original
                    spec = None
            elif spec is not None:
                if spec_set is True:
                    spec_set = spec
                    spec = None
            elif spec_set is True:
                spec_set = original
            if spec is not None or spec_set is not None:
                if original is DEFAULT:
                    raise TypeError("Can't use 'spec' with create=True")
                if isinstance(original, type):
                    inherit = True
            if spec is None and _is_async_obj(original):
                klass = AsyncMock
            else:
                klass = MagicMock
            _kwargs = {}
            if new_callable is not None:
                klass = new_callable
            elif spec is not None or spec_set is not None:
                this_spec = spec if spec is not None else spec_set
                if _is_list(this_spec):
                    not_callable = '__call__' not in this_spec
                else:
                    not_callable = not callable(this_spec)
                if _is_async_func(this_spec):
                    klass = AsyncMock
                elif not_callable:
                    klass = NonCallableMagicMock
            if spec is not None:
                _kwargs['spec'] = spec
            if spec_set is not None:
                _kwargs['spec_set'] = spec_set
            if (isinstance(klass, type) and issubclass(klass, NonCallableMock)
                    and self.attribute):
                _kwargs['name'] = self.attribute
            _kwargs.update(kwargs)
            new = klass(**_kwargs)
            if inherit and _is_instance_mock(new):
                this_spec = spec if spec is not None else spec_set
                if (not _is_list(this_spec) and
                        not _instance_callable(this_spec)):
                    klass = NonCallableMagicMock
                _kwargs.pop('name', None)
                new.return_value = klass(_new_parent=new, _new_name='()',
                                         **_kwargs)
        elif autospec is not None:
            if new is not DEFAULT:
                raise TypeError("autospec creates the mock for you. Can't "
                                "specify autospec and new.")
            if original is DEFAULT:
                raise TypeError("Can't use 'autospec' with create=True")
            spec_set = bool(spec_set)
            if autospec is True:
                autospec = original
            if _is_instance_mock(self.target):
                raise InvalidSpecError(
                    'Cannot autospec attr %r as the patch target has already '
                    'been mocked out. [target=%r, attr=%r]'
                    % (self.attribute, self.target, autospec))
            if _is_instance_mock(autospec):
                raise InvalidSpecError(
                    'Cannot autospec attr %r from target %r as it has already '
                    'been mocked out. [target=%r, attr=%r]'
                    % (self.attribute, self.target, self.target, autospec))
            new = create_autospec(autospec, spec_set=spec_set,
                                  _name=self.attribute, **kwargs)
        elif kwargs:
            raise TypeError("Can't pass kwargs to a mock we aren't creating")

        self.temp_original = original
        self.is_local = local
        self._exit_stack = contextlib.ExitStack()
        self._started = True
        try:
            setattr(self.target, self.attribute, new)
            if self.attribute_name is not None:
                extra = {}
                if self.new is DEFAULT:
                    extra[self.attribute_name] = new
                for patching in self.additional_patchers:
                    arg = self._exit_stack.enter_context(patching)
                    if patching.new is DEFAULT:
                        extra.update(arg)
                return extra
            return new
        except BaseException:
            if not self.__exit__(*sys.exc_info()):
                raise

    def __exit__(self, *exc_info):
        """Undo the patch."""
        if not self._started:
            return None
        self._started = False
        if self.is_local and self.temp_original is not DEFAULT:
            setattr(self.target, self.attribute, self.temp_original)
        else:
            delattr(self.target, self.attribute)
            if not self.create and (not hasattr(self.target, self.attribute)
                                    or self.attribute in ('__doc__',
                                                          '__module__',
                                                          '__defaults__',
                                                          '__annotations__',
                                                          '__kwdefaults__')):
                setattr(self.target, self.attribute, self.temp_original)
        del self.temp_original
        del self.is_local
        del self.target
        stack = self._exit_stack
        del self._exit_stack
        return stack.__exit__(*exc_info)

    def start(self):
        """Apply the patch and remember it for stop() and patch.stopall()."""
        result = self.__enter__()
        self._active_patches.append(self)
        return result

    def stop(self):
        """Undo a patch applied with start()."""
        try:
            self._active_patches.remove(self)
        except ValueError:
            pass
        return self.__exit__(None, None, None)


def _patch_object(target, attribute, new=DEFAULT, spec=None, create=False,
                  spec_set=None, autospec=None, new_callable=None, *,
                  unsafe=False, **kwargs):
    """patch.object(target, attribute, ...): patch the attribute of the
    given object instead of one named by a dotted string."""
    if type(target) is str:
        raise TypeError('%r must be the actual object to be patched, not a '
                        'str' % (target,))
    return _patch(lambda: target, attribute, new, spec, create, spec_set,
                  autospec, new_callable, kwargs, unsafe=unsafe)


def _patch_multiple(target, spec=None, create=False, spec_set=None,
                    autospec=None, new_callable=None, **kwargs):
    """patch.multiple(target, name=value, ...): several attributes of one
    target at once; names given DEFAULT get a new mock, passed to a
    decorated function as keyword arguments."""
    if type(target) is str:
        getter = lambda: _importer(target)
    else:
        getter = lambda: target
    if not kwargs:
        raise ValueError('Must supply at least one keyword argument with '
                         'patch.multiple')
    items = list(kwargs.items())
    attribute, new = items[0]
    patcher = _patch(getter, attribute, new, spec, create, spec_set,
                     autospec, new_callable, {})
    patcher.attribute_name = attribute
    for attribute, new in items[1:]:
        this = _patch(getter, attribute, new, spec, create, spec_set,
                      autospec, new_callable, {})
        this.attribute_name = attribute
        patcher.additional_patchers.append(this)
    return patcher


def patch(target, new=DEFAULT, spec=None, create=False, spec_set=None,
          autospec=None, new_callable=None, *, unsafe=False, **kwargs):
    """Replace the object named by target ('package.module.Name') while a
    decorated function or class's test methods run, inside a with block,
    or between start() and stop().

    Without new, the replacement is a MagicMock (an AsyncMock for an async
    function), made by new_callable when given, shaped by spec, spec_set or
    autospec, and configured by the extra keyword arguments; it is passed
    to the decorated function as an extra argument, or is the value of the
    with statement."""
    getter, attribute = _get_target(target)
    return _patch(getter, attribute, new, spec, create, spec_set, autospec,
                  new_callable, kwargs, unsafe=unsafe)


class _patch_dict:
    """patch.dict(in_dict, values=(), clear=False, **kwargs): set keys of a
    dictionary (or a dotted name of one) for the duration, restoring its
    whole former content afterwards."""

    def __init__(self, in_dict, values=(), clear=False, **kwargs):
        self.in_dict = in_dict
        self.values = dict(values)
        self.values.update(kwargs)
        self.clear = clear
        self._original = None

    def __call__(self, f):
        if isinstance(f, type):
            return self.decorate_class(f)
        if _is_async_func(f):
            @_wraps(f)
            async def _inner(*args, **kw):
                self._patch_dict()
                try:
                    return await f(*args, **kw)
                finally:
                    self._unpatch_dict()
            return _inner

        @_wraps(f)
        def _inner(*args, **kw):
            self._patch_dict()
            try:
                return f(*args, **kw)
            finally:
                self._unpatch_dict()
        return _inner

    def decorate_class(self, klass):
        for attr in dir(klass):
            value = getattr(klass, attr)
            if attr.startswith(patch.TEST_PREFIX) and hasattr(value,
                                                              '__call__'):
                decorator = _patch_dict(self.in_dict, self.values, self.clear)
                setattr(klass, attr, decorator(value))
        return klass

    def __enter__(self):
        self._patch_dict()
        return self.in_dict

    def _patch_dict(self):
        if isinstance(self.in_dict, str):
            self.in_dict = _importer(self.in_dict)
        in_dict = self.in_dict
        try:
            original = in_dict.copy()
        except AttributeError:
            original = {}
            for key in in_dict:
                original[key] = in_dict[key]
        self._original = original
        if self.clear:
            _clear_dict(in_dict)
        try:
            in_dict.update(self.values)
        except AttributeError:
            for key in self.values:
                in_dict[key] = self.values[key]

    def _unpatch_dict(self):
        in_dict = self.in_dict
        original = self._original
        _clear_dict(in_dict)
        try:
            in_dict.update(original)
        except AttributeError:
            for key in original:
                in_dict[key] = original[key]

    def __exit__(self, *args):
        if self._original is not None:
            self._unpatch_dict()
            self._original = None
        return False

    def start(self):
        result = self.__enter__()
        _patch._active_patches.append(self)
        return result

    def stop(self):
        try:
            _patch._active_patches.remove(self)
        except ValueError:
            pass
        return self.__exit__(None, None, None)


def _clear_dict(in_dict):
    try:
        in_dict.clear()
    except AttributeError:
        for key in list(in_dict):
            del in_dict[key]


def _patch_stopall():
    """Stop every patch started with start(), the latest first."""
    for patcher in reversed(list(_patch._active_patches)):
        patcher.stop()


patch.object = _patch_object
patch.dict = _patch_dict
patch.multiple = _patch_multiple
patch.stopall = _patch_stopall
patch.TEST_PREFIX = 'test'
