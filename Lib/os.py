"""Operating-system interface: everything of posix, os.path (posixpath),
the environment as mappings, path helpers and directory walking."""

import sys
import stat as st

__all__ = ["altsep", "curdir", "pardir", "sep", "pathsep", "linesep",
           "defpath", "name", "path", "devnull", "SEEK_SET", "SEEK_CUR",
           "SEEK_END", "fsencode", "fsdecode", "get_exec_path", "fdopen",
           "extsep", "makedirs", "removedirs", "renames", "walk", "fwalk",
           "environ", "getenv", "environb", "getenvb", "PathLike", "fspath",
           "scandir", "_exit"]


def _get_exports_list(module):
    try:
        return list(module.__all__)
    except AttributeError:
        return [n for n in dir(module) if n[0] != "_"]


name = "posix"
linesep = "\n"
from posix import *
try:
    from posix import _exit
    __all__.append("_exit")
except ImportError:
    pass
import posix
__all__.extend(_get_exports_list(posix))
del posix

import posixpath as path
sys.modules["os.path"] = path
from os.path import (curdir, pardir, sep, pathsep, defpath, extsep, altsep,
                     devnull)

# Values of lseek()'s whence argument.
SEEK_SET = 0
SEEK_CUR = 1
SEEK_END = 2


def _exists(name):
    return name in globals()


# --- Creating and removing directory trees -------------------------------

def makedirs(name, mode=0o777, exist_ok=False):
    """Create a directory and every missing parent. With exist_ok false, an
    existing directory is an error (FileExistsError)."""
    head, tail = path.split(name)
    if not tail:
        head, tail = path.split(head)
    if head and tail and not path.exists(head):
        try:
            makedirs(head, exist_ok=exist_ok)
        except FileExistsError:
            # Another process or thread made it meanwhile.
            pass
        cdir = curdir
        if isinstance(tail, bytes):
            cdir = bytes(curdir, "ASCII")
        if tail == cdir:
            return
    try:
        mkdir(name, mode)
    except OSError:
        # Let an existing directory pass when allowed; any other failure
        # (a file of that name, no permission) is raised.
        if not exist_ok or not path.isdir(name):
            raise


def removedirs(name):
    """Remove a leaf directory, then every empty parent directory up the
    path, stopping quietly at the first that cannot be removed."""
    rmdir(name)
    head, tail = path.split(name)
    if not tail:
        head, tail = path.split(head)
    while head and tail:
        try:
            rmdir(head)
        except OSError:
            break
        head, tail = path.split(head)


def renames(old, new):
    """Rename, creating the directories the new name needs and removing the
    emptied directories of the old name."""
    head, tail = path.split(new)
    if head and tail and not path.exists(head):
        makedirs(head)
    rename(old, new)
    head, tail = path.split(old)
    if head and tail:
        try:
            removedirs(head)
        except OSError:
            pass


# --- Walking directory trees ---------------------------------------------

def walk(top, topdown=True, onerror=None, followlinks=False):
    """Generate (dirpath, dirnames, filenames) for each directory of the tree
    rooted at top. Top-down, the caller may prune or reorder dirnames in
    place; errors of scandir go to onerror (an OSError) or are ignored.
    Symbolic links to directories are listed in dirnames but not entered
    unless followlinks is true."""
    if hasattr(sys, "audit"):
        sys.audit("os.walk", top, topdown, onerror, followlinks)
    stack = [fspath(top)]
    islink, join = path.islink, path.join
    while stack:
        top = stack.pop()
        if isinstance(top, tuple):
            # Bottom-up: the directory's own entry after its children.
            yield top
            continue
        dirs = []
        nondirs = []
        walk_dirs = []
        try:
            scandir_it = scandir(top)
        except OSError as error:
            if onerror is not None:
                onerror(error)
            continue
        cont = False
        with scandir_it:
            while True:
                try:
                    try:
                        entry = next(scandir_it)
                    except StopIteration:
                        break
                except OSError as error:
                    if onerror is not None:
                        onerror(error)
                    cont = True
                    break
                try:
                    is_dir = entry.is_dir()
                except OSError:
                    is_dir = False
                if is_dir:
                    dirs.append(entry.name)
                else:
                    nondirs.append(entry.name)
                if not topdown and is_dir:
                    # Bottom-up walks decide now whether to enter the
                    # directory: a link is entered only with followlinks.
                    if followlinks:
                        walk_into = True
                    else:
                        try:
                            is_symlink = entry.is_symlink()
                        except OSError:
                            is_symlink = False
                        walk_into = not is_symlink
                    if walk_into:
                        walk_dirs.append(entry.path)
        if cont:
            continue
        if topdown:
            yield top, dirs, nondirs
            # The caller may have changed dirs: recurse into what is left.
            for dirname in reversed(dirs):
                new_path = join(top, dirname)
                if followlinks or not islink(new_path):
                    stack.append(new_path)
        else:
            stack.append((top, dirs, nondirs))
            for new_path in reversed(walk_dirs):
                stack.append(new_path)


__all__.append("walk")

if {open, stat} <= supports_dir_fd and {scandir, stat} <= supports_fd:

    def fwalk(top=".", topdown=True, onerror=None, *, follow_symlinks=False,
              dir_fd=None):
        """Like walk(), but yields (dirpath, dirnames, filenames, dirfd),
        where dirfd is an open descriptor of the directory, valid until the
        next step of the iteration."""
        if not isinstance(top, int) or not hasattr(top, "__index__"):
            top = fspath(top)
        if not follow_symlinks:
            orig_st = stat(top, follow_symlinks=False, dir_fd=dir_fd)
        topfd = open(top, O_RDONLY | O_NONBLOCK, dir_fd=dir_fd)
        try:
            if (follow_symlinks or (st.S_ISDIR(orig_st.st_mode) and
                                    path.samestat(orig_st, stat(topfd)))):
                yield from _fwalk(topfd, top, isinstance(top, bytes),
                                  topdown, onerror, follow_symlinks)
        finally:
            close(topfd)

    def _fwalk(topfd, toppath, isbytes, topdown, onerror, follow_symlinks):
        scandir_it = scandir(topfd)
        dirs = []
        nondirs = []
        entries = None if topdown or follow_symlinks else []
        for entry in scandir_it:
            name = entry.name
            if isbytes:
                name = fsencode(name)
            try:
                if entry.is_dir():
                    dirs.append(name)
                    if entries is not None:
                        entries.append(entry)
                else:
                    nondirs.append(name)
            except OSError:
                try:
                    if entry.is_symlink():
                        nondirs.append(name)
                except OSError:
                    pass
        if topdown:
            yield toppath, dirs, nondirs, topfd
        for name in dirs if entries is None else zip(dirs, entries):
            try:
                if not follow_symlinks:
                    if topdown:
                        orig_st = stat(name, dir_fd=topfd, follow_symlinks=False)
                    else:
                        assert entries is not None
                        name, entry = name
                        orig_st = entry.stat(follow_symlinks=False)
                dirfd = open(name, O_RDONLY | O_NONBLOCK, dir_fd=topfd)
            except OSError as err:
                if onerror is not None:
                    onerror(err)
                continue
            try:
                if follow_symlinks or path.samestat(orig_st, stat(dirfd)):
                    dirpath = path.join(toppath, name)
                    yield from _fwalk(dirfd, dirpath, isbytes, topdown,
                                      onerror, follow_symlinks)
            finally:
                close(dirfd)
        if not topdown:
            yield toppath, dirs, nondirs, topfd

    __all__.append("fwalk")


# --- The environment ------------------------------------------------------

class _Environ:
    """A mutable mapping over the process environment: changes are passed
    to putenv() and unsetenv()."""

    def __init__(self, data, encodekey, decodekey, encodevalue, decodevalue):
        self.encodekey = encodekey
        self.decodekey = decodekey
        self.encodevalue = encodevalue
        self.decodevalue = decodevalue
        self._data = data

    def __getitem__(self, key):
        try:
            value = self._data[self.encodekey(key)]
        except KeyError:
            raise KeyError(key) from None
        return self.decodevalue(value)

    def __setitem__(self, key, value):
        key = self.encodekey(key)
        value = self.encodevalue(value)
        putenv(key, value)
        self._data[key] = value

    def __delitem__(self, key):
        encodedkey = self.encodekey(key)
        unsetenv(encodedkey)
        try:
            del self._data[encodedkey]
        except KeyError:
            raise KeyError(key) from None

    def __iter__(self):
        # A copy of the keys, so that changes while iterating are safe.
        keys = list(self._data)
        for key in keys:
            yield self.decodekey(key)

    def __len__(self):
        return len(self._data)

    def __contains__(self, key):
        try:
            self[key]
        except KeyError:
            return False
        return True

    def __repr__(self):
        formatted_items = ", ".join(
            f"{self.decodekey(key)!r}: {self.decodevalue(value)!r}"
            for key, value in self._data.items())
        return f"environ({{{formatted_items}}})"

    def __eq__(self, other):
        if not hasattr(other, "keys") or not hasattr(other, "__getitem__"):
            return NotImplemented
        return dict(self.items()) == dict(other.items())

    __hash__ = None

    def keys(self):
        return list(self)

    def items(self):
        return [(key, self[key]) for key in self]

    def values(self):
        return [self[key] for key in self]

    def get(self, key, default=None):
        try:
            return self[key]
        except KeyError:
            return default

    _marker = object()

    def pop(self, key, default=_marker):
        try:
            value = self[key]
        except KeyError:
            if default is self._marker:
                raise
            return default
        del self[key]
        return value

    def popitem(self):
        try:
            key = next(iter(self))
        except StopIteration:
            raise KeyError from None
        value = self[key]
        del self[key]
        return key, value

    def clear(self):
        for key in list(self):
            del self[key]

    def update(self, other=(), /, **kwds):
        if hasattr(other, "keys"):
            for key in other.keys():
                self[key] = other[key]
        else:
            for key, value in other:
                self[key] = value
        for key, value in kwds.items():
            self[key] = value

    def copy(self):
        return dict(self.items())

    def setdefault(self, key, value):
        if key not in self:
            self[key] = value
        return self[key]

    def __ior__(self, other):
        self.update(other)
        return self

    def __or__(self, other):
        if not hasattr(other, "keys"):
            return NotImplemented
        new = dict(self.items())
        new.update(other)
        return new

    def __ror__(self, other):
        if not hasattr(other, "keys"):
            return NotImplemented
        new = dict(other)
        new.update(self.items())
        return new


def _filesystem_codec():
    try:
        encoding = sys.getfilesystemencoding()
        errors = sys.getfilesystemencodeerrors()
    except AttributeError:
        encoding, errors = "utf-8", "surrogateescape"
    return encoding, errors


def _createenviron():
    encoding, errors = _filesystem_codec()

    def encode(value):
        if not isinstance(value, str):
            raise TypeError("str expected, not %s" % type(value).__name__)
        return value.encode(encoding, errors)

    def decode(value):
        return value.decode(encoding, errors)

    data = dict(environ)
    return _Environ(data, encode, decode, encode, decode)


# posix.environ has bytes keys and values: environ shows them as str.
environ = _createenviron()
del _createenviron


def getenv(key, default=None):
    """The value of the environment variable key, or default when it is not
    set."""
    return environ.get(key, default)


def _check_bytes(value):
    if not isinstance(value, bytes):
        raise TypeError("bytes expected, not %s" % type(value).__name__)
    return value


# POSIX environments are bytes underneath.
supports_bytes_environ = True

# The same environment with bytes keys and values.
environb = _Environ(environ._data, _check_bytes, bytes, _check_bytes, bytes)


def getenvb(key, default=None):
    """The value of the environment variable key (bytes), or default."""
    return environb.get(key, default)


__all__.extend(("environb", "getenvb"))


def _fscodec():
    encoding, errors = _filesystem_codec()

    def fsencode(filename):
        """Encode a file name (str or path-like) to bytes with the
        file-system encoding and its error handler; bytes pass unchanged."""
        filename = fspath(filename)
        if isinstance(filename, str):
            return filename.encode(encoding, errors)
        return filename

    def fsdecode(filename):
        """Decode a file name (bytes or path-like) to str with the
        file-system encoding and its error handler; str passes unchanged."""
        filename = fspath(filename)
        if isinstance(filename, bytes):
            return filename.decode(encoding, errors)
        return filename

    return fsencode, fsdecode


fsencode, fsdecode = _fscodec()
del _fscodec


def get_exec_path(env=None):
    """The directories searched for an executable: the PATH of env (the
    process environment by default), else os.defpath."""
    if env is None:
        env = environ
    path_list = env.get("PATH") if hasattr(env, "get") else None
    try:
        path_listb = env[b"PATH"]
    except (KeyError, TypeError):
        pass
    else:
        if path_list is not None:
            raise ValueError("env cannot contain 'PATH' and b'PATH' keys")
        path_list = path_listb
        if path_list is not None and isinstance(path_list, bytes):
            path_list = fsdecode(path_list)
    if path_list is None:
        path_list = defpath
    return path_list.split(pathsep)


# --- Path-like objects -----------------------------------------------------

try:
    import abc as _abc
except ImportError:
    _abc = None


def _fspath_hook(cls, C):
    if cls is PathLike:
        for B in C.__mro__:
            if "__fspath__" in B.__dict__:
                return B.__dict__["__fspath__"] is not None
        return False
    return NotImplemented


if _abc is not None:
    class PathLike(_abc.ABC):
        """Abstract base class of objects with a file-system path."""

        __slots__ = ()

        @_abc.abstractmethod
        def __fspath__(self):
            """The file-system path of the object."""
            raise NotImplementedError

        @classmethod
        def __subclasshook__(cls, subclass):
            return _fspath_hook(cls, subclass)

        @classmethod
        def __class_getitem__(cls, item):
            try:
                from types import GenericAlias
            except ImportError:
                return cls
            return GenericAlias(cls, item)
else:
    class _PathLikeMeta(type):
        def __instancecheck__(cls, obj):
            return cls.__subclasscheck__(type(obj))

        def __subclasscheck__(cls, sub):
            if cls is PathLike:
                return _fspath_hook(cls, sub) is True
            return type.__subclasscheck__(cls, sub)

    class PathLike(metaclass=_PathLikeMeta):
        """Abstract base class of objects with a file-system path."""

        __slots__ = ()

        def __fspath__(self):
            """The file-system path of the object."""
            raise NotImplementedError


# --- Files ----------------------------------------------------------------

def fdopen(fd, mode="r", buffering=-1, encoding=None, *args, **kwargs):
    """A file object over an open descriptor (see open())."""
    if not isinstance(fd, int):
        raise TypeError("invalid fd type (%s, expected integer)" % type(fd))
    import io
    if "b" not in mode:
        encoding = io.text_encoding(encoding)
    return io.open(fd, mode, buffering, encoding, *args, **kwargs)


def process_cpu_count():
    """The number of CPUs the calling process may use, or None."""
    try:
        return len(sched_getaffinity(0))
    except NameError:
        return cpu_count()


# --- Running programs -------------------------------------------------------

def execl(file, *args):
    """Replace the process with the program `file`, arguments given one by
    one (the first is the program's own name)."""
    execv(file, args)


def execle(file, *args):
    """As execl(), the last argument being the environment mapping."""
    env = args[-1]
    execve(file, args[:-1], env)


def execlp(file, *args):
    """As execl(), searching PATH for `file`."""
    execvp(file, args)


def execlpe(file, *args):
    """As execlp(), the last argument being the environment mapping."""
    env = args[-1]
    execvpe(file, args[:-1], env)


def execvp(file, args):
    """As execv(), searching PATH for `file`."""
    _execvpe(file, args)


def execvpe(file, args, env):
    """As execve(), searching PATH for `file` (in env's PATH)."""
    _execvpe(file, args, env)


__all__.extend(["execl", "execle", "execlp", "execlpe", "execvp", "execvpe"])


def _execvpe(file, args, env=None):
    if env is not None:
        exec_func = execve
        argrest = (args, env)
    else:
        exec_func = execv
        argrest = (args,)
        env = environ
    if path.dirname(file):
        exec_func(file, *argrest)
        return
    saved_exc = None
    path_list = get_exec_path(env)
    if isinstance(file, bytes):
        path_list = [fsencode(d) for d in path_list]
    for d in path_list:
        fullname = path.join(d, file)
        try:
            exec_func(fullname, *argrest)
        except (FileNotFoundError, NotADirectoryError) as e:
            last_exc = e
        except OSError as e:
            last_exc = e
            if saved_exc is None:
                saved_exc = e
    if saved_exc is not None:
        raise saved_exc
    raise last_exc


# Modes of the spawn* functions.
P_WAIT = 0
P_NOWAIT = P_NOWAITO = 1

__all__.extend(["P_WAIT", "P_NOWAIT", "P_NOWAITO"])


def _spawnvef(mode, file, args, env, func):
    if not isinstance(args, (tuple, list)):
        raise TypeError("argv must be a tuple or a list")
    if not args or not args[0]:
        raise ValueError("argv first element cannot be empty")
    pid = fork()
    if not pid:
        # The child: run the program, or end at once.
        try:
            if env is None:
                func(file, args)
            else:
                func(file, args, env)
        except:
            _exit(127)
    else:
        if mode == P_NOWAIT:
            return pid
        while True:
            wpid, sts = waitpid(pid, 0)
            if WIFSTOPPED(sts):
                continue
            return waitstatus_to_exitcode(sts)


def spawnv(mode, file, args):
    """Run `file` with the argument list `args` in a new process. With
    P_WAIT the exit code (or -signal) is returned, with P_NOWAIT the pid."""
    return _spawnvef(mode, file, args, None, execv)


def spawnve(mode, file, args, env):
    """As spawnv(), with the environment mapping env."""
    return _spawnvef(mode, file, args, env, execve)


def spawnvp(mode, file, args):
    """As spawnv(), searching PATH for `file`."""
    return _spawnvef(mode, file, args, None, execvp)


def spawnvpe(mode, file, args, env):
    """As spawnve(), searching PATH for `file`."""
    return _spawnvef(mode, file, args, env, execvpe)


def spawnl(mode, file, *args):
    """As spawnv(), the arguments given one by one."""
    return spawnv(mode, file, args)


def spawnle(mode, file, *args):
    """As spawnve(), the last argument being the environment."""
    env = args[-1]
    return spawnve(mode, file, args[:-1], env)


def spawnlp(mode, file, *args):
    """As spawnvp(), the arguments given one by one."""
    return spawnvp(mode, file, args)


def spawnlpe(mode, file, *args):
    """As spawnvpe(), the last argument being the environment."""
    env = args[-1]
    return spawnvpe(mode, file, args[:-1], env)


__all__.extend(["spawnv", "spawnve", "spawnvp", "spawnvpe", "spawnl",
                "spawnle", "spawnlp", "spawnlpe"])


def popen(cmd, mode="r", buffering=-1):
    """Run the shell command `cmd` with a pipe to its standard output
    (mode "r") or from its standard input (mode "w"); the text stream's
    close() returns None on success, else the wait status."""
    if not isinstance(cmd, str):
        raise TypeError("invalid cmd type (%s, expected string)" % type(cmd))
    if mode not in ("r", "w"):
        raise ValueError("invalid mode %r" % mode)
    if buffering == 0 or buffering is None:
        raise ValueError("popen() does not support unbuffered streams")
    import subprocess
    if mode == "r":
        proc = subprocess.Popen(cmd, shell=True, text=True,
                                stdout=subprocess.PIPE, bufsize=buffering)
        return _wrap_close(proc.stdout, proc)
    proc = subprocess.Popen(cmd, shell=True, text=True,
                            stdin=subprocess.PIPE, bufsize=buffering)
    return _wrap_close(proc.stdin, proc)


class _wrap_close:
    """The stream of popen(): closing it waits for the command."""

    def __init__(self, stream, proc):
        self._stream = stream
        self._proc = proc

    def close(self):
        self._stream.close()
        returncode = self._proc.wait()
        if returncode == 0:
            return None
        # The wait status form: exit code in the high byte, or the signal.
        if returncode < 0:
            return -returncode
        return returncode << 8

    def __enter__(self):
        return self

    def __exit__(self, *args):
        self.close()

    def __getattr__(self, name):
        return getattr(self._stream, name)

    def __iter__(self):
        return iter(self._stream)


__all__.append("popen")
