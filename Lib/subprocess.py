"""Running programs as child processes: run() for the common case, Popen
for full control of the child's pipes, environment and lifetime, and the
older call(), check_call(), check_output(), getoutput() and
getstatusoutput() helpers.

Children are started by _posixsubprocess.fork_exec; a failure in the child
before its program runs comes back through an error pipe and is raised
here. communicate() reads the child's pipes with threads."""

import builtins
import errno
import io
import os
import sys
import threading
import types
import _posixsubprocess
import _thread

__all__ = ["Popen", "PIPE", "STDOUT", "call", "check_call", "getstatusoutput",
           "getoutput", "check_output", "run", "CalledProcessError", "DEVNULL",
           "SubprocessError", "TimeoutExpired", "CompletedProcess"]

try:
    from time import monotonic as _time
except ImportError:
    # Without the time module: the elapsed real time of posix.times().
    def _time():
        return os.times().elapsed


def _sleep(seconds):
    # A lock that is never released makes a timed wait.
    lock = _thread.allocate_lock()
    lock.acquire()
    lock.acquire(True, seconds)


try:
    import signal as _signal_module
except ImportError:
    _signal_module = None
import _signal

_SIGTERM = _signal.SIGTERM
_SIGKILL = _signal.SIGKILL


def _signal_repr(signum):
    """The repr of signal.Signals(signum); ValueError when it names none."""
    if _signal_module is not None and hasattr(_signal_module, "Signals"):
        return repr(_signal_module.Signals(signum))
    for name in dir(_signal):
        if (name.startswith("SIG") and not name.startswith("SIG_")
                and getattr(_signal, name) == signum):
            return "<Signals.%s: %d>" % (name, signum)
    raise ValueError(signum)


# --- Exceptions ---------------------------------------------------------------

class SubprocessError(Exception):
    pass


class CalledProcessError(SubprocessError):
    """Raised when a process run by check_call(), check_output() or
    run(check=True) ends with a non-zero exit status."""

    def __init__(self, returncode, cmd, output=None, stderr=None):
        self.returncode = returncode
        self.cmd = cmd
        self.output = output
        self.stderr = stderr

    def __str__(self):
        if self.returncode and self.returncode < 0:
            try:
                return "Command '%s' died with %s." % (
                    self.cmd, _signal_repr(-self.returncode))
            except ValueError:
                return "Command '%s' died with unknown signal %d." % (
                    self.cmd, -self.returncode)
        return "Command '%s' returned non-zero exit status %d." % (
            self.cmd, self.returncode)

    @property
    def stdout(self):
        """Alias for output attribute, to match stderr"""
        return self.output

    @stdout.setter
    def stdout(self, value):
        self.output = value


class TimeoutExpired(SubprocessError):
    """Raised when the timeout expires while waiting for a child process."""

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


PIPE = -1
STDOUT = -2
DEVNULL = -3

# Children whose Popen object went away before they were waited for: reaped
# by the next Popen so that they do not stay zombies.
_active = []


def _cleanup():
    for inst in _active[:]:
        res = inst._internal_poll()
        if res is not None:
            try:
                _active.remove(inst)
            except ValueError:
                pass


# --- The high-level functions ---------------------------------------------------

def call(*popenargs, timeout=None, **kwargs):
    """Run a command, wait for it, and return its returncode."""
    with Popen(*popenargs, **kwargs) as p:
        try:
            return p.wait(timeout=timeout)
        except:
            p.kill()
            raise


def check_call(*popenargs, **kwargs):
    """As call(), but a non-zero exit status raises CalledProcessError."""
    retcode = call(*popenargs, **kwargs)
    if retcode:
        cmd = kwargs.get("args")
        if cmd is None:
            cmd = popenargs[0]
        raise CalledProcessError(retcode, cmd)
    return 0


def check_output(*popenargs, timeout=None, **kwargs):
    """Run a command and return its standard output; a non-zero exit
    status raises CalledProcessError (with the output)."""
    for kw in ("stdout", "check"):
        if kw in kwargs:
            raise ValueError("%s argument not allowed, it will be overridden." % kw)
    if "input" in kwargs and kwargs["input"] is None:
        # An explicit input=None means no input, not inheriting stdin.
        if (kwargs.get("universal_newlines") or kwargs.get("text")
                or kwargs.get("encoding") or kwargs.get("errors")):
            empty = ""
        else:
            empty = b""
        kwargs["input"] = empty
    return run(*popenargs, stdout=PIPE, timeout=timeout, check=True,
               **kwargs).stdout


class CompletedProcess:
    """What run() returns: args, returncode, and stdout and stderr when
    they were captured (else None)."""

    def __init__(self, args, returncode, stdout=None, stderr=None):
        self.args = args
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        args = ["args={!r}".format(self.args),
                "returncode={!r}".format(self.returncode)]
        if self.stdout is not None:
            args.append("stdout={!r}".format(self.stdout))
        if self.stderr is not None:
            args.append("stderr={!r}".format(self.stderr))
        return "{}({})".format(type(self).__name__, ", ".join(args))

    __class_getitem__ = classmethod(types.GenericAlias)

    def check_returncode(self):
        """Raise CalledProcessError if the exit code is non-zero."""
        if self.returncode:
            raise CalledProcessError(self.returncode, self.args, self.stdout,
                                     self.stderr)


def run(*popenargs, input=None, capture_output=False, timeout=None,
        check=False, **kwargs):
    """Run a command, wait for it and return a CompletedProcess. input is
    sent to its standard input; capture_output keeps its standard output
    and error; timeout kills it and raises TimeoutExpired; check raises
    CalledProcessError on a non-zero exit status."""
    if input is not None:
        if kwargs.get("stdin") is not None:
            raise ValueError("stdin and input arguments may not both be used.")
        kwargs["stdin"] = PIPE
    if capture_output:
        if kwargs.get("stdout") is not None or kwargs.get("stderr") is not None:
            raise ValueError("stdout and stderr arguments may not be used "
                             "with capture_output.")
        kwargs["stdout"] = PIPE
        kwargs["stderr"] = PIPE
    with Popen(*popenargs, **kwargs) as process:
        try:
            stdout, stderr = process.communicate(input, timeout=timeout)
        except TimeoutExpired:
            process.kill()
            # The output read so far is already on the exception.
            process.wait()
            raise
        except:
            process.kill()
            raise
        retcode = process.poll()
        if check and retcode:
            raise CalledProcessError(retcode, process.args,
                                     output=stdout, stderr=stderr)
    return CompletedProcess(process.args, retcode, stdout, stderr)


def getstatusoutput(cmd, *, encoding=None, errors=None):
    """Run cmd through the shell; return (exitcode, output), the output
    being standard output and error together, without a final newline."""
    try:
        data = check_output(cmd, shell=True, text=True, stderr=STDOUT,
                            encoding=encoding, errors=errors)
        exitcode = 0
    except CalledProcessError as ex:
        data = ex.output
        exitcode = ex.returncode
    if data[-1:] == "\n":
        data = data[:-1]
    return exitcode, data


def getoutput(cmd, *, encoding=None, errors=None):
    """The output (stdout and stderr) of cmd run through the shell."""
    return getstatusoutput(cmd, encoding=encoding, errors=errors)[1]


def _text_encoding(encoding):
    if encoding is not None:
        return encoding
    try:
        import locale
        return locale.getencoding()
    except (ImportError, AttributeError):
        return "utf-8"


def _translate_newlines(data, encoding, errors):
    data = data.decode(encoding, errors)
    return data.replace("\r\n", "\n").replace("\r", "\n")


# --- Popen ---------------------------------------------------------------------------

class Popen:
    """A child process running a program.

    args is a sequence of program arguments (or, with shell=True, a string
    for /bin/sh). stdin, stdout and stderr may each be PIPE, DEVNULL, an
    existing descriptor or a file object, or None to inherit; stderr may
    also be STDOUT. With text (or encoding, errors, universal_newlines) the
    pipes are text streams."""

    _child_created = False

    def __init__(self, args, bufsize=-1, executable=None,
                 stdin=None, stdout=None, stderr=None,
                 preexec_fn=None, close_fds=True,
                 shell=False, cwd=None, env=None, universal_newlines=None,
                 startupinfo=None, creationflags=0,
                 restore_signals=True, start_new_session=False,
                 pass_fds=(), *, user=None, group=None, extra_groups=None,
                 encoding=None, errors=None, text=None, umask=-1, pipesize=-1,
                 process_group=None):
        self._waitpid_lock = threading.Lock()
        _cleanup()
        self._input = None
        self._communication_started = False
        self._comm = None
        self._devnull = None
        if bufsize is None:
            bufsize = -1
        if not isinstance(bufsize, int):
            raise TypeError("bufsize must be an integer")
        if startupinfo is not None:
            raise ValueError("startupinfo is only supported on Windows platforms")
        if creationflags != 0:
            raise ValueError("creationflags is only supported on Windows platforms")
        if pass_fds and not close_fds:
            import warnings
            warnings.warn("pass_fds overriding close_fds.", RuntimeWarning)
            close_fds = True
        if process_group is None:
            process_group = -1

        self.args = args
        self.stdin = None
        self.stdout = None
        self.stderr = None
        self.pid = None
        self.returncode = None
        self.encoding = encoding
        self.errors = errors
        self.pipesize = pipesize

        if (text is not None and universal_newlines is not None
                and bool(universal_newlines) != bool(text)):
            raise SubprocessError("Cannot disambiguate when both text "
                                  "and universal_newlines are supplied but "
                                  "different. Pass one or the other.")
        self.text_mode = bool(encoding or errors or text or universal_newlines)
        if self.text_mode:
            self.encoding = encoding = _text_encoding(encoding)
        self._sigint_wait_secs = 0.25

        line_buffering = bufsize == 1 and self.text_mode
        if bufsize == 1 and not self.text_mode:
            import warnings
            warnings.warn("line buffering (buffering=1) isn't supported in "
                          "binary mode, the default buffer size will be used",
                          RuntimeWarning)
            bufsize = -1

        gid = _group_id(group)
        gids = None
        if extra_groups is not None:
            gids = [_group_id(g) for g in extra_groups]
        uid = _user_id(user)
        if umask is None:
            umask = -1

        (p2cread, p2cwrite, c2pread, c2pwrite,
         errread, errwrite) = self._get_handles(stdin, stdout, stderr)

        try:
            if p2cwrite != -1:
                self.stdin = io.open(p2cwrite, "wb", bufsize)
                if self.text_mode:
                    self.stdin = io.TextIOWrapper(self.stdin, write_through=True,
                                                  line_buffering=line_buffering,
                                                  encoding=encoding, errors=errors)
            if c2pread != -1:
                self.stdout = io.open(c2pread, "rb", bufsize)
                if self.text_mode:
                    self.stdout = io.TextIOWrapper(self.stdout,
                                                   encoding=encoding, errors=errors)
            if errread != -1:
                self.stderr = io.open(errread, "rb", bufsize)
                if self.text_mode:
                    self.stderr = io.TextIOWrapper(self.stderr,
                                                   encoding=encoding, errors=errors)
            self._execute_child(args, executable, preexec_fn, close_fds,
                                pass_fds, cwd, env, shell,
                                p2cread, p2cwrite, c2pread, c2pwrite,
                                errread, errwrite, restore_signals, gid, gids,
                                uid, umask, start_new_session, process_group)
        except:
            for f in filter(None, (self.stdin, self.stdout, self.stderr)):
                try:
                    f.close()
                except OSError:
                    pass
            self._close_child_fds(stdin, stdout, stderr, p2cread, c2pwrite,
                                  errwrite)
            raise

    def __del__(self, _active=_active):
        if not self._child_created or self.returncode is not None:
            return
        self._internal_poll()
        if self.returncode is None and _active is not None:
            _active.append(self)

    def __repr__(self):
        obj_repr = "<%s: returncode: %s args: %r>" % (
            self.__class__.__name__, self.returncode, self.args)
        if len(obj_repr) > 80:
            obj_repr = obj_repr[:76] + "...>"
        return obj_repr

    __class_getitem__ = classmethod(types.GenericAlias)

    @property
    def universal_newlines(self):
        return self.text_mode

    @universal_newlines.setter
    def universal_newlines(self, universal_newlines):
        self.text_mode = bool(universal_newlines)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, value, traceback):
        if self.stdout:
            self.stdout.close()
        if self.stderr:
            self.stderr.close()
        try:
            if self.stdin:
                self.stdin.close()
        except BrokenPipeError:
            pass
        finally:
            self.wait()

    # --- starting the child ------------------------------------------------

    def _get_devnull(self):
        if self._devnull is None:
            self._devnull = os.open(os.devnull, os.O_RDWR)
        return self._devnull

    def _ends(self, spec, child_reads):
        # The (parent's end, child's end) of one standard stream's argument:
        # -1 where there is none.
        if spec is None:
            return -1, -1
        if spec == PIPE:
            r, w = os.pipe()
            return (w, r) if child_reads else (r, w)
        if spec == DEVNULL:
            return -1, self._get_devnull()
        if isinstance(spec, int):
            return -1, spec
        return -1, spec.fileno()

    def _get_handles(self, stdin, stdout, stderr):
        p2cwrite, p2cread = self._ends(stdin, True)
        c2pread, c2pwrite = self._ends(stdout, False)
        if stderr is not None and stderr == STDOUT:
            errread = -1
            errwrite = c2pwrite if c2pwrite != -1 else sys.__stdout__.fileno()
        else:
            errread, errwrite = self._ends(stderr, False)
        return (p2cread, p2cwrite, c2pread, c2pwrite, errread, errwrite)

    def _close_child_fds(self, stdin, stdout, stderr, p2cread, c2pwrite,
                         errwrite):
        # The parent's copies of the child's ends of the pipes it made.
        if stdin == PIPE and p2cread != -1:
            os.close(p2cread)
        if stdout == PIPE and c2pwrite != -1:
            os.close(c2pwrite)
        if stderr == PIPE and errwrite != -1:
            os.close(errwrite)
        if self._devnull is not None:
            os.close(self._devnull)
            self._devnull = None

    def _execute_child(self, args, executable, preexec_fn, close_fds,
                       pass_fds, cwd, env, shell,
                       p2cread, p2cwrite, c2pread, c2pwrite,
                       errread, errwrite, restore_signals, gid, gids, uid,
                       umask, start_new_session, process_group):
        if isinstance(args, (str, bytes)):
            args = [args]
        elif isinstance(args, os.PathLike):
            if shell:
                raise TypeError("path-like args is not allowed when shell is true")
            args = [args]
        else:
            args = list(args)

        if shell:
            args = ["/bin/sh", "-c"] + args
            if executable:
                args[0] = executable

        if executable is None:
            executable = args[0]
        sys.audit("subprocess.Popen", executable, args, cwd, env)
        orig_executable = executable

        if os.path.dirname(executable):
            executable_list = (os.fsencode(executable),)
        else:
            executable = os.fsencode(executable)
            executable_list = tuple(
                os.path.join(os.fsencode(d), executable)
                for d in os.get_exec_path(env))

        if env is not None:
            env_list = []
            for k, v in env.items():
                k = os.fsencode(k)
                if b"=" in k:
                    raise ValueError("illegal environment variable name")
                env_list.append(k + b"=" + os.fsencode(v))
        else:
            env_list = None

        errpipe_read, errpipe_write = os.pipe()
        # The child's error pipe must not land on a standard descriptor.
        low_fds_to_close = []
        while errpipe_write < 3:
            low_fds_to_close.append(errpipe_write)
            errpipe_write = os.dup(errpipe_write)
        for low_fd in low_fds_to_close:
            os.close(low_fd)
        try:
            try:
                fds_to_keep = set(pass_fds)
                fds_to_keep.add(errpipe_write)
                self.pid = _posixsubprocess.fork_exec(
                    args, executable_list, close_fds,
                    tuple(sorted(map(int, fds_to_keep))),
                    cwd, env_list,
                    p2cread, p2cwrite, c2pread, c2pwrite,
                    errread, errwrite,
                    errpipe_read, errpipe_write,
                    restore_signals, start_new_session,
                    process_group, gid, gids, uid, umask,
                    preexec_fn)
                self._child_created = True
            finally:
                os.close(errpipe_write)
            self._close_child_fds(
                PIPE if p2cwrite != -1 else None,
                PIPE if c2pread != -1 else None,
                PIPE if errread != -1 else None,
                p2cread, c2pwrite, errwrite)

            # Nothing comes through the error pipe once the program runs.
            errpipe_data = bytearray()
            while True:
                part = os.read(errpipe_read, 50000)
                errpipe_data += part
                if not part or len(errpipe_data) > 50000:
                    break
        finally:
            os.close(errpipe_read)

        if errpipe_data:
            try:
                pid, sts = os.waitpid(self.pid, 0)
                if pid == self.pid:
                    self._handle_exitstatus(sts)
                else:
                    self.returncode = sys.maxsize
            except ChildProcessError:
                pass
            try:
                exception_name, hex_errno, err_msg = errpipe_data.split(b":", 2)
                err_msg = err_msg.decode()
            except ValueError:
                exception_name = b"SubprocessError"
                hex_errno = b"0"
                err_msg = "Bad exception data from child: {!r}".format(
                    bytes(errpipe_data))
            child_exception_type = getattr(
                builtins, exception_name.decode("ascii"), SubprocessError)
            if issubclass(child_exception_type, OSError) and hex_errno:
                errno_num = int(hex_errno, 16)
                if err_msg == "noexec:chdir":
                    err_msg = ""
                    err_filename = cwd
                elif err_msg == "noexec":
                    err_msg = ""
                    err_filename = None
                else:
                    err_filename = orig_executable
                if errno_num != 0:
                    err_msg = os.strerror(errno_num)
                if err_filename is not None:
                    raise child_exception_type(errno_num, err_msg, err_filename)
                raise child_exception_type(errno_num, err_msg)
            raise child_exception_type(err_msg)

    # --- waiting ----------------------------------------------------------------

    def _handle_exitstatus(self, sts):
        if os.WIFSTOPPED(sts):
            self.returncode = -os.WSTOPSIG(sts)
        else:
            self.returncode = os.waitstatus_to_exitcode(sts)

    def poll(self):
        """Check if the child has ended: its returncode, or None."""
        return self._internal_poll()

    def _internal_poll(self):
        if self.returncode is None:
            if not self._waitpid_lock.acquire(False):
                # Another thread is waiting for the child.
                return None
            try:
                if self.returncode is not None:
                    return self.returncode
                pid, sts = os.waitpid(self.pid, os.WNOHANG)
                if pid == self.pid:
                    self._handle_exitstatus(sts)
            except ChildProcessError:
                # Reaped elsewhere: its status is lost.
                self.returncode = 0
            finally:
                self._waitpid_lock.release()
        return self.returncode

    def wait(self, timeout=None):
        """Wait for the child to end and return its returncode; with a
        timeout, TimeoutExpired when it runs out first."""
        if self.returncode is not None:
            return self.returncode
        if timeout is not None:
            endtime = _time() + timeout
            delay = 0.0005
            while True:
                if self._waitpid_lock.acquire(False):
                    try:
                        if self.returncode is not None:
                            break
                        pid, sts = os.waitpid(self.pid, os.WNOHANG)
                        if pid == self.pid:
                            self._handle_exitstatus(sts)
                            break
                    except ChildProcessError:
                        self.returncode = 0
                        break
                    finally:
                        self._waitpid_lock.release()
                remaining = endtime - _time()
                if remaining <= 0:
                    raise TimeoutExpired(self.args, timeout)
                delay = min(delay * 2, remaining, 0.05)
                _sleep(delay)
        else:
            while self.returncode is None:
                with self._waitpid_lock:
                    if self.returncode is not None:
                        break
                    try:
                        pid, sts = os.waitpid(self.pid, 0)
                    except ChildProcessError:
                        self.returncode = 0
                        break
                    if pid == self.pid:
                        self._handle_exitstatus(sts)
        return self.returncode

    # --- signals ---------------------------------------------------------------

    def send_signal(self, sig):
        """Send the signal sig to the child (nothing once it has ended)."""
        self.poll()
        if self.returncode is not None:
            return
        try:
            os.kill(self.pid, sig)
        except ProcessLookupError:
            pass

    def terminate(self):
        """Terminate the child with SIGTERM."""
        self.send_signal(_SIGTERM)

    def kill(self):
        """Kill the child with SIGKILL."""
        self.send_signal(_SIGKILL)

    # --- communicating ----------------------------------------------------------

    def _stdin_write(self, input):
        if input:
            try:
                self.stdin.write(input)
            except BrokenPipeError:
                pass
            except OSError as exc:
                if exc.errno != errno.EINVAL:
                    raise
        try:
            self.stdin.close()
        except BrokenPipeError:
            pass
        except OSError as exc:
            if exc.errno != errno.EINVAL:
                raise

    def communicate(self, input=None, timeout=None):
        """Send input to the child's stdin (closing it), read stdout and
        stderr to their end and wait for the child. Returns (stdout,
        stderr); each is None unless it is a pipe. A timeout raises
        TimeoutExpired with the output read so far; calling again goes on."""
        if self._communication_started and input:
            raise ValueError("Cannot send input after starting communication")

        if (timeout is None and not self._communication_started
                and [self.stdin, self.stdout, self.stderr].count(None) >= 2):
            stdout = None
            stderr = None
            if self.stdin:
                self._stdin_write(input)
            elif self.stdout:
                stdout = self.stdout.read()
                self.stdout.close()
            elif self.stderr:
                stderr = self.stderr.read()
                self.stderr.close()
            self.wait()
            return (stdout, stderr)

        if timeout is not None:
            endtime = _time() + timeout
        else:
            endtime = None
        if not self._communication_started:
            self._start_communication(input)
        self._communication_started = True
        comm = self._comm
        for t in comm["threads"]:
            if endtime is None:
                t.join()
            else:
                t.join(max(0.0, endtime - _time()))
            if t.is_alive():
                exc = TimeoutExpired(self.args, timeout)
                exc.stdout, exc.stderr = self._collected(comm)
                raise exc
        if comm["error"] is not None:
            error = comm["error"]
            comm["error"] = None
            raise error
        stdout, stderr = self._collected(comm)
        if self.stdout:
            self.stdout.close()
        if self.stderr:
            self.stderr.close()
        if endtime is None:
            self.wait()
        else:
            try:
                self.wait(max(0.0, endtime - _time()))
            except TimeoutExpired:
                exc = TimeoutExpired(self.args, timeout)
                exc.stdout, exc.stderr = stdout, stderr
                raise exc
        return (stdout, stderr)

    def _collected(self, comm):
        out = []
        for name in ("stdout", "stderr"):
            chunks = comm[name]
            if chunks is None:
                out.append(None)
                continue
            data = b"".join(chunks)
            if self.text_mode:
                stream = getattr(self, name)
                data = _translate_newlines(data, stream.encoding, stream.errors)
            out.append(data)
        return out

    def _start_communication(self, input):
        comm = {"stdout": None, "stderr": None, "threads": [], "error": None}
        self._comm = comm

        def reader(stream, chunks):
            # The raw descriptor: what was read so far stays available to a
            # timeout.
            fd = stream.fileno()
            try:
                while True:
                    part = os.read(fd, 32768)
                    if not part:
                        break
                    chunks.append(part)
            except OSError as exc:
                comm["error"] = exc

        def writer(data):
            try:
                self._stdin_write(data)
            except BaseException as exc:
                comm["error"] = exc

        if self.stdin:
            t = threading.Thread(target=writer, args=(input,), daemon=True)
            comm["threads"].append(t)
        for name in ("stdout", "stderr"):
            stream = getattr(self, name)
            if stream:
                chunks = comm[name] = []
                t = threading.Thread(target=reader, args=(stream, chunks),
                                     daemon=True)
                comm["threads"].append(t)
        for t in comm["threads"]:
            t.start()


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
