# compileall over a real tree in a temporary directory: what is listed and
# compiled (and in which order), the skipping options, where compiled files
# go, the names compiled code reports, and the command line.
import compileall
import contextlib
import importlib.util
import io
import marshal
import os
import py_compile
import re
import shutil
import sys
import tempfile

root = tempfile.mkdtemp()
os.environ.pop('SOURCE_DATE_EPOCH', None)


def write(rel, text='X = 1\n'):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    return path


def captured(fn, *args, **kwargs):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        result = fn(*args, **kwargs)
    return result, out.getvalue().replace(root, '<root>')


def cached(rel, level=''):
    return importlib.util.cache_from_source(os.path.join(root, rel), optimization=level)


def header_flags(path):
    with open(path, 'rb') as f:
        return int.from_bytes(f.read(8)[4:], 'little')


def code_name(path):
    with open(path, 'rb') as f:
        return marshal.loads(f.read()[16:]).co_filename.replace(root, '<root>')


def clear_caches():
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            if d == '__pycache__':
                shutil.rmtree(os.path.join(folder, d))
        for f in files:
            if f.endswith('.pyc'):
                os.unlink(os.path.join(folder, f))


tree = os.path.join(root, 'tree')
write('tree/a.py')
write('tree/bad.py', 'def broken(:\n')
write('tree/notes.txt', 'not python')
write('tree/sub/b.py')
write('tree/sub/deeper/c.py')
write('tree/z.py')

# Every folder listed, every .py compiled, name order with a folder's
# contents in its place; a file that fails makes the result False.
ok, out = captured(compileall.compile_dir, tree)
print(ok)
in_error = False
for line in out.splitlines():
    if line.startswith('***'):
        in_error = True
        print('| *** (the error, naming', 'tree/bad.py' in line, end=')\n')
    elif line.startswith(('Listing', 'Compiling')):
        in_error = False
        print('|', line)
    elif in_error and line.startswith('SyntaxError'):
        print('| SyntaxError ...')
print([os.path.exists(cached(p)) for p in ('tree/a.py', 'tree/sub/b.py', 'tree/sub/deeper/c.py', 'tree/z.py')],
      os.path.exists(cached('tree/bad.py')))

# Up to date: nothing compiled again, until the source changes or force.
ok, out = captured(compileall.compile_dir, tree, quiet=1)
print('again:', ok, out.count('Compiling'), out.count('*** Error compiling'))
write('tree/z.py', 'X = 222\n')
ok, out = captured(compileall.compile_dir, tree, rx=re.compile('bad'))
print('changed:', ok, [l for l in out.splitlines() if l.startswith('Compiling')])
ok, out = captured(compileall.compile_dir, tree, force=True, quiet=2, rx=re.compile('bad'))
print('force, quiet=2:', ok, repr(out))

# maxlevels and rx.
clear_caches()
ok, out = captured(compileall.compile_dir, tree, maxlevels=0, quiet=1, rx=re.compile(r'bad\.py$'))
print('maxlevels=0:', ok, repr(out), os.path.exists(cached('tree/a.py')),
      os.path.exists(cached('tree/sub/b.py')))
ok, out = captured(compileall.compile_dir, tree, maxlevels=1, quiet=1, rx=re.compile(r'bad\.py$'))
print('maxlevels=1:', os.path.exists(cached('tree/sub/b.py')), os.path.exists(cached('tree/sub/deeper/c.py')))

# legacy places the compiled file beside the source.
clear_caches()
print('legacy:', compileall.compile_file(os.path.join(tree, 'a.py'), legacy=True, quiet=1),
      os.path.exists(os.path.join(tree, 'a.pyc')), os.path.exists(cached('tree/a.py')))
# A compiled file that cannot be written is an error of that file.
os.unlink(os.path.join(tree, 'a.pyc'))
os.mkdir(os.path.join(tree, 'a.pyc'))
ok, out = captured(compileall.compile_file, os.path.join(tree, 'a.py'), legacy=True, quiet=1)
print('unwritable:', ok, out.startswith("*** Error compiling '<root>/tree/a.py'"), 'FileExistsError' in out)
os.rmdir(os.path.join(tree, 'a.pyc'))

# Names the compiled code reports.
clear_caches()
compileall.compile_dir(tree, ddir='/installed', quiet=2)
print('ddir:', code_name(cached('tree/a.py')), code_name(cached('tree/sub/deeper/c.py')))
compileall.compile_file(os.path.join(tree, 'sub', 'b.py'), ddir='/shown', force=True, quiet=2)
print('ddir file:', code_name(cached('tree/sub/b.py')))
compileall.compile_file(os.path.join(tree, 'sub', 'b.py'), stripdir=tree, prependdir='/opt/app',
                        force=True, quiet=2)
print('strip+prepend:', code_name(cached('tree/sub/b.py')))
compileall.compile_file(os.path.join(tree, 'sub', 'b.py'), stripdir='/elsewhere', force=True, quiet=2)
print('strip not a prefix:', code_name(cached('tree/sub/b.py')))
for bad_args in (dict(ddir='/x', stripdir='/y'), dict(ddir='/x', prependdir='/y')):
    try:
        compileall.compile_dir(tree, quiet=2, **bad_args)
    except ValueError:
        print('ValueError for', sorted(bad_args))
try:
    compileall.compile_dir(tree, workers=-1)
except ValueError:
    print('ValueError for workers=-1')

# Several optimization levels, and hard links between equal results.
clear_caches()
opt = write('opt/m.py', 'X = 1\n')
doc = write('opt/d.py', '"""Doc."""\nassert X\n')
compileall.compile_dir(os.path.join(root, 'opt'), optimize=[0, 1, 2], hardlink_dupes=True, quiet=2)
ino = [os.stat(cached('opt/m.py', lv)).st_ino for lv in ('', 1, 2)]
print('equal levels linked:', ino[0] == ino[1] == ino[2])
ino = [os.stat(cached('opt/d.py', lv)).st_ino for lv in ('', 1, 2)]
print('different levels apart:', ino[0] != ino[1], ino[1] != ino[2])

# Invalidation modes and workers: every file still compiled once.
clear_caches()
ok, out = captured(compileall.compile_dir, tree, workers=3, rx=re.compile('bad'),
                   invalidation_mode=py_compile.PycInvalidationMode.CHECKED_HASH)
print('workers:', ok, out.count('Compiling'), header_flags(cached('tree/sub/deeper/c.py')))

# Symbolic links leading outside limit_sl_dest are left alone.
clear_caches()
outside = write('outside/o.py')
os.symlink(outside, os.path.join(tree, 'link.py'))
compileall.compile_dir(tree, limit_sl_dest=tree, quiet=2, rx=re.compile('bad'))
print('link outside:', os.path.exists(cached('tree/link.py')), os.path.exists(cached('tree/a.py')))
compileall.compile_dir(tree, limit_sl_dest=root, quiet=2, rx=re.compile('bad'))
print('link inside:', os.path.exists(cached('tree/link.py')))
os.unlink(os.path.join(tree, 'link.py'))

# compile_path walks sys.path, skipping the current directory.
clear_caches()
saved_path = sys.path
sys.path = ['', os.path.join(root, 'opt')]
ok, out = captured(compileall.compile_path, quiet=1)
sys.path = saved_path
print('compile_path:', ok, out.splitlines(), os.path.exists(cached('opt/m.py')))
# With skip_curdir false, the '' entry is the current directory.
clear_caches()
saved_cwd = os.getcwd()
os.chdir(os.path.join(root, 'opt'))
sys.path = ['']
ok, out = captured(compileall.compile_path, skip_curdir=False, quiet=1)
sys.path = saved_path
os.chdir(saved_cwd)
print('compile_path current dir:', ok, repr(out), os.path.exists(cached('opt/m.py')))

# The command line.
def run_main(*argv, stdin=''):
    saved = sys.argv, sys.stdin
    sys.argv = ['compileall'] + list(argv)
    sys.stdin = io.StringIO(stdin)
    try:
        return captured(compileall.main)
    finally:
        sys.argv, sys.stdin = saved

clear_caches()
ok, out = run_main('-q', '-x', 'bad', tree)
print('main -q -x:', ok, repr(out), os.path.exists(cached('tree/sub/deeper/c.py')))
ok, out = run_main('-q', tree)
print('main with error:', ok, out.startswith("*** Error compiling '<root>/tree/bad.py'"))
clear_caches()
ok, out = run_main('-l', '-qq', '-b', tree)
print('main -l -b:', ok, repr(out), os.path.exists(os.path.join(tree, 'a.pyc')),
      os.path.exists(os.path.join(tree, 'sub', 'b.pyc')))
clear_caches()
ok, out = run_main('-q', '-i', '-', '-o', '1', '--invalidation-mode', 'unchecked-hash',
                   stdin=os.path.join(tree, 'a.py') + '\n' + os.path.join(root, 'opt') + '\n')
print('main -i - -o 1:', ok, header_flags(cached('tree/a.py', 1)),
      os.path.exists(cached('opt/m.py', 1)), os.path.exists(cached('tree/a.py')))
ok, out = run_main('-q', '-r', '1', '-x', 'bad', '-d', '/dest', tree)
print('main -r 1 -d:', ok, code_name(cached('tree/sub/b.py')), os.path.exists(cached('tree/sub/deeper/c.py')))
saved_err = sys.stderr
sys.stderr = io.StringIO()
try:
    run_main('-d', '/x', '-s', '/y', tree)
except SystemExit as e:
    print('-d with -s: exit', e.code)
finally:
    sys.stderr = saved_err

shutil.rmtree(root)
