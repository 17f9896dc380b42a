"""Set handlers for asynchronous events: the native _signal module with
its signal numbers, handler constants and mask operations given as
enums."""

import _signal
from _signal import *
from enum import IntEnum as _IntEnum
from functools import wraps as _wraps

_globals = globals()


def _make_enum(name, accept):
    # Sorted by value then name, so that of two names for one number the
    # alphabetically first is the member's name and the other an alias.
    members = sorted(((n, v) for n, v in vars(_signal).items() if accept(n)),
                     key=lambda t: (t[1], t[0]))
    cls = _IntEnum(name, members, module=__name__)
    for member_name in cls.__members__:
        _globals[member_name] = cls[member_name]
    return cls


Signals = _make_enum('Signals', lambda name: name.isupper() and (
    (name.startswith('SIG') and not name.startswith('SIG_')) or name.startswith('CTRL_')))
Handlers = _make_enum('Handlers', lambda name: name in ('SIG_DFL', 'SIG_IGN'))
if 'pthread_sigmask' in _globals:
    Sigmasks = _make_enum('Sigmasks',
                          lambda name: name in ('SIG_BLOCK', 'SIG_UNBLOCK', 'SIG_SETMASK'))


def _int_to_enum(value, enum_klass):
    """The enum member for an int; the value itself when it is not an int
    or names no member."""
    if not isinstance(value, int):
        return value
    try:
        return enum_klass(value)
    except ValueError:
        return value


def _enum_to_int(value):
    """The int of an IntEnum member; the value itself otherwise."""
    try:
        return int(value)
    except (ValueError, TypeError):
        return value


@_wraps(_signal.signal)
def signal(signalnum, handler):
    handler = _signal.signal(_enum_to_int(signalnum), _enum_to_int(handler))
    return _int_to_enum(handler, Handlers)


@_wraps(_signal.getsignal)
def getsignal(signalnum):
    handler = _signal.getsignal(signalnum)
    return _int_to_enum(handler, Handlers)


if 'pthread_sigmask' in _globals:
    @_wraps(_signal.pthread_sigmask)
    def pthread_sigmask(how, mask):
        sigs_set = _signal.pthread_sigmask(how, mask)
        return set(_int_to_enum(x, Signals) for x in sigs_set)


if 'sigpending' in _globals:
    @_wraps(_signal.sigpending)
    def sigpending():
        return {_int_to_enum(x, Signals) for x in _signal.sigpending()}


if 'sigwait' in _globals:
    @_wraps(_signal.sigwait)
    def sigwait(sigset):
        retsig = _signal.sigwait(sigset)
        return _int_to_enum(retsig, Signals)


if 'valid_signals' in _globals:
    @_wraps(_signal.valid_signals)
    def valid_signals():
        return {_int_to_enum(x, Signals) for x in _signal.valid_signals()}


del _globals, _wraps, _make_enum
