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
# `_EnvView` objects; a view differs only in the type it shows.  A change
# through a view goes to the process environment (putenv / unsetenv) and
# then to the store.  The store is reachable as the view's `_data`
# attribute because the native execve reads it from there.
#
# Tree walking never recurses in Python.  `walk` and `fwalk` each keep a
# list of frames, one per directory between the top and the one being
# visited, each with an iterator over the subdirectories it has left to
# enter; a directory is finished, and reported in bottom-up order, when its
# iterator runs dry.  Top-down, the iterator is made from dirnames as the
# caller left it, and `walk` asks the file system then whether each name
# is a link instead of trusting what the listing saw.  `fwalk`'s frames
# also hold the directory's descriptor; subdirectories are opened relative
# to it, and the descriptors still held are closed if the generator is
# abandoned.
#
# The exec family funnels into `_run_found` (PATH search) and
# `_run_program`; the spawn family forks through `_start_child`, whose child
# runs one of those two.  popen gives a text stream of a TextIOWrapper
# subclass, made on first use, whose close() waits for the child.

import abc
import sys

import posix
from posix import *
from posix import _exit

import posixpath as path
# The path constants, shared with os.path (alphabetical).
from posixpath import altsep, curdir, defpath, devnull, extsep, pardir, pathsep, sep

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


class _EnvView:
    """The process environment as a mutable mapping of str or of bytes.

    `_data` is a dict of bytes names to bytes values, one for all views
    (the native execve reads it under that name).  `_kind`, str or bytes,
    is what the view takes and gives: str keys and values pass through
    the file-system encoding with "surrogateescape", bytes go in as they
    are.  Every change goes through `_apply`.  The mutable-mapping methods
    are written out here rather than inherited, so that importing os does
    not load collections.abc; the class is registered as a MutableMapping
    by whichever of the two modules is imported second.
    """

    __hash__ = None

    def __init__(self, store, kind):
        self._data = store
        self._kind = kind

    def _pack(self, item):
        """item as the bytes the dict holds; TypeError for the wrong type."""
        if not isinstance(item, self._kind):
            raise TypeError("%s expected, not %s" % (self._kind.__name__, type(item).__name__))
        if self._kind is bytes:
            return item
        return item.encode(_FS_ENCODING, "surrogateescape")

    def _unpack(self, raw):
        if self._kind is bytes:
            return raw
        return raw.decode(_FS_ENCODING, "surrogateescape")

    def _apply(self, raw_name, raw_value):
        """Set raw_name to raw_value, or remove it when raw_value is None.

        The process environment changes first: a name or value that
        putenv refuses (one holding "=" or a NUL) never reaches the dict."""
        if raw_value is None:
            unsetenv(raw_name)
            self._data.pop(raw_name, None)
        else:
            putenv(raw_name, raw_value)
            self._data[raw_name] = raw_value

    def __getitem__(self, key):
        raw = self._data.get(self._pack(key))
        if raw is None:  # the dict holds no None: the name is unset
            raise KeyError(key)
        return self._unpack(raw)

    def __setitem__(self, key, value):
        self._apply(self._pack(key), self._pack(value))

    def __delitem__(self, key):
        raw_name = self._pack(key)
        if raw_name not in self._data:
            raise KeyError(key)
        self._apply(raw_name, None)

    def __contains__(self, key):
        return self._pack(key) in self._data

    def __iter__(self):
        # Over a converted snapshot, so the loop body may change the
        # environment.
        return iter([self._unpack(raw) for raw in self._data])

    def __len__(self):
        return len(self._data)

    def __repr__(self):
        shown = ", ".join("%r: %r" % (self._unpack(k), self._unpack(v))
                          for k, v in self._data.items())
        return "environ({%s})" % shown

    # -- reading
    def get(self, key, default=None):
        raw = self._data.get(self._pack(key))
        return default if raw is None else self._unpack(raw)

    def keys(self):
        from _collections_abc import KeysView
        return KeysView(self)

    def items(self):
        from _collections_abc import ItemsView
        return ItemsView(self)

    def values(self):
        from _collections_abc import ValuesView
        return ValuesView(self)

    def copy(self):
        return dict(self)

    def __eq__(self, other):
        if isinstance(other, _EnvView):
            other = dict(other)
        elif not isinstance(other, dict):
            return NotImplemented
        return dict(self) == other

    # -- changing
    def setdefault(self, key, default=None):
        if key not in self:
            self[key] = default
        return self[key]

    def pop(self, key, *default):
        if len(default) > 1:
            raise TypeError("pop expected at most 2 arguments, got %d" % (1 + len(default)))
        raw_name = self._pack(key)
        raw = self._data.get(raw_name)
        if raw is None:
            if default:
                return default[0]
            raise KeyError(key)
        self._apply(raw_name, None)
        return self._unpack(raw)

    def popitem(self):
        if not self._data:
            raise KeyError("popitem(): environment is empty")
        raw_name = next(iter(self._data))
        raw = self._data[raw_name]
        self._apply(raw_name, None)
        return self._unpack(raw_name), self._unpack(raw)

    def clear(self):
        for raw_name in list(self._data):
            self._apply(raw_name, None)

    def update(self, other=(), /, **kwds):
        if isinstance(other, (dict, _EnvView)) or hasattr(other, "keys"):
            for key in other.keys():
                self[key] = other[key]
        else:
            for key, value in other:
                self[key] = value
        for key, value in kwds.items():
            self[key] = value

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


if "_collections_abc" in sys.modules:
    sys.modules["_collections_abc"].MutableMapping.register(_EnvView)


_env_store = posix._create_environ()
environ = _EnvView(_env_store, str)
environb = _EnvView(_env_store, bytes)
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
    # The variable may be given under a str or a bytes key, not both.
    found = []
    for key in ("PATH", b"PATH"):
        try:
            value = env[key]
        except (KeyError, TypeError):
            continue
        if value is not None:
            found.append(value)
    if len(found) > 1:
        raise ValueError("env cannot contain 'PATH' and b'PATH' keys")
    return fsdecode(found[0] if found else defpath).split(pathsep)


# ---- directory trees ------------------------------------------------------

def _bare(p):
    """p (str, bytes or os.PathLike) as str or bytes with the separators
    at its end taken off; a path made only of separators stays as it is."""
    p = fspath(p)
    trimmed = p.rstrip(sep if isinstance(p, str) else b"/")
    return trimmed or p


def _upward(p):
    """The directories above p, a path from _bare(), nearest first: up to
    the first component of a relative path, up to the root of an
    absolute one."""
    child = p
    while True:
        parent = path.dirname(child)
        if not parent or parent == child:
            return
        yield parent
        child = parent


def makedirs(name, mode=0o777, exist_ok=False):
    """Create the directory name with every missing parent directory.

    mode applies to the last directory only; the parents get the default.
    FileExistsError when name already exists, unless exist_ok is true and
    it is a directory."""
    target = _bare(name)
    # Climb to the nearest ancestor that exists; the ones passed on the
    # way are made on the way back down.
    absent = []
    for parent in _upward(target):
        if path.exists(parent):
            break
        absent.append(parent)
    made_parent = bool(absent)
    while absent:
        try:
            mkdir(absent.pop())
        except FileExistsError:
            pass  # made meanwhile by someone else: fine
    # "new/." names a directory made just now; mkdir would call it existing.
    if made_parent and path.basename(target) in (curdir, b"."):
        return
    try:
        mkdir(name, mode)
    except OSError:
        # With exist_ok, any failure is forgiven once a directory is there.
        if exist_ok and path.isdir(name):
            return
        raise


def removedirs(name):
    """Remove the directory name, then each parent that this leaves empty."""
    rmdir(name)
    for parent in _upward(_bare(name)):
        try:
            rmdir(parent)
        except OSError:
            break  # not empty, or not ours to remove: the pruning ends here


def renames(old, new):
    """Rename old to new, creating the directories new needs and pruning
    the directories that old leaves empty."""
    target_dir = path.dirname(_bare(new))
    if target_dir and not path.exists(target_dir):
        makedirs(target_dir)
    rename(old, new)
    source_dir = path.dirname(_bare(old))
    if source_dir:
        try:
            removedirs(source_dir)
        except OSError:
            pass


def _names_directory(entry):
    # A listing entry whose type cannot be found out counts as a file, as
    # path.isdir would answer for it.
    try:
        return entry.is_dir()
    except OSError:
        return False


def _scan_dir(dirpath, onerror):
    """(subdirectory names, other names, {subdirectory name: is a link})
    for dirpath, or None when it cannot be read (onerror has been told)."""
    subdirs = []
    others = []
    link_of = {}
    try:
        with scandir(dirpath) as entries:
            for entry in entries:
                if not _names_directory(entry):
                    others.append(entry.name)
                    continue
                subdirs.append(entry.name)
                try:
                    link_of[entry.name] = entry.is_symlink()
                except OSError:
                    pass  # left for _entries_to_enter to ask the file system
    except OSError as error:
        if onerror is not None:
            onerror(error)
        return None
    return subdirs, others, link_of


def _entries_to_enter(dirpath, names, known_links, followlinks):
    """The paths under dirpath that walk is to enter, in the order of
    names.  Unless followlinks is true, links are left out: known_links
    ({name: is a link}) answers for the names it holds, and any other
    name is looked at with lstat now."""
    chosen = []
    for entry_name in names:
        full = path.join(dirpath, entry_name)
        if not followlinks:
            is_link = known_links.get(entry_name)
            if is_link is None:
                is_link = path.islink(full)
            if is_link:
                continue
        chosen.append(full)
    return chosen


def walk(top, topdown=True, onerror=None, followlinks=False):
    """Generate (dirpath, dirnames, filenames) for each directory of the tree at top.

    Top-down, the caller may edit dirnames in place to choose which
    subdirectories are visited.  Errors from listing a directory go to
    onerror (an OSError argument) when given; that directory is skipped."""
    sys.audit("os.walk", top, topdown, onerror, followlinks)
    # One frame per directory from top down to the one being read: its
    # (dirpath, dirnames, filenames) and an iterator over the paths still
    # to enter below it.  A frame whose iterator runs dry is finished; in
    # bottom-up order that is when it is reported.
    frames = []
    entering = fspath(top)
    while True:
        if entering is not None:
            scan = _scan_dir(entering, onerror)
            if scan is not None:
                dirs, files, known_links = scan
                found = (entering, dirs, files)
                if topdown:
                    yield found
                    # The caller may have added or replaced names in dirs:
                    # what the listing saw about links no longer counts.
                    known_links = {}
                below = _entries_to_enter(entering, dirs, known_links, followlinks)
                frames.append((found, iter(below)))
        if not frames:
            return
        found, below = frames[-1]
        entering = next(below, None)
        if entering is None:
            frames.pop()
            if not topdown:
                yield found


_DIR_OPEN = O_RDONLY | O_DIRECTORY | O_CLOEXEC


def _fd_listing(fd, as_bytes, onerror):
    """(dirs, files) of the open directory fd, or None after onerror."""
    dirs = []
    files = []
    try:
        with scandir(fd) as entries:
            for entry in entries:
                entry_name = fsencode(entry.name) if as_bytes else entry.name
                (dirs if _names_directory(entry) else files).append(entry_name)
    except OSError as error:
        if onerror is not None:
            onerror(error)
        return None
    return dirs, files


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
    # Frames as in walk(), each holding its directory's descriptor, which is
    # closed when the frame goes; subdirectories are opened relative to it.
    frames = []
    opener, child, dirpath = dir_fd, top, top
    try:
        while True:
            if child is not None:
                try:
                    fd = open(child, flags, dir_fd=opener)
                except OSError as error:
                    # Not following links, a subdirectory that is a link
                    # fails with ELOOP (O_NOFOLLOW): skipped quietly.
                    import errno
                    if (follow_symlinks or error.errno != errno.ELOOP) and onerror is not None:
                        onerror(error)
                    fd = None
                listing = None if fd is None else _fd_listing(fd, as_bytes, onerror)
                if listing is not None:
                    dirs, files = listing
                    frame = [dirpath, dirs, files, fd, None]
                    frames.append(frame)
                    if topdown:
                        yield dirpath, dirs, files, fd
                    frame[4] = iter(list(dirs))
                elif fd is not None:
                    close(fd)
            if not frames:
                return
            frame = frames[-1]
            child = next(frame[4], None)
            if child is None:
                frames.pop()
                try:
                    if not topdown:
                        yield frame[0], frame[1], frame[2], frame[3]
                finally:
                    close(frame[3])
            else:
                opener, dirpath = frame[3], path.join(frame[0], child)
    finally:
        # The generator may be closed early: release what is still open.
        for frame in frames:
            try:
                close(frame[3])
            except OSError:
                pass


# ---- exec and spawn -------------------------------------------------------

def _run_program(program, args, env):
    """Replace this process by program; returns only by raising OSError."""
    if env is None:
        execv(program, args)
    else:
        execve(program, args, env)


def _run_found(file, args, env):
    """_run_program on file.  A file name without a separator is looked
    for in each directory of the PATH of env (or of this process), in
    order, until one of them runs."""
    name = fspath(file)
    if (sep if isinstance(name, str) else b"/") in name:
        candidates = [file]
    else:
        dirs = get_exec_path(env)
        if isinstance(name, bytes):
            dirs = [fsencode(d) for d in dirs]
        candidates = [path.join(d, name) for d in dirs]
    # Only failures reach the end.  The one reported: if some directory
    # holds the name but it could not be run (no permission, not an
    # executable, ...), the first such, PATH order giving the earlier
    # directory precedence; when the name is in none of them, the failure
    # from the last directory tried, a FileNotFoundError or, for a PATH
    # entry that is not a directory, NotADirectoryError.
    reported = None
    for candidate in candidates:
        try:
            _run_program(candidate, args, env)
        except OSError as failure:
            if reported is None or isinstance(reported, _ABSENT):
                reported = failure
    raise reported


# Failures that mean only "no such program here".
_ABSENT = (FileNotFoundError, NotADirectoryError)


def execl(file, *args):
    """execv(file, args): replace this process, arguments given inline."""
    execv(file, args)


def execle(file, *args):
    """execve(file, args[:-1], args[-1]): the last argument is the environment."""
    execve(file, args[:-1], args[-1])


def execlp(file, *args):
    """execvp(file, args): search PATH for file."""
    _run_found(file, args, None)


def execlpe(file, *args):
    """execvpe(file, args[:-1], args[-1]): search PATH, last argument the environment."""
    _run_found(file, args[:-1], args[-1])


def execvp(file, args):
    """Replace this process by the program file, looked up on PATH."""
    _run_found(file, args, None)


def execvpe(file, args, env):
    """Replace this process by the program file, looked up on env's PATH,
    with env as its environment."""
    _run_found(file, args, env)


def _start_child(mode, args, start, *start_args):
    """Fork; the child calls start(*start_args), which only returns by
    failing, and then ends with status 127.  The parent returns the pid
    (P_NOWAIT) or the child's exit code, -signal when a signal killed it."""
    if not isinstance(args, (tuple, list)):
        raise TypeError("argv must be a tuple or a list")
    pid = fork()
    if pid == 0:
        try:
            start(*start_args)
        finally:
            _exit(127)
    if mode == P_NOWAIT:
        return pid
    # Without WUNTRACED, waitpid reports a child stopping only to a parent
    # that traces it, which this one does not: the status it gives is the
    # child's ending.
    return waitstatus_to_exitcode(waitpid(pid, 0)[1])


def spawnv(mode, file, args):
    """Run file with argument list args in a new process.  With P_WAIT the
    exit code (or -signal) is returned, with P_NOWAIT the process id."""
    return _start_child(mode, args, _run_program, file, args, None)


def spawnve(mode, file, args, env):
    """spawnv() with env as the new program's environment."""
    return _start_child(mode, args, _run_program, file, args, env)


def spawnvp(mode, file, args):
    """spawnv(), looking file up on PATH."""
    return _start_child(mode, args, _run_found, file, args, None)


def spawnvpe(mode, file, args, env):
    """spawnve(), looking file up on env's PATH."""
    return _start_child(mode, args, _run_found, file, args, env)


def spawnl(mode, file, *args):
    """spawnv() with the arguments given inline."""
    return spawnv(mode, file, args)


def spawnle(mode, file, *args):
    """spawnve() with the arguments inline, the environment last."""
    return spawnve(mode, file, args[:-1], args[-1])


def spawnlp(mode, file, *args):
    """spawnvp() with the arguments given inline."""
    return spawnvp(mode, file, args)


def spawnlpe(mode, file, *args):
    """spawnvpe() with the arguments inline, the environment last."""
    return spawnvpe(mode, file, args[:-1], args[-1])


# ---- streams on processes and descriptors ----------------------------------

_pipe_text_class = None


def _pipe_text(buffer, process, line_buffering):
    """A text stream on one of process's pipes whose close() also waits
    for the process and reports how it ended, as popen() documents."""
    global _pipe_text_class
    if _pipe_text_class is None:
        import io

        class PipeText(io.TextIOWrapper):
            def close(self):
                super().close()
                code = self.process.wait()
                if code > 0:
                    return code << 8  # the exit code in a wait() status
                return code or None   # -signal when killed

        PipeText.__name__ = PipeText.__qualname__ = "_PipeText"
        _pipe_text_class = PipeText
    stream = _pipe_text_class(buffer, encoding="locale", line_buffering=line_buffering)
    stream.process = process
    return stream


def popen(cmd, mode="r", buffering=-1):
    """Run the shell command cmd; return a text file reading its output
    (mode "r") or writing its input (mode "w")."""
    if not isinstance(cmd, str):
        raise TypeError("invalid cmd type (%s, expected string)" % type(cmd))
    reading = mode == "r"
    if not reading and mode != "w":
        raise ValueError("invalid mode %r" % mode)
    if not buffering:  # 0 and None
        raise ValueError("popen() does not support unbuffered streams")
    import subprocess
    # The pipe is opened in binary and given its text layer here.
    size = -1 if buffering == 1 else buffering
    if reading:
        process = subprocess.Popen(cmd, shell=True, stdout=subprocess.PIPE, bufsize=size)
        return _pipe_text(process.stdout, process, False)
    process = subprocess.Popen(cmd, shell=True, stdin=subprocess.PIPE, bufsize=size)
    return _pipe_text(process.stdin, process, buffering == 1)


def fdopen(fd, *args, **kwargs):
    """open() for a file descriptor: the same arguments, fd an int."""
    if not isinstance(fd, int):
        raise TypeError("invalid fd type (%s, expected integer)" % type(fd))
    import io
    return io.open(fd, *args, **kwargs)


# ---- PathLike and the rest ---------------------------------------------------

class PathLike(abc.ABC):
    """The abstract base of objects whose __fspath__ gives a file-system path."""

    __slots__ = ()

    @abc.abstractmethod
    def __fspath__(self):
        """The path, as str or bytes."""
        raise NotImplementedError

    @classmethod
    def __subclasshook__(cls, subclass):
        if cls is not PathLike:
            return NotImplemented
        # The nearest class in the MRO that names __fspath__ decides; a
        # class setting it to None opts out.
        for klass in subclass.__mro__:
            if "__fspath__" in klass.__dict__:
                return klass.__dict__["__fspath__"] is not None or NotImplemented
        return NotImplemented

    __class_getitem__ = classmethod(type(list[int]))


def process_cpu_count():
    """The number of CPUs this process may run on, or None when unknown."""
    try:
        return len(sched_getaffinity(0))
    except OSError:
        return cpu_count()


# ---- the public names -----------------------------------------------------

# Everything posix offers, and every public name bound above except the
# modules imported for this module's own use (os.path is exported).
__all__ = sorted({n for n in dir(posix) if not n.startswith("_")}
                 | {n for n, v in globals().items()
                    if not n.startswith("_") and (n == "path" or type(v) is not type(sys))}
                 | {"_exit"})
