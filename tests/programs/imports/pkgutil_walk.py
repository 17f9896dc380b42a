# pkgutil over packages laid out in a temporary directory and a zip file:
# listing and walking modules, data files, __path__ extension, finders,
# and dotted names resolved to objects.
import os
import shutil
import sys
import tempfile
import zipfile
import pkgutil
import importlib.machinery
import zipimport


def write(path, text=''):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as out:
        out.write(text)


root = tempfile.mkdtemp()
base = os.path.join(root, 'base')
write(f'{base}/alpha.py', 'class Klass:\n    attr = "alpha attr"\n')
write(f'{base}/beta/__init__.py')
write(f'{base}/beta/inner.py')
write(f'{base}/beta/sub/__init__.py')
write(f'{base}/beta/sub/leaf.py', 'VALUE = "leaf value"\n')
write(f'{base}/beta/data/info.txt', 'some data\n')
write(f'{base}/nsdir/x.py')
write(f'{base}/broken/__init__.py', 'raise ImportError("broken on purpose")\n')
write(f'{base}/angry/__init__.py', 'raise ValueError("angry on purpose")\n')
write(f'{base}/notes.txt', 'not a module')
write(f'{base}/two.dots.py')
quiet = os.path.join(root, 'quiet')
write(f'{quiet}/ok.py')
write(f'{quiet}/broken2/__init__.py', 'raise ImportError("also broken")\n')
archive = os.path.join(root, 'bundle.zip')
with zipfile.ZipFile(archive, 'w') as out:
    out.writestr('zmod.py', '')
    out.writestr('zpk/__init__.py', '')
    out.writestr('zpk/zin.py', '')
    out.writestr('zpk/res.txt', 'zipped resource')
    out.writestr('zns/inside.py', '')
    out.writestr('readme.txt', '')
sys.path[:0] = [base, quiet, archive]

try:
    print('-- iter_modules')
    found = list(pkgutil.iter_modules([base]))
    print([(info.name, info.ispkg) for info in found])
    print(pkgutil.ModuleInfo._fields, found[0].module_finder.path == base,
          type(found[0].module_finder).__name__)
    print([name for _, name, _ in pkgutil.iter_modules([base + '/beta'], prefix='beta.')])
    print([tuple(info)[1:] for info in pkgutil.iter_modules([archive])])
    print(type(next(pkgutil.iter_modules([archive])).module_finder).__name__)
    print([info.name for info in pkgutil.iter_modules([base, base + '/beta', quiet])])
    top = [info.name for info in pkgutil.iter_modules()]
    print([name for name in ('alpha', 'ok', 'zmod', 'json') if name in top], len(top) == len(set(top)))
    try:
        list(pkgutil.iter_modules(base))
    except ValueError:
        print('ValueError for a str path')

    print('-- walk_packages')
    errors = []
    print([info.name for info in pkgutil.walk_packages([base], onerror=errors.append)])
    print(errors)
    try:
        list(pkgutil.walk_packages([base]))
    except ValueError as e:
        print('ValueError', e)
    print([info.name for info in pkgutil.walk_packages([quiet])])
    print([info.name for info in pkgutil.walk_packages([archive], prefix='')])
    print([info.name for info in pkgutil.walk_packages([base + '/beta'], prefix='beta.')])

    print('-- get_data')
    print(pkgutil.get_data('beta', 'data/info.txt'))
    print(pkgutil.get_data('zpk', 'res.txt'))
    print(pkgutil.get_data('nsdir', 'x.py'), pkgutil.get_data('no_such_package_here', 'x'))
    print(pkgutil.get_data('broken', '__init__.py'))   # the package cannot be loaded
    try:
        pkgutil.get_data('beta', 'missing.txt')
    except FileNotFoundError:
        print('FileNotFoundError')

    print('-- resolve_name')
    import os.path
    import alpha
    import beta.sub.leaf
    for name, expected in [('os', os), ('os.path', os.path), ('os.path.join', os.path.join),
                           ('os.path:join', os.path.join), ('os.path:', os.path),
                           ('beta.sub.leaf:VALUE', 'leaf value'), ('beta.sub.leaf.VALUE', 'leaf value'),
                           ('alpha:Klass.attr', 'alpha attr'), ('alpha.Klass.attr', 'alpha attr')]:
        print(name, pkgutil.resolve_name(name) == expected)
    for name in ['os.path:missing', 'os.missing_module_here', 'alpha.Klass.nothing',
                 'no_such_top_module', 'no_such_top_module:thing', 'beta.nope:x',
                 '', '1bad', 'os..path', 'os.path:join:x', ':join', 'os-path', 'os.path:1x',
                 'os.path.', 'os.path:join.']:
        try:
            pkgutil.resolve_name(name)
        except (ValueError, ImportError, AttributeError) as e:
            print(repr(name), type(e).__name__)

    print('-- extend_path')
    ext = os.path.join(root, 'ext')
    write(f'{ext}/e1/epkg/__init__.py',
          'from pkgutil import extend_path\n__path__ = extend_path(__path__, __name__)\n')
    write(f'{ext}/e2/epkg/two.py', 'N = 2\n')
    write(f'{ext}/e2/epkg.pkg', '# a comment\n\n/listed/extra\n')
    write(f'{ext}/e3/epkg/__init__.py', 'raise AssertionError("shadowed")\n')
    write(f'{ext}/e3/epkg/three.py', 'N = 3\n')
    # A subpackage reads the .pkg file named after its full name in the
    # directories of its parent's __path__; one named after its last name
    # alone is not read.
    write(f'{ext}/e1/epkg/deep/__init__.py',
          'from pkgutil import extend_path\n__path__ = extend_path(__path__, __name__)\n')
    write(f'{ext}/e2/epkg/epkg.deep.pkg', '/listed/deeper\n')
    write(f'{ext}/e2/epkg/deep.pkg', '/not/read\n')
    write(f'{ext}/e3/epkg/deep/third.py', 'N = 33\n')
    sys.path[:0] = [f'{ext}/e1', f'{ext}/e2', f'{ext}/e3']
    import epkg
    print([p[len(ext):] if p.startswith(ext) else p for p in epkg.__path__])
    import epkg.two
    import epkg.three
    print(epkg.two.N, epkg.three.N)
    import epkg.deep.third
    print([p[len(ext):] if p.startswith(ext) else p for p in epkg.deep.__path__], epkg.deep.third.N)
    kept = ('a', 'b')
    print(pkgutil.extend_path(kept, 'epkg') is kept)

    print('-- finders')
    finder = pkgutil.get_importer(base)
    print(type(finder).__name__, finder is pkgutil.get_importer(base),
          sys.path_importer_cache[base] is finder)
    print(type(pkgutil.get_importer(archive)).__name__)
    print(pkgutil.get_importer(os.path.join(root, 'absent')))
    print([f.path[len(base):] for f in pkgutil.iter_importers('beta.sub.leaf')])
    print(list(pkgutil.iter_importers('alpha.anything')))   # alpha is no package
    everything = list(pkgutil.iter_importers())
    print(everything[:len(sys.meta_path)] == sys.meta_path,
          any(getattr(f, 'path', None) == quiet for f in everything))
    try:
        list(pkgutil.iter_importers('.relative'))
    except ImportError:
        print('ImportError for a relative name')
finally:
    shutil.rmtree(root)
