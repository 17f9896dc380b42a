"""Set handlers for asynchronous events (signals) and work with signal masks.

Everything of the native `_signal` module is offered here; signal numbers,
handler constants and mask operations come back as IntEnum members."""

# Design.
#   * The native module does all the work; this one re-exports it and adds
#     three IntEnum classes built from `_signal`'s own constants: Signals
#     (SIGxxx numbers), Handlers (SIG_DFL, SIG_IGN) and Sigmasks (the `how`
#     values of pthread_sigmask, only where that function exists). Members
#     are ordered by value and replace the plain ints as module globals.
#   * Each enum gets a number -> member dict (`_signal_for`, `_handler_for`)
#     so results are turned into members with one dict lookup; numbers
#     without a member (real-time signals) are returned unchanged.
#   * The functions that take or give signal numbers or handler constants
#     are shadowed by thin Python versions, defined only where `_signal` has
#     the function; `_take_identity` then gives each the native function's
#     help text (nothing else: they stay functions of this module).

import _signal
from _signal import *
import enum as _enum


def _enum_of_constants(title, admit):
    """IntEnum `title` over the `_signal` constants whose names `admit`
    accepts, its members also set as globals of this module."""
    picked = sorted((value, name) for name, value in vars(_signal).items() if admit(name))
    made = _enum.IntEnum(title, [(name, value) for value, name in picked], module=__name__)
    globals().update(made.__members__)
    return made


def _is_signal_name(name):
    return name.startswith("SIG") and not name.startswith("SIG_") and name.isupper()


Signals = _enum_of_constants("Signals", _is_signal_name)
Handlers = _enum_of_constants("Handlers", lambda name: name in ("SIG_DFL", "SIG_IGN"))
if hasattr(_signal, "pthread_sigmask"):
    Sigmasks = _enum_of_constants("Sigmasks",
                                  lambda name: name in ("SIG_BLOCK", "SIG_UNBLOCK", "SIG_SETMASK"))

_signal_for = {member.value: member for member in Signals}
_handler_for = {member.value: member for member in Handlers}


def _signal_set(numbers):
    return {_signal_for.get(n, n) for n in numbers}


def _handler_out(action):
    # Only the int constants become members: a Python handler may not even
    # be hashable.
    if type(action) is int:
        return _handler_for.get(action, action)
    return action


def signal(signalnum, handler):
    if isinstance(handler, int):
        handler = int(handler)
    return _handler_out(_signal.signal(signalnum, handler))


def getsignal(signalnum):
    return _handler_out(_signal.getsignal(signalnum))


if hasattr(_signal, "pthread_sigmask"):
    def pthread_sigmask(how, mask):
        return _signal_set(_signal.pthread_sigmask(how, mask))

if hasattr(_signal, "sigpending"):
    def sigpending():
        return _signal_set(_signal.sigpending())

if hasattr(_signal, "sigwait"):
    def sigwait(sigset):
        number = _signal.sigwait(sigset)
        return _signal_for.get(number, number)

if hasattr(_signal, "valid_signals"):
    def valid_signals():
        return _signal_set(_signal.valid_signals())


def _take_identity():
    space = globals()
    for name in ("signal", "getsignal", "pthread_sigmask", "sigpending", "sigwait", "valid_signals"):
        if hasattr(_signal, name):
            # The help text only: the wrappers stay this module's own
            # functions, so pickle finds them here by name.
            space[name].__doc__ = getattr(_signal, name).__doc__


_take_identity()
