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
        # The first line is the summary; below it, when the snapshot has
        # one, comes the traceback display as the other interpreter drew it.
        summary = super().__str__()
        display = getattr(self.excinfo, 'errdisplay', None)
        if not display:
            return summary
        return '\n\n'.join((summary, 'Uncaught in the interpreter:', display))


# Layout of the Interpreter objects.
#
# One Interpreter object stands for one interpreter id: `_live` maps an id to
# its object for as long as anything holds that object, so asking twice for
# the same id gives the same object.  An interpreter this module created is
# kept alive by a reference count in _interpreters: its object takes one
# reference when it is made, and a weakref.finalize hook (`_release`) gives it
# back when the object is collected, which destroys the interpreter if
# nothing else holds it.  close() destroys it at once and cancels the hook.

def _origin_text(code):
    # The native module reports where an interpreter came from as a small
    # int; Interpreter.whence shows it as text.
    names = (
        ('WHENCE_RUNTIME', 'runtime init'),
        ('WHENCE_LEGACY_CAPI', 'legacy C-API'),
        ('WHENCE_CAPI', 'C-API'),
        ('WHENCE_XI', 'cross-interpreter C-API'),
        ('WHENCE_STDLIB', '_interpreters module'),
    )
    for attr, text in names:
        if getattr(_interpreters, attr) == code:
            return text
    return 'unknown'


_live = weakref.WeakValueDictionary()
_live_lock = threading.Lock()


def _release(iid):
    try:
        _interpreters.decref(iid)
    except InterpreterNotFoundError:
        pass   # already destroyed by someone else


def _check_id(iid):
    if not isinstance(iid, int):
        raise TypeError(f'id must be an int, got {iid!r}')
    if iid < 0:
        raise ValueError(f'id must be a non-negative int, got {iid!r}')


def _handle(iid, whence=None, cls=None):
    """The one Interpreter object for iid, made on first use."""
    _check_id(iid)
    with _live_lock:
        obj = _live.get(iid)
        if obj is not None:
            return obj
        if whence is None:
            whence = _interpreters.whence(iid)
        obj = object.__new__(cls or Interpreter)
        obj._id = iid
        obj._whence = whence
        obj._hold = None
        if whence == _interpreters.WHENCE_STDLIB:
            _interpreters.incref(iid)
            obj._hold = weakref.finalize(obj, _release, iid)
            obj._hold.atexit = False
        _live[iid] = obj
        return obj


is_shareable = _interpreters.is_shareable


def get_current():
    """Return the Interpreter object of the running interpreter."""
    iid, whence = _interpreters.get_current()
    return _handle(iid, whence)


def get_main():
    """Return the Interpreter object of the main interpreter."""
    iid, whence = _interpreters.get_main()
    return _handle(iid, whence)


def create():
    """Make a new, isolated interpreter and return its Interpreter object."""
    iid = _interpreters.create(reqrefs=True)
    return _handle(iid, _interpreters.WHENCE_STDLIB)


def list_all():
    """Return an Interpreter object for every existing interpreter."""
    return [_handle(iid, whence) for iid, whence in _interpreters.list_all()]


class Interpreter:
    """A handle on one interpreter, found by its id."""

    def __new__(cls, id, /):
        return _handle(id, cls=cls)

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
        return _origin_text(self._whence)

    def is_running(self):
        """Whether code is running in the interpreter right now."""
        return _interpreters.is_running(self._id)

    def close(self):
        """Finalise and destroy the interpreter."""
        if self._hold is not None:
            self._hold.detach()
            self._hold = None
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
