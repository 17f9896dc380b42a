"""Running programs as child processes: run() for the common case, Popen
for full control of the child's pipes, environment and lifetime, and the
older call(), check_call(), check_output(), getoutput() and
getstatusoutput() helpers.

Children are started by _posixsubprocess.fork_exec; a failure in the child
before its program runs comes back through an error pipe and is raised
here. communicate() moves the data of all the pipes in one poll() loop."""

# The module reads top-down as a user meets it: run() and CompletedProcess,
# the stream constants and the exceptions, then Popen with the records it
# is built from, then the older call API and the shell helpers. Below
# those sit the machinery: starting a child (_launch and the failure
# record the native module writes) and the care of children whose Popen
# objects were dropped before they ended (_DroppedChildren).
#
# - A Popen first settles its arguments into a _Spawn record, then plans the
#   child's three standard streams as _StreamEnds records; _launch() starts
#   the child from both and closes the descriptors opened for it alone.
# - A Popen collects its child only by non-blocking waitpid() under a lock
#   held for that call alone; waiting threads sleep on a pidfd (see
#   "collecting the child's status" in Popen). Time limits are _Deadline
#   records on the monotonic nanosecond clock.
# - communicate() keeps its progress in an _Exchange, so a call that timed
#   out can be followed by another. run(), call() and check_call() all
#   finish a child through _see_through().

import io
import os
import select as _select
import sys
import threading
import time
import types
import _posixsubprocess
import _signal
import _thread

try:
    import signal as _signal_module
except ImportError:
    _signal_module = None

__all__ = ["Popen", "PIPE", "STDOUT", "call", "check_call", "getstatusoutput",
           "getoutput", "check_output", "run", "CalledProcessError", "DEVNULL",
           "SubprocessError", "TimeoutExpired", "CompletedProcess"]


# --- run() and its result ----------------------------------------------------

def run(*popenargs, input=None, capture_output=False, timeout=None,
        check=False, **kwargs):
    """Run a command, wait for it and return a CompletedProcess. input is
    sent to its standard input; capture_output keeps its standard output
    and error; timeout kills it and raises TimeoutExpired; check raises
    CalledProcessError on a non-zero exit status."""
    if input is not None:
        _claim_streams(kwargs, _INPUT_CLASH, stdin=PIPE)
    if capture_output:
        _claim_streams(kwargs, _CAPTURE_CLASH, stdout=PIPE, stderr=PIPE)
    process = Popen(*popenargs, **kwargs)
    done = CompletedProcess(process.args,
                            *_see_through(process, timeout, True, input))
    if check:
        done.check_returncode()
    return done


# What run() and check_output() say when a caller sets a stream that one
# of their own arguments already decides.
_INPUT_CLASH = "stdin and input arguments may not both be used."
_CAPTURE_CLASH = ("stdout and stderr arguments may not be used with "
                  "capture_output.")


def _claim_streams(popen_kwargs, complaint, **streams):
    # Sets the Popen stream arguments in streams, unless the caller already
    # gave one of them something other than None: ValueError(complaint).
    for name in streams:
        if popen_kwargs.get(name) is not None:
            raise ValueError(complaint)
    popen_kwargs.update(streams)


def _see_through(process, timeout, talk, input=None):
    # Runs a started child to its end: communicate() when talk, else a plain
    # wait. Whatever goes wrong (a time-out too) kills the child first; the
    # with-block then closes its pipes and waits for it, so no zombie stays.
    # Returns (returncode, stdout, stderr).
    with process:
        try:
            if talk:
                out, err = process.communicate(input, timeout)
            else:
                process.wait(timeout)
                out = err = None
        except BaseException:
            process.kill()
            raise
    return process.returncode, out, err


class CompletedProcess:
    """What run() returns: args, returncode, and stdout and stderr when
    they were captured (else None)."""

    def __init__(self, args, returncode, stdout=None, stderr=None):
        self.args = args
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    # The fields the repr shows, in order; those in _BLANK_WHEN_NONE are
    # left out while they hold None (output that was not captured).
    _REPR_FIELDS = ("args", "returncode", "stdout", "stderr")
    _BLANK_WHEN_NONE = frozenset({"stdout", "stderr"})

    def __repr__(self):
        shown = ", ".join(
            "%s=%r" % (field, getattr(self, field))
            for field in self._REPR_FIELDS
            if not (field in self._BLANK_WHEN_NONE
                    and getattr(self, field) is None))
        return "%s(%s)" % (type(self).__name__, shown)

    __class_getitem__ = classmethod(types.GenericAlias)

    def check_returncode(self):
        """Raise CalledProcessError, carrying the captured output, when the
        process ended with a status other than zero; else return None."""
        status = self.returncode
        if not status:
            return None
        raise CalledProcessError(status, self.args, output=self.stdout,
                                 stderr=self.stderr)


# --- what the stream arguments may name besides a file -----------------------

DEVNULL = -3  # the null device
PIPE = -1     # a new pipe, our end of it on the Popen
STDOUT = -2   # (stderr only) wherever stdout goes


# --- exceptions --------------------------------------------------------------

class SubprocessError(Exception):
    pass


class TimeoutExpired(SubprocessError):
    """A wait for a child ran past its time limit; output and stderr hold
    what was read until then."""

    def __init__(self, cmd, timeout, output=None, stderr=None):
        self.cmd = cmd
        self.timeout = timeout
        self.output = output
        self.stderr = stderr

    def __str__(self):
        return "Command '%s' timed out after %s seconds" % (self.cmd, self.timeout)

    @property
    def stdout(self):
        return self.output

    @stdout.setter
    def stdout(self, value):
        self.output = value


class CalledProcessError(SubprocessError):
    """Raised when a process run by check_call(), check_output() or
    run(check=True) ends with a non-zero exit status."""

    def __init__(self, returncode, cmd, output=None, stderr=None):
        self.returncode = returncode
        self.cmd = cmd
        self.output = output
        self.stderr = stderr

    def __str__(self):
        code = self.returncode
        if isinstance(code, int) and code < 0:
            # Killed by a signal: named when it is a known one.
            named = _signal_name(-code)
            if named is None:
                return "Command '%s' died with unknown signal %d." % (self.cmd, -code)
            return "Command '%s' died with %s." % (self.cmd, named)
        return "Command '%s' returned non-zero exit status %d." % (
            self.cmd, self.returncode)

    @property
    def stdout(self):
        return self.output

    @stdout.setter
    def stdout(self, value):
        self.output = value


def _signal_name(signum):
    """The repr of signal.Signals(signum), or None when it names none."""
    if _signal_module is not None and hasattr(_signal_module, "Signals"):
        try:
            return repr(_signal_module.Signals(signum))
        except ValueError:
            return None
    for name in dir(_signal):
        if (name.startswith("SIG") and not name.startswith("SIG_")
                and getattr(_signal, name) == signum):
            return "<Signals.%s: %d>" % (name, signum)
    return None


# --- time limits -------------------------------------------------------------

class _Deadline:
    """When a timeout given in seconds runs out, kept as a reading of the
    monotonic nanosecond clock; _end None means it never does (no timeout,
    or one too large to count)."""

    __slots__ = ("_end",)

    def __init__(self, seconds):
        self._end = None
        if seconds is not None:
            try:
                span = int(seconds * 1e9)
            except OverflowError:
                return
            self._end = time.monotonic_ns() + span

    def _ns_left(self):
        return self._end - time.monotonic_ns()

    def passed(self):
        return self._end is not None and self._ns_left() <= 0

    def seconds_left(self):
        # None without a limit, else what remains (0 once it has passed).
        if self._end is None:
            return None
        return max(0, self._ns_left()) / 1e9

    def poll_ms(self):
        # The timeout for one poll(): None blocks; otherwise the time left
        # rounded up to whole milliseconds, so a poll never wakes early,
        # and never more than an hour (poll() takes a C int).
        if self._end is None:
            return None
        return min(max(0, -(-self._ns_left() // 1_000_000)), 3_600_000)


# --- Popen and the records it is built from ----------------------------------

class _Spawn:
    """What a Popen settles from its constructor's arguments before anything
    is opened: how its pipes are wrapped (text, encoding, errors,
    line_buffered, buffer_size) and how the child is started (the rest)."""

    __slots__ = ("text", "encoding", "errors", "line_buffered", "buffer_size",
                 "uid", "gid", "extra_gids", "umask", "process_group",
                 "args", "executable", "shell", "cwd", "env", "close_fds",
                 "pass_fds", "preexec_fn", "restore_signals",
                 "start_new_session")


def _locale_encoding():
    # The encoding text pipes use when none is given.
    try:
        from locale import getencoding
    except ImportError:
        return "utf-8"
    return getencoding()


def _warn(message):
    import warnings
    warnings.warn(message, RuntimeWarning)


def _spawn_settings(args, *, bufsize, executable, preexec_fn, close_fds, shell,
                    cwd, env, universal_newlines, startupinfo, creationflags,
                    restore_signals, start_new_session, pass_fds, user, group,
                    extra_groups, encoding, errors, text, umask, process_group):
    # Checks the constructor's arguments and resolves them into a _Spawn;
    # nothing is opened or started here.
    if startupinfo is not None:
        raise ValueError("startupinfo is only supported on Windows platforms")
    if creationflags != 0:
        raise ValueError("creationflags is only supported on Windows platforms")
    spawn = _Spawn()

    # Text or bytes: any of the four arguments asks for text, but text and
    # universal_newlines, when both are given, have to agree.
    if (None not in (text, universal_newlines)
            and bool(text) != bool(universal_newlines)):
        raise SubprocessError("Cannot disambiguate when both text "
                              "and universal_newlines are supplied but "
                              "different. Pass one or the other.")
    spawn.text = bool(text or universal_newlines or encoding or errors)
    if spawn.text and encoding is None:
        encoding = _locale_encoding()
    spawn.encoding, spawn.errors = encoding, errors

    # Buffering. Size 1 asks for line buffering, which only a text stream
    # does (binary pipes get the default buffer, with a warning); the bytes
    # under a line-buffered text stream keep the default buffer as well.
    size = -1 if bufsize is None else bufsize
    if not isinstance(size, int):
        raise TypeError("bufsize must be an integer")
    spawn.line_buffered = size == 1 and spawn.text
    if size == 1:
        if not spawn.text:
            _warn("line buffering (buffering=1) isn't supported in "
                  "binary mode, the default buffer size will be used")
        size = -1
    spawn.buffer_size = size

    # Who the child runs as; -1 stands for "leave as it is".
    spawn.uid = _user_id(user)
    spawn.gid = _group_id(group)
    spawn.extra_gids = (None if extra_groups is None
                        else [_group_id(g) for g in extra_groups])
    spawn.umask = -1 if umask is None else umask
    spawn.process_group = -1 if process_group is None else process_group

    if pass_fds and not close_fds:
        _warn("pass_fds overriding close_fds.")
        close_fds = True
    spawn.args, spawn.executable, spawn.shell = args, executable, shell
    spawn.cwd, spawn.env = cwd, env
    spawn.close_fds, spawn.pass_fds = close_fds, pass_fds
    spawn.preexec_fn, spawn.restore_signals = preexec_fn, restore_signals
    spawn.start_new_session = start_new_session
    return spawn


class _StreamEnds:
    """One of the child's standard streams: child_fd is the descriptor it
    gets (-1: it inherits ours), parent_fd our end of a new pipe (-1: none),
    and opened_here tells that child_fd was opened for the child alone (its
    end of a new pipe, or /dev/null), to be closed once it has started."""

    __slots__ = ("child_fd", "parent_fd", "opened_here")

    def __init__(self, child_fd=-1, parent_fd=-1, opened_here=False):
        self.child_fd = child_fd
        self.parent_fd = parent_fd
        self.opened_here = opened_here


def _resize_pipe(fd, size):
    # pipesize: honoured where the system lets a pipe's size be set.
    try:
        import fcntl
        command = fcntl.F_SETPIPE_SZ
    except (ImportError, AttributeError):
        return
    fcntl.fcntl(fd, command, size)


def _stream_plan(specs, pipe_size):
    """The _StreamEnds of the child's stdin, stdout and stderr (in that
    order, so a record's index is the descriptor it becomes in the child)
    for the three Popen arguments in specs."""
    plan = []
    opened = []  # closed again if a later step fails
    try:
        for number, spec in enumerate(specs):
            if spec is None:
                ends = _StreamEnds()
            elif spec == PIPE:
                pair = os.pipe()
                opened.extend(pair)
                if pipe_size > 0:
                    _resize_pipe(pair[1], pipe_size)
                # The child reads stdin's pipe and writes the other two.
                child, parent = pair if number == 0 else pair[::-1]
                ends = _StreamEnds(child, parent, True)
            elif spec == DEVNULL:
                # /dev/null opened the way the child uses the stream.
                null = os.open(os.devnull, os.O_RDONLY if number == 0 else os.O_WRONLY)
                opened.append(null)
                ends = _StreamEnds(null, -1, True)
            elif spec == STDOUT and number == 2:
                # Wherever stdout goes: its pipe or file, else our own stdout.
                target = plan[1].child_fd
                ends = _StreamEnds(1 if target == -1 else target)
            elif isinstance(spec, int):
                ends = _StreamEnds(spec)
            else:
                ends = _StreamEnds(spec.fileno())
            plan.append(ends)
    except BaseException:
        _close_fds(opened)
        raise
    return plan


def _release_child_ends(plan):
    # Closes the descriptors opened for the child alone; safe to repeat.
    for ends in plan:
        if ends.opened_here:
            ends.opened_here = False
            os.close(ends.child_fd)


def _close_fds(fds):
    # Close and forget every descriptor in the list.
    while fds:
        os.close(fds.pop())


def _pipe_file(fd, writing, spawn):
    # The file object over our end of one pipe; it owns fd from here on,
    # so fd is closed as well when making it fails. An unbuffered pipe
    # (buffer_size 0) stays so in text mode, its text layer writing through.
    try:
        binary = io.open(fd, "wb" if writing else "rb", spawn.buffer_size)
    except BaseException:
        os.close(fd)
        raise
    if not spawn.text:
        return binary
    try:
        if writing:
            return io.TextIOWrapper(binary, encoding=spawn.encoding,
                                    errors=spawn.errors,
                                    line_buffering=spawn.line_buffered,
                                    write_through=spawn.buffer_size == 0)
        return io.TextIOWrapper(binary, encoding=spawn.encoding,
                                errors=spawn.errors)
    except BaseException:
        binary.close()
        raise


def _clip_repr(text, widest=80, marker="...>"):
    # A repr longer than widest characters is cut so that, with marker
    # closing it, it is widest characters long again.
    excess = len(text) - widest
    if excess <= 0:
        return text
    return text[:-(excess + len(marker))] + marker


# How Popen waits for a child (see "collecting the child's status"): on a
# pidfd while the system gives them out, else in naps of _NAP seconds.
_pidfds_work = hasattr(os, "pidfd_open")
_NAP = 0.005
# The returncode of a child whose exit status something else collected.
_LOST_STATUS = 0
_SIGTERM = _signal.SIGTERM
_SIGKILL = _signal.SIGKILL


class Popen:
    """A child process running a program.

    args is a sequence of program arguments (or, with shell=True, a string
    for /bin/sh). stdin, stdout and stderr may each be PIPE, DEVNULL, an
    existing descriptor or a file object, or None to inherit; stderr may
    also be STDOUT. With text (or encoding, errors, universal_newlines) the
    pipes are text streams."""

    def __init__(self, args, bufsize=-1, executable=None,
                 stdin=None, stdout=None, stderr=None,
                 preexec_fn=None, close_fds=True,
                 shell=False, cwd=None, env=None, universal_newlines=None,
                 startupinfo=None, creationflags=0,
                 restore_signals=True, start_new_session=False,
                 pass_fds=(), *, user=None, group=None, extra_groups=None,
                 encoding=None, errors=None, text=None, umask=-1, pipesize=-1,
                 process_group=None):
        # Held only around one non-blocking waitpid() and around kill(): see
        # "collecting the child's status" below.
        self._collect_lock = threading.Lock()
        self._comm = None  # the _Exchange of communicate(), once begun
        self.pid = self.returncode = None
        self.stdin = self.stdout = self.stderr = None
        self.args = args
        self.pipesize = pipesize
        self._spawn = spawn = _spawn_settings(
            args, bufsize=bufsize, executable=executable,
            preexec_fn=preexec_fn, close_fds=close_fds, shell=shell, cwd=cwd,
            env=env, universal_newlines=universal_newlines,
            startupinfo=startupinfo, creationflags=creationflags,
            restore_signals=restore_signals,
            start_new_session=start_new_session, pass_fds=pass_fds,
            user=user, group=group, extra_groups=extra_groups,
            encoding=encoding, errors=errors, text=text, umask=umask,
            process_group=process_group)
        self.encoding, self.errors = spawn.encoding, spawn.errors

        plan = _stream_plan((stdin, stdout, stderr), pipesize)
        # Our pipe ends not yet handed to a file object, which would own them.
        bare = [ends.parent_fd for ends in plan if ends.parent_fd != -1]
        try:
            for name, ends in zip(("stdin", "stdout", "stderr"), plan):
                if ends.parent_fd != -1:
                    bare.remove(ends.parent_fd)
                    setattr(self, name, _pipe_file(ends.parent_fd,
                                                   name == "stdin", spawn))
            self._start(plan)
        except BaseException:
            for f in (self.stdin, self.stdout, self.stderr):
                if f is not None:
                    try:
                        f.close()
                    except OSError:
                        pass
            _close_fds(bare)
            _release_child_ends(plan)
            raise

    def __del__(self):
        # A child this object started and never collected is passed on, so
        # that it is collected once it ends instead of staying a zombie.
        if self.returncode is None and self.__dict__.get("pid") is not None:
            _dropped.hand_over(self.pid)

    def __repr__(self):
        return _clip_repr("<%s: returncode: %s args: %r>" % (
            type(self).__name__, self.returncode, self.args))

    __class_getitem__ = classmethod(types.GenericAlias)

    @property
    def universal_newlines(self):
        """Whether the pipes are text streams (another name for text)."""
        return self._spawn.text

    @universal_newlines.setter
    def universal_newlines(self, value):
        self._spawn.text = bool(value)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, value, traceback):
        # The read ends go first: a child stuck writing to a full pipe then
        # gets EPIPE instead of blocking, so closing (flushing) stdin after
        # them cannot wait on a child that never reads. A child that has
        # already gone makes that flush fail with EPIPE, which is expected.
        # The wait happens whatever a close raised; that error follows it.
        failure = None
        for stream in (self.stdout, self.stderr, self.stdin):
            if stream:
                try:
                    stream.close()
                except BrokenPipeError:
                    pass
                except BaseException as exc:
                    if failure is None:
                        failure = exc
        self.wait()
        if failure is not None:
            raise failure

    # --- starting the child --------------------------------------------------

    def _start(self, plan):
        self.pid, failure = _launch(self._spawn, plan)
        _dropped.settle()
        if failure is None:
            return
        # The child is already on its way out: collect it before raising.
        try:
            status = os.waitpid(self.pid, 0)[1]
        except ChildProcessError:
            pass
        else:
            self.returncode = os.waitstatus_to_exitcode(status)
        raise failure

    # --- collecting the child's status ---------------------------------------
    #
    # Only a non-blocking waitpid() ever collects the child, made under
    # _collect_lock, which is held for that one call (and around kill()).
    # A thread that has to wait does so without the lock: on a pidfd for the
    # child, readable once it has ended, or, where pidfds are not to be had,
    # by sleeping in short steps between attempts. So poll() answers at once
    # even while other threads wait, and any number of threads may wait.
    # waitpid() finding no such child means the status went elsewhere (the
    # program collected it with os.wait(), or ignores SIGCHLD so the kernel
    # discards it). The child has certainly ended; returncode then reads
    # _LOST_STATUS, 0, which is what programs written for Python expect.

    def _collect(self):
        # One attempt; returns returncode, None while the child runs.
        with self._collect_lock:
            if self.returncode is None:
                try:
                    pid, status = os.waitpid(self.pid, os.WNOHANG)
                except ChildProcessError:
                    self.returncode = _LOST_STATUS
                else:
                    if pid:
                        self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def _doze(self, deadline):
        # Sleep until the child has ended or the _Deadline has passed; the
        # caller then tries _collect() again.
        global _pidfds_work
        if _pidfds_work:
            with self._collect_lock:
                # Not yet collected, so the pid is still our child's.
                if self.returncode is not None:
                    return
                try:
                    fd = os.pidfd_open(self.pid)
                except ProcessLookupError:
                    return
                except OSError:
                    fd = -1
                    _pidfds_work = False
            if fd != -1:
                try:
                    watch = _select.poll()
                    watch.register(fd, _select.POLLIN)
                    watch.poll(deadline.poll_ms())
                finally:
                    os.close(fd)
                return
        left = deadline.seconds_left()
        time.sleep(_NAP if left is None else min(_NAP, left))

    def poll(self):
        """Check if the child has ended: its returncode, or None."""
        return self._collect()

    def wait(self, timeout=None):
        """Wait for the child to end and return its returncode; with a
        timeout, TimeoutExpired when it runs out first."""
        if self.returncode is None:
            deadline = _Deadline(timeout)
            while self._collect() is None:
                if deadline.passed():
                    raise TimeoutExpired(self.args, timeout)
                self._doze(deadline)
        return self.returncode

    # --- signals -------------------------------------------------------------

    def send_signal(self, sig):
        """Send the signal sig to the child (nothing once it has ended)."""
        # With _collect_lock held the child cannot be collected meanwhile, so
        # its pid cannot pass to another process between the check and kill().
        with self._collect_lock:
            if self.returncode is not None:
                return
            try:
                os.kill(self.pid, sig)
            except ProcessLookupError:
                # Gone although never collected here: its status was taken
                # elsewhere (see above).
                self.returncode = _LOST_STATUS

    def terminate(self):
        """Ask the child to end (SIGTERM)."""
        self.send_signal(_SIGTERM)

    def kill(self):
        """End the child at once (SIGKILL)."""
        self.send_signal(_SIGKILL)

    # --- communicating -------------------------------------------------------

    def communicate(self, input=None, timeout=None):
        """Send input to the child's stdin (closing it), read stdout and
        stderr to their end and wait for the child. Returns (stdout,
        stderr); each is None unless it is a pipe. A timeout raises
        TimeoutExpired with the output read so far; calling again goes on."""
        exchange = self._comm
        if exchange is None:
            exchange = self._comm = _Exchange(self, input)
        elif input:
            raise ValueError("Cannot send input after starting communication")
        deadline = _Deadline(timeout)
        if exchange.finished_by(deadline):
            for stream in (self.stdout, self.stderr):
                if stream:
                    stream.close()
            try:
                self.wait(deadline.seconds_left())
            except TimeoutExpired:
                pass
            else:
                return exchange.output("stdout"), exchange.output("stderr")
        expired = TimeoutExpired(self.args, timeout)
        expired.stdout = exchange.output("stdout")
        expired.stderr = exchange.output("stderr")
        raise expired


class _Exchange:
    """The work of one communicate(), kept across calls that time out. A
    poll() loop in the calling thread writes the input to stdin and reads
    stdout and stderr as each pipe becomes ready; no helper thread runs, so
    a later fork never overlaps a reader thread's exit."""

    _CHUNK = 65536

    def __init__(self, process, input):
        self.watch = _select.poll()
        self.input = None  # the part of the input still to write
        self.stdin = None
        # fd -> [stream, read_piece, pieces]; pieces are str in text mode.
        self.readers = {}
        self.piles = {}  # "stdout"/"stderr" -> the same pieces list
        self.joiner = "" if process.universal_newlines else b""
        stdin = process.stdin
        if stdin and not stdin.closed:
            self.stdin = stdin
            data = None
            try:
                if input:
                    data = self._input_bytes(input, process.universal_newlines, stdin)
            except BaseException:
                # Input of the wrong kind still ends the child's input.
                self._close_stdin()
                raise
            try:
                # What the program wrote to p.stdin itself goes first.
                stdin.flush()
            except BrokenPipeError:
                data = None
            if data:
                self.input = data
                self.watch.register(stdin.fileno(), _select.POLLOUT)
            else:
                self._close_stdin()
        for name in ("stdout", "stderr"):
            stream = getattr(process, name)
            if not stream:
                continue
            pieces = self.piles[name] = []
            # Text goes through the text layer, so what it or the bytes layer
            # below already holds comes first and decoding runs on unbroken;
            # a binary buffered stream hands out one raw read at a time.
            read_piece = getattr(stream, "read1", None)
            if read_piece is None or process.universal_newlines:
                read_piece = stream.read
            fd = stream.fileno()
            self.readers[fd] = [stream, read_piece, pieces]
            self.watch.register(fd, _select.POLLIN)

    @staticmethod
    def _input_bytes(input, text, stdin):
        if text:
            if not isinstance(input, str):
                raise TypeError("write() argument must be str, not %s"
                                % type(input).__name__)
            input = input.encode(stdin.encoding, stdin.errors)
        return memoryview(input).cast("B")

    def _close_stdin(self):
        stdin, self.stdin, self.input = self.stdin, None, None
        if stdin is not None:
            try:
                stdin.close()
            except BrokenPipeError:
                pass

    def finished_by(self, deadline):
        # Moves data until every pipe is done (True) or the _Deadline passes
        # (False). The output pipes are non-blocking only while this runs:
        # a text read then returns what has come instead of waiting for more.
        if self.stdin is None and not self.readers:
            return True
        for fd in self.readers:
            os.set_blocking(fd, False)
        if self.stdin is not None:
            os.set_blocking(self.stdin.fileno(), False)
        try:
            while self.stdin is not None or self.readers:
                if deadline.passed():
                    return False
                events = self.watch.poll(deadline.poll_ms())
                for fd, mask in events:
                    if fd in self.readers:
                        self._take(fd, mask)
                    else:
                        self._give(fd, mask)
            return True
        finally:
            for fd in self.readers:
                os.set_blocking(fd, True)
            if self.stdin is not None:
                os.set_blocking(self.stdin.fileno(), True)

    def _give(self, fd, mask):
        # stdin is writable, or its reader has gone (then the rest of the
        # input is dropped, as a child that stops reading wants).
        if mask & _select.POLLOUT:
            try:
                sent = os.write(fd, self.input[:self._CHUNK])
            except BlockingIOError:
                return
            except BrokenPipeError:
                sent = len(self.input)
            self.input = self.input[sent:]
            if self.input:
                return
        self.watch.unregister(fd)
        self._close_stdin()

    def _take(self, fd, mask):
        stream, read_piece, pieces = self.readers[fd]
        if mask & _select.POLLIN:
            piece = read_piece(self._CHUNK)
            if piece:
                pieces.append(piece)
                return
            if piece is None or self.joiner == "":
                # Nothing ready after all, or text the text layer holds back
                # (a "\r" that may begin "\r\n"): the end shows as a hang-up.
                return
        # End of the pipe: whatever the layers above the descriptor still
        # hold comes out with the final read.
        rest = stream.read()
        if rest:
            pieces.append(rest)
        self.watch.unregister(fd)
        del self.readers[fd]

    def output(self, name):
        # What was read from one pipe so far (None: not a pipe).
        pieces = self.piles.get(name)
        if pieces is None:
            return None
        return self.joiner.join(pieces)



# --- the older API: call, check_call, check_output ---------------------------

def call(*popenargs, timeout=None, **kwargs):
    """Run a command, wait for it, and return its returncode."""
    return _see_through(Popen(*popenargs, **kwargs), timeout, False)[0]


def check_call(*popenargs, timeout=None, **kwargs):
    """As call(), but a non-zero exit status raises CalledProcessError."""
    process = Popen(*popenargs, **kwargs)
    status = _see_through(process, timeout, False)[0]
    if status:
        raise CalledProcessError(status, process.args)
    return 0


# The run() arguments check_output() always sets; a caller may not give
# them, even as None.
_SET_BY_CHECK_OUTPUT = {"stdout": PIPE, "check": True}


def check_output(*popenargs, timeout=None, **kwargs):
    """Run a command and return its standard output; a non-zero exit
    status raises CalledProcessError (with the output)."""
    taken = [name for name in _SET_BY_CHECK_OUTPUT if name in kwargs]
    if taken:
        raise ValueError(taken[0] + " argument not allowed, it will be "
                         "overridden.")
    if "input" in kwargs and kwargs["input"] is None:
        # input=None, given outright, still means "no input", but the
        # child then reads an empty stream (/dev/null), not our stdin.
        del kwargs["input"]
        _claim_streams(kwargs, _INPUT_CLASH, stdin=DEVNULL)
    kwargs.update(_SET_BY_CHECK_OUTPUT)
    return run(*popenargs, timeout=timeout, **kwargs).stdout


# --- the shell helpers -------------------------------------------------------

def getstatusoutput(cmd, *, encoding=None, errors=None):
    """Run cmd through the shell; return (exitcode, output), the output
    being standard output and error together, without a final newline."""
    return _shell_transcript(cmd, encoding, errors)


def getoutput(cmd, *, encoding=None, errors=None):
    """The output (stdout and stderr) of cmd run through the shell."""
    return _shell_transcript(cmd, encoding, errors)[1]


def _shell_transcript(cmd, encoding, errors):
    # Behind getoutput() and getstatusoutput(): cmd runs through the shell
    # with its standard error poured into the captured standard output,
    # decoded as text. Gives (returncode, that text less one final "\n").
    finished = run(cmd, shell=True, text=True, encoding=encoding,
                   errors=errors, stdout=PIPE, stderr=STDOUT)
    return finished.returncode, finished.stdout.removesuffix("\n")


# --- starting a child: the pieces Popen._start puts together -----------------

def _launch(spawn, plan):
    """Fork and exec the child that spawn describes, its standard streams
    as plan (three _StreamEnds) says. Returns (pid, None) once its program
    runs, or (pid, the exception for what failed in the child before)."""
    argv = _child_argv(spawn.args, spawn.shell, spawn.executable)
    program = argv[0] if spawn.executable is None else spawn.executable
    sys.audit("subprocess.Popen", program, argv, spawn.cwd, spawn.env)
    candidates = _exec_candidates(program, spawn.env)
    env_list = None if spawn.env is None else _env_entries(spawn.env)
    into, out, err = plan

    # The child writes to this pipe only when it fails: its end closes
    # when the program starts, so anything read before EOF is a report.
    # It is listed among the kept descriptors so close_fds spares it, and
    # must not sit on 0-2, which the child fills with its streams.
    report_end, child_end = os.pipe()
    try:
        if child_end <= 2:
            child_end = _above_standard_fds(child_end)
        keep = tuple(sorted({int(fd) for fd in spawn.pass_fds} | {child_end}))
        try:
            pid = _posixsubprocess.fork_exec(
                argv, candidates, spawn.close_fds, keep, spawn.cwd, env_list,
                into.child_fd, into.parent_fd, out.parent_fd, out.child_fd,
                err.parent_fd, err.child_fd, report_end, child_end,
                spawn.restore_signals, spawn.start_new_session,
                spawn.process_group, spawn.gid, spawn.extra_gids, spawn.uid,
                spawn.umask, spawn.preexec_fn)
        finally:
            os.close(child_end)
            _release_child_ends(plan)
        report = _read_to_eof(report_end)
    finally:
        os.close(report_end)
    if not report:
        return pid, None
    return pid, _failure_from_child(report, program, spawn.cwd)


def _above_standard_fds(fd):
    # fd moved to a close-on-exec descriptor numbered 3 or more (possible
    # only when the program had closed one of its standard descriptors).
    import fcntl
    try:
        return fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 3)
    finally:
        os.close(fd)


def _child_argv(args, shell, executable):
    # The argument vector the child's program gets.
    if isinstance(args, (str, bytes)):
        given = [args]
    elif isinstance(args, os.PathLike):
        if shell:
            raise TypeError("path-like args is not allowed when shell is true")
        given = [args]
    else:
        given = list(args)
    if not shell:
        return given
    return [executable or "/bin/sh", "-c", *given]


def _exec_candidates(program, env):
    # The paths the child tries in turn: the program itself when it names a
    # directory, else the program in each directory of the search path.
    name = os.fsencode(program)
    if b"/" in name:
        return (name,)
    candidates = []
    for folder in map(os.fsencode, os.get_exec_path(env)):
        # An empty entry means the current directory: the bare name.
        joint = b"" if not folder or folder.endswith(b"/") else b"/"
        candidates.append(folder + joint + name)
    return tuple(candidates)


def _env_entries(env):
    # The child's environment as b"NAME=value" entries.
    pairs = [(os.fsencode(key), os.fsencode(value)) for key, value in env.items()]
    if any(b"=" in key for key, _ in pairs):
        raise ValueError("illegal environment variable name")
    return [key + b"=" + value for key, value in pairs]


def _read_to_eof(fd):
    parts = []
    while True:
        part = os.read(fd, 4096)
        if not part:
            return b"".join(parts)
        parts.append(part)


# The report a child writes on the error pipe when it fails before its
# program runs: "<class>:<errno in hex>:<detail>". The class is OSError or
# SubprocessError; an OSError's detail says what it concerns: "noexec"
# a setup step (no filename), "noexec:chdir" the cwd, and nothing the
# program, whose every candidate path failed to exec.
def _failure_from_child(report, program, cwd):
    """The exception to raise for a report from the child."""
    fields = report.split(b":", 2)
    if len(fields) == 3:
        kind, number, detail = fields
        if kind == b"SubprocessError":
            return SubprocessError(detail.decode("ascii", "replace"))
        if kind == b"OSError":
            try:
                errno = int(number, 16)
            except ValueError:
                pass
            else:
                concerns = {b"": (program,), b"noexec:chdir": (cwd,),
                            b"noexec": ()}.get(detail)
                if concerns is not None:
                    return OSError(errno, os.strerror(errno), *concerns)
    return SubprocessError("the child failed before running its program, "
                           "with an unreadable report: %r" % (report,))


def _group_id(group):
    if group is None:
        return None
    if isinstance(group, int):
        return group
    if isinstance(group, str):
        import grp
        return grp.getgrnam(group).gr_gid
    raise TypeError("Group must be a string or an integer, not {}".format(type(group)))


def _user_id(user):
    if user is None:
        return None
    if isinstance(user, int):
        return user
    if isinstance(user, str):
        import pwd
        return pwd.getpwnam(user).pw_uid
    raise TypeError("User must be a string or an integer")


# --- children whose Popen objects were dropped -------------------------------

class _DroppedChildren:
    """Children whose Popen object went away before collecting them. The
    pid was that object's alone, so this collects each child once it has
    ended, and nothing else: other children, and those a program still
    holds Popen objects for, are never waited for here.

    Popen.__del__ only appends the pid to an inbox, which is safe from any
    thread and from a collection that runs in the middle of settle().
    settle() runs whenever a child is handed over or started: it takes in
    the inbox, then collects what has ended. A child is watched through a
    pidfd, which becomes readable when it ends, so one poll() tells which
    are done; at most _PIDFD_BUDGET descriptors are spent so, and children
    past that (or without pidfds) get a non-blocking waitpid() each time
    instead."""

    _PIDFD_BUDGET = 32

    def __init__(self):
        self._start_empty()

    def _start_empty(self):
        self._inbox = []
        self._settling = _thread.allocate_lock()
        self._ended = _select.poll()  # reports the pidfds of ended children
        self._pid_by_pidfd = {}
        self._unwatched = []          # pids of children without a pidfd

    def forget_all(self):
        # In the child of os.fork(): none of these is its child, and the
        # lock may be held by a thread that does not exist there.
        for pidfd in self._pid_by_pidfd:
            os.close(pidfd)
        self._start_empty()

    def hand_over(self, pid):
        self._inbox.append(pid)
        self.settle()

    def settle(self):
        # Whoever already settles (this thread lower down, or another one)
        # reads the inbox itself, or leaves it for the next call.
        if not self._settling.acquire(False):
            return
        try:
            while self._inbox:
                self._watch(self._inbox.pop())
            if self._pid_by_pidfd:
                for pidfd, _ in self._ended.poll(0):
                    self._ended.unregister(pidfd)
                    os.close(pidfd)
                    _collect_if_ended(self._pid_by_pidfd.pop(pidfd))
            if self._unwatched:
                self._unwatched = [pid for pid in self._unwatched
                                   if not _collect_if_ended(pid)]
        finally:
            self._settling.release()

    def _watch(self, pid):
        if _pidfds_work and len(self._pid_by_pidfd) < self._PIDFD_BUDGET:
            try:
                pidfd = os.pidfd_open(pid)
            except ProcessLookupError:
                return  # already collected by something else
            except OSError:
                pass    # out of descriptors, say: asked by pid instead
            else:
                self._pid_by_pidfd[pidfd] = pid
                self._ended.register(pidfd, _select.POLLIN)
                return
        self._unwatched.append(pid)


def _collect_if_ended(pid):
    # A non-blocking wait for one dropped child: whether it is gone now.
    try:
        return os.waitpid(pid, os.WNOHANG)[0] == pid
    except ChildProcessError:
        return True  # its status was taken elsewhere


_dropped = _DroppedChildren()
os.register_at_fork(after_in_child=_dropped.forget_all)
