"""The spawn start method: each child is a fresh interpreter.

The child is sys.executable (or the program set with set_executable())
reading a two-line start-up program from its standard input.  Everything
else comes through a pipe it inherits: where the parent's __main__ came
from, sys.path, the working directory, the authentication key, and the
pickled Process object.
"""

# The parent's side is `launch(process)`; the child's side is
# `child_main(fd)` followed by `run_payload()`, which the forkserver start
# method shares.  The payload is one pickle of (a `_Backdrop`, the pickled
# Process); the descriptors the Process refers to go beside it, and the
# child gets them in the order the pickle counts them.  The backdrop is
# unpickled and entered first, since the Process may only be unpickled
# once __main__ is rebuilt.
#
# The child must be able to unpickle functions and classes of the parent's
# __main__.  It rebuilds that module under the name __mp_main__ (and makes
# it sys.modules['__main__'] too) from a description the parent sends
# (`_describe_main()`):
#   ('path', filename)  the main program is a file: the child runs it;
#   ('code', bytes)     the program came on standard input, as it always does
#                       for diduzad: the parent finds the code object of its
#                       main module at the bottom of the main thread's stack
#                       and sends it marshalled; the child runs it;
#   None                nothing can be found: only importable targets work.
# Code under `if __name__ == '__main__':` does not run in the child.

import marshal
import os
import pickle
import sys
import threading

from multiprocessing import _handoff

__all__ = ['set_executable', 'get_executable', 'launch', 'child_main']

_executable = sys.executable
_main_description = None       # what a child needs to rebuild __main__
_described = False
_booting = False               # True while a child re-runs the main module


def set_executable(executable):
    """The interpreter spawned children run (sys.executable by default)."""
    global _executable
    _executable = os.fsdecode(executable)


def get_executable():
    return _executable


def _main_code(main):
    # The main program's code object: the outermost frame of the main thread
    # that runs in __main__'s namespace.
    frames = sys._current_frames()
    frame = frames.get(threading.main_thread().ident)
    found = None
    namespace = vars(main)
    while frame is not None:
        if frame.f_globals is namespace and frame.f_code.co_name == '<module>':
            found = frame.f_code
        frame = frame.f_back
    return found


def _describe_main():
    global _main_description, _described
    if _described:
        return _main_description
    main = sys.modules.get('__main__')
    filename = getattr(main, '__file__', None)
    if isinstance(filename, str) and not filename.startswith('<') and os.path.isfile(filename):
        _main_description = ('path', os.path.abspath(filename))
    else:
        code = _main_code(main) if main is not None else None
        _main_description = None if code is None else ('code', marshal.dumps(code))
    _described = True
    return _main_description


class _Backdrop:
    """What a child takes over from its parent before its Process object
    is unpickled: the working directory, the authentication key, the start
    method, the import path and the way to rebuild __main__."""

    def __init__(self, process):
        from multiprocessing import context
        self.folder = os.getcwd()
        self.key = bytes(process.authkey)
        self.method = context.get_start_method(allow_none=True)
        self.path = list(sys.path)
        self.main = _describe_main()

    def enter(self):
        """Makes this process look like the parent (in the child).  __main__
        comes last: running it may import from the path set before."""
        from multiprocessing import context, process as _proc
        try:
            os.chdir(self.folder)
        except OSError:
            pass
        _proc.current_process().authkey = self.key
        context.adopt_start_method(self.method)
        sys.path[:] = self.path
        _rebuild_main(self.main)


def payload_for(process):
    """The bytes and the descriptors a child is started from."""
    if _booting:
        raise RuntimeError(
            'a new process was started while this child was still importing '
            'the main module; start processes under '
            "`if __name__ == '__main__':`")
    data, fds = _handoff.wrap(process)
    backdrop = _Backdrop(process)
    if backdrop.main is None and b'__main__' in data:
        raise RuntimeError(
            'the Process refers to __main__, whose code a new interpreter cannot '
            'find here; put the target in an importable module')
    return pickle.dumps((backdrop, data)), fds


def launch(process):
    """Starts `process` in a fresh interpreter (the parent's side)."""
    import _posixsubprocess
    blob, fds = payload_for(process)
    program = ('import multiprocessing.spawn as s\n'
               's.child_main(%d, %r)\n')
    boot_r, boot_w = os.pipe()
    feed_r, feed_w = os.pipe()
    alive_r, alive_w = os.pipe()
    report_r, report_w = os.pipe()
    try:
        text = (program % (feed_r, tuple(fds))).encode()
        os.write(boot_w, text)
        os.close(boot_w)
        boot_w = -1
        keep = tuple(sorted(set(fds) | {feed_r, alive_w, report_w}))
        exe = os.fsencode(_executable)
        pid = _posixsubprocess.fork_exec(
            [exe], [exe], True, keep, None, None,
            boot_r, -1, -1, -1, -1, -1, report_r, report_w,
            True, False, -1, None, None, None, -1, None)
        os.close(report_w)
        report_w = -1
        failure = b''
        while True:
            chunk = os.read(report_r, 4096)
            if not chunk:
                break
            failure += chunk
        if failure:
            os.waitpid(pid, 0)
            raise OSError('cannot start %s: %s' % (_executable, failure.decode(errors='replace')))
        os.close(feed_r)
        feed_r = -1
        view = memoryview(blob)
        try:
            while view:
                view = view[os.write(feed_w, view):]
        except BrokenPipeError:
            pass              # the child died early; its exit code tells
    except BaseException:
        if alive_r >= 0:
            os.close(alive_r)
        raise
    finally:
        for fd in (boot_r, boot_w, feed_r, feed_w, alive_w, report_r, report_w):
            if fd >= 0:
                os.close(fd)
    process._pid = pid
    process._sentinel = alive_r


# --- the child's side --------------------------------------------------


def _rebuild_main(description):
    global _booting, _main_description, _described
    _main_description = description
    _described = True
    if description is None:
        return
    import builtins
    import types
    kind, what = description
    module = types.ModuleType('__mp_main__')
    if kind == 'path':
        with open(what, 'rb') as f:
            code = compile(f.read(), what, 'exec')
        module.__file__ = what
    else:
        code = marshal.loads(what)
        # The main program ran with these three builtins withheld.
        module.__builtins__ = {k: v for k, v in vars(builtins).items()
                               if k not in ('exec', 'eval', 'compile')}
    sys.modules['__mp_main__'] = module
    sys.modules['__main__'] = module
    _booting = True
    try:
        exec(code, module.__dict__)
    finally:
        _booting = False


def run_payload(blob, fds):
    """Sets this process up as the parent described and runs the Process
    object; returns its exit code."""
    backdrop, data = pickle.loads(blob)
    backdrop.enter()
    target = _handoff.unwrap(data, fds)
    return target._child_main()


def child_main(fd, fds):
    """Entry point of a spawned child: reads its payload from `fd`."""
    parts = []
    while True:
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            break
        parts.append(chunk)
    os.close(fd)
    try:
        sys.stdin.close()
    except Exception:
        pass
    sys.stdin = open(os.devnull)
    code = run_payload(b''.join(parts), fds)
    sys.exit(code)
