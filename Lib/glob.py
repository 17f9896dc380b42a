"""Finding the paths that match a shell-style wildcard pattern."""

import fnmatch
import os
import re
import stat
import sys

# Layout. iglob() cuts the pattern once, up front, into an anchor (its
# leading separators, kept as written) and a list of steps, one per piece
# between separators (two for a last '**'): a plain name, a name with
# wildcards, '**', or the empty piece after a trailing separator. Then a
# single loop takes (place, step number) pairs off a stack: the place is the
# text of the path reached so far, ending with a separator unless it is the
# anchor '', and the step says how to go one level further. A pair whose
# step number is past the last step is a finished result. _Disk does the
# file-system calls, relative to root_dir or dir_fd. translate() is separate
# and touches no file: it cuts the pattern at the separators and turns each
# piece into a regex that matches exactly one path segment, except for the
# pieces made only of stars, which stand for whole segments.

__all__ = ["escape", "glob", "iglob", "translate"]


def glob(pathname, *, root_dir=None, dir_fd=None, recursive=False,
         include_hidden=False):
    """Return the list of existing paths that match the pattern pathname.

    Wildcards are those of fnmatch ('*', '?', '[...]'), applied to one name
    at a time. A name beginning with '.' is matched only by a pattern piece
    that itself begins with '.', unless include_hidden is true. With
    recursive=True a piece '**' stands for any number of directories,
    including none.
    """
    return list(iglob(pathname, root_dir=root_dir, dir_fd=dir_fd,
                      recursive=recursive, include_hidden=include_hidden))


def iglob(pathname, *, root_dir=None, dir_fd=None, recursive=False,
          include_hidden=False):
    """Like glob(), but yield the matching paths one at a time."""
    sys.audit("glob.glob", pathname, recursive)
    sys.audit("glob.glob/2", pathname, recursive, root_dir, dir_fd)
    pathname = os.fspath(pathname)
    if root_dir is not None:
        root_dir = os.fspath(root_dir)
        if isinstance(pathname, bytes) != isinstance(root_dir, bytes):
            raise TypeError("pathname and root_dir must both be str or "
                            "both be bytes")
    if dir_fd is not None and os.stat not in os.supports_dir_fd:
        raise NotImplementedError("dir_fd unavailable on this platform")
    if not pathname:
        return iter(())
    kind = _BYTES if isinstance(pathname, bytes) else _TEXT
    anchor, steps = _cut(pathname, kind, recursive)
    disk = _Disk(root_dir, dir_fd, kind)
    return _walk(anchor, steps, disk, kind, include_hidden)


class _Kind:
    """The characters glob needs, as str or as bytes."""

    def __init__(self, convert):
        self.seps = convert(os.sep + (os.altsep or ''))
        self.sep = convert(os.sep)
        self.dot = convert('.')
        self.stars = convert('**')
        self.wild = tuple(convert(c) for c in '*?[')

    def is_sep(self, text, i):
        return i < len(text) and text[i:i + 1] in self.seps

    def has_wildcard(self, text):
        return any(c in text for c in self.wild)


_TEXT = _Kind(str)
_BYTES = _Kind(os.fsencode)

# What a step does with a place (see _walk).
_NAME = 'name'      # a piece without wildcards: one path, if it exists
_MATCH = 'match'    # a piece with wildcards: the matching entries
_DIRS = 'dirs'      # '**' with more to come: the place and each dir below
_TREE = 'tree'      # a last '**': the place itself, then _BELOW
_BELOW = 'below'    # everything under the place, at any depth
_HERE = 'here'      # a trailing separator: the place, a directory


def _cut(pattern, kind, recursive):
    """Return (anchor, steps); each step is (what, piece, joiner), where
    joiner is the text put after the piece's match when a step follows."""
    n = len(pattern)
    start = 0
    while kind.is_sep(pattern, start):
        start += 1
    # Pieces with the separator text that follows each one.
    pieces = []
    i = start
    while i < n:
        j = i
        while j < n and not kind.is_sep(pattern, j):
            j += 1
        k = j
        while kind.is_sep(pattern, k):
            k += 1
        pieces.append((pattern[i:j], pattern[j:k]))
        i = k
    if pieces and pieces[-1][1]:
        pieces.append((pattern[:0], pattern[:0]))

    # The pattern's own separators are kept as long as no wildcard has been
    # seen up to the piece they lead to; from there on each is os.sep.
    literal_upto = 0
    while (literal_upto < len(pieces)
           and not kind.has_wildcard(pieces[literal_upto][0])):
        literal_upto += 1

    steps = []
    last = len(pieces) - 1
    for i, (piece, seps) in enumerate(pieces):
        if i == last:
            joiner = pattern[:0]
        elif i + 1 < literal_upto:
            joiner = seps
        else:
            joiner = kind.sep
        if not piece:
            what = _HERE
        elif recursive and piece == kind.stars:
            if i < last:
                what = _DIRS
            else:
                steps.append((_TREE, piece, joiner))
                what = _BELOW
        elif kind.has_wildcard(piece):
            what = _MATCH
        else:
            what = _NAME
        steps.append((what, piece, joiner))
    return pattern[:start], steps


def _walk(anchor, steps, disk, kind, include_hidden):
    done = len(steps)
    todo = [(anchor, 0)]
    while todo:
        place, k = todo.pop()
        if k == done:
            yield place
            continue
        what, piece, joiner = steps[k]
        more = k + 1 < done        # what follows needs a directory
        if what == _NAME:
            path = place + piece
            if more:
                found = disk.is_dir(path)
            else:
                found = disk.exists(path)
            after = [(path + joiner, k + 1)] if found else []
        elif what == _MATCH:
            names = [name for name, is_dir in disk.entries(place)
                     if is_dir or not more]
            if not (include_hidden or piece.startswith(kind.dot)):
                names = [n for n in names if not n.startswith(kind.dot)]
            after = [(place + name + joiner, k + 1)
                     for name in fnmatch.filter(names, piece)]
        elif what == _DIRS:
            after = [(place, k + 1)]
            for name, is_dir in disk.entries(place):
                if is_dir and (include_hidden or
                               not name.startswith(kind.dot)):
                    after.append((place + name + kind.sep, k))
        elif what == _TREE:
            after = [(place, k + 1)]
            if place:
                after.insert(0, (place, done))
        elif what == _BELOW:
            after = []
            for name, is_dir in disk.entries(place):
                if include_hidden or not name.startswith(kind.dot):
                    after.append((place + name, done))
                    if is_dir:
                        after.append((place + name + kind.sep, k))
        else:   # _HERE: the step before made sure of a directory
            # ('', the start, is never a result).
            after = [(place, k + 1)] if place else []
        # Reversed, so that results come out depth first in listing order.
        todo.extend(reversed(after))


class _Disk:
    """File-system access for one call, relative to root_dir or dir_fd."""

    def __init__(self, root_dir, dir_fd, kind):
        self.root_dir = root_dir
        self.dir_fd = dir_fd
        self.kind = kind

    def _stat(self, path, follow):
        try:
            if self.dir_fd is not None:
                return os.stat(path, dir_fd=self.dir_fd,
                               follow_symlinks=follow)
            if self.root_dir is not None:
                path = os.path.join(self.root_dir, path)
            return os.stat(path, follow_symlinks=follow)
        except (ValueError, OSError):
            return None

    def exists(self, path):
        # A broken symbolic link counts.
        return self._stat(path, False) is not None

    def is_dir(self, path):
        st = self._stat(path, True)
        return st is not None and stat.S_ISDIR(st.st_mode)

    def entries(self, place):
        """(name, is a directory) for each entry of place; none if it
        cannot be listed."""
        place = place or self.kind.dot
        fd = None
        try:
            if self.dir_fd is not None:
                flags = os.O_RDONLY | getattr(os, 'O_DIRECTORY', 0)
                fd = os.open(place, flags, dir_fd=self.dir_fd)
                target = fd
            elif self.root_dir is not None:
                target = os.path.join(self.root_dir, place)
            else:
                target = place
            with os.scandir(target) as it:
                found = [(e.name, _entry_is_dir(e)) for e in it]
        except OSError:
            return []
        finally:
            if fd is not None:
                os.close(fd)
        if fd is not None and self.kind is _BYTES:
            found = [(os.fsencode(name), d) for name, d in found]
        return found


def _entry_is_dir(entry):
    try:
        return entry.is_dir()
    except OSError:
        return False


# escape() brackets each wildcard character; '[' goes first so that the
# brackets added for '*' and '?' are not bracketed again.
_ESCAPED = (('[', '[[]'), ('*', '[*]'), ('?', '[?]'))
_ESCAPED_BYTES = tuple((a.encode(), b.encode()) for a, b in _ESCAPED)


def escape(pathname):
    """Return pathname with each wildcard character bracketed, so that
    it matches only itself."""
    # The drive part of a Windows path is never special.
    drive, rest = os.path.splitdrive(pathname)
    table = _ESCAPED_BYTES if isinstance(rest, bytes) else _ESCAPED
    for char, bracketed in table:
        if char in rest:
            rest = rest.replace(char, bracketed)
    return drive + rest


def translate(pathname, *, recursive=False, include_hidden=False, seps=None):
    """Return a regular expression string that matches the paths described
    by the wildcard pattern pathname, for use with re.match().

    '*' and '?' never match a separator. A piece '*' between separators stands
    for exactly one path segment; with recursive=True a piece '**' stands
    for any number of segments. Unless include_hidden is true, no wildcard
    matches a segment that begins with '.'. seps is a sequence of separator
    characters; by default os.sep and os.altsep (if any).
    """
    if not seps:
        seps = os.path.sep + (os.path.altsep or '')
    in_class = ''.join([re.escape(c) for c in seps])
    sep = in_class if len(seps) == 1 else '[' + in_class + ']'
    name_char = '[^' + in_class + ']'

    # Every separator becomes the first one, so one split cuts at all.
    first = seps[0]
    for other in seps[1:]:
        pathname = pathname.replace(other, first)
    pieces = pathname.split(first)
    if recursive:
        # '**/**' means no more than '**'.
        pieces = [p for k, p in enumerate(pieces)
                  if not (p == '**' and k and pieces[k - 1] == '**')]

    no_dot = '' if include_hidden else r'(?!\.)'
    segment = no_dot + name_char + '+'
    if include_hidden:
        # '**' followed by a separator: anything ending in a separator, or
        # nothing; '**' at the end: anything at all.
        dirs, rest = '(?:.+' + sep + ')?', '.*'
    else:
        dirs = '(?:' + segment + sep + ')*'
        rest = dirs + '(?:' + segment + ')?'

    out = []
    end = len(pieces) - 1
    for k, piece in enumerate(pieces):
        if recursive and piece == '**':
            # Takes the separator after it, if any, along with the segments.
            out.append(rest if k == end else dirs)
            continue
        if piece:
            if piece == '*':
                out.append(segment)
            else:
                if piece[0] in '*?':
                    out.append(no_dot)
                _piece_regex(piece, name_char, out)
        if k != end:
            out.append(sep)
    return '(?s:' + ''.join(out) + ')\\z'


def _piece_regex(piece, name_char, out):
    # Appends to out the regex for one piece of a pattern, one that has no
    # separator in it: '*' and '?' stand for separator-free text, a set
    # for one character as in fnmatch.
    i, n = 0, len(piece)
    while i < n:
        c = piece[i]
        if c == '*':
            while i + 1 < n and piece[i + 1] == '*':
                i += 1
            out.append(name_char + '*')
        elif c == '?':
            out.append(name_char)
        elif c == '[':
            close = _set_end(piece, i)
            if close < 0:
                out.append(r'\[')
            else:
                # Sets mean what they mean to fnmatch.
                out.append(fnmatch._set_regex(piece[i + 1:close]))
                i = close
        else:
            out.append(re.escape(c))
        i += 1


def _set_end(piece, i):
    # Index of the ']' closing the set opened at piece[i], or -1. A ']'
    # right after '[' or '[!' belongs to the set.
    j = i + 1
    if piece.startswith('!', j):
        j += 1
    if piece.startswith(']', j):
        j += 1
    return piece.find(']', j)
