"""Filename globbing utility."""

import fnmatch
import os
import re
import stat
import sys

__all__ = ["escape", "glob", "iglob", "translate"]

_magic_check = re.compile('([*?[])')
_magic_check_bytes = re.compile(b'([*?[])')


def glob(pathname, *, root_dir=None, dir_fd=None, recursive=False,
         include_hidden=False):
    """Return a list of paths matching a pathname pattern.

    The pattern may contain simple shell-style wildcards a la fnmatch.
    Unlike fnmatch, filenames starting with a dot are special cases that
    are not matched by '*' and '?' patterns by default.

    If include_hidden is true, the patterns '*', '?', '**' will match hidden
    directories.

    If recursive is true, the pattern '**' will match any files and zero or
    more directories and subdirectories.
    """
    return list(iglob(pathname, root_dir=root_dir, dir_fd=dir_fd,
                      recursive=recursive, include_hidden=include_hidden))


def iglob(pathname, *, root_dir=None, dir_fd=None, recursive=False,
          include_hidden=False):
    """Return an iterator which yields the paths matching a pathname
    pattern; see glob()."""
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
                    path = '.' if not self.isbytes else b'.'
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
        if not has_magic(pathname):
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
        if dirname != pathname and has_magic(dirname):
            dirs = self.glob(dirname, True)
        else:
            dirs = [dirname]
        for d in dirs:
            for name in self.in_dir(d, basename, dironly):
                yield os.path.join(d, name)

    def in_dir(self, dirname, pattern, dironly):
        if self.recursive and _isrecursive(pattern):
            return self.all_below(dirname, dironly)
        if has_magic(pattern):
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
        if not (self.include_hidden or _ishidden(pattern)):
            names = [n for n in names if not _ishidden(n)]
        return fnmatch.filter(names, pattern)

    def all_below(self, dirname, dironly):
        # '**' matches the directory itself and everything below it.
        yield self.empty
        yield from self.below(dirname, dironly)

    def below(self, dirname, dironly):
        for name, is_dir in self.listdir(dirname, dironly):
            if _ishidden(name) and not self.include_hidden:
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


def has_magic(s):
    if isinstance(s, bytes):
        return _magic_check_bytes.search(s) is not None
    return _magic_check.search(s) is not None


def _ishidden(path):
    return path[0] in ('.', b'.'[0])


def _isrecursive(pattern):
    if isinstance(pattern, bytes):
        return pattern == b'**'
    return pattern == '**'


def escape(pathname):
    """Escape all special characters."""
    # Metacharacters are escaped by putting each in brackets; the drive
    # part of a Windows path is never special.
    drive, pathname = os.path.splitdrive(pathname)
    if isinstance(pathname, bytes):
        pathname = _magic_check_bytes.sub(br'[\1]', pathname)
    else:
        pathname = _magic_check.sub(r'[\1]', pathname)
    return drive + pathname



def translate(pat, *, recursive=False, include_hidden=False, seps=None):
    """Translate a pathname with shell wildcards to a regular expression.

    If `recursive` is true, the pattern segment '**' will match any number
    of path segments.

    If `include_hidden` is true, wildcards can match path segments beginning
    with a dot ('.').

    If a sequence of separator characters is given to `seps`, they will be
    used to split the pattern into segments and match path separators. If
    not given, os.path.sep and os.path.altsep (where available) are used.
    """
    if not seps:
        if os.path.altsep:
            seps = (os.path.sep, os.path.altsep)
        else:
            seps = os.path.sep
    escaped_seps = ''.join(map(re.escape, seps))
    any_sep = '[%s]' % escaped_seps if len(seps) > 1 else escaped_seps
    not_sep = '[^%s]' % escaped_seps
    if include_hidden:
        one_last_segment = '%s+' % not_sep
        one_segment = '%s%s' % (one_last_segment, any_sep)
        any_segments = '(?:.+%s)?' % any_sep
        any_last_segments = '.*'
    else:
        one_last_segment = '[^%s.]%s*' % (escaped_seps, not_sep)
        one_segment = '%s%s' % (one_last_segment, any_sep)
        any_segments = '(?:%s)*' % one_segment
        any_last_segments = '%s(?:%s)?' % (any_segments, one_last_segment)

    results = []
    parts = re.split(any_sep, pat)
    last_part_idx = len(parts) - 1
    for idx, part in enumerate(parts):
        if part == '*':
            results.append(one_segment if idx < last_part_idx
                           else one_last_segment)
        elif recursive and part == '**':
            if idx < last_part_idx:
                if parts[idx + 1] != '**':
                    results.append(any_segments)
            else:
                results.append(any_last_segments)
        else:
            if part:
                if not include_hidden and part[0] in '*?':
                    results.append(r'(?!\.)')
                results.extend(fnmatch._translate(part, "%s*" % not_sep,
                                                  not_sep))
            if idx < last_part_idx:
                results.append(any_sep)
    res = ''.join(results)
    return r'(?s:%s)\z' % res


magic_check = _magic_check
magic_check_bytes = _magic_check_bytes
