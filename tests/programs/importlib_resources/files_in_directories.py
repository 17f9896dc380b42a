# importlib.resources over packages in directories: a regular package with
# data files and a subdirectory, and a namespace package in two directories.
import os
import shutil
import sys
import tempfile
import warnings
from importlib import resources
from importlib.resources.abc import Traversable


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as out:
        out.write(data)


root = tempfile.mkdtemp()
one = os.path.join(root, 'one')
two = os.path.join(root, 'two')
write(f'{one}/rpkg/__init__.py', b'from importlib.resources import files\nOWN = files()\n')
write(f'{one}/rpkg/mod.py', b'')
write(f'{one}/rpkg/data.txt', 'caf\u00e9\n'.encode())
write(f'{one}/rpkg/latin.txt', 'caf\u00e9'.encode('latin-1'))
write(f'{one}/rpkg/sub/more.bin', b'\x00\x01\x02')
write(f'{one}/rpkg/sub/deeper/note.txt', b'deep')
write(f'{one}/nspkg/a.txt', b'from one')
write(f'{one}/nspkg/shared/x.txt', b'x in one')
write(f'{one}/nspkg/same.txt', b'first wins')
write(f'{two}/nspkg/b.txt', b'from two')
write(f'{two}/nspkg/shared/y.txt', b'y in two')
write(f'{two}/nspkg/same.txt', b'second loses')
write(f'{one}/nspkg/clash', b'file first')
write(f'{two}/nspkg/clash/inner.txt', b'directory second')
write(f'{two}/solo/only.txt', b'alone')
sys.path[:0] = [one, two]

try:
    print('-- regular package')
    import rpkg
    top = resources.files('rpkg')
    print(type(top).__name__, top == resources.files(rpkg), str(top) == os.path.join(one, 'rpkg'))
    print(isinstance(top, Traversable))
    print(rpkg.OWN == top)                       # files() without an anchor
    print(resources.files('rpkg.mod') == top)    # a plain module: its directory
    print(sorted(item.name for item in top.iterdir() if item.name != '__pycache__'))
    print(repr((top / 'data.txt').read_text(encoding='utf-8')))
    print(top.joinpath('sub', 'deeper/note.txt').read_bytes())
    print(top.joinpath('sub/more.bin').is_file(), top.joinpath('sub').is_dir())

    print('-- functional interface')
    print(repr(resources.read_text('rpkg', 'data.txt')))
    print(repr(resources.read_text(rpkg, 'latin.txt', encoding='latin-1')))
    print(repr(resources.read_text(rpkg, 'latin.txt', errors='replace')))
    print(resources.read_binary('rpkg', 'sub', 'more.bin'))
    print(resources.read_binary('rpkg', 'sub/deeper', 'note.txt'))
    print(repr(resources.read_text('rpkg', 'sub', 'deeper', 'note.txt', encoding='ascii')))
    with resources.open_binary('rpkg', 'sub/more.bin') as stream:
        print(stream.read(2))
    with resources.open_text('rpkg', 'data.txt') as stream:
        print(repr(stream.readline()))
    for parts in [('data.txt',), ('sub', 'more.bin'), ('sub',), ('missing.txt',), ('sub', 'nope')]:
        print(parts, resources.is_resource('rpkg', *parts))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        print(sorted(resources.contents('rpkg', 'sub')))
    print([w.category.__name__ for w in caught])
    with resources.path('rpkg', 'sub', 'more.bin') as real:
        print(real == top / 'sub' / 'more.bin', real.read_bytes())
    with resources.as_file(top) as real:
        print(real == top)

    print('-- errors')
    for call in [lambda: resources.read_text('rpkg', 'sub', 'deeper/note.txt'),
                 lambda: resources.open_text('rpkg', 'sub', 'more.bin'),
                 lambda: resources.read_text('rpkg', 'missing.txt'),
                 lambda: resources.read_binary('rpkg', 'sub'),
                 lambda: resources.files('no_such_package_here'),
                 lambda: resources.files(42),
                 lambda: resources.read_text('rpkg', 'latin.txt')]:
        try:
            call()
        except Exception as e:
            print(type(e).__name__)
    # Only files() falls back to the calling module; the by-name functions
    # need their anchor.
    for call in [lambda: resources.open_binary(None, 'data.txt'),
                 lambda: resources.read_text(None, 'data.txt'),
                 lambda: resources.is_resource(None, 'data.txt'),
                 lambda: resources.path(None, 'data.txt')]:
        try:
            call()
        except TypeError:
            print('TypeError without an anchor')

    print('-- namespace package')
    ns = resources.files('nspkg')
    print(isinstance(ns, Traversable), ns.name, ns.is_dir(), ns.is_file())
    print(sorted(item.name for item in ns.iterdir()))
    shared = ns / 'shared'
    print(shared.is_dir(), sorted(item.name for item in shared.iterdir()))
    print(shared.joinpath('x.txt').read_bytes(), shared.joinpath('y.txt').read_bytes())
    print((ns / 'b.txt').read_text(), '|', resources.read_text('nspkg', 'shared', 'y.txt', encoding='ascii'))
    print(resources.read_binary('nspkg', 'same.txt'))
    print([item.read_bytes() for item in ns.iterdir() if item.name == 'same.txt'])
    clash = ns / 'clash'    # a file in the first portion, a directory in the second
    print(shared.name, clash.is_file(), clash.read_bytes())
    print(resources.is_resource('nspkg', 'a.txt'), resources.is_resource('nspkg', 'shared'),
          resources.is_resource('nspkg', 'gone.txt'))
    with resources.as_file(ns) as real:
        print(real.is_dir(), real.name)
        print(sorted(os.listdir(real)), sorted(os.listdir(real / 'shared')))
        print((real / 'same.txt').read_bytes())
        copy = real
    print(copy.exists())
    with resources.as_file(shared) as real:
        print(sorted(os.listdir(real)))
    solo = resources.files('solo')    # a namespace package in one directory
    print(solo.name, [item.name for item in solo.iterdir()], resources.read_binary('solo', 'only.txt'))
finally:
    shutil.rmtree(root)
