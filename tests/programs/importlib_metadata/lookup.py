# Finding distributions: name normalisation, errors, search order, the
# Context, finders on sys.meta_path, Distribution.at and zip archives.
import os
import sys
import tempfile
import zipfile
from importlib import metadata
from importlib.metadata import (Distribution, DistributionFinder,
                                PackageNotFoundError, MetadataPathFinder)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def dist_info(site, dirname, name, version, extra=''):
    write(os.path.join(site, dirname, 'METADATA'),
          f'Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n{extra}')


with tempfile.TemporaryDirectory() as top:
    first = os.path.join(top, 'first')
    second = os.path.join(top, 'second')
    dist_info(first, 'Friendly_Bard-1.0.dist-info', 'Friendly-Bard', '1.0')
    dist_info(first, 'zope.thing-5.0.dist-info', 'zope.thing', '5.0')
    write(os.path.join(first, 'Friendly_Bard-1.0.dist-info', 'entry_points.txt'),
          '[lookup.group]\nbard = friendly:one\n')
    dist_info(second, 'friendly_bard-0.5.dist-info', 'friendly_bard', '0.5')
    write(os.path.join(second, 'friendly_bard-0.5.dist-info', 'entry_points.txt'),
          '[lookup.group]\nbard = friendly:old\nother = friendly:other\n')
    os.makedirs(os.path.join(first, 'not_metadata.d'))
    write(os.path.join(first, 'plain.txt'), 'x')
    sys.path[:0] = [first, second]

    print('-- name normalisation')
    for query in ['Friendly-Bard', 'friendly_bard', 'FRIENDLY.BARD', 'friendly--_.bard',
                  'Zope.Thing', 'zope-thing', 'ZOPE__THING']:
        print(query, metadata.version(query))
    for query in ['friendlybard', 'friendly-bard-1.0', 'zope']:
        try:
            metadata.version(query)
        except PackageNotFoundError as exc:
            print(query, '->', exc)

    print('-- PackageNotFoundError')
    try:
        metadata.distribution('no-such-dist')
    except ModuleNotFoundError as exc:
        print(type(exc).__name__, exc.name, str(exc))
        print(isinstance(exc, ImportError))
    for call in (metadata.metadata, metadata.files, metadata.requires, metadata.version):
        try:
            call('no-such-dist')
        except PackageNotFoundError as exc:
            print(call.__name__, exc.name)
    try:
        Distribution.from_name('')
    except ValueError as exc:
        print('ValueError:', exc)

    print('-- search order and duplicates')
    found = list(metadata.distributions(name='friendly-bard'))
    print([(d.name, d.version) for d in found])
    print(metadata.version('friendly_bard'))
    group = metadata.entry_points(group='lookup.group')
    print(sorted((ep.name, ep.value) for ep in group))
    names = sorted(d.metadata['Name'] for d in metadata.distributions(path=[first]))
    print(names)
    print([d.version for d in Distribution.discover(name='zope_thing', path=[second, first])])
    print(list(metadata.distributions(path=[os.path.join(top, 'missing')])))

    print('-- Context')
    ctx = DistributionFinder.Context()
    print(ctx.name, ctx.path is sys.path)
    ctx = DistributionFinder.Context(name='x', path=['p'], flavour='mild')
    print(ctx.name, ctx.path, ctx.flavour)
    try:
        Distribution.discover(context=ctx, name='x')
    except ValueError as exc:
        print('ValueError:', exc)
    print([d.version for d in MetadataPathFinder.find_distributions(
        DistributionFinder.Context(name='Friendly.Bard', path=[second]))])

    print('-- a new distribution is seen')
    dist_info(second, 'late_comer-2.0.dist-info', 'late-comer', '2.0')
    MetadataPathFinder.invalidate_caches()
    print(metadata.version('LATE_COMER'))

    print('-- Distribution.at')
    at = Distribution.at(os.path.join(first, 'zope.thing-5.0.dist-info'))
    print(type(at).__name__, at.name, at.version, at.files, at.requires, at.origin)
    print(list(at.entry_points), at.read_text('nothing'))

    print('-- a finder on sys.meta_path')

    class MemoryDist(Distribution):
        def __init__(self, texts):
            self.texts = texts

        def read_text(self, filename):
            return self.texts.get(filename)

        def locate_file(self, path):
            return os.path.join('/memory', str(path))

    class MemoryFinder(DistributionFinder):
        def find_spec(self, fullname, path=None, target=None):
            return None

        def find_distributions(self, context=DistributionFinder.Context()):
            seen.append(context.name)
            dist = MemoryDist({'METADATA': 'Name: in-memory\nVersion: 7\nRequires-Dist: a\n',
                               'entry_points.txt': '[lookup.group]\nmem = memory:thing\n'})
            if context.name is None or context.name.lower() == 'in-memory':
                yield dist

    seen = []
    try:
        DistributionFinder()
    except TypeError:
        print('DistributionFinder is abstract')
    sys.meta_path.insert(0, MemoryFinder())
    print(metadata.version('in-memory'), metadata.requires('in-memory'))
    print(metadata.version('friendly-bard'), seen)
    ep = metadata.entry_points(group='lookup.group')['mem']
    print(ep.value, ep.dist.name, ep.dist.locate_file('x.py'))
    del sys.meta_path[0]
    try:
        metadata.version('in-memory')
    except PackageNotFoundError:
        print('gone with its finder')

    print('-- zip archive on sys.path')
    archive = os.path.join(top, 'bundle.zip')
    with zipfile.ZipFile(archive, 'w') as zf:
        zf.writestr('zipped_dist-3.1.dist-info/METADATA',
                    'Metadata-Version: 2.1\nName: zipped-dist\nVersion: 3.1\n')
        zf.writestr('zipped_dist-3.1.dist-info/RECORD',
                    'zipped/__init__.py,sha256=zz,11\nzipped_dist-3.1.dist-info/METADATA,,\n')
        zf.writestr('zipped_dist-3.1.dist-info/entry_points.txt', '[zip.group]\nz = zipped:f\n')
        zf.writestr('zipped/__init__.py', 'ZIPPED = 1\n')
    sys.path.append(archive)
    print(metadata.version('Zipped.Dist'))
    zfiles = metadata.files('zipped-dist')
    print([str(p) for p in zfiles], zfiles[0].size)
    print(zfiles[0].read_text())
    print(metadata.entry_points(group='zip.group').names)
    print(metadata.packages_distributions()['zipped'])
    sys.path.remove(archive)

    del sys.path[:2]
    try:
        metadata.version('friendly-bard')
    except PackageNotFoundError:
        print('gone with its path entry')
