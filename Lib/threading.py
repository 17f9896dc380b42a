"""Threads and the synchronisation objects between them, over _thread.

Thread runs a callable in a new operating-system thread; Lock, RLock,
Condition, Semaphore, BoundedSemaphore, Event and Barrier coordinate
threads; Timer runs a function after a delay; local holds per-thread data.
"""

import os as _os
import sys as _sys
import _thread
from time import monotonic as _now
from _weakrefset import WeakSet as _WeakSet

__all__ = [
    # Taken from _thread as they are.
    "get_ident", "get_native_id", "stack_size", "local", "ThreadError",
    "TIMEOUT_MAX", "Lock", "RLock", "ExceptHookArgs", "excepthook",
    # Trace and profile functions of new threads.
    "settrace", "settrace_all_threads", "gettrace",
    "setprofile", "setprofile_all_threads", "getprofile",
    # Synchronisation between threads.
    "Condition", "Semaphore", "BoundedSemaphore", "Event", "Barrier",
    "BrokenBarrierError",
    # Threads and the registry of them.
    "Thread", "Timer", "current_thread", "main_thread", "active_count",
    "enumerate",
]

# What _thread provides as it is.
get_ident = _thread.get_ident
get_native_id = _thread.get_native_id
stack_size = _thread.stack_size
local = _thread._local
ThreadError = _thread.error
TIMEOUT_MAX = _thread.TIMEOUT_MAX
Lock = _thread.lock
ExceptHookArgs = _thread._ExceptHookArgs
excepthook = _thread._excepthook
# The original hook, kept for programs that replace excepthook.
__excepthook__ = excepthook

_new_lock = _thread.allocate_lock


def _deprecated(old, advice):
    # Warns the caller of a deprecated alias; advice names what to do
    # instead ("use notify_all()", "get the name attribute").
    import warnings
    warnings.warn(f"{old} is deprecated, {advice} instead",
                  DeprecationWarning, stacklevel=3)


def RLock(*args, **kwargs):
    """A reentrant lock: the thread holding it may acquire it again, and
    must release it as many times."""
    return _thread.RLock(*args, **kwargs)


# -- trace and profile functions for new threads ---------------------------

_start_tracer = None
_start_profiler = None


def settrace(func):
    """Set the trace function of every thread started from now on."""
    global _start_tracer
    _start_tracer = func


def settrace_all_threads(func):
    """Set the trace function of every thread, running or started later."""
    settrace(func)
    _sys._settraceallthreads(func)


def gettrace():
    """The trace function set by settrace()."""
    return _start_tracer


def setprofile(func):
    """Set the profile function of every thread started from now on."""
    global _start_profiler
    _start_profiler = func


def setprofile_all_threads(func):
    """Set the profile function of every thread, running or started later."""
    setprofile(func)
    _sys._setprofileallthreads(func)


def getprofile():
    """The profile function set by setprofile()."""
    return _start_profiler


# -- Condition ----------------------------------------------------------------

def _owns(lock):
    # Whether the calling thread holds lock: the lock's own answer when it
    # has one, else a probe (a plain lock held by anyone counts as held).
    probe = getattr(lock, "_is_owned", None)
    if probe is not None:
        return probe()
    if lock.acquire(False):
        lock.release()
        return False
    return True


class Condition:
    """A condition variable over a lock (a new RLock by default).

    wait() releases the lock until notify() or notify_all() wakes the
    waiter, then takes it back; all three need the lock held."""

    def __init__(self, lock=None):
        if lock is None:
            lock = RLock()
        self._lock = lock
        self.acquire = lock.acquire
        self.release = lock.release
        # One private lock per waiting thread, in arrival order; notify
        # releases them.
        self._sleepers = []

    def __enter__(self):
        return self._lock.__enter__()

    def __exit__(self, *exc_info):
        return self._lock.__exit__(*exc_info)

    def __repr__(self):
        return "<Condition(%s, %d)>" % (self._lock, len(self._sleepers))

    def wait(self, timeout=None):
        """Wait until notified or until timeout seconds pass; returns False
        on a time-out, True otherwise."""
        if not _owns(self._lock):
            raise RuntimeError("cannot wait on un-acquired lock")
        if timeout is None:
            blocking, limit = True, -1
        elif timeout > 0:
            blocking, limit = True, timeout
        else:
            blocking, limit = False, -1
        gate = _new_gate()
        self._sleepers.append(gate)
        try:
            # Letting the lock go, sleeping and taking the lock back are one
            # native step: a signal handler, which runs between instructions,
            # cannot raise in between, so wait() never leaves without the lock.
            _thread._condition_wait(self._lock, gate, blocking, limit)
        finally:
            # Back under the lock. A gate still listed was never handed to a
            # notifier: this waiter gave up. One taken out was notified, even
            # if the wake-up came as the time ran out.
            still_listed = gate in self._sleepers
            if still_listed:
                self._sleepers.remove(gate)
        return not still_listed

    def wait_for(self, predicate, timeout=None):
        """Wait until predicate() is true (or timeout passes); returns the
        last value of predicate()."""
        deadline = None if timeout is None else _now() + timeout
        while True:
            result = predicate()
            if result:
                return result
            if deadline is None:
                self.wait()
                continue
            left = deadline - _now()
            if left <= 0:
                return result
            self.wait(left)

    def notify(self, n=1):
        """Wake up to n threads waiting here."""
        if not _owns(self._lock):
            raise RuntimeError("cannot notify on un-acquired lock")
        # Each gate leaves the list before it is released, both under the
        # lock, so no gate is released twice and a waiter that gave up has
        # already taken its own out.
        sleepers = self._sleepers
        while n > 0 and sleepers:
            sleepers.pop(0).release()
            n -= 1

    def notify_all(self):
        """Wake every thread waiting here."""
        self.notify(len(self._sleepers))

    def notifyAll(self):
        """Deprecated alias of notify_all()."""
        _deprecated("notifyAll()", "use notify_all()")
        self.notify_all()


# -- semaphores, Event, Barrier -------------------------------------------------
#
# Semaphore and Event do not sit on a Condition: each keeps a small guard lock
# and a list of "gates", one held plain lock per blocked thread. Waking a thread
# means releasing its gate. A semaphore hands a released permit straight to the
# oldest blocked acquirer (so permits go out first come, first served); an Event
# has a gate list only while it is clear, and None stands for "set". A thread
# that gives up (time-out or an exception while asleep) takes its gate back out
# under the guard; finding it gone tells it that it was woken after all.
# Barrier keeps one record per round of arrivals: the last arrival settles the
# round and puts a fresh one in its place, so a new round can fill while the
# threads of the old one are still leaving.
#
# A forked child has only the thread that forked. Every Event and Semaphore
# is listed (weakly) so that the child can give each a fresh guard, as a
# thread of the parent may have held it at the fork, and drop the gates of
# the parent's blocked threads, which would otherwise be woken, or handed
# permits, in vain.

_guarded = _WeakSet()


def _sleep_on(gate, timeout):
    # Block on a held gate until another thread releases it or timeout (None:
    # no limit; zero or less: just a look) runs out. True when released.
    if timeout is None:
        return gate.acquire()
    if timeout > 0:
        return gate.acquire(True, min(timeout, TIMEOUT_MAX))
    return gate.acquire(False)


def _new_gate():
    gate = _new_lock()
    gate.acquire()
    return gate


def _take_back(guard, gates, gate):
    # Remove gate from gates if it is still there; False means a waker got to
    # it first (and released it).
    with guard:
        try:
            gates.remove(gate)
        except ValueError:
            return False
        return True


class Semaphore:
    """A counter that acquire() decrements (waiting while it is zero) and
    release() increments."""

    def __init__(self, value=1):
        if value < 0:
            raise ValueError("semaphore initial value must be >= 0")
        self._guard = _new_lock()
        self._spare = value     # permits nobody holds
        self._queue = []        # gates of blocked acquirers, oldest first
        _guarded.add(self)

    def _start_over_in_child(self):
        self._guard = _new_lock()
        self._queue = []

    def __repr__(self):
        cls = self.__class__
        return (f"<{cls.__module__}.{cls.__qualname__} at {id(self):#x}:"
                f" value={self._spare}>")

    def acquire(self, blocking=True, timeout=None):
        """Decrement the counter, waiting (unless blocking is false) for at
        most timeout seconds while it is zero. Returns whether it did."""
        if not blocking and timeout is not None:
            raise ValueError("can't specify timeout for non-blocking acquire")
        with self._guard:
            if self._spare:
                self._spare -= 1
                return True
            if not blocking:
                return False
            gate = _new_gate()
            self._queue.append(gate)
        try:
            if _sleep_on(gate, timeout):
                return True
        except BaseException:
            if not _take_back(self._guard, self._queue, gate):
                # A permit reached us as we were interrupted: pass it on.
                with self._guard:
                    self._hand_out(1)
            raise
        return not _take_back(self._guard, self._queue, gate)

    __enter__ = acquire

    def _hand_out(self, n):
        # With the guard held: n permits go to blocked acquirers first, the
        # rest to the spare count.
        queue = self._queue
        while n and queue:
            queue.pop(0).release()
            n -= 1
        self._spare += n

    def release(self, n=1):
        """Increment the counter by n, waking as many waiters."""
        if n < 1:
            raise ValueError("n must be one or more")
        with self._guard:
            self._hand_out(n)

    def __exit__(self, *exc_info):
        self.release()


class BoundedSemaphore(Semaphore):
    """A semaphore whose counter may not rise above its initial value."""

    def __init__(self, value=1):
        super().__init__(value)
        self._ceiling = value

    def __repr__(self):
        cls = self.__class__
        return (f"<{cls.__module__}.{cls.__qualname__} at {id(self):#x}:"
                f" value={self._spare}/{self._ceiling}>")

    def release(self, n=1):
        if n < 1:
            raise ValueError("n must be one or more")
        with self._guard:
            if self._spare + n > self._ceiling:
                raise ValueError("Semaphore released too many times")
            self._hand_out(n)


class Event:
    """A flag that threads can wait for; set() wakes them all."""

    def __init__(self):
        self._guard = _new_lock()
        # None while the flag is set, else the gates of the waiting threads.
        self._sleepers = []
        _guarded.add(self)

    def _start_over_in_child(self):
        self._guard = _new_lock()
        if self._sleepers is not None:
            self._sleepers = []

    def __repr__(self):
        cls = self.__class__
        state = "unset" if self._sleepers is not None else "set"
        return f"<{cls.__module__}.{cls.__qualname__} at {id(self):#x}: {state}>"

    def is_set(self):
        """Whether the flag is set."""
        return self._sleepers is None

    def isSet(self):
        """Deprecated alias of is_set()."""
        _deprecated("isSet()", "use is_set()")
        return self.is_set()

    def set(self):
        """Set the flag and wake every waiter."""
        with self._guard:
            sleepers = self._sleepers
            if sleepers is None:
                return
            self._sleepers = None
            while sleepers:
                sleepers.pop().release()

    def clear(self):
        """Reset the flag."""
        with self._guard:
            if self._sleepers is None:
                self._sleepers = []

    def wait(self, timeout=None):
        """Wait until the flag is set or timeout seconds pass; True unless
        the time ran out with the flag still clear."""
        with self._guard:
            sleepers = self._sleepers
            if sleepers is None:
                return True
            gate = _new_gate()
            sleepers.append(gate)
        try:
            if _sleep_on(gate, timeout):
                return True
        except BaseException:
            _take_back(self._guard, sleepers, gate)
            raise
        # Timed out, unless set() released the gate meanwhile.
        return not _take_back(self._guard, sleepers, gate)


class BrokenBarrierError(RuntimeError):
    """Raised by a Barrier that is broken or reset while threads wait."""


class _Round:
    # One filling of a Barrier: how many threads came, and how it ended
    # (None while filling, True when all passed, False when broken).
    __slots__ = ("arrived", "passed")

    def __init__(self):
        self.arrived = 0
        self.passed = None


class Barrier:
    """Makes `parties` threads wait until all of them have called wait();
    then all go on together and the barrier can be used again."""

    def __init__(self, parties, action=None, timeout=None):
        if parties < 1:
            raise ValueError("parties must be >= 1")
        self._cond = Condition(_new_lock())
        self._parties = parties
        self._action = action
        self._timeout = timeout
        # The round new arrivals join; a broken one stays until reset().
        self._round = _Round()

    def __repr__(self):
        cls = self.__class__
        head = f"<{cls.__module__}.{cls.__qualname__} at {id(self):#x}"
        if self.broken:
            return head + ": broken>"
        return head + f": waiters={self.n_waiting}/{self.parties}>"

    def wait(self, timeout=None):
        """Wait for the other parties; returns this thread's arrival index
        (0 to parties - 1). The last to arrive runs the action."""
        if timeout is None:
            timeout = self._timeout
        cond = self._cond
        with cond:
            rnd = self._round
            if rnd.passed is False:
                raise BrokenBarrierError
            index = rnd.arrived
            rnd.arrived = index + 1
            if rnd.arrived == self._parties:
                self._complete(rnd)
                return index
            try:
                in_time = cond.wait_for(lambda: rnd.passed is not None, timeout)
            except BaseException:
                # Interrupted (by a signal handler's exception, say): this
                # thread no longer counts as waiting in a round still filling.
                if rnd.passed is None:
                    rnd.arrived -= 1
                raise
            if not in_time:
                self._settle(rnd, False)
            if not rnd.passed:
                raise BrokenBarrierError
            return index

    def _settle(self, rnd, passed):
        # With the lock held: end rnd and wake its waiters. A passed round
        # makes way for a fresh one; a broken one stays current.
        if rnd.passed is None:
            rnd.passed = passed
            if passed:
                self._round = _Round()
            self._cond.notify_all()

    def _complete(self, rnd):
        if self._action is not None:
            try:
                self._action()
            except BaseException:
                self._settle(rnd, False)
                raise
        self._settle(rnd, True)

    def reset(self):
        """Return the barrier to its empty state; threads waiting get
        BrokenBarrierError."""
        with self._cond:
            self._settle(self._round, False)
            self._round = _Round()

    def abort(self):
        """Break the barrier: current and later wait() calls fail until
        reset()."""
        with self._cond:
            self._settle(self._round, False)

    @property
    def parties(self):
        """The number of threads needed to pass."""
        return self._parties

    @property
    def n_waiting(self):
        """The number of threads waiting now."""
        rnd = self._round
        return rnd.arrived if rnd.passed is None else 0

    @property
    def broken(self):
        """Whether the barrier is broken."""
        return self._round.passed is False


# -- the thread registry ------------------------------------------------------

# Threads running Python code, by ident, and threads being started.
_registry_lock = RLock()
_active = {}
_limbo = {}

_name_lock = _new_lock()
_name_serial = 0


def _next_serial():
    global _name_serial
    with _name_lock:
        _name_serial += 1
        return _name_serial


def _name_for(name, target):
    # A Thread's name: the one given, else a numbered one that mentions the
    # target's name when it has one.
    if name:
        return str(name)
    made = "Thread-%d" % _next_serial()
    target_name = getattr(target, "__name__", None) if target is not None else None
    return made if target_name is None else "%s (%s)" % (made, target_name)


def _label_this_os_thread(name):
    # Show name as the calling thread's label in the operating system (what
    # ps, top and debuggers list). _thread.set_name cuts the label to what
    # the system keeps and writes it as UTF-8, a code point in U+DC80..U+DCFF
    # as the byte it escapes; any other lone surrogate it refuses with
    # UnicodeEncodeError. The label is only a hint, so such code points are
    # shown as "?" and every str name gives one: naming never fails.
    if not name.isascii():
        name = "".join(
            "?" if 0xD800 <= ord(ch) <= 0xDFFF and not 0xDC80 <= ord(ch) <= 0xDCFF
            else ch
            for ch in name)
    _thread.set_name(name)


def _context_for_start():
    # The context a thread made with context=None runs in, built by the
    # thread that calls start(): a copy of that thread's current context
    # when sys.flags.thread_inherit_context is set, else an empty one.
    import _contextvars
    if getattr(_sys.flags, "thread_inherit_context", False):
        return _contextvars.copy_context()
    return _contextvars.Context()


# The stages of a Thread's life: made; being started (start() waits for the
# new thread to enter the registry); running; ended. Ended is learned from
# the thread's handle and recorded when first seen.
_NEW, _STARTING, _RUNNING, _ENDED = "new", "starting", "running", "ended"

# The actions that only some stages allow: those stages, and the complaint
# an action meets in any other.
_STAGE_RULES = {
    "start": ({_NEW}, "threads can only be started once"),
    "join": ({_RUNNING, _ENDED}, "cannot join thread before it is started"),
    "daemon": ({_NEW}, "cannot set daemon status of active thread"),
}

_NO_DAEMONS = "daemon threads are disabled in this (sub)interpreter"

# What repr() says of each stage.
_STAGE_WORDS = {_NEW: "initial", _STARTING: "initial", _RUNNING: "started",
                _ENDED: "stopped"}


class Thread:
    """A thread of control: run() (by default the target with args and
    kwargs) in a new operating-system thread once start() is called."""

    def __init__(self, group=None, target=None, name=None,
                 args=(), kwargs=None, *, daemon=None, context=None):
        if group is not None:
            raise AssertionError("group argument must be None for now")
        name = _name_for(name, target)
        if daemon is None:
            daemon = current_thread().daemon
        elif daemon and not _thread.daemon_threads_allowed():
            raise RuntimeError(_NO_DAEMONS)
        self._prepare(name, daemon, target, args, kwargs, context)

    def _prepare(self, name, daemon, target=None, args=(), kwargs=None, context=None):
        # What every Thread object holds, the stand-ins for threads this
        # module did not start included.
        self._life_stage = _NEW
        self._name = name
        self._daemonic = bool(daemon)
        self._target = target
        self._args = args
        self._kwargs = {} if kwargs is None else kwargs
        self._context = context
        self._handle = _thread._ThreadHandle()
        self._ident = None
        self._native_id = None
        # Where reports about this thread go once sys.stderr is gone (the
        # default excepthook reads it too).
        self._stderr = _sys.stderr

    def _adopt(self, ident):
        # Make this object stand for the existing thread ident, running.
        self._ident = ident
        self._native_id = get_native_id() if ident == get_ident() else None
        self._handle = _thread._make_thread_handle(ident)
        self._life_stage = _RUNNING

    def _require(self, action=None):
        # The thread's stage now, once it is known that __init__ ran and
        # that action (a key of _STAGE_RULES, or None) is allowed in it.
        stage = getattr(self, "_life_stage", None)
        if stage is None:
            raise RuntimeError("Thread.__init__() not called")
        if stage is _RUNNING and self._handle.is_done():
            stage = self._life_stage = _ENDED
        if action is not None:
            allowed, complaint = _STAGE_RULES[action]
            if stage not in allowed:
                raise RuntimeError(complaint)
        return stage

    def __repr__(self):
        try:
            stage = self._require()
        except RuntimeError:
            return "<%s(<uninitialized>)>" % self.__class__.__name__
        words = [_STAGE_WORDS[stage]]
        if self._daemonic:
            words.append("daemon")
        if self._ident is not None:
            words.append(str(self._ident))
        return "<%s(%s, %s)>" % (self.__class__.__name__, self._name, " ".join(words))

    def start(self):
        """Start the thread; at most once per Thread object."""
        with _registry_lock:
            self._require("start")
            if self._daemonic and not _thread.daemon_threads_allowed():
                raise RuntimeError(_NO_DAEMONS)
            self._life_stage = _STARTING
            _limbo[self] = self
        context = self._context
        if context is None:
            context = _context_for_start()
        # Held until the new thread is in the registry.
        entered = _new_gate()
        try:
            _thread.start_joinable_thread(lambda: self._enter(entered, context),
                                          handle=self._handle, daemon=self._daemonic)
        except BaseException:
            with _registry_lock:
                _limbo.pop(self, None)
                self._life_stage = _NEW
            raise
        entered.acquire()

    def run(self):
        """What the thread does: calls the target with the arguments given
        to the constructor. Subclasses may override it."""
        # The work is taken off the object before it is done, so from then
        # on only this call refers to the target and its arguments: they are
        # freed as the call ends, by return or by exception, and a finished
        # Thread keeps none of them alive.
        target, args, kwargs = self._target, self._args, self._kwargs
        del self._target, self._args, self._kwargs
        if target is not None:
            target(*args, **kwargs)

    def _enter(self, entered, context):
        # The first code the new thread runs.
        try:
            try:
                self._ident = get_ident()
                self._native_id = get_native_id()
                with _registry_lock:
                    _limbo.pop(self, None)
                    _active[self._ident] = self
                    self._life_stage = _RUNNING
                # Labelled before start() returns, so the label is in place
                # for the caller to see; it comes after the registry entry,
                # which the outer finally takes out again whatever happens.
                _label_this_os_thread(self._name)
            finally:
                entered.release()
            if _start_tracer is not None:
                _sys.settrace(_start_tracer)
            if _start_profiler is not None:
                _sys.setprofile(_start_profiler)
            escaped = None
            try:
                context.run(self.run)
            except BaseException as exc:
                escaped = exc
            # Reported once the handler is left, so nothing the hooks raise
            # is chained to the escaped exception. Then it is let go: its
            # traceback holds this frame, which would otherwise hold it back
            # in a cycle, and with it run()'s frame, target and arguments.
            if escaped is not None:
                self._report(escaped)
                escaped = None
        finally:
            with _registry_lock:
                _active.pop(get_ident(), None)

    def _report(self, exc):
        # threading.excepthook (looked up now, so a replacement counts)
        # receives what escaped run(). Should it fail, sys.excepthook as it
        # is now reports that failure; without one, the failure is written
        # to the stream saved when the thread was made.
        try:
            excepthook(ExceptHookArgs((type(exc), exc, exc.__traceback__, self)))
        except BaseException as failure:
            sys_hook = _sys.excepthook
            if sys_hook is not None:
                sys_hook(type(failure), failure, failure.__traceback__)
            elif self._stderr is not None:
                from traceback import print_exception
                print_exception(failure, file=self._stderr)

    def join(self, timeout=None):
        """Wait until the thread ends, or for at most timeout seconds
        (then check is_alive() to know which)."""
        stage = self._require("join")
        if _active.get(get_ident()) is self:
            raise RuntimeError("cannot join current thread")
        if stage is _ENDED:
            return
        # A time-out at or below zero only looks.
        if timeout is not None and timeout < 0:
            timeout = 0
        self._handle.join(timeout)

    def is_alive(self):
        """Whether the thread has started and not yet ended."""
        return self._require() is _RUNNING

    @property
    def name(self):
        """The thread's name (not necessarily unique)."""
        self._require()
        return self._name

    @name.setter
    def name(self, name):
        self._require()
        self._name = str(name)
        # The system label can be given only from inside a thread, so it
        # follows a rename made by the thread itself; another thread's label
        # keeps the name it started with.
        if self._ident == get_ident():
            _label_this_os_thread(self._name)

    @property
    def ident(self):
        """The thread's identifier (get_ident() inside it), None before
        it starts."""
        self._require()
        return self._ident

    @property
    def native_id(self):
        """The operating system's id for the thread, None before it starts."""
        self._require()
        return self._native_id

    @property
    def daemon(self):
        """Whether the program may end while this thread still runs."""
        self._require()
        return self._daemonic

    @daemon.setter
    def daemon(self, value):
        self._require("daemon")
        if value and not _thread.daemon_threads_allowed():
            raise RuntimeError(_NO_DAEMONS)
        self._daemonic = bool(value)

    def isDaemon(self):
        """Deprecated getter of daemon."""
        _deprecated("isDaemon()", "get the daemon attribute")
        return self.daemon

    def setDaemon(self, daemonic):
        """Deprecated setter of daemon."""
        _deprecated("setDaemon()", "set the daemon attribute")
        self.daemon = daemonic

    def getName(self):
        """Deprecated getter of name."""
        _deprecated("getName()", "get the name attribute")
        return self.name

    def setName(self, name):
        """Deprecated setter of name."""
        _deprecated("setName()", "set the name attribute")
        self.name = name

    def _mark_ended(self):
        # Recorded as over without its own end being seen: a thread of the
        # parent that does not exist in a forked child, or the program's
        # thread once the interpreter exits on it.
        self._life_stage = _ENDED
        try:
            self._handle._set_done()
        except RuntimeError:
            pass


class Timer(Thread):
    """A thread that waits interval seconds after start(), then calls
    function(*args, **kwargs), unless cancel() ends the wait first."""

    def __init__(self, interval, function, args=None, kwargs=None):
        super().__init__()
        self.interval = interval
        self.function = function
        # None stands for no arguments: an empty list and an empty dict.
        self.args = [] if args is None else args
        self.kwargs = {} if kwargs is None else kwargs
        # One event for both ends of the timer's life: cancel() sets it to
        # cut the wait short, run() sets it once the function has returned.
        self.finished = Event()

    def cancel(self):
        """Call the timer off while it still waits; once the function has
        been called this changes nothing."""
        self.finished.set()

    def run(self):
        if self.finished.wait(self.interval):
            return      # called off: the event is already set
        self.function(*self.args, **self.kwargs)
        self.finished.set()


class _ProgramThread(Thread):
    # The thread the interpreter started in.

    def __init__(self):
        super().__init__(name="MainThread", daemon=False)
        self._adopt(_thread._get_main_thread_ident())
        with _registry_lock:
            _active[self._ident] = self


# What a stand-in refuses whatever its stage.
_STAND_IN_REFUSALS = {
    "join": "cannot join a dummy thread",
    "daemon": "cannot set daemon status of a dummy thread",
}


class _ForeignThread(Thread):
    # Stands for a thread not started through this module (one from
    # _thread.start_new_thread or from native code): always a daemon, and
    # it cannot be joined. Nothing tells this module when such a thread
    # ends, so the registry is swept of ended ones when it is read.

    def __init__(self):
        # Not Thread.__init__: its default daemon status comes from
        # current_thread(), which is what is being made here.
        self._prepare("Dummy-%d" % _next_serial(), True)
        self._adopt(get_ident())
        with _registry_lock:
            _active[self._ident] = self
            _strangers[self._ident] = self

    def _require(self, action=None):
        complaint = _STAND_IN_REFUSALS.get(action)
        if complaint is not None:
            raise RuntimeError(complaint)
        return super()._require(action)

    def is_alive(self):
        if self._require() is not _RUNNING:
            return False
        if self._ident in _known_idents():
            return True
        self._ended()
        return False

    def _ended(self):
        self._life_stage = _ENDED
        try:
            self._handle._set_done()
        except RuntimeError:
            pass


# The stand-ins in _active, by ident.
_strangers = {}


def _known_idents():
    # The idents of every thread the interpreter has now, whether or not it
    # is running Python code at this moment.
    return _sys._current_exceptions().keys()


def _sweep_strangers():
    # Take out of the registry the stand-ins whose thread has ended. Only
    # those seen before the question is asked are judged by its answer; a
    # stand-in made meanwhile (even under a reused ident) is left alone.
    if not _strangers:
        return
    with _registry_lock:
        seen = list(_strangers.items())
    known = _known_idents()
    gone = [(ident, t) for ident, t in seen if ident not in known]
    if not gone:
        return
    with _registry_lock:
        for ident, t in gone:
            if _strangers.get(ident) is t:
                del _strangers[ident]
            if _active.get(ident) is t:
                del _active[ident]
    for ident, t in gone:
        t._ended()


def current_thread():
    """The Thread object of the calling thread (a stand-in object for a
    thread not started by this module)."""
    try:
        return _active[get_ident()]
    except KeyError:
        pass
    _sweep_strangers()
    return _ForeignThread()


def currentThread():
    """Deprecated alias of current_thread()."""
    _deprecated("currentThread()", "use current_thread()")
    return current_thread()


def active_count():
    """The number of Thread objects alive now."""
    _sweep_strangers()
    with _registry_lock:
        return len(_active) + len(_limbo)


def activeCount():
    """Deprecated alias of active_count()."""
    _deprecated("activeCount()", "use active_count()")
    return active_count()


def enumerate():
    """A list of the Thread objects alive now."""
    _sweep_strangers()
    with _registry_lock:
        return list(_active.values()) + list(_limbo.values())


_main_thread = _ProgramThread()


def main_thread():
    """The Thread object of the thread the interpreter started in."""
    return _main_thread


# -- interpreter shutdown -----------------------------------------------------

_exiting = False
_exit_callbacks = []


def _register_atexit(func, *args, **kwargs):
    # Calls to make when the interpreter shuts down, before the non-daemon
    # threads are waited for; last registered runs first.
    if _exiting:
        raise RuntimeError("can't register atexit after shutdown")
    _exit_callbacks.append((func, args, kwargs))


def _shutdown():
    # Run by the interpreter at exit: the registry records the thread the
    # program exits on as over when it is the main one (so its joiners
    # go on), the callbacks above run, then the non-daemon threads are
    # joined.
    global _exiting
    exiting = _active.get(get_ident())
    if exiting is not None and exiting is _main_thread:
        exiting._mark_ended()
    _exiting = True
    while _exit_callbacks:
        func, args, kwargs = _exit_callbacks.pop()
        func(*args, **kwargs)
    _thread._shutdown()


def _in_forked_child():
    # os.fork() in a threaded program leaves the child running only the
    # thread that called fork(). The native side has already dealt with
    # _thread's part: every other thread's handle is finished (so their
    # Thread objects read as ended and joining them returns at once) and
    # the forking thread keeps its own. This module then rebuilds its own
    # state around that one thread rather than repairing the parent's:
    #   - its locks are new, since a vanished thread may have held one;
    #   - the registry lists the forking thread alone, and it is the
    #     child's main thread (a thread unknown here gets a stand-in);
    #   - a thread still between start() and running never runs here;
    #   - Events and Semaphores forget the parent's sleepers.
    global _registry_lock, _name_lock, _active, _limbo, _strangers, _main_thread, _exiting
    me = get_ident()
    survivor = _active.get(me)
    never_ran = list(_limbo)
    _registry_lock = RLock()
    _name_lock = _new_lock()
    _exiting = False
    _active, _limbo, _strangers = {}, {}, {}
    for thread in never_ran:
        thread._mark_ended()
    if survivor is None:
        survivor = _ForeignThread()      # registers itself
    else:
        survivor._native_id = get_native_id()
        _active[me] = survivor
        if isinstance(survivor, _ForeignThread):
            _strangers[me] = survivor
    _main_thread = survivor
    for obj in list(_guarded):
        obj._start_over_in_child()


if hasattr(_os, "register_at_fork"):
    _os.register_at_fork(after_in_child=_in_forked_child)
