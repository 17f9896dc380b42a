# ModuleFinder over a small tree of real files: which modules a script
# reaches (packages, relative and star imports, imports inside functions,
# a sourceless compiled module, built-in modules), what is missing or only
# maybe missing, and the package path and renaming hooks.
import contextlib
import io
import modulefinder
import os
import py_compile
import shutil
import sys
import tempfile

root = tempfile.mkdtemp()


def write(rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    return path


script = write('script.py', '''\
import pkg.sub
from pkg import attr_in_init, maybe_name, sub2
from pkg.sub import *
import missing_top
import pkg.nosuch
import sys
import cmod
import excluded_mod
import pkg.plugin
import oldpkg.sub
local_name = 1

def later():
    import lazy
''')
write('pkg/__init__.py', 'attr_in_init = 1\nfrom . import sub\nfrom .sub import thing\n')
write('pkg/sub.py', 'thing = 1\n_private = 2\n')
write('pkg/sub2.py', 'import also_missing\n')
write('lazy.py', 'X = 1\n')
write('extra/plugin.py', 'from . import sub\n')
cmod_src = write('cmod.py', 'import lazy\nfrom sys import *\n')
py_compile.compile(cmod_src, cfile=os.path.join(root, 'cmod.pyc'))
os.unlink(cmod_src)

modulefinder.AddPackagePath('pkg', os.path.join(root, 'extra'))
modulefinder.ReplacePackage('oldpkg', 'pkg')

finder = modulefinder.ModuleFinder(path=[root], excludes=['excluded_mod'],
                                   replace_paths=[(root, '/shipped')])
finder.run_script(script)


def rel(path):
    return path.replace(root, '<root>') if path else path


for name in sorted(finder.modules):
    m = finder.modules[name]
    print(name, rel(m.__file__), [rel(p) for p in m.__path__] if m.__path__ else m.__path__)
main = finder.modules['__main__']
print('main globals:', sorted(main.globalnames))
print('star imports:', dict(main.starimports), dict(finder.modules['cmod'].starimports))
print('badmodules:', {k: sorted(v) for k, v in sorted(finder.badmodules.items())})
print('missing, maybe:', finder.any_missing_maybe())
print('any_missing:', finder.any_missing())
print('file names replaced:', finder.modules['lazy'].__code__.co_filename)
print(repr(finder.modules['sys']))

out = io.StringIO()
with contextlib.redirect_stdout(out):
    finder.report()
print(out.getvalue().replace(root, '<root>'), end='')

# load_file names the module after its file.
other = modulefinder.ModuleFinder(path=[root])
other.load_file(os.path.join(root, 'pkg', 'sub2.py'))
print(sorted(other.modules), other.any_missing())

shutil.rmtree(root)
