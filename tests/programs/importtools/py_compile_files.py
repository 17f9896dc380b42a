# py_compile writes compiled files in the three header kinds, and the import
# system of this interpreter reads what it writes: a checked-hash file next
# to its source, and any kind as a sourceless file.
import importlib
import importlib.util
import io
import marshal
import os
import py_compile
import shutil
import sys
import tempfile
from builtins import exec

root = tempfile.mkdtemp()
sys.path.insert(0, root)
sys.dont_write_bytecode = True
Mode = py_compile.PycInvalidationMode


def write(name, text):
    path = os.path.join(root, name)
    with open(path, 'w') as f:
        f.write(text)
    return path


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def fresh_import(name):
    sys.modules.pop(name, None)
    importlib.invalidate_caches()
    return importlib.import_module(name)


print([m.name for m in Mode], [m.value for m in Mode])

# Header kinds.
source_text = 'VALUE = 42\n'
src = write('plain.py', source_text)
os.environ.pop('SOURCE_DATE_EPOCH', None)
cfile = py_compile.compile(src)
print('default path:', cfile == importlib.util.cache_from_source(src))
st = os.stat(src)
for mode, flags, key in (
        (None, 0, int(st.st_mtime).to_bytes(4, 'little') + st.st_size.to_bytes(4, 'little')),
        (Mode.TIMESTAMP, 0, int(st.st_mtime).to_bytes(4, 'little') + st.st_size.to_bytes(4, 'little')),
        (Mode.CHECKED_HASH, 3, importlib.util.source_hash(source_text.encode())),
        (Mode.UNCHECKED_HASH, 1, importlib.util.source_hash(source_text.encode()))):
    data = read(py_compile.compile(src, invalidation_mode=mode))
    code = marshal.loads(data[16:])
    ns = {}
    exec(code, ns)
    print(mode, data[:4] == importlib.util.MAGIC_NUMBER,
          int.from_bytes(data[4:8], 'little') == flags, data[8:16] == key, ns['VALUE'])
os.environ['SOURCE_DATE_EPOCH'] = '0'
data = read(py_compile.compile(src))
print('SOURCE_DATE_EPOCH set: flags', int.from_bytes(data[4:8], 'little'))
del os.environ['SOURCE_DATE_EPOCH']

# The import system uses a checked-hash file beside the source: the file
# below was compiled with asserts and docstrings left out, which the
# source alone would keep.
opt_src = write('optimized.py', '"""Module doc."""\nassert False, "the source ran"\nRAN = "compiled file"\n')
for level in (1, 2):
    target = py_compile.compile(opt_src, cfile=importlib.util.cache_from_source(opt_src),
                                optimize=level, invalidation_mode=Mode.CHECKED_HASH)
    mod = fresh_import('optimized')
    print('optimize', level, mod.RAN, repr(mod.__doc__))
print('opt-2 default path:', py_compile.compile(opt_src, optimize=2)
      == importlib.util.cache_from_source(opt_src, optimization=2))

# Sourceless: the compiled file alone, under the module's name.
gone = write('gone.py', 'WHERE = "sourceless"\n')
py_compile.compile(gone, cfile=os.path.join(root, 'gone.pyc'), dfile='shown/gone.py')
os.unlink(gone)
mod = fresh_import('gone')
print(mod.WHERE, type(mod.__loader__).__name__)
print('dfile names the code:', marshal.loads(read(os.path.join(root, 'gone.pyc'))[16:]).co_filename)

# Errors.
bad = write('bad.py', 'def broken(:\n    pass\n')
saved_err = sys.stderr
sys.stderr = io.StringIO()
print('doraise=False:', py_compile.compile(bad))
text = sys.stderr.getvalue()
print('  printed:', 'SyntaxError' in text, bad in text, text.endswith('\n'))
sys.stderr = saved_err
# doraise alone decides whether the error is raised; quiet=2 only keeps
# the text off stderr.
for doraise, quiet in ((True, 2), (False, 2), (False, 1)):
    sys.stderr = io.StringIO()
    try:
        outcome = py_compile.compile(bad, doraise=doraise, quiet=quiet)
    except py_compile.PyCompileError as e:
        outcome = type(e).__name__
    finally:
        printed = sys.stderr.getvalue()
        sys.stderr = saved_err
    print(f'doraise={doraise} quiet={quiet}:', outcome, 'printed' if printed else 'silent')
try:
    py_compile.compile(bad, dfile='elsewhere/bad.py', doraise=True)
except py_compile.PyCompileError as e:
    print('doraise=True:', e.exc_type_name, e.file, str(e) == e.msg, 'elsewhere/bad.py' in e.msg)
print('nothing written:', not os.path.exists(importlib.util.cache_from_source(bad)))
try:
    py_compile.compile(os.path.join(root, 'absent.py'))
except FileNotFoundError:
    print('missing source: FileNotFoundError')

link = os.path.join(root, 'link.pyc')
os.symlink(os.path.join(root, 'elsewhere.pyc'), link)
try:
    py_compile.compile(src, cfile=link)
except FileExistsError:
    print('symlink target: FileExistsError', os.path.islink(link))

# The compiled file is a new file of its own: mode 0o666 less the umask,
# whatever the permissions of the source.
old_umask = os.umask(0o022)
locked = write('locked.py', 'X = 1\n')
os.chmod(locked, 0o400)
made = py_compile.compile(locked, cfile=os.path.join(root, 'locked.pyc'))
print('compiled file mode:', oct(os.stat(made).st_mode & 0o777))
os.umask(old_umask)

# The command line.
def run_main(argv, stdin=''):
    saved = sys.argv, sys.stdin, sys.stderr
    sys.argv = ['py_compile'] + argv
    sys.stdin = io.StringIO(stdin)
    sys.stderr = io.StringIO()
    try:
        py_compile.main()
        status = 0
    except SystemExit as e:
        status = e.code
    finally:
        err = sys.stderr.getvalue()
        sys.argv, sys.stdin, sys.stderr = saved
    return status, err

cache = importlib.util.cache_from_source(src)
os.unlink(cache)
print('main ok:', run_main([src]), os.path.exists(cache))
os.unlink(cache)
status, err = run_main(['-'], stdin=src + '\n')
print('main stdin:', status, repr(err), os.path.exists(cache))
status, err = run_main([bad, src])
print('main failing:', status, 'SyntaxError' in err)
print('main quiet:', run_main(['-q', bad]))
status, err = run_main([os.path.join(root, 'absent.py')])
print('main missing:', status, 'absent.py' in err)

sys.path.remove(root)
shutil.rmtree(root)
