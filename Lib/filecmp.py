"""Compare files and directory trees.

cmp() tells whether two files hold the same data, cmpfiles() sorts a list
of names common to two directories by that test, and dircmp compares two
directories (recursively, on demand).
"""

# Design
# - cmp() describes each file by its stat result: regular or not, size and
#   modification time in nanoseconds.  Only regular files can be equal;
#   different sizes settle the question, and a shallow comparison accepts
#   equal sizes and times.  Otherwise the contents are read, and the answer
#   is remembered in _remembered under the pair of paths together with the
#   two (size, mtime) pairs it was computed for; a later call whose stats
#   differ computes it again and replaces the entry.  When the table is
#   full the entry stored first is dropped to make room.
# - dircmp: every documented attribute is a functools.cached_property, so
#   it is computed on first reading from the attributes it depends on and
#   then stored on the instance.  Names on the two sides are matched
#   exactly as os.listdir() returns them.

import os
import stat
from functools import cached_property
from itertools import zip_longest
from types import GenericAlias

__all__ = ['clear_cache', 'cmp', 'dircmp', 'cmpfiles', 'DEFAULT_IGNORES']

DEFAULT_IGNORES = ['RCS', 'CVS', 'tags', '.git', '.hg', '.bzr', '_darcs',
                   '__pycache__']

_CHUNK = 64 * 1024           # bytes read from each file per step
_REMEMBER_AT_MOST = 256      # entries kept in _remembered
_remembered = {}             # (path1, path2) -> (stamps, verdict)


def clear_cache():
    """Forget every stored comparison result."""
    _remembered.clear()


def cmp(f1, f2, shallow=True):
    """Return True when files f1 and f2 seem equal.

    With shallow true, files whose type, size and modification time agree
    are taken as equal without reading them.
    """
    st1 = os.stat(f1)
    st2 = os.stat(f2)
    if not (stat.S_ISREG(st1.st_mode) and stat.S_ISREG(st2.st_mode)):
        return False
    if st1.st_size != st2.st_size:
        return False
    stamps = ((st1.st_size, st1.st_mtime_ns), (st2.st_size, st2.st_mtime_ns))
    if shallow and stamps[0] == stamps[1]:
        return True
    pair = (f1, f2)
    entry = _remembered.get(pair)
    if entry is not None and entry[0] == stamps:
        return entry[1]
    verdict = _contents_equal(f1, f2)
    _remembered.pop(pair, None)
    while len(_remembered) >= _REMEMBER_AT_MOST:
        del _remembered[next(iter(_remembered))]
    _remembered[pair] = (stamps, verdict)
    return verdict


def _chunks(stream):
    return iter(lambda: stream.read(_CHUNK), b'')


def _contents_equal(path1, path2):
    # zip_longest pads the shorter file with None, which equals no chunk.
    with open(path1, 'rb') as one, open(path2, 'rb') as two:
        return all(x == y for x, y in zip_longest(_chunks(one), _chunks(two)))


def _same_file(path1, path2, shallow):
    """cmp() as True or False, or None when the files cannot be compared."""
    try:
        return cmp(path1, path2, shallow)
    except (OSError, ValueError):      # missing, unreadable, or a bad name
        return None


def cmpfiles(a, b, common, shallow=True):
    """Compare the files named in common inside directories a and b.

    Returns three lists of names: (match, mismatch, errors), where errors
    holds the names that could not be compared.
    """
    match, mismatch, errors = [], [], []
    for name in common:
        verdict = _same_file(os.path.join(a, name), os.path.join(b, name),
                             shallow)
        if verdict is None:
            errors.append(name)
        elif verdict:
            match.append(name)
        else:
            mismatch.append(name)
    return match, mismatch, errors


def _kind(path):
    """'dir', 'file' or 'other' for what path names; None if it cannot be
    examined."""
    try:
        mode = os.stat(path).st_mode
    except (OSError, ValueError):
        return None
    if stat.S_ISDIR(mode):
        return 'dir'
    if stat.S_ISREG(mode):
        return 'file'
    return 'other'


class dircmp:
    """Compare the directories a and b.

    ignore lists names to leave out (DEFAULT_IGNORES by default); hide
    lists names that are hidden (os.curdir and os.pardir by default).
    Attributes are computed when first read.
    """

    def __init__(self, a, b, ignore=None, hide=None, *, shallow=True):
        self.left = a
        self.right = b
        self.hide = [os.curdir, os.pardir] if hide is None else hide
        self.ignore = DEFAULT_IGNORES if ignore is None else ignore
        self.shallow = shallow

    def _listing(self, directory):
        skipped = set(self.hide).union(self.ignore)
        return sorted(n for n in os.listdir(directory) if n not in skipped)

    # -- names on each side --------------------------------------------------

    @cached_property
    def left_list(self):
        return self._listing(self.left)

    @cached_property
    def right_list(self):
        return self._listing(self.right)

    @cached_property
    def common(self):
        return sorted(set(self.left_list).intersection(self.right_list))

    @cached_property
    def left_only(self):
        return sorted(set(self.left_list).difference(self.right_list))

    @cached_property
    def right_only(self):
        return sorted(set(self.right_list).difference(self.left_list))

    # -- what the common names are ----------------------------------------

    @cached_property
    def _grouped(self):
        # A name is a common directory or file only when it is the same
        # kind on both sides; clashes and unreadable entries are "funny".
        groups = {'dir': [], 'file': [], 'other': []}
        for name in self.common:
            left = _kind(os.path.join(self.left, name))
            right = _kind(os.path.join(self.right, name))
            same = left if left == right and left in ('dir', 'file') else 'other'
            groups[same].append(name)
        return groups

    @cached_property
    def common_dirs(self):
        return self._grouped['dir']

    @cached_property
    def common_files(self):
        return self._grouped['file']

    @cached_property
    def common_funny(self):
        return self._grouped['other']

    # -- comparing the common files -----------------------------------------

    @cached_property
    def _file_verdicts(self):
        return cmpfiles(self.left, self.right, self.common_files, self.shallow)

    @cached_property
    def same_files(self):
        return self._file_verdicts[0]

    @cached_property
    def diff_files(self):
        return self._file_verdicts[1]

    @cached_property
    def funny_files(self):
        return self._file_verdicts[2]

    @cached_property
    def subdirs(self):
        # Subclasses get subclass instances for their subdirectories.
        return {name: type(self)(os.path.join(self.left, name),
                                 os.path.join(self.right, name),
                                 self.ignore, self.hide, shallow=self.shallow)
                for name in self.common_dirs}

    # -- reports ----------------------------------------------------------

    def report(self):
        """Print a comparison of left and right to standard output."""
        print('diff', self.left, self.right)
        if self.left_only:
            print('Only in', self.left, ':', sorted(self.left_only))
        if self.right_only:
            print('Only in', self.right, ':', sorted(self.right_only))
        for title, names in (('Identical files :', self.same_files),
                             ('Differing files :', self.diff_files),
                             ('Trouble with common files :', self.funny_files),
                             ('Common subdirectories :', self.common_dirs),
                             ('Common funny cases :', self.common_funny)):
            if names:
                print(title, sorted(names))

    def report_partial_closure(self):
        """Report on left and right and on their immediate subdirectories."""
        self.report()
        for child in self.subdirs.values():
            print()
            child.report()

    def report_full_closure(self):
        """Report on left and right and, recursively, every common subdirectory."""
        self.report()
        for child in self.subdirs.values():
            print()
            child.report_full_closure()

    __class_getitem__ = classmethod(GenericAlias)
