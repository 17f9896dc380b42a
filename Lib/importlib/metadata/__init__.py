"""Read the metadata of installed distribution packages: versions, header
fields, entry points, the files they installed and their requirements."""

# Design
# ------
# A `Distribution` knows two things only: `read_text(filename)` for the
# files of its metadata directory and `locate_file(path)` for files it
# installed.  Everything else (metadata, version, entry points, files,
# requirements, origin) is derived from those two in this base class, so a
# finder may hand out its own subclasses.  `PathDistribution` is the one for
# a `*.dist-info` or `*.egg-info` directory (or an egg-info file) reached
# through a pathlib-like object: a `pathlib.Path`, or a `zipfile.Path` for
# a zip archive on the search path.
#
# Finding: `Distribution.discover()` asks every finder of `sys.meta_path`
# for `find_distributions(context)`; the path-based finder of the import
# system is answered by `MetadataPathFinder`.  That finder scans each entry
# of `context.path` through a `_Shelf`: the directory's (or archive's)
# metadata entries, bucketed by their normalised distribution name.  Shelves
# are cached per path entry and re-read when the directory's or archive's
# modification stamp changes; `invalidate_caches()` drops them all.
#
# Private pieces of the package: `_fields` reads METADATA / PKG-INFO into
# `PackageMetadata`; `_points` parses entry_points.txt and defines
# `EntryPoint` and `EntryPoints`.

import abc
import os
import pathlib
import posixpath
import re
import sys

from ._fields import PackageMetadata
from ._points import EntryPoint, EntryPoints, parse_groups

__all__ = [
    'Distribution', 'DistributionFinder', 'EntryPoint', 'EntryPoints',
    'MetadataPathFinder', 'PackageMetadata', 'PackageNotFoundError', 'PackagePath',
    'FileHash', 'PathDistribution', 'distribution', 'distributions', 'entry_points',
    'files', 'metadata', 'packages_distributions', 'requires', 'version',
]

_SEPARATOR_RUNS = re.compile(r'[-_.]+')
_METADATA_SUFFIXES = ('.dist-info', '.egg-info')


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
        self.mode, _, self.value = text.partition('=')

    def __repr__(self):
        return f'<FileHash mode: {self.mode} value: {self.value}>'


class PackagePath(pathlib.PurePosixPath):
    """The path of a file a distribution installed, relative to the
    directory that holds its metadata directory; `hash`, `size` and
    `dist` come from the distribution's record."""

    hash = None
    size = None
    dist = None

    def read_text(self, encoding='utf-8'):
        """The installed file's contents as text."""
        return self.locate().read_text(encoding=encoding)

    def read_binary(self):
        """The installed file's contents as bytes."""
        return self.locate().read_bytes()

    def locate(self):
        """The installed file as a path usable for reading."""
        return self.dist.locate_file(self)


def _make_file(dist, relpath, digest=None, size=None):
    path = PackagePath(relpath)
    path.hash = FileHash(digest) if digest else None
    path.size = int(size) if size else None
    path.dist = dist
    return path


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

    @abc.abstractmethod
    def read_text(self, filename):
        """The text of metadata file `filename` (such as 'METADATA' or
        'entry_points.txt'), or None when the distribution has no such
        file."""

    @abc.abstractmethod
    def locate_file(self, path):
        """A path object for the installed file `path`, given relative to
        the directory that holds the metadata directory."""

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

    @property
    def metadata(self):
        """The distribution's header fields, from METADATA (dist-info) or
        PKG-INFO (egg-info)."""
        text = self.read_text('METADATA')
        if text is None:
            text = self.read_text('PKG-INFO')
        if text is None:
            # An egg-info *file* is the PKG-INFO text itself.
            text = self.read_text('')
        return PackageMetadata.from_text(text or '')

    @property
    def name(self):
        """The distribution's name as its metadata gives it."""
        return self.metadata['Name']

    @property
    def _match_key(self):
        return _normalise(self.name)

    @property
    def version(self):
        """The distribution's version string."""
        return self.metadata['Version']

    @property
    def entry_points(self):
        """The entry points the distribution declares."""
        text = self.read_text('entry_points.txt')
        if not text:
            return EntryPoints()
        return EntryPoints(EntryPoint(name, value, group)._with_dist(self)
                           for group, name, value in parse_groups(text))

    @property
    def files(self):
        """The files the distribution installed, as PackagePath objects, or
        None when its metadata lists none (no RECORD, installed-files.txt
        or SOURCES.txt)."""
        text = self.read_text('RECORD')
        if text is not None:
            import csv
            return [_make_file(self, *row[:3])
                    for row in csv.reader(text.splitlines()) if row and row[0]]
        text = self.read_text('installed-files.txt')
        if text is not None:
            # Entries are relative to the egg-info directory itself.
            base = self._metadata_dir_name()
            found = []
            for line in text.splitlines():
                line = line.strip()
                if line:
                    rel = posixpath.normpath(posixpath.join(base, line)) if base else line
                    found.append(_make_file(self, rel))
            return found
        text = self.read_text('SOURCES.txt')
        if text is not None:
            # Source-tree paths: keep the ones that exist where installed.
            found = []
            for line in text.splitlines():
                line = line.strip()
                if line:
                    item = _make_file(self, line)
                    if item.locate().exists():
                        found.append(item)
            return found
        return None

    def _metadata_dir_name(self):
        return ''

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

    @property
    def origin(self):
        """The direct_url.json record of where the distribution was
        installed from, as nested namespaces, or None."""
        text = self.read_text('direct_url.json')
        if text is None:
            return None
        import json
        return _to_namespace(json.loads(text))


class PathDistribution(Distribution):
    """A distribution whose metadata directory is reached through a
    pathlib-like object."""

    def __init__(self, path):
        self._path = path

    def read_text(self, filename):
        try:
            return self._path.joinpath(filename).read_text(encoding='utf-8')
        except (FileNotFoundError, IsADirectoryError, NotADirectoryError,
                PermissionError, KeyError):
            return None

    read_text.__doc__ = Distribution.read_text.__doc__

    def locate_file(self, path):
        return self._path.parent / path

    locate_file.__doc__ = Distribution.locate_file.__doc__

    def _metadata_dir_name(self):
        return self._path.name

    @property
    def _match_key(self):
        # The directory name `name-version.dist-info` gives the name
        # without reading the metadata.
        stem = _dist_stem(self._path.name)
        return _normalise(stem) if stem else super()._match_key

    def __repr__(self):
        return f'<{type(self).__name__} {self._path}>'


def _dist_stem(entry):
    """The name part of a metadata entry `name-version.dist-info`, or ''
    when `entry` is not a metadata directory name."""
    low = entry.lower()
    for suffix in _METADATA_SUFFIXES:
        if low.endswith(suffix):
            return entry[:-len(suffix)].partition('-')[0]
    return ''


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


class _Shelf:
    """The metadata entries of one search-path entry (a directory or a zip
    archive) as (parent path object, entry name) pairs: `everything` in
    name order, `by_name` bucketed by normalised distribution name."""

    __slots__ = ('stamp', 'everything', 'by_name')

    def __init__(self, stamp, parent=None, names=()):
        self.stamp = stamp
        self.everything = []
        self.by_name = {}
        for entry in sorted(names):
            stem = _dist_stem(entry)
            if stem:
                pair = (parent, entry)
                self.everything.append(pair)
                self.by_name.setdefault(_normalise(stem), []).append(pair)


def _directory_shelf(root, stamp):
    try:
        names = os.listdir(root or '.')
    except OSError:
        return _Shelf(stamp)
    return _Shelf(stamp, pathlib.Path(root or '.'), names)


def _archive_shelf(root, stamp):
    import zipfile
    try:
        top = zipfile.Path(root)
        names = [child.name for child in top.iterdir()]
    except (OSError, zipfile.BadZipFile, KeyError, ValueError):
        return _Shelf(stamp)
    return _Shelf(stamp, top, names)


class MetadataPathFinder(DistributionFinder):
    """Finds distributions from the metadata directories (and egg-info
    files) at the top of each directory or zip archive on a search path."""

    _shelves = {}

    @classmethod
    def find_distributions(cls, context=DistributionFinder.Context()):
        """Distributions on `context.path` whose name matches
        `context.name` (all of them when it is None), in path order."""
        wanted = context.name
        key = None if wanted is None else _normalise(wanted)
        for root in context.path:
            if not isinstance(root, str):
                root = os.fspath(root)
            shelf = cls._shelf_for(root)
            pairs = shelf.everything if key is None else shelf.by_name.get(key, ())
            for parent, entry in pairs:
                yield PathDistribution(parent / entry)

    @classmethod
    def _shelf_for(cls, root):
        try:
            info = os.stat(root or '.')
        except (OSError, ValueError):
            return _EMPTY_SHELF
        stamp = (info.st_mtime_ns, info.st_size, info.st_ino)
        shelf = cls._shelves.get(root)
        if shelf is not None and shelf.stamp == stamp:
            return shelf
        import stat
        if stat.S_ISDIR(info.st_mode):
            shelf = _directory_shelf(root, stamp)
        elif stat.S_ISREG(info.st_mode):
            shelf = _archive_shelf(root, stamp)
        else:
            shelf = _Shelf(stamp)
        cls._shelves[root] = shelf
        return shelf

    @classmethod
    def invalidate_caches(cls):
        """Forget every cached directory listing."""
        cls._shelves.clear()


_EMPTY_SHELF = _Shelf(None)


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

def distribution(distribution_name):
    """The Distribution called `distribution_name`."""
    return Distribution.from_name(distribution_name)


def distributions(**kwargs):
    """Every distribution on the search path (narrowed by the Context
    keyword arguments, such as name= or path=)."""
    return Distribution.discover(**kwargs)


def metadata(distribution_name):
    """The PackageMetadata of the named distribution."""
    return Distribution.from_name(distribution_name).metadata


def version(distribution_name):
    """The version string of the named distribution."""
    return Distribution.from_name(distribution_name).version


def entry_points(**params):
    """The entry points of every distribution (only the first found of
    each name), narrowed by select(**params)."""
    seen = set()
    points = []
    for dist in Distribution.discover():
        try:
            key = dist._match_key
        except KeyError:
            key = None
        if key in seen:
            continue
        seen.add(key)
        points.extend(dist.entry_points)
    return EntryPoints(points).select(**params)


def files(distribution_name):
    """The files the named distribution installed, or None if unknown."""
    return Distribution.from_name(distribution_name).files


def requires(distribution_name):
    """The requirements of the named distribution, or None."""
    return Distribution.from_name(distribution_name).requires


def packages_distributions():
    """A mapping from each top-level import name to the names of the
    distributions that provide it."""
    provided = {}
    for dist in Distribution.discover():
        try:
            dist_name = dist.metadata['Name']
        except KeyError:
            continue
        text = dist.read_text('top_level.txt')
        if text is not None:
            tops = [line.strip() for line in text.splitlines() if line.strip()]
        else:
            tops = _inferred_tops(dist.files or ())
        for top in tops:
            owners = provided.setdefault(top, [])
            if dist_name not in owners:
                owners.append(dist_name)
    return provided


_MODULE_FILE = re.compile(r'([A-Za-z_]\w*)(?:\.[\w-]+)*\.(?:py|pyc|so|pyd)')


def _inferred_tops(paths):
    """Top-level import names guessed from installed file paths: the
    first directory of nested files, the module name of top-level files."""
    tops = []
    for path in paths:
        parts = path.parts
        if len(parts) > 1:
            name = parts[0]
        else:
            found = _MODULE_FILE.fullmatch(parts[0]) if parts else None
            if found is None:
                continue
            name = found.group(1)
        if '.' not in name and name not in tops:
            tops.append(name)
    return tops
