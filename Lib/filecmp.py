"""Compare files and directory trees.

cmp() tells whether two files hold the same data, cmpfiles() sorts a list
of names common to two directories by that test, and dircmp compares two
directories (recursively, on demand).
"""

# Design
# - cmp() first looks at a file "fingerprint": (type bits, size, mtime).
#   Equal fingerprints settle a shallow comparison; different sizes settle
#   any comparison.  Otherwise the contents are read in blocks and the
#   verdict is kept in _verdicts, keyed by both names and both
#   fingerprints, so a file that changes on disk is compared afresh.  The
#   memo is emptied wholesale once it grows past _VERDICTS_LIMIT.
# - dircmp computes its attributes only when first read.  _PRODUCERS maps
#   each lazy attribute to the method that fills it (a method may fill a
#   group of attributes at once); __getattr__ runs that method and returns
#   the stored value, so later reads are plain instance lookups.

import os
import stat
from types import GenericAlias

__all__ = ['clear_cache', 'cmp', 'dircmp', 'cmpfiles', 'DEFAULT_IGNORES']

DEFAULT_IGNORES = ['RCS', 'CVS', 'tags', '.git', '.hg', '.bzr', '_darcs',
                   '__pycache__']

_BLOCK = 8 * 1024
_VERDICTS_LIMIT = 100
_verdicts = {}


def clear_cache():
    """Forget every stored comparison result."""
    _verdicts.clear()


def _fingerprint(st):
    return (stat.S_IFMT(st.st_mode), st.st_size, st.st_mtime)


def cmp(f1, f2, shallow=True):
    """Return True when files f1 and f2 seem equal.

    With shallow true, files whose type, size and modification time agree
    are taken as equal without reading them.
    """
    fp1 = _fingerprint(os.stat(f1))
    fp2 = _fingerprint(os.stat(f2))
    if fp1[0] != stat.S_IFREG or fp2[0] != stat.S_IFREG:
        return False
    if shallow and fp1 == fp2:
        return True
    if fp1[1] != fp2[1]:
        return False
    key = (f1, f2, fp1, fp2)
    verdict = _verdicts.get(key)
    if verdict is None:
        verdict = _same_bytes(f1, f2)
        if len(_verdicts) >= _VERDICTS_LIMIT:
            _verdicts.clear()
        _verdicts[key] = verdict
    return verdict


def _same_bytes(path1, path2):
    with open(path1, 'rb') as a, open(path2, 'rb') as b:
        while True:
            chunk = a.read(_BLOCK)
            if chunk != b.read(_BLOCK):
                return False
            if not chunk:
                return True


def cmpfiles(a, b, common, shallow=True):
    """Compare the files named in common inside directories a and b.

    Returns three lists of names: (match, mismatch, errors), where errors
    holds the names that could not be compared.
    """
    buckets = ([], [], [])
    join = os.path.join
    for name in common:
        try:
            where = 0 if cmp(join(a, name), join(b, name), shallow) else 1
        except (OSError, ValueError):
            where = 2
        buckets[where].append(name)
    return buckets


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

    # -- producers of the lazy attributes ---------------------------------

    def _list_sides(self):
        dropped = set(self.hide)
        dropped.update(self.ignore)
        self.left_list = sorted(n for n in os.listdir(self.left)
                                if n not in dropped)
        self.right_list = sorted(n for n in os.listdir(self.right)
                                 if n not in dropped)

    def _split_names(self):
        # Names are matched case-normalised, as the platform compares them.
        norm = os.path.normcase
        left = {norm(n): n for n in self.left_list}
        right = {norm(n): n for n in self.right_list}
        self.common = [left[k] for k in left if k in right]
        self.left_only = [left[k] for k in left if k not in right]
        self.right_only = [right[k] for k in right if k not in left]

    def _classify_common(self):
        self.common_dirs = []
        self.common_files = []
        self.common_funny = []
        join = os.path.join
        for name in self.common:
            try:
                kind_a = stat.S_IFMT(os.stat(join(self.left, name)).st_mode)
                kind_b = stat.S_IFMT(os.stat(join(self.right, name)).st_mode)
            except (OSError, ValueError):
                self.common_funny.append(name)
                continue
            if kind_a != kind_b:
                self.common_funny.append(name)
            elif kind_a == stat.S_IFDIR:
                self.common_dirs.append(name)
            elif kind_a == stat.S_IFREG:
                self.common_files.append(name)
            else:
                self.common_funny.append(name)

    def _compare_files(self):
        self.same_files, self.diff_files, self.funny_files = cmpfiles(
            self.left, self.right, self.common_files, self.shallow)

    def _descend(self):
        # Subclasses get subclass instances for their subdirectories.
        maker = type(self)
        join = os.path.join
        self.subdirs = {
            name: maker(join(self.left, name), join(self.right, name),
                        self.ignore, self.hide, shallow=self.shallow)
            for name in self.common_dirs}

    _PRODUCERS = {
        'left_list': _list_sides, 'right_list': _list_sides,
        'common': _split_names, 'left_only': _split_names,
        'right_only': _split_names,
        'common_dirs': _classify_common, 'common_files': _classify_common,
        'common_funny': _classify_common,
        'same_files': _compare_files, 'diff_files': _compare_files,
        'funny_files': _compare_files,
        'subdirs': _descend,
    }

    def __getattr__(self, name):
        producer = dircmp._PRODUCERS.get(name)
        if producer is None:
            raise AttributeError(name)
        producer(self)
        return self.__dict__[name]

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
