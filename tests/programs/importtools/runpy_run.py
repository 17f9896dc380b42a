# runpy.run_module and runpy.run_path over real files in a temporary
# directory: the run globals, the __main__ of packages, directories and zip
# files, and what happens to sys while the code runs and afterwards.
import importlib.util
import marshal
import os
import runpy
import shutil
import sys
import tempfile
import zipfile
from builtins import compile

argv_before = list(sys.argv)

root = tempfile.mkdtemp()
sys.path.insert(0, root)
sys.dont_write_bytecode = True


def write(rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    return path


# Every runnable file reports what it saw while running.
REPORT = '''
import sys
seen = dict(name=__name__, argv0=sys.argv[0],
            in_modules=sys.modules.get(__name__) is not None
                       and sys.modules[__name__].__dict__ is globals(),
            extra=globals().get('extra'))
'''
write('pkg/__init__.py', '')
write('pkg/__main__.py', REPORT)
write('pkg/mod.py', '"""The mod doc."""\n' + REPORT + 'from . import helper\n')
write('pkg/helper.py', '')
write('plain/__init__.py', '')
write('inner/__init__.py', '')
write('inner/__main__/__init__.py', '')
script = write('script.py', REPORT + 'def f():\n    return seen\n')
app = write('app/__main__.py', REPORT + 'import appsib\nsib = appsib.VALUE\n')
write('app/appsib.py', 'VALUE = "sibling"\n')


def rel(value):
    if value == argv_before[0]:
        return '<argv0>'
    if isinstance(value, str) and value.startswith(root):
        return '<root>' + value[len(root):]
    return value


def show(label, ns, keys=('__name__', '__file__', '__cached__', '__package__', '__doc__')):
    print(label, {k: rel(ns[k]) for k in keys})
    spec = ns['__spec__']
    print('   spec:', spec and spec.name, 'loader:', type(ns['__loader__']).__name__)
    print('   seen:', {k: rel(v) for k, v in ns['seen'].items()})


main_before = sys.modules['__main__']
path_before = list(sys.path)

# -- run_module --------------------------------------------------------------
ns = runpy.run_module('pkg.mod', init_globals={'extra': 1, '__name__': 'ignored'})
show('module:', ns)
print('   cached matches:', ns['__cached__'] == importlib.util.cache_from_source(ns['__file__']))
print('   pkg imported, pkg.mod not:', 'pkg' in sys.modules, 'pkg.mod' in sys.modules)

ns = runpy.run_module('pkg.mod', run_name='__main__', alter_sys=True)
show('alter_sys:', ns)
print('   restored:', sys.argv == argv_before, sys.modules['__main__'] is main_before)

ns = runpy.run_module('pkg')
show('package:', ns)

for name in ('plain', 'inner', 'no_such_module', '.pkg'):
    try:
        runpy.run_module(name)
    except ImportError as e:
        print(name, '->', type(e).__name__)

# find_spec's own errors reach the caller as they are: a module in
# sys.modules whose __spec__ is None makes it raise ValueError.
sys.modules['specless'] = type(sys)('specless')
try:
    runpy.run_module('specless')
except ValueError as e:
    print('specless ->', type(e).__name__)
del sys.modules['specless']

given = {'extra': 3}
runpy.run_module('pkg.mod', init_globals=given)
print('init_globals untouched:', given)

# -- run_path ----------------------------------------------------------------
ns = runpy.run_path(script, init_globals={'extra': 2})
show('script:', ns)
print('   function sees its globals:', ns['f']() is ns['seen'])

# A compiled file without its source runs too.
compiled = os.path.join(root, 'compiled.pyc')
with open(compiled, 'wb') as f:
    f.write(importlib.util.MAGIC_NUMBER + bytes(12)
            + marshal.dumps(compile('kind = "compiled"\n', 'orig.py', 'exec')))
print('compiled:', runpy.run_path(compiled)['kind'])

ns = runpy.run_path(os.path.dirname(app), run_name='__main__')
show('directory:', ns)
print('   sibling import:', ns['sib'], 'path restored:', sys.path == path_before)
sys.modules.pop('appsib', None)

archive = os.path.join(root, 'app.zip')
with zipfile.ZipFile(archive, 'w') as zf:
    zf.writestr('__main__.py', REPORT + 'import zipsib\nsib = zipsib.VALUE\n')
    zf.writestr('zipsib.py', 'VALUE = "zipped sibling"\n')
ns = runpy.run_path(archive)
show('zip:', ns, ('__name__', '__file__', '__package__'))
print('   sibling import:', ns['sib'], 'path restored:', sys.path == path_before)

# A failing run still gives sys back.
bad = write('bad.py', 'import sys\nargv0 = sys.argv[0]\nraise KeyError(argv0 == __file__)\n')
try:
    runpy.run_path(bad, run_name='__main__')
except KeyError as e:
    print('error propagates:', e)
print('restored after error:', sys.argv == argv_before,
      sys.modules['__main__'] is main_before, sys.path == path_before)

# Only the entry itself is searched for __main__, not the rest of sys.path
# (root, which is on it, now has one).
write('__main__.py', 'found_elsewhere = True\n')
empty = os.path.join(root, 'empty_dir')
os.mkdir(empty)
try:
    runpy.run_path(empty)
except ImportError as e:
    print('empty directory ->', type(e).__name__, "'__main__' module" in str(e))
try:
    runpy.run_path(os.path.join(root, 'missing.py'))
except OSError as e:
    print('missing file ->', type(e).__name__)

sys.path.remove(root)
shutil.rmtree(root)
