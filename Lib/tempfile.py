"""Temporary files and directories.

mkstemp() and mkdtemp() make names nobody else can take; TemporaryFile,
NamedTemporaryFile, SpooledTemporaryFile and TemporaryDirectory clean up
after themselves. Everything is created readable and writable by its owner
only.
"""

# Layout of this module.
#   Names: _random_part() draws eight characters from os.urandom();
#   _names_in() yields candidates and the creators try them in turn.
#   Default directory: found once, under a lock, by really creating a
#   probe file in each place of _places_to_try().
#   Unnamed files: TemporaryFile opens the directory with O_TMPFILE; the
#   set _unnamed_refused remembers directories where the kernel or the file
#   system said no, and those get a named file that is unlinked at once.
#   Named files: _NamedTemporary holds the true file and a _Remover that
#   closes and unlinks at most once. Its io methods are _FileMethod
#   descriptors that bind to the wrapper, so a call made on a wrapper that
#   nothing else holds keeps it (and the open file) alive until it returns.
#   Directories: TemporaryDirectory registers a weakref.finalize only when
#   it may delete; _remove_tree() removes in passes, making the owner's
#   directories searchable and writable where a pass was refused.

import errno as _errno
import io as _io
import os as _os
import stat as _stat
import _thread

__all__ = [
    "NamedTemporaryFile", "TemporaryFile",
    "SpooledTemporaryFile", "TemporaryDirectory",
    "mkstemp", "mkdtemp",
    "mktemp",
    "TMP_MAX", "gettempprefix",
    "tempdir", "gettempdir",
    "gettempprefixb", "gettempdirb",
]

# The most names tried before giving up on a directory.
TMP_MAX = getattr(_os, "TMP_MAX", 10000)

# The default prefix of every name made here.
template = "tmp"

# The directory used when none is given; found on first use when None.
tempdir = None

_NEW_FILE_FLAGS = (_os.O_RDWR | _os.O_CREAT | _os.O_EXCL
                   | getattr(_os, "O_NOFOLLOW", 0) | getattr(_os, "O_CLOEXEC", 0)
                   | getattr(_os, "O_BINARY", 0))

_NAME_CHARS = "abcdefghijklmnopqrstuvwxyz0123456789_"
_tempdir_lock = _thread.allocate_lock()


def _random_part():
    # Eight characters from the kernel's random source: cheap, and safe
    # across fork without any reseeding.
    chars = _NAME_CHARS
    n = len(chars)
    return "".join([chars[b % n] for b in _os.urandom(8)])


def _arg_kind(*args):
    # str or bytes, as the arguments that are not None agree; with none
    # given the answer is str, and a mixture is refused.
    seen = set()
    for arg in args:
        if arg is not None:
            if isinstance(arg, _os.PathLike):
                arg = _os.fspath(arg)
            seen.add(bytes if isinstance(arg, bytes) else str)
    if len(seen) > 1:
        raise TypeError("Can't mix bytes and non-bytes in path components.")
    return seen.pop() if seen else str


def _fill_defaults(prefix, suffix, dir):
    kind = _arg_kind(prefix, suffix, dir)
    if suffix is None:
        suffix = kind()
    if prefix is None:
        prefix = template if kind is str else _os.fsencode(template)
    if dir is None:
        dir = gettempdir() if kind is str else gettempdirb()
    else:
        dir = _os.fspath(dir)
    return prefix, suffix, dir, kind


def _names_in(dir, prefix, suffix, kind):
    # Yields up to TMP_MAX candidate paths in dir.
    for _ in range(TMP_MAX):
        middle = _random_part()
        if kind is bytes:
            middle = _os.fsencode(middle)
        yield _os.path.join(dir, prefix + middle + suffix)


def _retry_after_permission_error(dir):
    # Some systems report EACCES for a name that exists; it is only worth
    # another name when the directory itself is usable.
    return _os.path.isdir(dir) and _os.access(dir, _os.W_OK)


def _exhausted():
    return FileExistsError(_errno.EEXIST, "No usable temporary file name found")


def _create_file(dir, prefix, suffix, kind):
    # Returns (fd, path) of a new file only the owner can read and write.
    for path in _names_in(dir, prefix, suffix, kind):
        try:
            fd = _os.open(path, _NEW_FILE_FLAGS, 0o600)
        except FileExistsError:
            continue
        except PermissionError:
            if _retry_after_permission_error(dir):
                continue
            raise
        return fd, path
    raise _exhausted()


# -- the default directory ------------------------------------------------

def _places_to_try():
    places = []
    for var in ("TMPDIR", "TEMP", "TMP"):
        value = _os.getenv(var)
        if value:
            places.append(value)
    places.extend(("/tmp", "/var/tmp", "/usr/tmp"))
    try:
        places.append(_os.getcwd())
    except (AttributeError, OSError):
        places.append(_os.curdir)
    return places


def _usable(dir):
    # A directory is usable when a file can really be created in it.
    for _ in range(100):
        probe = _os.path.join(dir, _random_part())
        try:
            fd = _os.open(probe, _NEW_FILE_FLAGS, 0o600)
        except FileExistsError:
            continue
        except PermissionError:
            return False
        except OSError:
            return False
        try:
            try:
                _os.write(fd, b"probe")
            finally:
                _os.close(fd)
        finally:
            _os.unlink(probe)
        return True
    return False


def _find_tempdir():
    places = _places_to_try()
    for place in places:
        if place != _os.curdir:
            place = _os.path.abspath(place)
        if _usable(place):
            return place
    raise FileNotFoundError(_errno.ENOENT,
                            "No usable temporary directory found in %s" % places)


def _current_tempdir():
    global tempdir
    if tempdir is None:
        with _tempdir_lock:
            if tempdir is None:
                tempdir = _find_tempdir()
    return tempdir


def gettempdir():
    """The directory temporary files go to by default, as str."""
    return _os.fsdecode(_current_tempdir())


def gettempdirb():
    """The directory temporary files go to by default, as bytes."""
    return _os.fsencode(_current_tempdir())


def gettempprefix():
    """The default prefix of temporary names, as str."""
    return _os.fsdecode(template)


def gettempprefixb():
    """The default prefix of temporary names, as bytes."""
    return _os.fsencode(template)


# -- names and files ------------------------------------------------------

def mkstemp(suffix=None, prefix=None, dir=None, text=False):
    """Create a new file securely and return (descriptor, absolute path).

    The caller owns the file: it is neither closed nor removed here. `text`
    makes no difference on POSIX systems."""
    prefix, suffix, dir, kind = _fill_defaults(prefix, suffix, dir)
    fd, path = _create_file(dir, prefix, suffix, kind)
    return fd, _os.path.abspath(path)


def mkdtemp(suffix=None, prefix=None, dir=None):
    """Create a new directory securely (mode 0o700) and return its
    absolute path. The caller removes it."""
    prefix, suffix, dir, kind = _fill_defaults(prefix, suffix, dir)
    for path in _names_in(dir, prefix, suffix, kind):
        try:
            _os.mkdir(path, 0o700)
        except FileExistsError:
            continue
        except PermissionError:
            if _retry_after_permission_error(dir):
                continue
            raise
        return _os.path.abspath(path)
    raise _exhausted()


def mktemp(suffix="", prefix=template, dir=None):
    """Return a name that did not exist when it was checked (unsafe: someone
    else may create it first; use mkstemp instead)."""
    if dir is None:
        dir = gettempdir()
    for path in _names_in(dir, prefix, suffix, str):
        if not _os.path.lexists(path):
            return path
    raise _exhausted()


def _open_created(fd, path, mode, buffering, newline, encoding, errors):
    # Wraps an already-created descriptor in a file object named `path`;
    # the descriptor is closed if that fails.
    if "b" not in mode:
        encoding = _io.text_encoding(encoding)
    try:
        return _io.open(path, mode, buffering=buffering, newline=newline,
                        encoding=encoding, errors=errors,
                        opener=lambda _path, _flags: fd)
    except BaseException:
        _os.close(fd)
        raise


class _Remover:
    # Owns the closing of a named temporary file and the removal of its
    # name; runs at most once, also when the wrapper is garbage.

    def __init__(self, file, path, delete, delete_on_close):
        self.file = file
        self.path = path
        self.delete = delete
        self.delete_on_close = delete_on_close
        self.closed = False
        self.removed = False

    def remove(self):
        if self.delete and not self.removed:
            self.removed = True
            try:
                _os.unlink(self.path)
            except FileNotFoundError:
                pass

    def close(self):
        if not self.closed:
            self.closed = True
            try:
                self.file.close()
            finally:
                if self.delete_on_close:
                    self.remove()

    def __del__(self):
        try:
            self.close()
        finally:
            self.remove()


class _FileMethod:
    # One io method of the wrapped file, as seen through the wrapper: it
    # binds a forwarding function to the wrapper rather than to the file,
    # so the wrapper outlives the call. A method the file lacks stays
    # missing (the lookup falls through to __getattr__, which fails).

    def __init__(self, name):
        def forward(wrapper, *args, **kwargs):
            return getattr(wrapper.file, name)(*args, **kwargs)
        forward.__name__ = forward.__qualname__ = name
        self.name = name
        self.forward = forward

    def __get__(self, wrapper, owner=None):
        if wrapper is None:
            return self
        getattr(wrapper.file, self.name)
        return self.forward.__get__(wrapper, owner)


class _NamedTemporary:
    """What NamedTemporaryFile returns: the file object is `file`; every
    other attribute is the file's."""

    def __init__(self, file, name, delete=True, delete_on_close=True):
        self.file = file
        self.name = name
        self.delete = delete
        self._remover = _Remover(file, name, delete, delete_on_close)

    def __getattr__(self, attr):
        # Reached for names the wrapper itself lacks: the file's plain
        # attributes (mode, closed, encoding, ...). "file" is missing only
        # while the object is half made.
        if attr == "file":
            raise AttributeError(attr)
        return getattr(self.file, attr)

    def __enter__(self):
        self.file.__enter__()
        return self

    def __exit__(self, exc_type, exc, tb):
        try:
            return self.file.__exit__(exc_type, exc, tb)
        finally:
            self._remover.close()
            self._remover.remove()

    def close(self):
        """Close the file; remove it too when delete_on_close is set."""
        self._remover.close()

    # The wrapper is its own iterator, so a loop over a wrapper that
    # nothing else holds keeps the file open to the end.
    def __iter__(self):
        return self

    def __next__(self):
        return next(self.file)

    def __repr__(self):
        return "<tempfile.NamedTemporaryFile %r>" % (self.name,)


for _name in ("read", "read1", "readall", "readinto", "readinto1", "readline",
              "readlines", "peek", "write", "writelines", "seek", "tell",
              "truncate", "flush", "fileno", "isatty", "readable", "writable",
              "seekable", "detach", "reconfigure"):
    setattr(_NamedTemporary, _name, _FileMethod(_name))
del _name


def NamedTemporaryFile(mode="w+b", buffering=-1, encoding=None,
                       newline=None, suffix=None, prefix=None,
                       dir=None, delete=True, *, errors=None,
                       delete_on_close=True):
    """Create a temporary file with a visible name and return a file-like
    object over it (the true file is its `file` attribute).

    With delete true the file is removed when it is closed (or, with
    delete_on_close false, when the with statement ends) and at the latest
    when the object is reclaimed."""
    prefix, suffix, dir, kind = _fill_defaults(prefix, suffix, dir)
    fd, path = _create_file(dir, prefix, suffix, kind)
    try:
        file = _open_created(fd, path, mode, buffering, newline, encoding, errors)
        return _NamedTemporary(file, path, delete, delete_on_close)
    except BaseException:
        _os.unlink(path)
        raise


# Directories where O_TMPFILE was refused, by a kernel that does not know
# the flag (EISDIR: it opened the directory itself) or by a file system
# that does not support it (EOPNOTSUPP); they are not asked again.
_unnamed_refused = set()


def _unnamed_file(dir):
    # A descriptor for a file with no name in dir, or None when only a
    # named file will do there. Other errors are left for that named
    # attempt to report.
    if not hasattr(_os, "O_TMPFILE") or dir in _unnamed_refused:
        return None
    try:
        return _os.open(dir, _os.O_RDWR | _os.O_TMPFILE | getattr(_os, "O_CLOEXEC", 0),
                        0o600)
    except OSError as problem:
        if problem.errno in (_errno.EISDIR, _errno.EOPNOTSUPP):
            _unnamed_refused.add(dir)
        return None


def TemporaryFile(mode="w+b", buffering=-1, encoding=None,
                  newline=None, suffix=None, prefix=None,
                  dir=None, *, errors=None):
    """Create a temporary file with no name in the file system and return
    the file object; it goes away when closed."""
    prefix, suffix, dir, kind = _fill_defaults(prefix, suffix, dir)
    fd = _unnamed_file(dir)
    if fd is None:
        fd, path = _create_file(dir, prefix, suffix, kind)
        try:
            _os.unlink(path)
        except BaseException:
            _os.close(fd)
            raise
    return _open_created(fd, fd, mode, buffering, newline, encoding, errors)


class SpooledTemporaryFile(_io.IOBase):
    """A temporary file kept in memory until it grows past max_size or its
    descriptor is asked for; then its data moves to a TemporaryFile.

    `_file` is the current file object: an io.BytesIO or io.TextIOWrapper
    in memory, a true file afterwards."""

    _on_disk = False

    def __init__(self, max_size=0, mode="w+b", buffering=-1,
                 encoding=None, newline=None,
                 suffix=None, prefix=None, dir=None, *, errors=None):
        if "b" in mode:
            self._file = _io.BytesIO()
        else:
            encoding = _io.text_encoding(encoding)
            self._file = _io.TextIOWrapper(_io.BytesIO(), encoding=encoding,
                                           errors=errors, newline=newline)
        self._max_size = max_size
        self._later = dict(mode=mode, buffering=buffering, encoding=encoding,
                           newline=newline, suffix=suffix, prefix=prefix,
                           dir=dir, errors=errors)

    __class_getitem__ = classmethod(type(list[int]))

    def _grew(self):
        limit = self._max_size
        if limit and not self._on_disk and self._file.tell() > limit:
            self.rollover()

    def rollover(self):
        """Move the data to a real temporary file (once)."""
        if self._on_disk:
            return
        old = self._file
        new = TemporaryFile(**self._later)
        if "b" in self._later["mode"]:
            new.write(old.getvalue())
            new.seek(old.tell(), 0)
        else:
            old.flush()
            position = old.tell()
            new.buffer.write(old.buffer.getvalue())
            new.flush()
            new.seek(position, 0)
        self._file = new
        self._on_disk = True
        old.close()

    # The context manager protocol and iteration.
    def __enter__(self):
        if self._file.closed:
            raise ValueError("Cannot enter context with closed file")
        return self

    def __exit__(self, *exc_info):
        self._file.close()

    def __iter__(self):
        return self._file.__iter__()

    def close(self):
        self._file.close()

    @property
    def closed(self):
        return self._file.closed

    @property
    def encoding(self):
        return self._file.encoding

    @property
    def errors(self):
        return self._file.errors

    @property
    def newlines(self):
        return self._file.newlines

    @property
    def mode(self):
        try:
            return self._file.mode
        except AttributeError:
            return self._later["mode"]

    @property
    def name(self):
        try:
            return self._file.name
        except AttributeError:
            return None

    def fileno(self):
        self.rollover()
        return self._file.fileno()

    def detach(self):
        return self._file.detach()

    def flush(self):
        self._file.flush()

    def isatty(self):
        return self._file.isatty()

    def read(self, *args):
        return self._file.read(*args)

    def read1(self, *args):
        return self._file.read1(*args)

    def readinto(self, b):
        return self._file.readinto(b)

    def readinto1(self, b):
        return self._file.readinto1(b)

    def readline(self, *args):
        return self._file.readline(*args)

    def readlines(self, *args):
        return self._file.readlines(*args)

    def readable(self):
        return self._file.readable()

    def seekable(self):
        return self._file.seekable()

    def writable(self):
        return self._file.writable()

    def seek(self, *args):
        return self._file.seek(*args)

    def tell(self):
        return self._file.tell()

    def truncate(self, size=None):
        if size is None:
            return self._file.truncate()
        if self._max_size and size > self._max_size:
            self.rollover()
        return self._file.truncate(size)

    def write(self, data):
        count = self._file.write(data)
        self._grew()
        return count

    def writelines(self, lines):
        result = self._file.writelines(lines)
        self._grew()
        return result


def _loosen(spot, done):
    # Gives the owner full rights on the real directory spot (never on a
    # file or through a link), once; answers whether that changed anything.
    if spot in done:
        return False
    done.add(spot)
    try:
        if not _stat.S_ISDIR(_os.lstat(spot).st_mode):
            return False
        _os.chmod(spot, 0o700)
    except OSError:
        return False
    return True


def _remove_tree(path, ignore_errors, warning=None):
    # Removes a directory tree in passes. A pass that permissions stopped
    # loosens the directories involved (the refused entry if it is one,
    # and the one holding it) and another pass follows; the passes end
    # when one succeeds or loosens nothing new. The first error of the
    # last pass is raised unless ignore_errors is true. Entries that
    # vanish on their own are not errors.
    import shutil
    if warning is not None:
        import warnings
        warnings.warn(warning, ResourceWarning)
    loosened = set()
    while True:
        refused = []
        errors = []

        def note(func, where, exc):
            if not isinstance(exc, FileNotFoundError):
                errors.append(exc)
                if isinstance(exc, PermissionError):
                    refused.append(where)

        shutil.rmtree(path, onexc=note)
        progress = False
        for where in refused:
            if where != path:
                progress |= _loosen(_os.path.dirname(where), loosened)
            progress |= _loosen(where, loosened)
        if not progress:
            break
    if errors and not ignore_errors:
        raise errors[0]


class TemporaryDirectory:
    """A new directory (from mkdtemp) removed with its contents at the end
    of the with statement, by cleanup(), or when the object is reclaimed.

    The with statement gives the directory's name. With delete false the
    directory stays until cleanup() is called."""

    def __init__(self, suffix=None, prefix=None, dir=None,
                 ignore_cleanup_errors=False, *, delete=True):
        self.name = mkdtemp(suffix, prefix, dir)
        self._ignore_errors = ignore_cleanup_errors
        self._delete = delete
        # Implicit removal, when the object is reclaimed or the interpreter
        # exits, is armed only for a directory that may be deleted; the
        # callback holds nothing that refers back to self.
        self._reclaim = None
        if delete:
            import weakref
            self._reclaim = weakref.finalize(
                self, _remove_tree, self.name, ignore_cleanup_errors,
                "Implicitly cleaning up {!r}".format(self))

    __class_getitem__ = classmethod(type(list[int]))

    def __repr__(self):
        return "<{} {!r}>".format(self.__class__.__name__, self.name)

    def __enter__(self):
        return self.name

    def __exit__(self, *exc_info):
        if self._delete:
            self.cleanup()

    def cleanup(self):
        """Remove the directory and everything in it."""
        # Disarm the implicit removal first: whatever happens below, the
        # directory is now the caller's business. Calling again after
        # success finds nothing to remove.
        if self._reclaim is not None:
            self._reclaim.detach()
        if _os.path.lexists(self.name):
            _remove_tree(self.name, self._ignore_errors)
