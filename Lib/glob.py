"""Finding the paths that match a shell-style wildcard pattern."""

import fnmatch
import os
import re
import stat
import sys

# Layout. glob()/iglob() hand the work to a _Globber built for one call: it
# holds the options and the str-or-bytes flavour of the pattern (its empty
# value, its dot, its '**' and its wildcard characters), and walks the
# pattern from its directory part down, matching each name with
# fnmatch.filter(). translate() is separate and touches no file: it cuts the
# pattern at the separators and turns each piece into a regex that matches
# exactly one path segment, except for the pieces made only of stars, which
# stand for whole segments.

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
    g = _Globber(pathname, root_dir, dir_fd, recursive, include_hidden)
    return g.run()


class _Globber:
    def __init__(self, pathname, root_dir, dir_fd, recursive, include_hidden):
        self.pathname = pathname
        self.isbytes = isinstance(pathname, bytes)
        self.empty = pathname[:0]
        self.root_dir = root_dir
        self.dir_fd = dir_fd
        self.recursive = recursive
        self.include_hidden = include_hidden

        if self.isbytes:
            self.dot, self.double_star = b'.', b'**'
            self.wildcards = (b'*', b'?', b'[')
        else:
            self.dot, self.double_star = '.', '**'
            self.wildcards = ('*', '?', '[')

    def has_wildcard(self, text):
        star, qmark, bracket = self.wildcards
        return star in text or qmark in text or bracket in text

    def hidden(self, name):
        return name.startswith(self.dot)

    def run(self):
        pathname = self.pathname
        if not pathname:
            return iter(())
        # A leading "**" also yields the empty path of the start directory
        # itself, which is left out.
        return (r for r in self.glob(pathname, False) if r)

    # -- access to the file system, relative to root_dir or dir_fd --
    def _full(self, path):
        if self.root_dir is not None:
            return os.path.join(self.root_dir, path)
        return path

    def lexists(self, path):
        if self.dir_fd is None:
            return os.path.lexists(self._full(path))
        try:
            os.stat(path, dir_fd=self.dir_fd, follow_symlinks=False)
        except (OSError, ValueError):
            return False
        return True

    def isdir(self, path):
        if self.dir_fd is None:
            return os.path.isdir(self._full(path))
        try:
            st = os.stat(path, dir_fd=self.dir_fd)
        except (OSError, ValueError):
            return False
        return stat.S_ISDIR(st.st_mode)

    def listdir(self, dirname, dironly):
        """(name, is_dir) of the entries of dirname; OSError gives none."""
        try:
            if self.dir_fd is None:
                path = self._full(dirname)
                if not path:
                    path = self.dot
                with os.scandir(path) as it:
                    entries = [(e.name, _entry_is_dir(e)) for e in it]
            else:
                flags = os.O_RDONLY | getattr(os, 'O_DIRECTORY', 0)
                fd = os.open(dirname or '.', flags, dir_fd=self.dir_fd)
                try:
                    with os.scandir(fd) as it:
                        entries = [(e.name, _entry_is_dir(e)) for e in it]
                finally:
                    os.close(fd)
                if self.isbytes:
                    entries = [(os.fsencode(n), d) for n, d in entries]
        except OSError:
            return []
        if dironly:
            return [e for e in entries if e[1]]
        return entries

    # -- matching ------------------------------------------------------
    def glob(self, pathname, dironly):
        dirname, basename = os.path.split(pathname)
        if not self.has_wildcard(pathname):
            if basename:
                if self.lexists(pathname) and (not dironly or
                                               self.isdir(pathname)):
                    yield pathname
            elif self.isdir(dirname):
                # A pattern ending with a separator names a directory.
                yield pathname
            return
        if not dirname:
            for name in self.in_dir(self.empty, basename, dironly):
                yield name
            return
        if dirname != pathname and self.has_wildcard(dirname):
            dirs = self.glob(dirname, True)
        else:
            dirs = [dirname]
        for d in dirs:
            for name in self.in_dir(d, basename, dironly):
                yield os.path.join(d, name)

    def in_dir(self, dirname, pattern, dironly):
        if self.recursive and pattern == self.double_star:
            return self.all_below(dirname, dironly)
        if self.has_wildcard(pattern):
            return self.matching(dirname, pattern, dironly)
        return self.literal(dirname, pattern, dironly)

    def literal(self, dirname, basename, dironly):
        if not basename:
            if self.isdir(dirname):
                return [basename]
            return []
        path = os.path.join(dirname, basename)
        if self.lexists(path) and (not dironly or self.isdir(path)):
            return [basename]
        return []

    def matching(self, dirname, pattern, dironly):
        names = [n for n, d in self.listdir(dirname, dironly)]
        if not (self.include_hidden or self.hidden(pattern)):
            names = [n for n in names if not self.hidden(n)]
        return fnmatch.filter(names, pattern)

    def all_below(self, dirname, dironly):
        # '**' matches the directory itself and everything below it.
        yield self.empty
        yield from self.below(dirname, dironly)

    def below(self, dirname, dironly):
        for name, is_dir in self.listdir(dirname, dironly):
            if not self.include_hidden and self.hidden(name):
                continue
            yield name
            if is_dir:
                path = os.path.join(dirname, name) if dirname else name
                for sub in self.below(path, dironly):
                    yield os.path.join(name, sub)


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
                out.append(_set_regex(piece[i + 1:close]))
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


def _set_regex(body):
    negated = body.startswith('!')
    if negated:
        body = body[1:]
    members = []
    i, n = 0, len(body)
    while i < n:
        if i + 2 < n and body[i + 1] == '-':
            low, high = body[i], body[i + 2]
            if low <= high:         # a reversed range holds nothing
                members.append(re.escape(low) + '-' + re.escape(high))
            i += 3
        else:
            members.append(re.escape(body[i]))
            i += 1
    if not members:
        # Nothing to match, or (negated) nothing to avoid.
        return '.' if negated else '(?!)'
    if negated:
        return '[^' + ''.join(members) + ']'
    return '[' + ''.join(members) + ']'
