# zipapp: archives packed from real folders and copied from archives, in a
# temporary directory; each result is run with runpy.run_path.
import contextlib
import io
import os
import runpy
import shutil
import stat
import sys
import tempfile
import zipfile
import zipapp

root = tempfile.mkdtemp()
sys.dont_write_bytecode = True


def write(rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    return path


def run(archive):
    for name in [n for n in sys.modules if n.split('.')[0] in ('lib', 'tool')]:
        del sys.modules[name]
    return runpy.run_path(archive)['result']


def names(archive):
    with zipfile.ZipFile(archive) as zf:
        return zf.namelist()


app = os.path.join(root, 'app')
write('app/__main__.py', 'from lib import util\nresult = util.answer()\n')
write('app/lib/__init__.py', '')
write('app/lib/util.py', 'def answer():\n    return "packed app ran"\n')
write('app/data.txt', 'data')

# From a folder: the default target, every file in sorted order.
zipapp.create_archive(app)
packed = app + '.pyz'
print(names(packed))
print(run(packed), zipapp.get_interpreter(packed))

# An interpreter line, the filter, compression.
target = os.path.join(root, 'filtered.pyz')
zipapp.create_archive(app, target, interpreter='/usr/bin/env python3',
                      filter=lambda p: p.suffix == '.py', compressed=True)
with open(target, 'rb') as f:
    print(f.readline())
print(names(target))
with zipfile.ZipFile(target) as zf:
    print({i.compress_type == zipfile.ZIP_DEFLATED for i in zf.infolist()})
print(run(target), repr(zipapp.get_interpreter(target)))
mode = os.stat(target).st_mode
print('executable:', bool(mode & stat.S_IXUSR), bool(mode & stat.S_IXOTH) == bool(mode & stat.S_IROTH))

# A generated __main__.py calling pkg.module:function.
write('tool/tool/__init__.py', '')
write('tool/tool/cli.py', 'import os\ndef run():\n    os.environ["ZIPAPP_TEST"] = "entry point called"\n')
tool = os.path.join(root, 'tool.pyz')
zipapp.create_archive(os.path.join(root, 'tool'), tool, main='tool.cli:run')
print(names(tool))
runpy.run_path(tool)
print(os.environ.pop('ZIPAPP_TEST'))
write('tool/tool/cls.py', 'import os\nclass App:\n    @staticmethod\n    def go():\n        os.environ["ZIPAPP_TEST"] = "method called"\n')
for name in [n for n in sys.modules if n.split('.')[0] == 'tool']:
    del sys.modules[name]
tool2 = os.path.join(root, 'tool2.pyz')
zipapp.create_archive(os.path.join(root, 'tool'), tool2, main='tool.cls:App.go')
runpy.run_path(tool2)
print(os.environ.pop('ZIPAPP_TEST'))

# Copying an archive replaces (or drops) its interpreter line.
copy = os.path.join(root, 'copy.pyz')
zipapp.create_archive(target, copy, interpreter='/opt/other/python')
print(repr(zipapp.get_interpreter(copy)), run(copy))
plain = os.path.join(root, 'plain.pyz')
zipapp.create_archive(copy, plain)
print(repr(zipapp.get_interpreter(plain)), run(plain))
readded = os.path.join(root, 'readded.pyz')
zipapp.create_archive(plain, readded, interpreter='/usr/bin/py')
print(repr(zipapp.get_interpreter(readded)), run(readded))

# File objects on either side.
out = io.BytesIO()
zipapp.create_archive(app, out, interpreter='py')
print(out.getvalue()[:5], zipapp.get_interpreter(io.BytesIO(out.getvalue())))
again = io.BytesIO()
zipapp.create_archive(io.BytesIO(out.getvalue()), again, interpreter='other')
print(again.getvalue()[:8], zipfile.ZipFile(again).namelist() == names(packed))

# A target inside the folder is never packed into itself.
inside = os.path.join(app, 'self.pyz')
zipapp.create_archive(app, inside)
zipapp.create_archive(app, inside)
print('self.pyz' in names(inside))
os.unlink(inside)

# Errors.
write('nomain/mod.py', '')
cases = [
    (app, dict(main='lib.util:answer')),
    (os.path.join(root, 'nomain'), {}),
    (os.path.join(root, 'missing'), {}),
    (packed, dict(target=os.path.join(root, 'x.pyz'), main='a:b')),
]
for bad in ('lib.util', 'lib.util:', ':answer', 'lib-x.util:answer', 'lib..util:answer', 'a:b c', 'a:b.'):
    cases.append((os.path.join(root, 'nomain'), dict(main=bad)))
for source, kwargs in cases:
    try:
        zipapp.create_archive(source, **kwargs)
    except zipapp.ZipAppError as e:
        print('ZipAppError', isinstance(e, ValueError), e)

# The command line.
def cli(*argv):
    out = io.StringIO()
    try:
        with contextlib.redirect_stdout(out):
            zipapp.main(list(argv))
        status = None
    except SystemExit as e:
        status = e.code
    return status, out.getvalue()

print(cli('--info', copy))
print(cli('--info', plain))
print(cli('--info', app))
made = os.path.join(root, 'cli.pyz')
print(cli(app, '-o', made, '-p', '/bin/py', '-c'), zipapp.get_interpreter(made), run(made))
print(cli(made))
print(cli(made, '-o', made))
print(cli(made, '-o', os.path.join(root, 'cli2.pyz'), '-m', 'a:b'))
print(cli(made, '-o', os.path.join(root, 'cli2.pyz')), zipapp.get_interpreter(os.path.join(root, 'cli2.pyz')))

shutil.rmtree(root)
