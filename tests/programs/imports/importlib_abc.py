# importlib.abc: the import system's classes registered where documented,
# and the default methods each base class gives a subclass.
import importlib.abc as iabc
import importlib.machinery as machinery
import importlib.util
import io
import os
import pathlib
import shutil
import sys
from builtins import exec
import tempfile
from importlib import resources
from importlib.resources.abc import ResourceReader, Traversable, TraversableResources

print('-- registered classes')
for cls, base, expected in [
        (machinery.BuiltinImporter, iabc.MetaPathFinder, True),
        (machinery.BuiltinImporter, iabc.InspectLoader, True),
        (machinery.FrozenImporter, iabc.MetaPathFinder, True),
        (machinery.FrozenImporter, iabc.InspectLoader, True),
        (machinery.PathFinder, iabc.MetaPathFinder, True),
        (machinery.PathFinder, iabc.PathEntryFinder, False),
        (machinery.FileFinder, iabc.PathEntryFinder, True),
        (machinery.SourceFileLoader, iabc.SourceLoader, True),
        (machinery.SourceFileLoader, iabc.FileLoader, True),
        (machinery.SourceFileLoader, iabc.ResourceLoader, True),
        (machinery.SourcelessFileLoader, iabc.FileLoader, True),
        (machinery.SourcelessFileLoader, iabc.SourceLoader, False),
        (machinery.ExtensionFileLoader, iabc.ExecutionLoader, True),
        (machinery.NamespaceLoader, iabc.InspectLoader, True),
        (machinery.NamespaceLoader, iabc.ExecutionLoader, False)]:
    if issubclass(cls, base) is not expected:
        print('wrong:', cls.__name__, base.__name__, expected)
spec = importlib.util.find_spec('json')
print(isinstance(spec.loader, iabc.SourceLoader), isinstance(spec.loader, iabc.Loader))
print(iabc.MetaPathFinder().invalidate_caches(), iabc.PathEntryFinder().invalidate_caches())

print('-- Loader and InspectLoader')
print(iabc.Loader().create_module(None))
try:
    iabc.Loader().load_module('anything')
except ImportError:
    print('ImportError without exec_module')
for abstract in (iabc.InspectLoader, iabc.ExecutionLoader, iabc.ResourceLoader, iabc.FileLoader):
    try:
        abstract()
    except TypeError:
        print('TypeError', abstract.__name__)


class TextLoader(iabc.InspectLoader):
    sources = {'virt': 'X = 40 + 2\nNAME = __name__\n', 'empty': None}

    def get_source(self, fullname):
        try:
            return self.sources[fullname]
        except KeyError:
            raise ImportError(name=fullname) from None


class TextFinder(iabc.MetaPathFinder):
    def find_spec(self, fullname, path, target=None):
        if fullname in TextLoader.sources:
            return importlib.util.spec_from_loader(fullname, TextLoader())
        return None


loader = TextLoader()
print(loader.get_code('virt').co_filename, loader.get_code('empty'))
print(loader.source_to_code('Y = 1', 'made-up.py').co_filename)
try:
    loader.is_package('virt')
except ImportError:
    print('ImportError from is_package')
sys.meta_path.insert(0, TextFinder())
import virt
print(virt.X, virt.NAME, type(virt.__loader__).__name__)
try:
    import empty
except ImportError:
    print('ImportError for a module without source')
sys.meta_path.pop(0)


class NamedLoader(TextLoader, iabc.ExecutionLoader):
    def get_filename(self, fullname):
        if fullname == 'virt':
            return '/somewhere/virt.py'
        raise ImportError(name=fullname)


NamedLoader.sources = dict(TextLoader.sources, anon='Z = 0\n')
print(NamedLoader().get_code('virt').co_filename, NamedLoader().get_code('anon').co_filename)

print('-- SourceLoader')


class MemorySourceLoader(iabc.SourceLoader):
    """Sources and compiled files in a dict; path_stats only when asked."""

    files = {'/virtual/dmod.py': b'# -*- coding: latin-1 -*-\r\nS = "\xe9"\r\n',
             '/virtual/dpkg/__init__.py': b'P = True\n',
             '/virtual/x/__init__.py': b''}
    names = {'dmod': '/virtual/dmod.py', 'dpkg': '/virtual/dpkg/__init__.py',
             'x.__init__': '/virtual/x/__init__.py'}

    def __init__(self):
        self.compiled = 0

    def get_filename(self, fullname):
        return self.names[fullname]

    def get_data(self, path):
        try:
            return self.files[path]
        except KeyError:
            raise OSError(path) from None

    def source_to_code(self, data, path='<string>'):
        self.compiled += 1
        return super().source_to_code(data, path)


class CachingLoader(MemorySourceLoader):
    def __init__(self):
        super().__init__()
        self.files = dict(self.files)
        self.written = []

    def path_stats(self, path):
        return {'mtime': 1, 'size': len(self.files[path])}

    def set_data(self, path, data):
        self.written.append(path)
        self.files[path] = data


plain = MemorySourceLoader()
print(repr(plain.get_source('dmod')))
print([plain.is_package(name) for name in ('dmod', 'dpkg', 'x.__init__')])
module = importlib.util.module_from_spec(importlib.util.spec_from_loader('dmod', plain))
plain.exec_module(module)
print(module.S, module.__file__)
plain.get_code('dmod')
print('compiled', plain.compiled)

cache = importlib.util.cache_from_source('/virtual/dmod.py')
caching = CachingLoader()
first = caching.get_code('dmod')
print(caching.written == [cache], caching.files[cache][:4] == importlib.util.MAGIC_NUMBER)
second = caching.get_code('dmod')
print('compiled', caching.compiled, second.co_filename)
caching.files['/virtual/dmod.py'] = b'S = "changed"\n'
namespace = {}
exec(caching.get_code('dmod'), namespace)
print('compiled', caching.compiled, namespace['S'], len(caching.written))
sys.dont_write_bytecode = True
try:
    caching.files['/virtual/dmod.py'] = b'S = 3\n'
    caching.get_code('dmod')
    print('compiled', caching.compiled, len(caching.written))
finally:
    sys.dont_write_bytecode = False

# A compiled file made for the same source bytes at another path is not
# reused: the code must name the file it is now read from.
moved = CachingLoader()
moved.names = {"dmod": "/elsewhere/dmod.py"}
moved.files["/elsewhere/dmod.py"] = b'S = "changed"\n'  # the source cached last
moved.files[importlib.util.cache_from_source("/elsewhere/dmod.py")] = caching.files[cache]
print(moved.get_code("dmod").co_filename, "compiled", moved.compiled)

missing = MemorySourceLoader()
missing.names = {'gone': '/virtual/gone.py'}
try:
    missing.get_source('gone')
except ImportError as e:
    print('ImportError', type(e.__cause__).__name__)

print('-- FileLoader')


class DiskLoader(iabc.FileLoader, iabc.SourceLoader):
    pass


folder = tempfile.mkdtemp()
try:
    where = os.path.join(folder, 'fmod.py')
    with open(where, 'w') as out:
        out.write('F = "from disk"\n')
    disk = DiskLoader('fmod', where)
    print(disk.name == 'fmod', disk.get_filename() == where, disk.get_filename('fmod') == where)
    print(disk.get_data(where), disk.is_package('fmod'))
    try:
        disk.get_filename('other')
    except ImportError:
        print('ImportError for another name')
    spec = importlib.util.spec_from_file_location('fmod', where, loader=disk)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    print(module.F, module.__file__ == where)
finally:
    shutil.rmtree(folder)

print('-- resource readers')


class MemoryTree(Traversable):
    """A file (bytes) or directory (dict) held in memory."""

    def __init__(self, name, content):
        self._name = name
        self.content = content

    @property
    def name(self):
        return self._name

    def iterdir(self):
        return (MemoryTree(key, value) for key, value in self.content.items())

    def is_dir(self):
        return isinstance(self.content, dict)

    def is_file(self):
        return isinstance(self.content, bytes)

    def open(self, mode='r', *args, **kwargs):
        stream = io.BytesIO(self.content)
        return stream if mode == 'rb' else io.TextIOWrapper(stream, *args, **kwargs)


tree = MemoryTree('top', {'a': {'b.txt': 'h\u00e9'.encode(), 'c': {}}, 'd.bin': b'\x07'})
print(repr((tree / 'a' / 'b.txt').read_text(encoding='utf-8')))
print(tree.joinpath('a/b.txt').read_bytes(), tree.joinpath('a', 'b.txt').name)
try:
    tree.joinpath('a', 'nothing.txt')
except Exception:
    print('missing name raises')
with resources.as_file(tree) as real:
    print(real.name, sorted(os.listdir(real)), sorted(os.listdir(real / 'a')))
    print((real / 'a' / 'b.txt').read_bytes(), (real / 'a' / 'c').is_dir())
    kept = real
print(kept.exists())


class TreeReader(TraversableResources):
    def files(self):
        return tree


reader = TreeReader()
print(reader.is_resource('d.bin'), reader.is_resource('a'), sorted(reader.contents()))
with reader.open_resource('d.bin') as stream:
    print(stream.read())
try:
    reader.resource_path('d.bin')
except FileNotFoundError:
    print('FileNotFoundError from resource_path')


class DiskReader(TraversableResources):
    def __init__(self, folder):
        self.folder = folder

    def files(self):
        return pathlib.Path(self.folder)


# A name that is not there is FileNotFoundError from is_resource and
# open_resource, whether the tree is in memory or on disk.
place = tempfile.mkdtemp()
try:
    with open(os.path.join(place, 'on_disk.txt'), 'wb') as out:
        out.write(b'disk')
    disk_reader = DiskReader(place)
    with disk_reader.open_resource('on_disk.txt') as stream:
        print(disk_reader.is_resource('on_disk.txt'), stream.read(), list(disk_reader.contents()))
    for one in (reader, disk_reader):
        for ask in (one.is_resource, one.open_resource):
            try:
                ask('nothing.txt')
            except FileNotFoundError:
                print('FileNotFoundError for', ask.__name__)
finally:
    shutil.rmtree(place)


class FlatReader(ResourceReader):
    data = {'one.txt': b'1', 'two.bin': b'\x02'}

    def open_resource(self, resource):
        if resource not in self.data:
            raise FileNotFoundError(resource)
        return io.BytesIO(self.data[resource])

    def resource_path(self, resource):
        raise FileNotFoundError(resource)

    def is_resource(self, path):
        return path in self.data

    def contents(self):
        return iter(self.data)


class ReadingLoader(TextLoader):
    sources = {'flatpkg': ''}

    def get_resource_reader(self, fullname):
        return FlatReader()


spec = importlib.util.spec_from_loader('flatpkg', ReadingLoader(), is_package=True)
sys.modules['flatpkg'] = importlib.util.module_from_spec(spec)
print(resources.read_text('flatpkg', 'one.txt'), resources.read_binary('flatpkg', 'two.bin'))
print(sorted(item.name for item in resources.files('flatpkg').iterdir()))
print(resources.is_resource('flatpkg', 'two.bin'), resources.is_resource('flatpkg', 'three'))
with resources.path('flatpkg', 'two.bin') as real:
    print(real.read_bytes())
