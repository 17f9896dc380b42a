"""Temporary files and directories.

mkstemp() and mkdtemp() make names nobody else can take; TemporaryFile,
NamedTemporaryFile, SpooledTemporaryFile and TemporaryDirectory clean up
after themselves. Everything is created readable and writable by its owner
only.
"""

# Layout of this module.
#   Names: a _Request holds one call's prefix, suffix and directory as
#   str and hands paths back as bytes when the caller gave bytes.
#   _random_part() draws eight characters from os.urandom(); _names_in()
#   yields candidates and the creators try them in turn.
#   Default directory: found once, under a lock: the first place of
#   _places_to_try() where _create_file() succeeds within a few names.
#   Unnamed files: TemporaryFile opens the directory with O_TMPFILE; the
#   set _unnamed_refused remembers directories where the kernel or the file
#   system said no, and those get a named file that is unlinked at once.
#   Named files: _NamedTemporary holds the true file and one
#   weakref.finalize of _settle(), which unlinks and closes at most once:
#   at close() or the end of the with statement, when reclaimed, or at
#   exit. Its io methods are _FileMethod descriptors that bind to the
#   wrapper, so a call made on a wrapper that nothing else holds keeps it
#   (and the open file) alive until it returns.
#   Directories: TemporaryDirectory registers a weakref.finalize only when
#   it may delete; _remove_tree() removes in passes, making the owner's
#   directories searchable and writable where a pass was refused.

import errno as _errno
import io as _io
import os as _os
import stat as _stat
import sys as _sys
import _thread

__all__ = [
    # the default directory and prefix
    "gettempdir", "gettempdirb", "gettempprefix", "gettempprefixb",
    "tempdir", "TMP_MAX",
    # creating by name
    "mkdtemp", "mkstemp", "mktemp",
    # file and directory objects
    "TemporaryDirectory", "TemporaryFile", "NamedTemporaryFile",
    "SpooledTemporaryFile",
]

# weakref is loaded by the first object that needs a finalizer, not at
# import: many programs import tempfile only for its functions.
def _finalize(owner, callback, *args):
    from weakref import finalize
    return finalize(owner, callback, *args)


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


class _Request:
    # The naming parts of one call, held as str whatever the caller passed
    # (bytes are decoded with os.fsdecode, which os.fsencode undoes
    # exactly); `wants_bytes` says how paths go back to the caller.
    __slots__ = ("prefix", "suffix", "dir", "wants_bytes")

    def __init__(self, prefix, suffix, dir):
        if dir is not None:
            dir = _os.fspath(dir)
        given = [part for part in (prefix, suffix, dir) if part is not None]
        in_bytes = [isinstance(part, bytes) for part in given]
        if any(in_bytes) and not all(in_bytes):
            raise TypeError("Can't mix bytes and non-bytes in path components.")
        self.wants_bytes = any(in_bytes)
        self.prefix = template if prefix is None else _as_text(prefix)
        self.suffix = "" if suffix is None else _as_text(suffix)
        self.dir = gettempdir() if dir is None else _as_text(dir)

    def give(self, path):
        # A path made here, in the caller's type.
        return _os.fsencode(path) if self.wants_bytes else path

    def candidates(self, count=None):
        return _names_in(self.dir, self.prefix, self.suffix, count)


def _as_text(part):
    return _os.fsdecode(part) if isinstance(part, bytes) else part


def _names_in(dir, prefix, suffix, count=None):
    # Yields candidate paths (str) in dir: TMP_MAX of them unless told.
    for _ in range(TMP_MAX if count is None else count):
        yield _os.path.join(dir, prefix + _random_part() + suffix)


def _create_file(dir, prefix, suffix, count=None):
    # Returns (fd, path) of a new file only the owner can read and write,
    # trying at most `count` names. A name that exists means another try;
    # O_EXCL reports that as EEXIST, so any other error (a refused or
    # missing directory, a read-only file system, ...) is the caller's.
    for path in _names_in(dir, prefix, suffix, count):
        try:
            return _os.open(path, _NEW_FILE_FLAGS, 0o600), path
        except FileExistsError:
            pass
    raise FileExistsError(_errno.EEXIST, "No usable temporary file name found")


def _new_named_file(request):
    # The named file behind mkstemp, NamedTemporaryFile and TemporaryFile's
    # fallback: created, announced to audit hooks, its path in the caller's
    # type.
    fd, path = _create_file(request.dir, request.prefix, request.suffix)
    path = request.give(path)
    try:
        _sys.audit("tempfile.mkstemp", path)
    except BaseException:
        _os.close(fd)
        _os.unlink(path)
        raise
    return fd, path


# -- the default directory ------------------------------------------------

def _places_to_try():
    # What the environment names, the usual system directories, and last the
    # working directory (the finder makes each place absolute).
    named = [_os.getenv(var) for var in ("TMPDIR", "TEMP", "TMP")]
    return [p for p in named if p] + ["/tmp", "/var/tmp", "/usr/tmp", _os.curdir]


# Names tried in each candidate place while looking for the default
# directory: a collision is already unlikely, several in a row mean
# something other than chance.
_PROBE_NAMES = 8


def _find_tempdir():
    # The first place where a file can really be created (and is then
    # removed again). A relative place is made absolute while the working
    # directory can be known.
    places = _places_to_try()
    for place in places:
        try:
            place = _os.path.abspath(place)
        except OSError:
            pass
        try:
            fd, probe = _create_file(place, template, ".probe", _PROBE_NAMES)
        except OSError:
            continue
        _os.close(fd)
        _os.unlink(probe)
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
    request = _Request(prefix, suffix, dir)
    fd, path = _new_named_file(request)
    return fd, _os.path.abspath(path)


def mkdtemp(suffix=None, prefix=None, dir=None):
    """Create a new directory securely (mode 0o700) and return its
    absolute path. The caller removes it."""
    request = _Request(prefix, suffix, dir)
    for path in request.candidates():
        try:
            _os.mkdir(path, 0o700)
        except FileExistsError:
            continue
        path = request.give(_os.path.abspath(path))
        try:
            _sys.audit("tempfile.mkdtemp", path)
        except BaseException:
            _os.rmdir(path)
            raise
        return path
    raise FileExistsError(_errno.EEXIST, "No usable temporary directory name found")


def mktemp(suffix="", prefix=template, dir=None):
    """Return a name that did not exist when it was checked (unsafe: someone
    else may create it first; use mkstemp instead)."""
    if dir is None:
        dir = gettempdir()
    for path in _names_in(dir, prefix, suffix):
        if not _os.path.lexists(path):
            return path
    raise FileExistsError(_errno.EEXIST, "No usable temporary file name found")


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


def _settle(file, path, delete):
    # The last step for a named temporary file, taken once through the
    # wrapper's weakref.finalize: its name goes first (when it is to be
    # deleted), and the file is closed whatever that unlink did.
    try:
        if delete:
            try:
                _os.unlink(path)
            except FileNotFoundError:
                pass
    finally:
        file.close()


class _FileMethod:
    # One io method of a wrapped file, as seen through the wrapper: it
    # binds a forwarding function to the wrapper rather than to the file,
    # so the wrapper outlives the call. `holder` names the wrapper's
    # attribute that gives the file. A method the file lacks stays missing
    # (the lookup falls through to __getattr__, which fails), unless `late`:
    # then the method is always there and the file's own is looked up at
    # each call, for a wrapper whose file may be replaced.

    def __init__(self, name, holder="file", late=False):
        def forward(wrapper, *args, **kwargs):
            return getattr(getattr(wrapper, holder), name)(*args, **kwargs)
        forward.__name__ = forward.__qualname__ = name
        self.name = name
        self.holder = holder
        self.late = late
        self.forward = forward

    def __get__(self, wrapper, owner=None):
        if wrapper is None:
            return self
        if not self.late:
            getattr(getattr(wrapper, self.holder), self.name)
        return self.forward.__get__(wrapper, owner)


class _NamedTemporary:
    """What NamedTemporaryFile returns: the file object is `file`; every
    other attribute is the file's."""

    def __init__(self, file, name, delete, close_settles):
        self.file = file
        self.name = name
        self.delete = delete
        # close() either settles the file for good (closing it, and
        # removing it if delete is set) or only closes it, leaving the
        # name for the end of the with statement or for reclaiming.
        self._close_settles = close_settles
        self._end = _finalize(self, _settle, file, name, delete)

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
        self._end()

    def close(self):
        """Close the file; remove it too when delete_on_close is set."""
        if self._close_settles:
            self._end()
        else:
            self.file.close()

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
    request = _Request(prefix, suffix, dir)
    fd, path = _new_named_file(request)
    try:
        file = _open_created(fd, path, mode, buffering, newline, encoding, errors)
        return _NamedTemporary(file, path, delete, delete_on_close or not delete)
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
    request = _Request(prefix, suffix, dir)
    fd = _unnamed_file(request.dir)
    if fd is None:
        fd, path = _new_named_file(request)
        try:
            _os.unlink(path)
        except BaseException:
            _os.close(fd)
            raise
    return _open_created(fd, fd, mode, buffering, newline, encoding, errors)


class _Spool:
    # Where a SpooledTemporaryFile's data lives. `file` is the stream in
    # use; `memory` is the BytesIO under it while the data is in memory and
    # None once it has moved to disk, so there is no separate flag to keep
    # in step. `recipe` is the TemporaryFile call the disk file comes from.

    def __init__(self, limit, recipe):
        self.limit = limit
        self.recipe = recipe
        self.memory = _io.BytesIO()
        if "b" in recipe["mode"]:
            self.file = self.memory
        else:
            self.file = _io.TextIOWrapper(self.memory,
                                          encoding=recipe["encoding"],
                                          errors=recipe["errors"],
                                          newline=recipe["newline"])

    @property
    def mode(self):
        # A stream in memory has no mode of its own to report.
        if self.memory is None:
            return self.file.mode
        return self.recipe["mode"]

    @property
    def name(self):
        if self.memory is None:
            return self.file.name
        return None

    def to_disk(self):
        # Copies the bytes to a new TemporaryFile at the same position;
        # nothing happens once the data is on disk. The bytes are taken
        # before the file is made, so a closed spool leaves no file behind.
        memory = self.memory
        if memory is None:
            return
        self.file.flush()
        content = memory.getvalue()
        spot = self.file.tell()
        disk = TemporaryFile(**self.recipe)
        try:
            layer = disk if "b" in self.recipe["mode"] else disk.buffer
            layer.write(content)
            disk.seek(spot, 0)
        except BaseException:
            disk.close()
            raise
        old, self.file, self.memory = self.file, disk, None
        old.close()

    def change(self, name, args, kwargs, asked=None):
        # write, writelines and truncate all come through here, and so does
        # every spill caused by size. A truncate that states its size moves
        # to disk first when that size is over the limit (a disk file grows
        # to it, memory would not); a write moves afterwards, when it left
        # the position past the limit.
        if asked is not None:
            self.spill_past(asked)
        outcome = getattr(self.file, name)(*args, **kwargs)
        if name != "truncate":
            self.spill_past(None)
        return outcome

    def spill_past(self, size):
        # size None stands for the current position, asked for only while
        # there is a limit and the data is still in memory.
        if self.memory is None or not self.limit:
            return
        if size is None:
            size = self.file.tell()
        if size > self.limit:
            self.to_disk()


class SpooledTemporaryFile(_io.IOBase):
    """A temporary file kept in memory until it grows past max_size or its
    descriptor is asked for; then its data moves to a TemporaryFile.

    `_file` is the current file object: an io.BytesIO or io.TextIOWrapper
    in memory, a true file afterwards."""

    def __init__(self, max_size=0, mode="w+b", buffering=-1,
                 encoding=None, newline=None,
                 suffix=None, prefix=None, dir=None, *, errors=None):
        if "b" not in mode:
            encoding = _io.text_encoding(encoding)
        self._spool = _Spool(max_size, dict(
            mode=mode, buffering=buffering, encoding=encoding,
            newline=newline, errors=errors,
            suffix=suffix, prefix=prefix, dir=dir))

    @property
    def _file(self):
        return self._spool.file

    @property
    def mode(self):
        return self._spool.mode

    @property
    def name(self):
        return self._spool.name

    def write(self, data):
        return self._spool.change("write", (data,), {})

    def writelines(self, lines):
        return self._spool.change("writelines", (lines,), {})

    def truncate(self, size=None):
        if size is None:
            return self._spool.change("truncate", (), {})
        return self._spool.change("truncate", (size,), {}, asked=size)

    def rollover(self):
        """Move the data to a real temporary file (once)."""
        self._spool.to_disk()

    def fileno(self):
        self._spool.to_disk()
        return self._spool.file.fileno()

    def __iter__(self):
        return iter(self._spool.file)

    def __enter__(self):
        if not self._spool.file.closed:
            return self
        raise ValueError("Cannot enter context with closed file")

    def __exit__(self, *exc_info):
        self._spool.file.close()

    __class_getitem__ = classmethod(type(list[int]))


# Every other method and property is the current file's. The methods are
# looked up when called, since the file under them changes at rollover.
for _name in ("close", "detach", "flush", "isatty", "read", "read1",
              "readinto", "readinto1", "readline", "readlines", "readable",
              "seekable", "writable", "seek", "tell"):
    setattr(SpooledTemporaryFile, _name,
            _FileMethod(_name, holder="_file", late=True))
for _name in ("closed", "encoding", "errors", "newlines"):
    setattr(SpooledTemporaryFile, _name,
            property(lambda self, _name=_name: getattr(self._file, _name)))
del _name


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
            self._reclaim = _finalize(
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
