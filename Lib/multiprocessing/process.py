"""The Process class and who-am-I queries.

A Process starts its child by the start method of its context: fork here,
or a launcher of the spawn and forkserver modules, which leave behind a pid,
a sentinel descriptor and a function that reports the exit code.
"""

import itertools
import os
import signal
import sys
import threading

__all__ = ['BaseProcess', 'Process', 'current_process', 'active_children',
           'parent_process']


class _Identity:
    """What one process knows about itself: its name, its place among its
    parent's children and the children it started."""

    def __init__(self, name, path):
        self.name = name
        self.path = path            # tuple of child numbers from the main process
        self.numbers = itertools.count(1)
        self.children = set()       # Process objects started here, not yet reaped


_me = _Identity('MainProcess', ())
_me_process = None
_parent = None


def current_process():
    """The Process object of the running process."""
    global _me_process
    if _me_process is None:
        _me_process = _MainProcess()
    return _me_process


def parent_process():
    """The parent's Process object in a child started here, else None."""
    return _parent


def active_children():
    """Children of this process that are still running (the finished ones
    are reaped on the way)."""
    _reap()
    return list(_me.children)


def _reap():
    for child in list(_me.children):
        if child._poll() is not None:
            _me.children.discard(child)


class BaseProcess:
    """One activity run in a separate process."""

    def __init__(self, group=None, target=None, name=None, args=(), kwargs=None,
                 *, daemon=None):
        if group is not None:
            raise AssertionError('group must be None')
        self._path = _me.path + (next(_me.numbers),)
        self._target = target
        self._args = tuple(args)
        self._kwargs = dict(kwargs) if kwargs else {}
        self._name = name if name is not None else (
            'Process-' + ':'.join(str(n) for n in self._path))
        self._daemonic = current_process().daemon if daemon is None else bool(daemon)
        self._pid = None
        self._status = None       # exit code once reaped
        self._sentinel = None
        self._closed = False
        self._born_in = os.getpid()
        self._born_under = current_process().name
        self._authkey = current_process()._authkey
        self._waiter = None       # exit-code reader for children not forked here

    def run(self):
        """What the child does; by default calls the target."""
        if self._target is not None:
            self._target(*self._args, **self._kwargs)

    def _not_closed(self):
        if self._closed:
            raise ValueError('the process object has been closed')

    # The start method; None follows the default context at start() time.
    _fixed_method = None

    def start(self):
        """Starts the child process by the start method of its context."""
        self._not_closed()
        if self._pid is not None:
            raise AssertionError('the process was already started')
        if self._born_in != os.getpid():
            raise AssertionError('a process object can only be started by the process that made it')
        if _me_process is not None and _me_process._daemonic:
            raise AssertionError('a daemon process cannot start children')
        _reap()
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except Exception:
                pass
        method = self._fixed_method
        if method is None:
            from multiprocessing import context
            method = context.get_start_method()
        if method != "fork":
            if method == "spawn":
                from multiprocessing.spawn import launch
            else:
                from multiprocessing.forkserver import launch
            launch(self)
            _me.children.add(self)
            return
        rfd, wfd = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(rfd)
            code = self._child_main()
            os._exit(code)
        os.close(wfd)
        self._pid = pid
        self._sentinel = rfd
        _me.children.add(self)

    def _child_main(self):
        global _me, _me_process, _parent
        _parent = _ParentProcess(self._born_under, self._born_in)
        _me = _Identity(self._name, self._path)
        _me_process = self
        self._pid = os.getpid()
        code = 1
        try:
            self.run()
            code = 0
        except SystemExit as exc:
            arg = exc.code
            if arg is None:
                code = 0
            elif isinstance(arg, int):
                code = arg
            else:
                sys.stderr.write(str(arg) + '\n')
                code = 1
        except BaseException:
            import traceback
            sys.stderr.write('Process %s:\n' % self._name)
            traceback.print_exc()
            code = 1
        finally:
            _run_exit_hooks()
            for stream in (sys.stdout, sys.stderr):
                try:
                    stream.flush()
                except Exception:
                    pass
        return code & 0xFF

    def _poll(self, block=False):
        if self._status is None and self._pid is not None:
            if self._waiter is not None:
                self._status = self._waiter(block)
                return self._status
            try:
                pid, status = os.waitpid(self._pid, 0 if block else os.WNOHANG)
            except ChildProcessError:
                return self._status
            if pid == 0:
                return None
            self._status = os.waitstatus_to_exitcode(status)
        return self._status

    def join(self, timeout=None):
        """Waits until the child ends, or until `timeout` seconds passed."""
        self._not_closed()
        if self._born_in != os.getpid():
            raise AssertionError('only the parent can join a process')
        if self._pid is None:
            raise AssertionError('the process was never started')
        if self._status is None:
            if timeout is not None:
                import select
                ready, _, _ = select.select([self._sentinel], [], [], max(timeout, 0))
                if not ready:
                    return
            self._poll(block=True)
        if self._status is not None:
            _me.children.discard(self)

    def is_alive(self):
        """Whether the child has started and not yet ended."""
        self._not_closed()
        if self is _me_process:
            return True
        if self._pid is None or self._born_in != os.getpid():
            return False
        if self._poll() is None:
            return True
        _me.children.discard(self)
        return False

    def _signal(self, signum):
        self._not_closed()
        if self._pid is not None and self._status is None:
            try:
                os.kill(self._pid, signum)
            except ProcessLookupError:
                pass

    def terminate(self):
        """Sends SIGTERM to the child."""
        self._signal(signal.SIGTERM)

    def kill(self):
        """Sends SIGKILL to the child."""
        self._signal(signal.SIGKILL)

    def close(self):
        """Frees what the object holds; the child must have ended."""
        if self._closed:
            return
        if self._pid is not None and self._poll() is None:
            raise ValueError('the process is still running: join() or '
                             'terminate() it first')
        if self._sentinel is not None:
            os.close(self._sentinel)
            self._sentinel = None
        _me.children.discard(self)
        self._closed = True

    @property
    def name(self):
        return self._name

    @name.setter
    def name(self, value):
        if not isinstance(value, str):
            raise TypeError('name must be a string')
        self._name = value

    @property
    def daemon(self):
        return self._daemonic

    @daemon.setter
    def daemon(self, value):
        if self._pid is not None:
            raise AssertionError('the daemon flag is fixed once the process has started')
        self._daemonic = bool(value)

    @property
    def pid(self):
        self._not_closed()
        return self._pid

    ident = pid

    @property
    def exitcode(self):
        self._not_closed()
        if self._pid is None:
            return None
        return self._poll()

    @property
    def sentinel(self):
        self._not_closed()
        if self._sentinel is None:
            raise ValueError('the process was never started')
        return self._sentinel

    @property
    def authkey(self):
        return self._authkey

    @authkey.setter
    def authkey(self, value):
        self._authkey = AuthenticationString(value)

    def __getstate__(self):
        from multiprocessing import _handoff
        if _handoff.packing() is None:
            raise TypeError("Pickling an AuthenticationString object is "
                            "disallowed for security reasons")
        state = dict(self.__dict__)
        state["_waiter"] = None
        state["_authkey"] = bytes(self._authkey)
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        self._authkey = AuthenticationString(state["_authkey"])

    def __repr__(self):
        if self is _me_process:
            state = 'started'
        elif self._closed:
            state = 'closed'
        elif self._pid is None:
            state = 'initial'
        else:
            code = self._poll() if self._born_in == os.getpid() else None
            state = 'started' if code is None else (
                'stopped' if code == 0 else 'stopped exitcode=%s' % (
                    code if code >= 0 else '-' + signal.Signals(-code).name))
        text = '<%s name=%r' % (type(self).__name__, self._name)
        if self._pid is not None:
            text += ' pid=%s' % self._pid
        text += ' parent=%s %s' % (self._born_in, state)
        if self._daemonic:
            text += ' daemon'
        return text + '>'


class Process(BaseProcess):
    """A process started by the default context's start method."""


class AuthenticationString(bytes):
    """The key a process proves itself with; refuses to be pickled except
    when handed to a child."""

    def __reduce__(self):
        return self.__reduce_ex__(2)

    def __reduce_ex__(self, protocol):
        from multiprocessing import _handoff
        if _handoff.packing() is None:
            raise TypeError("Pickling an AuthenticationString object is "
                            "disallowed for security reasons")
        return AuthenticationString, (bytes(self),)


def _tied(method, label):
    cls = type(label, (Process,), {"_fixed_method": method})
    cls.__module__ = __name__
    return cls


ForkProcess = _tied("fork", "ForkProcess")
SpawnProcess = _tied("spawn", "SpawnProcess")
ForkServerProcess = _tied("forkserver", "ForkServerProcess")
_tied_classes = {"fork": ForkProcess, "spawn": SpawnProcess,
                 "forkserver": ForkServerProcess}


def class_for(method):
    """The Process class of a context with the given start method."""
    return _tied_classes[method]


class _MainProcess(BaseProcess):
    def __init__(self):
        self._path = ()
        self._target = None
        self._args = ()
        self._kwargs = {}
        self._name = 'MainProcess'
        self._daemonic = False
        self._pid = os.getpid()
        self._status = None
        self._sentinel = None
        self._closed = False
        self._born_in = None
        self._born_under = None
        self._authkey = AuthenticationString(os.urandom(32))
        self._waiter = None

    @property
    def pid(self):
        return os.getpid()

    ident = pid

    def __repr__(self):
        return "<_MainProcess name=%r parent=None started>" % self._name


class _ParentProcess(BaseProcess):
    def __init__(self, name, pid):
        _MainProcess.__init__(self)
        self._name = name
        self._pid = pid

    pid = property(lambda self: self._pid)
    ident = pid

    def is_alive(self):
        try:
            os.kill(self._pid, 0)
        except OSError:
            return False
        return True

    def __repr__(self):
        return '<_ParentProcess name=%r parent=None unknown>' % self._name


# Work a child (or the main process at exit) finishes before it ends:
# queues push out what their feeder threads still hold.
_exit_hooks = []


def _run_exit_hooks():
    for hook in list(_exit_hooks):
        try:
            hook()
        except Exception:
            pass


def _at_main_exit():
    if os.getpid() != _main_pid:
        return
    _run_exit_hooks()
    for child in list(_me.children):
        if child._daemonic:
            child.terminate()
    for child in list(_me.children):
        child._poll(block=True)
        _me.children.discard(child)


_main_pid = os.getpid()
threading._register_atexit(_at_main_exit)
