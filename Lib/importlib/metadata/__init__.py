"""Read the metadata of installed distribution packages: versions, header
fields, entry points, the files they installed and their requirements."""

# Design
# ------
# A `Distribution` knows two things only: `read_text(filename)` for the
# files of its metadata and `locate_file(path)` for files it installed.
# Everything else (metadata, version, entry points, files, requirements,
# origin) is derived from those two in this base class, so a finder may
# hand out its own subclasses.  `PathDistribution` is the one for metadata
# reached through a pathlib-like object (a `pathlib.Path`, or a
# `zipfile.Path` inside a zip archive on the search path).  It keeps the
# metadata location and the site directory above it; when the location is
# an egg-info *file*, that file is what it reads for PKG-INFO.
#
# Finding: `Distribution.discover()` asks every finder of `sys.meta_path`
# for `find_distributions(context)`; the path-based finder of the import
# system is answered by `MetadataPathFinder`.  That finder lists each entry
# of `context.path` afresh on every call (a directory through os.listdir, a
# zip archive through zipfile.Path), keeps the children whose names end in
# `.dist-info` or `.egg-info`, and compares the name part before the first
# '-' with the wanted name once both are normalised.  Nothing is cached, so
# a distribution installed a moment ago is found at once.
#
# Installed files: `files` takes the first list the metadata has (RECORD,
# else an egg-info's installed-files.txt, else its SOURCES.txt, which counts
# only for paths that exist where installed), reads it into (path, hash,
# size) entries and makes each a PackagePath that knows its distribution.
#
# Entry points are collected with one rule of their own: a distribution
# whose normalised name was already seen earlier on the path contributes
# nothing, so a shadowed copy cannot add or override entry points.
#
# Private pieces of the package: `_fields` reads METADATA / PKG-INFO into
# `PackageMetadata`; `_points` parses entry_points.txt and defines
# `EntryPoint` and `EntryPoints`.

import abc
import csv
import os
import pathlib
import posixpath
import re
import sys

from ._fields import PackageMetadata
from ._points import EntryPoint, EntryPoints, points_of

__all__ = [
    'Distribution', 'DistributionFinder', 'EntryPoint', 'EntryPoints',
    'MetadataPathFinder', 'PackageMetadata', 'PackageNotFoundError', 'PackagePath',
    'FileHash', 'PathDistribution', 'distribution', 'distributions', 'entry_points',
    'files', 'metadata', 'packages_distributions', 'requires', 'version',
]

_SEPARATOR_RUNS = re.compile(r'[-_.]+')


def _normalise(name):
    """A distribution name in the canonical form used for comparing: lower
    case, each run of '-', '_' and '.' turned into one '-'."""
    return _SEPARATOR_RUNS.sub('-', name).lower()


class PackageNotFoundError(ModuleNotFoundError):
    """No distribution of the requested name was found; `name` is the name
    that was asked for."""

    def __init__(self, name):
        super().__init__(name, name=name)

    def __str__(self):
        return f'No package metadata was found for {self.name}'


# ---------------------------------------------------------------------------
# Installed files

class FileHash:
    """The recorded hash of an installed file: `mode` (the algorithm name)
    and `value` (the digest as written in RECORD)."""

    __slots__ = ('mode', 'value')

    def __init__(self, text):
        # 'sha256=digest'; without an '=' the whole text is the mode
        self.mode, self.value = [*text.split('=', 1), ''][:2]

    def __repr__(self):
        return f'<FileHash mode: {self.mode} value: {self.value}>'


class PackagePath(pathlib.PurePosixPath):
    """The path of a file a distribution installed, relative to the
    directory that holds its metadata directory.  `dist` is that
    distribution; `size` (in bytes) and `hash` (a FileHash) are what its
    listing records, None where it records nothing."""

    dist = None
    size = None
    hash = None

    def read_text(self, encoding='utf-8'):
        """The installed file's contents as text."""
        return self.locate().read_text(encoding=encoding)

    def read_binary(self):
        """The installed file's contents as bytes."""
        return self.locate().read_bytes()

    def locate(self):
        """The installed file as a path usable for reading."""
        return self.dist.locate_file(self)


def _nonblank_lines(text):
    """The lines of `text` stripped of surrounding whitespace, blank ones
    left out."""
    return [line for line in map(str.strip, text.splitlines()) if line]


def _record_entries(text):
    """The files a RECORD lists, as (path, FileHash or None, size or None).
    RECORD is CSV with a path, an 'algorithm=digest' and a byte count per
    row; the last two may be empty or missing, further columns are ignored
    and rows without a path are skipped."""
    entries = []
    for fields in csv.reader(text.splitlines()):
        where, digest, size = [*fields, '', '', ''][:3]
        if where:
            entries.append((where,
                            FileHash(digest) if digest else None,
                            int(size) if size else None))
    return entries


# ---------------------------------------------------------------------------
# Requirement lines from an egg-info requires.txt

def _requires_from_egg(text):
    """Turn requires.txt (bare requirement lines, then `[extra:marker]`
    sections) into Requires-Dist style strings with environment markers."""
    markers = ''
    result = []
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line[0] == '#':
            continue
        if line[0] == '[' and line[-1] == ']':
            extra, _, condition = line[1:-1].partition(':')
            extra, condition = extra.strip(), condition.strip()
            terms = []
            if condition:
                terms.append(f'({condition})' if extra else condition)
            if extra:
                terms.append(f'extra == "{extra}"')
            markers = '; ' + ' and '.join(terms) if terms else ''
            continue
        result.append(line + markers)
    return result


def _to_namespace(value):
    from types import SimpleNamespace
    if isinstance(value, dict):
        return SimpleNamespace(**{key: _to_namespace(item) for key, item in value.items()})
    if isinstance(value, list):
        return [_to_namespace(item) for item in value]
    return value


# ---------------------------------------------------------------------------
# Distributions

class Distribution(abc.ABC):
    """An installed distribution package, known through its metadata
    files (`read_text`) and its installed files (`locate_file`)."""

    @classmethod
    def from_name(cls, name):
        """The first distribution called `name` on the search path; raises
        PackageNotFoundError when there is none."""
        if not name:
            raise ValueError('A distribution name is required.')
        for dist in cls.discover(name=name):
            return dist
        raise PackageNotFoundError(name)

    @classmethod
    def discover(cls, *, context=None, **kwargs):
        """Every distribution the finders of sys.meta_path report for a
        context (built from the keyword arguments when none is given)."""
        if context is not None and kwargs:
            raise ValueError('cannot accept context and kwargs')
        if context is None:
            context = DistributionFinder.Context(**kwargs)
        return _discover_all(context)

    @staticmethod
    def at(path):
        """The distribution whose metadata directory is `path`."""
        return PathDistribution(pathlib.Path(path))

    # What the distribution is: its name, version and where it came from.

    @property
    def name(self):
        """The distribution's name as its metadata gives it."""
        return self.metadata['Name']

    @property
    def version(self):
        """The distribution's version string."""
        return self.metadata['Version']

    @property
    def origin(self):
        """The direct_url.json record of where the distribution was
        installed from, as nested namespaces, or None."""
        text = self.read_text('direct_url.json')
        if text is None:
            return None
        import json
        return _to_namespace(json.loads(text))

    # What it declares in its metadata.

    @property
    def metadata(self):
        """The distribution's header fields, from METADATA (dist-info) or
        PKG-INFO (egg-info)."""
        for filename in ('METADATA', 'PKG-INFO'):
            text = self.read_text(filename)
            if text is not None:
                return PackageMetadata.from_text(text)
        return PackageMetadata.from_text('')

    @property
    def entry_points(self):
        """The entry points the distribution declares."""
        return points_of(self.read_text('entry_points.txt'), self)

    @property
    def requires(self):
        """The distribution's requirements as strings with environment
        markers, or None when it declares none."""
        listed = self.metadata.get_all('Requires-Dist')
        if listed is not None:
            return listed
        text = self.read_text('requires.txt')
        if text is None:
            return None
        return _requires_from_egg(text)

    # What it installed.

    @property
    def files(self):
        """The files the distribution installed, as PackagePath objects, or
        None when its metadata lists none (no RECORD, installed-files.txt
        or SOURCES.txt)."""
        listing = self._file_listing()
        if listing is None:
            return None
        entries, installed_only = listing
        found = []
        for where, recorded_hash, recorded_size in entries:
            item = PackagePath(where)
            vars(item).update(dist=self, size=recorded_size, hash=recorded_hash)
            if installed_only and not item.locate().exists():
                continue
            found.append(item)
        return found

    def _file_listing(self):
        """The first file list the metadata has, as (entries, installed_only):
        entries are (path, FileHash or None, size or None) with paths taken
        from the directory that holds the metadata; installed_only is true
        for a source-tree list, whose paths count only where such a file
        was installed.  None when the metadata lists no files."""
        text = self.read_text('RECORD')
        if text is not None:
            return _record_entries(text), False
        text = self.read_text('installed-files.txt')
        if text is not None:
            # Paths there are relative to the egg-info directory itself.
            base = self._metadata_dir_name()
            return [(posixpath.normpath(posixpath.join(base, line)) if base else line, None, None)
                    for line in _nonblank_lines(text)], False
        text = self.read_text('SOURCES.txt')
        if text is not None:
            return [(line, None, None) for line in _nonblank_lines(text)], True
        return None

    def _metadata_dir_name(self):
        return ''

    # What a subclass supplies; everything above is built on these two.

    @abc.abstractmethod
    def read_text(self, filename):
        """The text of metadata file `filename` (such as 'METADATA' or
        'entry_points.txt'), or None when the distribution has no such
        file."""

    @abc.abstractmethod
    def locate_file(self, path):
        """A path object for the installed file `path`, given relative to
        the directory that holds the metadata directory."""


class PathDistribution(Distribution):
    """A distribution whose metadata is reached through a pathlib-like
    object: a *.dist-info or *.egg-info directory, or an egg-info file."""

    def __init__(self, path):
        self._meta = path
        self._site = path.parent

    def read_text(self, filename):
        """The UTF-8 text of `filename` in the metadata directory, or None
        when there is no such readable file. An egg-info file stands for
        its own PKG-INFO and has no other metadata files."""
        if self._meta.is_file():
            target = self._meta if filename == 'PKG-INFO' else None
        else:
            target = self._meta / filename
        if target is None or not target.is_file():
            return None
        try:
            return target.read_text(encoding='utf-8')
        except OSError:
            return None

    def locate_file(self, path):
        """`path` taken from the directory that holds the metadata."""
        return self._site / path

    def _metadata_dir_name(self):
        return self._meta.name

    def __repr__(self):
        return f'<{type(self).__name__} {self._meta}>'


# ---------------------------------------------------------------------------
# Finders

class DistributionFinder(abc.ABC):
    """A finder that can also report the distributions it knows of."""

    class Context:
        """What `find_distributions` should look for: `name` (None for
        every distribution) and `path` (the entries to search, sys.path
        unless given). Other keyword arguments become attributes too."""

        def __init__(self, *, name=None, path=None, **more):
            self.name = name
            self._given_path = path
            for key, value in more.items():
                setattr(self, key, value)

        @property
        def path(self):
            """The search path: the one given, else the current sys.path."""
            given = self._given_path
            return sys.path if given is None else given

        @path.setter
        def path(self, value):
            self._given_path = value

    @abc.abstractmethod
    def find_distributions(self, context=Context()):
        """The distributions this finder knows of that suit `context`."""

    def invalidate_caches(self):
        """Drop any cached state; nothing here."""


_METADATA_KINDS = frozenset({'dist-info', 'egg-info'})


def _declared_name(child):
    """The distribution name a metadata entry such as
    'Some_Name-1.0.dist-info' carries in its own name (the text before the
    first '-'), or None when `child` is not a metadata entry."""
    head, dot, kind = child.rpartition('.')
    if not dot or kind.lower() not in _METADATA_KINDS:
        return None
    return head.split('-', 1)[0] or None


def _children(root):
    """(path object of `root`, its child names in sorted order) for a
    directory or a zip archive; (None, []) for anything else."""
    where = root or '.'
    if os.path.isdir(where):
        try:
            return pathlib.Path(where), sorted(os.listdir(where))
        except OSError:
            return None, []
    if not os.path.isfile(where):
        return None, []
    import zipfile
    try:
        top = zipfile.Path(where)
        return top, sorted(child.name for child in top.iterdir())
    except (OSError, ValueError, KeyError, zipfile.BadZipFile):
        return None, []


class MetadataPathFinder(DistributionFinder):
    """Finds distributions from the metadata directories (and egg-info
    files) at the top of each directory or zip archive on a search path."""

    @classmethod
    def find_distributions(cls, context=DistributionFinder.Context()):
        """Distributions on `context.path` whose name matches
        `context.name` (all of them when it is None), in path order."""
        wanted = context.name
        if wanted is not None:
            wanted = _normalise(wanted)
        for root in context.path:
            holder, names = _children(os.fspath(root))
            for child in names:
                declared = _declared_name(child)
                if declared is None:
                    continue
                if wanted is None or _normalise(declared) == wanted:
                    yield PathDistribution(holder / child)

    @classmethod
    def invalidate_caches(cls):
        """Nothing to drop: every search lists the path entries afresh."""


def _distribution_source(finder):
    """The find_distributions of a sys.meta_path finder, or None. The
    import system's path finder is answered by MetadataPathFinder."""
    found = getattr(finder, 'find_distributions', None)
    if found is not None:
        return found
    path_finder = sys.modules.get('_frozen_importlib_external')
    path_finder = getattr(path_finder, 'PathFinder', None)
    if path_finder is not None and (finder is path_finder or
                                    (isinstance(finder, type) and issubclass(finder, path_finder))):
        return MetadataPathFinder.find_distributions
    return None


def _discover_all(context):
    for finder in sys.meta_path:
        source = _distribution_source(finder)
        if source is not None:
            yield from source(context)


# ---------------------------------------------------------------------------
# Module-level queries

def entry_points(**params):
    """The entry points of every distribution (only the first found of
    each name), narrowed by select(**params)."""
    claimed = set()
    points = []
    for dist in Distribution.discover():
        name = dist.metadata.get('Name')
        if name is not None:
            name = _normalise(name)
            if name in claimed:
                continue
            claimed.add(name)
        points.extend(dist.entry_points)
    return EntryPoints(points).select(**params)


def metadata(distribution_name):
    """The PackageMetadata of the named distribution."""
    return Distribution.from_name(distribution_name).metadata


def version(distribution_name):
    """The version string of the named distribution."""
    return Distribution.from_name(distribution_name).version


def files(distribution_name):
    """The files the named distribution installed, or None if unknown."""
    return Distribution.from_name(distribution_name).files


def requires(distribution_name):
    """The requirements of the named distribution, or None."""
    return Distribution.from_name(distribution_name).requires


_MODULE_EXTENSIONS = frozenset({'py', 'pyc', 'so', 'pyd'})


def _import_names(dist):
    """The top-level names `dist` makes importable: the lines of its
    top_level.txt when it has one; otherwise, from the files it installed,
    the first directory of each nested file and the module name of each
    top-level module file, keeping only valid identifiers."""
    listed = dist.read_text('top_level.txt')
    if listed is not None:
        return _nonblank_lines(listed)
    names = []
    for path in dist.files or ():
        parts = path.parts
        if not parts:
            continue
        if len(parts) > 1:
            candidate = parts[0]
        elif '.' in parts[0] and parts[0].rpartition('.')[2] in _MODULE_EXTENSIONS:
            # 'mod.py', 'mod.abi3.so', 'mod.x86_64-linux-gnu.so': up to the first dot
            candidate = parts[0].partition('.')[0]
        else:
            continue
        if candidate.isidentifier() and candidate not in names:
            names.append(candidate)
    return names


def packages_distributions():
    """A mapping from each top-level import name to the names of the
    distributions that provide it."""
    providers = {}
    for dist in Distribution.discover():
        dist_name = dist.metadata.get('Name')
        if dist_name is None:
            continue
        for top in _import_names(dist):
            owners = providers.setdefault(top, [])
            if dist_name not in owners:
                owners.append(dist_name)
    return providers


def distribution(distribution_name):
    """The Distribution called `distribution_name`."""
    return Distribution.from_name(distribution_name)


def distributions(**kwargs):
    """Every distribution on the search path (narrowed by the Context
    keyword arguments, such as name= or path=)."""
    return Distribution.discover(**kwargs)
