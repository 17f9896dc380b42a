# importlib.resources for a package imported from a zip file: the tree is a
# zipfile.Path, and as_file()/path() copy members out to real files; a
# namespace package with portions in the zip file and on disk.
import os
import shutil
import sys
import tempfile
import zipfile
from importlib import resources
from importlib.resources.abc import Traversable

root = tempfile.mkdtemp()
archive = os.path.join(root, 'bundle.zip')
with zipfile.ZipFile(archive, 'w') as out:
    out.writestr('zpkg/__init__.py', 'VALUE = 7\n')
    out.writestr('zpkg/plain.py', '')
    out.writestr('zpkg/data.txt', 'zipped text\n')
    out.writestr('zpkg/sub/deep.bin', b'\xff\x00')
    out.writestr('zpkg/sub/more/leaf.txt', 'leaf')
    out.writestr('zns/inside.txt', 'in zip')
    out.writestr('zns/common/z.txt', 'z')
portion = os.path.join(root, 'dirs', 'zns', 'common')
os.makedirs(portion)
for name, text in [('outside.txt', 'on disk'), ('common/d.txt', 'd')]:
    with open(os.path.join(root, 'dirs', 'zns', name), 'w') as out:
        out.write(text)
sys.path[:0] = [archive, os.path.join(root, 'dirs')]

try:
    import zpkg
    print(zpkg.VALUE, zpkg.__file__ == os.path.join(archive, 'zpkg', '__init__.py'))
    top = resources.files(zpkg)
    print(isinstance(top, Traversable), top.is_dir(), top.name)
    print(sorted(item.name for item in top.iterdir()))
    print(repr((top / 'data.txt').read_text(encoding='utf-8')))
    print(top.joinpath('sub', 'more', 'leaf.txt').read_text(encoding='utf-8'))
    print(sorted(item.name for item in resources.files('zpkg.plain').iterdir()))

    print(repr(resources.read_text('zpkg', 'data.txt')))
    print(resources.read_binary('zpkg', 'sub/deep.bin'))
    print(resources.read_text('zpkg', 'sub', 'more/leaf.txt', encoding='ascii'))
    with resources.open_binary('zpkg', 'sub', 'deep.bin') as stream:
        print(stream.read())
    print([resources.is_resource('zpkg', *parts)
           for parts in [('data.txt',), ('sub', 'deep.bin'), ('sub',), ('nothing',)]])

    # A member copied out to a real file for the length of the block.
    with resources.path('zpkg', 'sub', 'deep.bin') as real:
        print(real.name, os.path.isfile(real), not str(real).startswith(archive))
        with open(real, 'rb') as stream:
            print(stream.read())
        kept = real
    print(os.path.exists(kept))

    # A directory member is copied out with everything below it.
    with resources.as_file(top / 'sub') as real:
        print(real.name, real.is_dir())
        print(sorted(os.listdir(real)), (real / 'more' / 'leaf.txt').read_text())
        kept = real
    print(os.path.exists(kept))

    # A namespace package with one portion in the zip file, one on disk.
    ns = resources.files('zns')
    print(sorted(item.name for item in ns.iterdir()), sorted(item.name for item in (ns / 'common').iterdir()))
    print(resources.read_text('zns', 'inside.txt'), '|', resources.read_text('zns', 'outside.txt'), '|',
          resources.read_text('zns', 'common', 'z.txt', encoding='ascii'), '|', (ns / 'common/d.txt').read_text())
    with resources.as_file(ns) as real:
        print(sorted(os.listdir(real)), sorted(os.listdir(real / 'common')))

    # The block's own exception still removes the copy.
    try:
        with resources.as_file(top / 'data.txt') as real:
            kept = real
            raise KeyError('inside')
    except KeyError as e:
        print('KeyError', e, os.path.exists(kept))

    try:
        resources.read_binary('zpkg', 'absent.bin')
    except FileNotFoundError:
        print('FileNotFoundError')
finally:
    shutil.rmtree(root)
