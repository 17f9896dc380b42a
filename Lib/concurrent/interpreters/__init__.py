"""Several Python interpreters in one process.

Each interpreter has its own modules and objects; code runs in another
interpreter through an Interpreter object, and values travel between them
through cross-interpreter queues or as call arguments and results.
"""

import threading
import weakref

import _interpreters
from _interpreters import InterpreterError, InterpreterNotFoundError, NotShareableError

from ._queues import create as create_queue, Queue, QueueEmpty, QueueFull

__all__ = [
    'get_current', 'get_main', 'create', 'list_all', 'is_shareable',
    'Interpreter', 'InterpreterError', 'InterpreterNotFoundError', 'ExecutionFailed',
    'NotShareableError', 'create_queue', 'Queue', 'QueueEmpty', 'QueueFull',
]


class ExecutionFailed(InterpreterError):
    """An uncaught exception ended code run in another interpreter.

    ``excinfo`` is a snapshot of that exception: its ``type`` (with
    ``__name__``, ``__qualname__`` and ``__module__``), ``msg``,
    ``formatted`` and ``errdisplay``.
    """

    def __init__(self, excinfo):
        text = getattr(excinfo, 'formatted', None) or str(excinfo)
        super().__init__(text)
        self.excinfo = excinfo

    def __str__(self):
        shown = getattr(self.excinfo, 'errdisplay', None)
        if not shown:
            return super().__str__()
        return f'{super().__str__()}\n\nUncaught in the interpreter:\n\n{shown}'


_WHENCE_TEXT = {
    _interpreters.WHENCE_UNKNOWN: 'unknown',
    _interpreters.WHENCE_RUNTIME: 'runtime init',
    _interpreters.WHENCE_LEGACY_CAPI: 'legacy C-API',
    _interpreters.WHENCE_CAPI: 'C-API',
    _interpreters.WHENCE_XI: 'cross-interpreter C-API',
    _interpreters.WHENCE_STDLIB: '_interpreters module',
}

is_shareable = _interpreters.is_shareable


def get_current():
    """Return the Interpreter object of the running interpreter."""
    iid, whence = _interpreters.get_current()
    return Interpreter(iid, _whence=whence)


def get_main():
    """Return the Interpreter object of the main interpreter."""
    iid, whence = _interpreters.get_main()
    return Interpreter(iid, _whence=whence)


def create():
    """Make a new, isolated interpreter and return its Interpreter object."""
    iid = _interpreters.create(reqrefs=True)
    return Interpreter(iid, _whence=_interpreters.WHENCE_STDLIB, _made_here=True)


def list_all():
    """Return an Interpreter object for every existing interpreter."""
    return [Interpreter(iid, _whence=whence) for iid, whence in _interpreters.list_all()]


_handles = weakref.WeakValueDictionary()
_handles_lock = threading.Lock()


class Interpreter:
    """A handle on one interpreter of this process, by ID."""

    def __new__(cls, id, /, *, _whence=None, _made_here=False):
        if not isinstance(id, int):
            raise TypeError(f'id must be an int, got {id!r}')
        if id < 0:
            raise ValueError(f'id must be a non-negative int, got {id!r}')
        if _whence is None:
            _whence = _interpreters.whence(id)
        with _handles_lock:
            self = _handles.get(id)
            if self is not None:
                return self
            self = super().__new__(cls)
            self._id = id
            self._whence = _whence
            # A handle of an interpreter this module made keeps it alive.
            self._counted = False
            if _whence == _interpreters.WHENCE_STDLIB:
                try:
                    _interpreters.incref(id, implieslink=_made_here)
                    self._counted = True
                except InterpreterError:
                    pass
            _handles[id] = self
            return self

    def __del__(self):
        if getattr(self, '_counted', False):
            self._counted = False
            try:
                _interpreters.decref(self._id)
            except Exception:
                pass

    def __repr__(self):
        return f'{type(self).__name__}({self._id})'

    def __hash__(self):
        return hash(self._id)

    def __reduce__(self):
        return (type(self), (self._id,))

    @property
    def id(self):
        return self._id

    @property
    def whence(self):
        return _WHENCE_TEXT.get(self._whence, 'unknown')

    def is_running(self):
        """Whether code is running in the interpreter right now."""
        return _interpreters.is_running(self._id)

    def close(self):
        """Finalise and destroy the interpreter."""
        self._counted = False
        _interpreters.destroy(self._id)

    def prepare_main(self, ns=None, /, **kwargs):
        """Bind the given names in the interpreter's __main__ module."""
        names = dict(ns) if ns is not None else {}
        names.update(kwargs)
        if names:
            _interpreters.set___main___attrs(self._id, names)
        return self

    def exec(self, code, /):
        """Run source code (or a function's body) in __main__ there.

        An uncaught exception raises ExecutionFailed here.
        """
        excinfo = _interpreters.exec(self._id, code)
        if excinfo is not None:
            raise ExecutionFailed(excinfo)

    def call(self, callable, /, *args, **kwargs):
        """Call the callable in the interpreter and return its result.

        An uncaught exception raises ExecutionFailed here.
        """
        result, excinfo = _interpreters.call(self._id, callable, args, kwargs)
        if excinfo is not None:
            raise ExecutionFailed(excinfo)
        return result

    def call_in_thread(self, callable, /, *args, **kwargs):
        """Start a thread that makes the call in the interpreter; return it."""
        def run():
            self.call(callable, *args, **kwargs)
        t = threading.Thread(target=run)
        t.start()
        return t
