"""Iterate over the lines of several files (or standard input) as one stream.

    import fileinput
    for line in fileinput.input():
        ...

reads the files named on the command line, or standard input when there
are none ('-' also stands for standard input).  With inplace=True each file
is replaced by what the loop prints while that file is being read.
"""

# Design
# - A FileInput keeps the names still to read in a deque (_pending), the
#   stream being read (_source, None between files), the name it came from,
#   and two counters: lines read in total and lines read from this file.
# - Everything opened for the current file is registered on one ExitStack
#   (_cleanup).  Leaving a file means closing that stack, which undoes the
#   steps in reverse: stdout back, output closed, input closed, backup gone.
# - In place mode a _Rewrite object owns one file being rewritten: the copy
#   moved aside (read from), the new file under the old name (written to,
#   with the old permission bits) and the redirection of sys.stdout.  It
#   registers its own undo steps on the stack handed to it.
# - hook_compressed picks a decompressing module from a suffix table.
# - The module-level functions forward to one shared FileInput, _active.

import contextlib
import importlib
import os
import stat
import sys
from collections import deque
from types import GenericAlias

__all__ = ["input", "close", "nextfile", "filename", "lineno", "filelineno",
           "fileno", "isfirstline", "isstdin", "FileInput",
           "hook_compressed", "hook_encoded"]

_active = None


def input(files=None, inplace=False, backup="", *, mode="r", openhook=None,
          encoding=None, errors=None):
    """Start reading files through a shared FileInput and return it.

    The arguments are those of FileInput.  Raises RuntimeError while a
    previous input() still has a file open.
    """
    global _active
    if _active is not None and _active._source is not None:
        raise RuntimeError("input() already active")
    _active = FileInput(files, inplace, backup, mode=mode, openhook=openhook,
                        encoding=encoding, errors=errors)
    return _active


def _shared():
    if _active is None:
        raise RuntimeError("no active input()")
    return _active


def close():
    """Close the shared sequence started by input()."""
    global _active
    current, _active = _active, None
    if current is not None:
        current.close()


def nextfile():
    """Skip the rest of the current file; the next line comes from the next one."""
    return _shared().nextfile()


def filename():
    """Name of the file being read (None before the first line)."""
    return _shared().filename()


def lineno():
    """Number of lines read so far, over all files."""
    return _shared().lineno()


def filelineno():
    """Number of lines read so far from the current file."""
    return _shared().filelineno()


def fileno():
    """File descriptor of the current file, or -1 when none is open."""
    return _shared().fileno()


def isfirstline():
    """True when the last line read was the first of its file."""
    return _shared().isfirstline()


def isstdin():
    """True when the last line read came from standard input."""
    return _shared().isstdin()


class FileInput:
    """Read the lines of a sequence of files as one iterable.

    files defaults to sys.argv[1:], or standard input when that is empty.
    mode is 'r' or 'rb'; openhook(name, mode) opens each file in place of
    open().  With inplace, output printed while a file is read replaces
    it; backup is the suffix of the kept original ('.bak' is used, then
    removed, when it is empty).
    """

    def __init__(self, files=None, inplace=False, backup="", *, mode="r",
                 openhook=None, encoding=None, errors=None):
        # The state close() looks at is set first, so close() (and the
        # finaliser) also work on an instance whose arguments were refused.
        self._pending = deque()
        self._source = None
        self._cleanup = None
        self._from_stdin = False
        if files is None:
            files = sys.argv[1:] or ["-"]
        elif isinstance(files, (str, bytes)):
            files = [files]
        elif isinstance(files, os.PathLike):
            files = [os.fspath(files)]
        else:
            files = list(files)
        if mode not in ("r", "rb"):
            raise ValueError("FileInput opening mode must be 'r' or 'rb'")
        if openhook is not None:
            if inplace:
                raise ValueError(
                    "FileInput cannot use an opening hook in inplace mode")
            if not callable(openhook):
                raise ValueError("FileInput openhook must be callable")
        self._pending.extend(files)
        self._inplace = inplace
        self._backup = backup
        self._mode = mode
        self._hook = openhook
        self._encoding = encoding
        self._errors = errors
        self._name = None
        self._total = 0
        self._in_file = 0

    def __del__(self):
        self.close()

    def close(self):
        """Close the current file and drop the names not read yet."""
        self._pending.clear()
        self._leave_file()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __iter__(self):
        return self

    def __next__(self):
        while True:
            if self._source is not None:
                line = self._source.readline()
                if line:
                    self._total += 1
                    self._in_file += 1
                    return line
                self._leave_file()
            if not self._pending:
                raise StopIteration
            self._enter_file(self._pending.popleft())

    def readline(self):
        """Return the next line, or an empty string at the end of all files."""
        try:
            return self.__next__()
        except StopIteration:
            return b"" if "b" in self._mode else ""

    def nextfile(self):
        """Close the current file; reading goes on with the next one."""
        self._leave_file()

    def filename(self):
        return self._name

    def lineno(self):
        return self._total

    def filelineno(self):
        return self._in_file

    def fileno(self):
        if self._source is None:
            return -1
        try:
            return self._source.fileno()
        except (OSError, ValueError, AttributeError):
            return -1

    def isfirstline(self):
        return self._in_file == 1

    def isstdin(self):
        return self._from_stdin

    # -- moving from one file to the next ---------------------------------

    def _enter_file(self, name):
        self._in_file = 0
        self._from_stdin = name in ("-", b"-")
        self._name = "<stdin>" if self._from_stdin else name
        with contextlib.ExitStack() as stack:
            # Whatever the opening registered is undone at once if it fails
            # part way; otherwise the stack lives until the file is left.
            self._source = self._open_source(name, stack)
            self._cleanup = stack.pop_all()

    def _open_source(self, name, stack):
        binary = "b" in self._mode
        if self._from_stdin:
            # Standard input is read but never closed.
            return sys.stdin.buffer if binary else sys.stdin
        if self._inplace:
            rewrite = _Rewrite(name, self._backup)
            return rewrite.start(stack, self._open, binary)
        if self._hook is None:
            source = self._open(name, self._mode)
        elif self._encoding is None and self._errors is None:
            source = self._hook(name, self._mode)
        else:
            source = self._hook(name, self._mode, encoding=self._encoding,
                                errors=self._errors)
        stack.callback(source.close)
        return source

    def _open(self, path, mode):
        if "b" in mode:
            return open(path, mode)
        return open(path, mode, encoding=self._encoding, errors=self._errors)

    def _leave_file(self):
        cleanup, self._cleanup = self._cleanup, None
        self._source = None
        self._in_file = 0
        if cleanup is not None:
            cleanup.close()

    __class_getitem__ = classmethod(GenericAlias)


class _Rewrite:
    """One file rewritten in place.

    The file is moved aside under its backup name and read from there,
    while a new file under the original name, with the original permission
    bits, takes sys.stdout.  start() puts the undo of each step on the
    stack it is given; closing the stack finishes the rewrite.
    """

    def __init__(self, path, backup):
        suffix = backup or ".bak"
        if isinstance(path, bytes):
            suffix = os.fsencode(suffix)
        self.path = path
        self.aside = path + suffix
        self.keep_aside = bool(backup)
        self.writer = None

    def start(self, stack, opener, binary):
        bits = stat.S_IMODE(os.stat(self.path).st_mode)
        os.replace(self.path, self.aside)     # an older backup is overwritten
        stack.callback(self._settle)
        reader = opener(self.aside, "rb" if binary else "r")
        stack.callback(reader.close)
        # The old name is free now, so the new file is created exclusively.
        self.writer = opener(self.path, "xb" if binary else "x")
        stack.callback(self.writer.close)
        with contextlib.suppress(OSError):
            os.chmod(self.path, bits)         # the new file got the umask
        stack.callback(setattr, sys, "stdout", sys.stdout)
        sys.stdout = self.writer
        return reader

    def _settle(self):
        if self.writer is None:
            # The new file could not be made: give the original its name back.
            os.replace(self.aside, self.path)
        elif not self.keep_aside:
            with contextlib.suppress(OSError):
                os.remove(self.aside)


# Decompressing modules by file suffix; each provides open(name, mode, ...).
_COMPRESSED = {".gz": "gzip", ".bz2": "bz2"}


def hook_compressed(filename, mode, *, encoding=None, errors=None):
    """Open hook that reads .gz and .bz2 files through gzip and bz2.

    Other files are opened with open().  In text mode the decompressed
    bytes are decoded with encoding and errors.
    """
    suffix = os.path.splitext(filename)[1]
    if isinstance(suffix, bytes):
        suffix = os.fsdecode(suffix)
    module = _COMPRESSED.get(suffix)
    binary = "b" in mode
    if module is None:
        opener, how = open, mode
    else:
        opener = importlib.import_module(module).open
        how = "rb" if binary else "rt"
    if binary:
        return opener(filename, how)
    return opener(filename, how, encoding=encoding, errors=errors)


def hook_encoded(encoding, errors=None):
    """Return an open hook that reads files with the given encoding."""
    def open_with_encoding(filename, mode):
        return open(filename, mode, encoding=encoding, errors=errors)
    return open_with_encoding

