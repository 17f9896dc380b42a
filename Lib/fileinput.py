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
# - _advance() opens the next name (or returns False when none is left);
#   _finish_current() closes what the current file opened: the source, and
#   in place mode the replacement file, restoring sys.stdout and removing
#   the backup unless one was asked for.
# - In place mode a file is renamed to its backup name, read from there, and
#   a new file with the old name and permissions receives sys.stdout.
# - The module-level functions forward to one shared FileInput, _active.

import io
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
        # Every field exists before the arguments are checked, so close()
        # (and the finaliser) work on an instance whose set-up failed.
        self._pending = deque()
        self._source = None
        self._from_stdin = False
        self._backup = backup
        # In place mode: the replacement file, the saved stdout, the backup.
        self._target = None
        self._saved_stdout = None
        self._backup_path = None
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
        try:
            self._finish_current()
        finally:
            self._pending.clear()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __iter__(self):
        return self

    def __next__(self):
        while True:
            source = self._source
            if source is not None:
                line = source.readline()
                if line:
                    self._total += 1
                    self._in_file += 1
                    return line
                self._finish_current()
            if not self._advance():
                raise StopIteration

    def readline(self):
        """Return the next line, or an empty string at the end of all files."""
        try:
            return self.__next__()
        except StopIteration:
            return b"" if "b" in self._mode else ""

    def nextfile(self):
        """Close the current file; reading goes on with the next one."""
        self._finish_current()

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

    # -- opening and closing one file -------------------------------------

    def _advance(self):
        if not self._pending:
            return False
        name = self._pending.popleft()
        self._name = name
        self._in_file = 0
        binary = "b" in self._mode
        if name == "-" or name == b"-":
            self._name = "<stdin>"
            self._from_stdin = True
            self._source = sys.stdin.buffer if binary else sys.stdin
            return True
        self._from_stdin = False
        if self._inplace:
            self._open_in_place(name, binary)
        elif self._hook is not None:
            if self._encoding is None and self._errors is None:
                self._source = self._hook(name, self._mode)
            else:
                self._source = self._hook(name, self._mode,
                                          encoding=self._encoding,
                                          errors=self._errors)
        else:
            self._source = self._open(name, self._mode)
        return True

    def _open(self, path, mode):
        if "b" in mode:
            return open(path, mode)
        return open(path, mode, encoding=self._encoding, errors=self._errors)

    def _open_in_place(self, name, binary):
        suffix = self._backup or ".bak"
        if isinstance(name, bytes):
            suffix = os.fsencode(suffix)
        kept = name + suffix
        try:
            os.unlink(kept)
        except OSError:
            pass
        os.rename(name, kept)
        self._backup_path = kept
        self._source = self._open(kept, self._mode)
        out_mode = "wb" if binary else "w"
        try:
            perm = os.fstat(self._source.fileno()).st_mode
        except OSError:
            self._target = self._open(name, out_mode)
        else:
            fd = os.open(name, os.O_CREAT | os.O_WRONLY | os.O_TRUNC,
                         stat.S_IMODE(perm))
            self._target = self._wrap_fd(fd, out_mode)
            try:
                os.chmod(name, stat.S_IMODE(perm))
            except OSError:
                pass
        self._saved_stdout = sys.stdout
        sys.stdout = self._target

    def _wrap_fd(self, fd, mode):
        if "b" in mode:
            return open(fd, mode)
        return open(fd, mode, encoding=self._encoding, errors=self._errors)

    def _finish_current(self):
        source, self._source = self._source, None
        target, self._target = self._target, None
        saved, self._saved_stdout = self._saved_stdout, None
        kept, self._backup_path = self._backup_path, None
        self._in_file = 0
        try:
            if saved is not None:
                sys.stdout = saved
            if target is not None:
                target.close()
        finally:
            try:
                if source is not None and not self._from_stdin:
                    source.close()
            finally:
                if kept is not None and not self._backup:
                    try:
                        os.unlink(kept)
                    except OSError:
                        pass

    __class_getitem__ = classmethod(GenericAlias)


def hook_compressed(filename, mode, *, encoding=None, errors=None):
    """Open hook that reads .gz and .bz2 files through gzip and bz2.

    Other files are opened with open().  In text mode the decompressed
    bytes are decoded with encoding and errors.
    """
    ext = os.path.splitext(filename)[1]
    if isinstance(ext, bytes):
        ext = os.fsdecode(ext)
    if ext == ".gz":
        import gzip
        raw = gzip.open(filename, "rb")
    elif ext == ".bz2":
        import bz2
        raw = bz2.BZ2File(filename, "rb")
    else:
        if "b" in mode:
            return open(filename, mode)
        return open(filename, mode, encoding=encoding, errors=errors)
    if "b" in mode:
        return raw
    return io.TextIOWrapper(raw, encoding=io.text_encoding(encoding),
                            errors=errors)


def hook_encoded(encoding, errors=None):
    """Return an open hook that reads files with the given encoding."""
    def open_with_encoding(filename, mode):
        return open(filename, mode, encoding=encoding, errors=errors)
    return open_with_encoding

