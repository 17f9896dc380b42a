"""zipfile.Path: a pathlib-like view of the members of a zip archive.

Directories need not be stored in an archive: a member "a/b/c.txt" implies
the directories "a/" and "a/b/", and the view shows them as well.
"""

import io
import posixpath
import re
import zipfile

__all__ = ["Path"]


def _member_names(archive):
    """The stored names of archive plus every directory they imply."""
    stored = archive.namelist()
    known = set(stored)
    extra = []
    for name in stored:
        cut = name.rstrip("/").rfind("/")
        while cut > 0:
            folder = name[:cut + 1]
            if folder in known:
                break
            known.add(folder)
            extra.append(folder)
            cut = name[:cut].rfind("/")
    return stored + extra, known


def _pattern_regex(pattern):
    """A regular expression for the member names a glob pattern selects."""
    pieces = []
    parts = pattern.split("/")
    for index, part in enumerate(parts):
        last = index == len(parts) - 1
        if part == "**":
            pieces.append(".*" if last else "(?:[^/]+/)*")
            continue
        text = []
        pos = 0
        while pos < len(part):
            ch = part[pos]
            if ch == "*":
                text.append("[^/]*")
            elif ch == "?":
                text.append("[^/]")
            elif ch == "[":
                close = part.find("]", pos + 2)
                if close < 0:
                    text.append(re.escape(ch))
                else:
                    inner = part[pos + 1:close]
                    if inner.startswith("!"):
                        inner = "^" + inner[1:]
                    text.append("[" + inner.replace("\\", "\\\\") + "]")
                    pos = close
            else:
                text.append(re.escape(ch))
            pos += 1
        pieces.append("(?=[^/])" + "".join(text) + ("" if last else "/"))
    return "".join(pieces)


class Path:
    """A member (file or directory) of a zip archive, addressed like a path.

    root is a ZipFile or the name of an archive file; at is the member's name
    inside it, ending in "/" for a directory ("" is the archive's top)."""

    __slots__ = ("root", "at")

    def __init__(self, root, at=""):
        if not isinstance(root, zipfile.ZipFile):
            root = zipfile.ZipFile(root)
        self.root = root
        self.at = at

    # -- naming

    def __str__(self):
        return posixpath.join(self.root.filename, self.at)

    def __repr__(self):
        return "%s(%r, %r)" % (type(self).__name__, self.root.filename, self.at)

    def __eq__(self, other):
        if self.__class__ is not other.__class__:
            return NotImplemented
        return self.root is other.root and self.at == other.at

    def __hash__(self):
        return hash((id(self.root), self.at))

    def _sibling(self, at):
        return type(self)(self.root, at)

    @property
    def filename(self):
        import pathlib
        return pathlib.Path(self.root.filename).joinpath(self.at)

    def _pure(self):
        import pathlib
        if self.at:
            return pathlib.PurePosixPath(self.at)
        return pathlib.PurePosixPath(self.root.filename or "")

    @property
    def name(self):
        return self._pure().name

    @property
    def suffix(self):
        return self._pure().suffix

    @property
    def suffixes(self):
        return self._pure().suffixes

    @property
    def stem(self):
        return self._pure().stem

    @property
    def parent(self):
        if not self.at:
            return self.filename.parent
        above = posixpath.dirname(self.at.rstrip("/"))
        return self._sibling(above + "/" if above else "")

    def joinpath(self, *others):
        at = posixpath.join(self.at, *others)
        if at and not at.endswith("/"):
            # A name that is only stored (or implied) as a directory is one.
            _, known = _member_names(self.root)
            if at not in known and at + "/" in known:
                at += "/"
        return self._sibling(at)

    __truediv__ = joinpath

    def relative_to(self, other, *extra):
        return posixpath.relpath(str(self), str(other.joinpath(*extra)))

    def match(self, path_pattern):
        import pathlib
        return pathlib.PurePosixPath(self.at).match(path_pattern)

    # -- questions

    def is_dir(self):
        return not self.at or self.at.endswith("/")

    def is_file(self):
        return self.exists() and not self.is_dir()

    def exists(self):
        return not self.at or self.at in _member_names(self.root)[1]

    def is_symlink(self):
        if not self.at:
            return False
        try:
            info = self.root.getinfo(self.at)
        except KeyError:
            return False
        return (info.external_attr >> 16) & 0o170000 == 0o120000

    # -- listing

    def iterdir(self):
        if not self.is_dir():
            raise ValueError("Can't listdir a file")
        start = len(self.at)
        for name in _member_names(self.root)[0]:
            if name == self.at or not name.startswith(self.at):
                continue
            if "/" not in name[start:].rstrip("/"):
                yield self._sibling(name)

    def glob(self, pattern):
        if not pattern:
            raise ValueError("Unacceptable pattern: {!r}".format(pattern))
        wanted = re.compile(re.escape(self.at) + _pattern_regex(pattern) + "/?",
                            re.DOTALL)
        for name in _member_names(self.root)[0]:
            if wanted.fullmatch(name):
                yield self._sibling(name)

    def rglob(self, pattern):
        return self.glob("**/" + pattern)

    # -- contents

    def open(self, mode="r", *args, pwd=None, **kwargs):
        if self.is_dir():
            raise IsADirectoryError(self)
        plain = mode[0]
        if plain == "r" and not self.exists():
            raise FileNotFoundError(self)
        stream = self.root.open(self.at, plain, pwd=pwd)
        if "b" in mode:
            if args or kwargs:
                stream.close()
                raise ValueError("encoding args invalid for binary operation")
            return stream
        if args:
            encoding, args = args[0], args[1:]
        else:
            encoding = kwargs.pop("encoding", None)
        encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(stream, encoding, *args, **kwargs)

    def read_text(self, *args, **kwargs):
        with self.open("r", *args, **kwargs) as stream:
            return stream.read()

    def read_bytes(self):
        with self.open("rb") as stream:
            return stream.read()
