"""Portable access to the services of the operating system.

Everything the native `posix` module offers is available here under the
same names.  This module adds what is written in Python: `os.path`, the
environment mappings `environ` and `environb`, file-name encoding, the
directory-tree helpers (makedirs, removedirs, renames, walk, fwalk), the
exec and spawn families, popen, fdopen and the PathLike base class.
"""

# Design
# ------
# The native functions arrive through `from posix import *`; the names
# defined below are layered on top of them and replace the one posix name
# that differs in meaning (`environ`, a plain bytes dict there).
#
# Environment: one dict of bytes names to bytes values, `_env_store`, taken
# from `posix._create_environ()` at import, is shared by two views:
# `environ` (str keys and values, through the file-system encoding with
# "surrogateescape") and `environb` (bytes as they are).  Both are
# `_EnvView` objects; a view differs only in its pair of conversion
# functions.  A change through a view updates the store and the process
# environment (putenv / unsetenv) together.  The store is reachable as the
# view's `_data` attribute because the native execve reads it from there.
#
# Tree walking never recurses in Python: `walk` and `fwalk` keep an explicit
# stack, whose items are either a directory still to visit or a finished
# result waiting for its children (bottom-up order).  `fwalk` opens each
# directory relative to its parent's descriptor and closes every descriptor
# it still holds when the generator ends early.
#
# The exec family funnels into `_exec_on_path`, the spawn family into
# `_spawn` (fork, then exec in the child), and popen returns a `_PipeFile`
# that turns the child's exit status into the close() result.

import abc
import sys
from _collections_abc import MutableMapping

import posix
from posix import *
from posix import _exit

import posixpath as path
from posixpath import curdir, pardir, sep, pathsep, defpath, extsep, altsep, devnull

sys.modules["os.path"] = path

name = "posix"
linesep = "\n"

SEEK_SET = 0
SEEK_CUR = 1
SEEK_END = 2

P_WAIT = 0
P_NOWAIT = 1
P_NOWAITO = 1

supports_bytes_environ = True
supports_effective_ids = {access}

_OWN_NAMES = ["_exit", "path", "name", "linesep", "curdir", "pardir", "sep",
              "pathsep", "defpath", "extsep", "altsep", "devnull", "SEEK_SET",
              "SEEK_CUR", "SEEK_END", "P_WAIT", "P_NOWAIT", "P_NOWAITO",
              "supports_bytes_environ", "supports_effective_ids", "environ",
              "environb", "getenv", "getenvb", "fsencode", "fsdecode",
              "get_exec_path", "makedirs", "removedirs", "renames", "walk",
              "fwalk", "execl", "execle", "execlp", "execlpe", "execvp",
              "execvpe", "spawnv", "spawnve", "spawnvp", "spawnvpe", "spawnl",
              "spawnle", "spawnlp", "spawnlpe", "popen", "fdopen", "PathLike",
              "process_cpu_count"]
__all__ = sorted({n for n in dir(posix) if not n.startswith("_")}.union(_OWN_NAMES))
del _OWN_NAMES


# ---- file-name encoding --------------------------------------------------

_FS_ENCODING = sys.getfilesystemencoding()
_FS_ERRORS = sys.getfilesystemencodeerrors()


def fsencode(filename):
    """filename (str, bytes or os.PathLike) as bytes in the file-system encoding."""
    filename = fspath(filename)
    if isinstance(filename, str):
        return filename.encode(_FS_ENCODING, _FS_ERRORS)
    return filename


def fsdecode(filename):
    """filename (str, bytes or os.PathLike) as str, decoded from the file-system encoding."""
    filename = fspath(filename)
    if isinstance(filename, bytes):
        return filename.decode(_FS_ENCODING, _FS_ERRORS)
    return filename


# ---- the environment -----------------------------------------------------


def _text_to_raw(value):
    if not isinstance(value, str):
        raise TypeError("str expected, not %s" % type(value).__name__)
    return value.encode(_FS_ENCODING, "surrogateescape")


def _raw_to_text(raw):
    return raw.decode(_FS_ENCODING, "surrogateescape")


def _bytes_to_raw(value):
    if not isinstance(value, bytes):
        raise TypeError("bytes expected, not %s" % type(value).__name__)
    return value


def _raw_to_bytes(raw):
    return raw


class _EnvView(MutableMapping):
    """A mapping view of the process environment.

    `to_raw` checks and converts a key or value to the stored bytes;
    `from_raw` converts stored bytes back.
    """

    def __init__(self, store, to_raw, from_raw):
        self._data = store
        self._to_raw = to_raw
        self._from_raw = from_raw

    def __getitem__(self, key):
        try:
            raw = self._data[self._to_raw(key)]
        except KeyError:
            raise KeyError(key) from None
        return self._from_raw(raw)

    def __setitem__(self, key, value):
        raw_key = self._to_raw(key)
        raw_value = self._to_raw(value)
        putenv(raw_key, raw_value)
        self._data[raw_key] = raw_value

    def __delitem__(self, key):
        raw_key = self._to_raw(key)
        unsetenv(raw_key)
        try:
            del self._data[raw_key]
        except KeyError:
            raise KeyError(key) from None

    def __contains__(self, key):
        return self._to_raw(key) in self._data

    def __iter__(self):
        convert = self._from_raw
        # A snapshot, so the loop body may change the environment.
        for raw in list(self._data):
            yield convert(raw)

    def __len__(self):
        return len(self._data)

    def __repr__(self):
        convert = self._from_raw
        shown = ", ".join("%r: %r" % (convert(k), convert(v)) for k, v in self._data.items())
        return "environ({%s})" % shown

    def copy(self):
        return dict(self)

    def setdefault(self, key, value):
        if key not in self:
            self[key] = value
        return self[key]

    def __ior__(self, other):
        self.update(other)
        return self

    def __or__(self, other):
        if not isinstance(other, dict):
            return NotImplemented
        merged = dict(self)
        merged.update(other)
        return merged

    def __ror__(self, other):
        if not isinstance(other, dict):
            return NotImplemented
        merged = dict(other)
        merged.update(self)
        return merged


_env_store = posix._create_environ()
environ = _EnvView(_env_store, _text_to_raw, _raw_to_text)
environb = _EnvView(_env_store, _bytes_to_raw, _raw_to_bytes)
del _env_store


def getenv(key, default=None):
    """The environment variable key as str, or default when it is unset."""
    return environ.get(key, default)


def getenvb(key, default=None):
    """The environment variable key (bytes) as bytes, or default when it is unset."""
    return environb.get(key, default)


def get_exec_path(env=None):
    """The directories searched for a program, from PATH in env (os.environ
    by default), or os.defpath when PATH is unset."""
    if env is None:
        env = environ
    value = env.get("PATH")
    try:
        raw = env[b"PATH"]
    except (KeyError, TypeError):
        pass
    else:
        if raw is not None:
            if value is not None:
                raise ValueError("env cannot contain 'PATH' and b'PATH' keys")
            value = fsdecode(raw)
    if value is None:
        value = defpath
    return value.split(pathsep)


# ---- directory trees ------------------------------------------------------

def _split_last(p):
    """(parent, last component) of p, ignoring separators at its end."""
    head, tail = path.split(p)
    if not tail:
        head, tail = path.split(head)
    return head, tail


def makedirs(name, mode=0o777, exist_ok=False):
    """Create the directory name with every missing parent directory.

    mode applies to the last directory only; the parents get the default.
    FileExistsError when name already exists, unless exist_ok is true and
    it is a directory."""
    # Collect the missing ancestors from the nearest upwards, then create
    # them from the top down.
    missing = []
    head, tail = _split_last(name)
    while head and tail and not path.exists(head):
        missing.append(head)
        head, tail = _split_last(head)
    for parent in reversed(missing):
        try:
            mkdir(parent)
        except FileExistsError:
            pass  # made meanwhile by someone else: fine
    if missing and path.basename(fspath(name)) in (curdir, b"."):
        return  # "new/." names the directory just made
    try:
        mkdir(name, mode)
    except OSError:
        if not exist_ok or not path.isdir(name):
            raise


def removedirs(name):
    """Remove the directory name, then each parent that this leaves empty."""
    rmdir(name)
    head = name
    while True:
        head, tail = _split_last(head)
        if not (head and tail):
            return
        try:
            rmdir(head)
        except OSError:
            return


def renames(old, new):
    """Rename old to new, creating the directories new needs and pruning
    the directories that old leaves empty."""
    target_dir = _split_last(new)[0]
    if target_dir and not path.exists(target_dir):
        makedirs(target_dir)
    rename(old, new)
    source_dir = _split_last(old)[0]
    if source_dir:
        try:
            removedirs(source_dir)
        except OSError:
            pass


def walk(top, topdown=True, onerror=None, followlinks=False):
    """Generate (dirpath, dirnames, filenames) for each directory of the tree at top.

    Top-down, the caller may edit dirnames in place to choose which
    subdirectories are visited.  Errors from listing a directory go to
    onerror (an OSError argument) when given; that directory is skipped."""
    sys.audit("os.walk", top, topdown, onerror, followlinks)
    join = path.join
    islink = path.islink
    pending = [fspath(top)]
    while pending:
        item = pending.pop()
        if isinstance(item, tuple):  # a bottom-up result whose children are done
            yield item
            continue
        dirs = []
        files = []
        descend = []  # bottom-up: the subdirectories to enter
        try:
            with scandir(item) as entries:
                for entry in entries:
                    try:
                        is_dir = entry.is_dir()
                    except OSError:
                        is_dir = False
                    if not is_dir:
                        files.append(entry.name)
                        continue
                    dirs.append(entry.name)
                    if not topdown:
                        try:
                            enter = followlinks or not entry.is_symlink()
                        except OSError:
                            enter = False
                        if enter:
                            descend.append(entry.path)
        except OSError as error:
            if onerror is not None:
                onerror(error)
            continue
        if topdown:
            yield item, dirs, files
            for name in reversed(dirs):
                child = join(item, name)
                if followlinks or not islink(child):
                    pending.append(child)
        else:
            pending.append((item, dirs, files))
            pending.extend(reversed(descend))


_DIR_OPEN = O_RDONLY | O_DIRECTORY | O_CLOEXEC


def fwalk(top=".", topdown=True, onerror=None, *, follow_symlinks=False, dir_fd=None):
    """Like walk(), generating (dirpath, dirnames, filenames, dirfd) with
    dirfd an open descriptor of dirpath, valid until the next step.

    Symbolic links are not followed unless follow_symlinks is true."""
    sys.audit("os.fwalk", top, topdown, onerror, follow_symlinks, dir_fd)
    top = fspath(top)
    as_bytes = isinstance(top, bytes)
    flags = _DIR_OPEN
    if not follow_symlinks:
        flags |= O_NOFOLLOW
        # Without following links, a top that is not itself a directory
        # (a link to one included) gives nothing.
        try:
            top_mode = stat(top, dir_fd=dir_fd, follow_symlinks=False).st_mode
        except OSError as error:
            if onerror is not None:
                onerror(error)
            return
        if top_mode & 0o170000 != 0o040000:
            return
    try:
        top_fd = open(top, flags, dir_fd=dir_fd)
    except OSError as error:
        if onerror is not None:
            onerror(error)
        return
    # Stack items: an int, a descriptor to close once everything pushed
    # after it is done; (parent fd, name, dirpath), a subdirectory still to
    # open; or a finished 4-tuple waiting for its children (bottom-up).
    pending = [top_fd]
    fd, dirpath = top_fd, top
    try:
        while True:
            dirs = []
            files = []
            try:
                with scandir(fd) as entries:
                    for entry in entries:
                        try:
                            is_dir = entry.is_dir()
                        except OSError:
                            is_dir = False
                        entry_name = fsencode(entry.name) if as_bytes else entry.name
                        (dirs if is_dir else files).append(entry_name)
            except OSError as error:
                if onerror is not None:
                    onerror(error)
            else:
                if topdown:
                    yield dirpath, dirs, files, fd
                else:
                    pending.append((dirpath, dirs, files, fd))
                for child in reversed(dirs):
                    pending.append((fd, child, path.join(dirpath, child)))
            # Find the next directory to scan.
            fd = None
            while pending and fd is None:
                item = pending.pop()
                if item.__class__ is int:
                    close(item)
                elif len(item) == 4:
                    yield item
                else:
                    parent_fd, child, dirpath = item
                    try:
                        fd = open(child, flags, dir_fd=parent_fd)
                    except OSError as error:
                        # Not following links, a subdirectory that is a
                        # link fails with ELOOP: it is skipped quietly.
                        import errno
                        if follow_symlinks or error.errno != errno.ELOOP:
                            if onerror is not None:
                                onerror(error)
                        continue
                    pending.append(fd)
            if fd is None:
                return
    finally:
        # The generator may be closed early: release what is still open.
        for item in pending:
            if item.__class__ is int:
                try:
                    close(item)
                except OSError:
                    pass


# ---- exec and spawn -------------------------------------------------------

def execl(file, *args):
    """execv(file, args): replace this process, arguments given inline."""
    execv(file, args)


def execle(file, *args):
    """execve(file, args[:-1], args[-1]): the last argument is the environment."""
    execve(file, args[:-1], args[-1])


def execlp(file, *args):
    """execvp(file, args): search PATH for file."""
    execvp(file, args)


def execlpe(file, *args):
    """execvpe(file, args[:-1], args[-1]): search PATH, last argument the environment."""
    execvpe(file, args[:-1], args[-1])


def execvp(file, args):
    """Replace this process by the program file, looked up on PATH."""
    _exec_on_path(file, args, None)


def execvpe(file, args, env):
    """Replace this process by the program file, looked up on env's PATH,
    with env as its environment."""
    _exec_on_path(file, args, env)


def _exec_on_path(file, args, env):
    if env is None:
        run = lambda program: execv(program, args)
    else:
        run = lambda program: execve(program, args, env)
    if path.dirname(file):
        run(file)
        return
    dirs = get_exec_path(env)
    if isinstance(file, bytes):
        dirs = [fsencode(d) for d in dirs]
    # "Not there" errors only count when nothing more telling happened:
    # the first other error (permission denied, ...) wins.
    telling = None
    last = None
    for d in dirs:
        try:
            run(path.join(d, file))
        except (FileNotFoundError, NotADirectoryError) as e:
            last = e
        except OSError as e:
            last = e
            if telling is None:
                telling = e
    if telling is not None:
        raise telling
    if last is not None:
        raise last
    raise FileNotFoundError(2, strerror(2), file)


def _spawn(mode, file, args, env, search):
    if not isinstance(args, (tuple, list)):
        raise TypeError("argv must be a tuple or a list")
    pid = fork()
    if not pid:
        # The child: any failure to start the program is status 127.
        try:
            if search:
                _exec_on_path(file, args, env)
            elif env is None:
                execv(file, args)
            else:
                execve(file, args, env)
        except BaseException:
            pass
        _exit(127)
    if mode == P_NOWAIT:
        return pid
    while True:
        status = waitpid(pid, 0)[1]
        if not WIFSTOPPED(status):
            return waitstatus_to_exitcode(status)


def spawnv(mode, file, args):
    """Run file with argument list args in a new process.  With P_WAIT the
    exit code (or -signal) is returned, with P_NOWAIT the process id."""
    return _spawn(mode, file, args, None, False)


def spawnve(mode, file, args, env):
    """spawnv() with env as the new program's environment."""
    return _spawn(mode, file, args, env, False)


def spawnvp(mode, file, args):
    """spawnv(), looking file up on PATH."""
    return _spawn(mode, file, args, None, True)


def spawnvpe(mode, file, args, env):
    """spawnve(), looking file up on env's PATH."""
    return _spawn(mode, file, args, env, True)


def spawnl(mode, file, *args):
    """spawnv() with the arguments given inline."""
    return _spawn(mode, file, args, None, False)


def spawnle(mode, file, *args):
    """spawnve() with the arguments inline, the environment last."""
    return _spawn(mode, file, args[:-1], args[-1], False)


def spawnlp(mode, file, *args):
    """spawnvp() with the arguments given inline."""
    return _spawn(mode, file, args, None, True)


def spawnlpe(mode, file, *args):
    """spawnvpe() with the arguments inline, the environment last."""
    return _spawn(mode, file, args[:-1], args[-1], True)


# ---- streams on processes and descriptors ----------------------------------

class _PipeFile:
    """The file object popen() returns: a text stream on the child's pipe
    whose close() waits for the child and reports how it ended."""

    def __init__(self, stream, process):
        self._stream = stream
        self._process = process

    def close(self):
        self._stream.close()
        code = self._process.wait()
        if not code:
            return None
        # Like a wait() status: a normal exit code sits in the high byte,
        # a signal stays negative.
        return code * 256 if code > 0 else code

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __iter__(self):
        return iter(self._stream)

    def __getattr__(self, attr):
        return getattr(self._stream, attr)


def popen(cmd, mode="r", buffering=-1):
    """Run the shell command cmd; return a text file reading its output
    (mode "r") or writing its input (mode "w")."""
    if not isinstance(cmd, str):
        raise TypeError("invalid cmd type (%s, expected string)" % type(cmd))
    if mode not in ("r", "w"):
        raise ValueError("invalid mode %r" % mode)
    if buffering == 0 or buffering is None:
        raise ValueError("popen() does not support unbuffered streams")
    import subprocess
    if mode == "r":
        process = subprocess.Popen(cmd, shell=True, text=True, stdout=subprocess.PIPE,
                                   bufsize=buffering)
        return _PipeFile(process.stdout, process)
    process = subprocess.Popen(cmd, shell=True, text=True, stdin=subprocess.PIPE,
                               bufsize=buffering)
    return _PipeFile(process.stdin, process)


def fdopen(fd, mode="r", buffering=-1, encoding=None, *args, **kwargs):
    """A file object on the open descriptor fd, as open(fd, ...) makes it."""
    if not isinstance(fd, int):
        raise TypeError("invalid fd type (%s, expected integer)" % type(fd))
    import io
    if "b" not in mode:
        encoding = io.text_encoding(encoding)
    return io.open(fd, mode, buffering, encoding, *args, **kwargs)


# ---- PathLike and the rest ---------------------------------------------------

class PathLike(abc.ABC):
    """Abstract base class of objects that stand for a file-system path
    through their __fspath__ method."""

    __slots__ = ()

    @abc.abstractmethod
    def __fspath__(self):
        """The path as str or bytes."""
        raise NotImplementedError

    @classmethod
    def __subclasshook__(cls, subclass):
        if cls is not PathLike:
            return NotImplemented
        # The nearest class defining __fspath__ decides; None opts out.
        for klass in subclass.__mro__:
            if "__fspath__" in klass.__dict__:
                return klass.__dict__["__fspath__"] is not None or NotImplemented
        return NotImplemented

    __class_getitem__ = classmethod(type(list[int]))


def process_cpu_count():
    """The number of CPUs this process may run on, or None when unknown."""
    try:
        return len(sched_getaffinity(0))
    except (OSError, NameError):
        return cpu_count()
