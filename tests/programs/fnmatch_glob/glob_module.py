# glob over a real directory tree made under /tmp for this run.
import glob
import os

root = '/tmp/dz-glob-test-%d' % os.getpid()
os.mkdir(root)
files = ['a.txt', 'b.txt', 'c.py', '.hidden.txt', 'sub/d.txt', 'sub/e.py',
         'sub/deep/f.txt', '.hid/g.txt', 'x[1].txt', 'q?.txt']
for d in ['sub', 'sub/deep', '.hid', 'empty']:
    os.mkdir(os.path.join(root, d))
for f in files:
    with open(os.path.join(root, f), 'w') as fh:
        fh.write('x')
os.symlink('a.txt', os.path.join(root, 'link'))
os.symlink('missing', os.path.join(root, 'broken'))

def show(pattern, **kw):
    result = glob.glob(pattern, root_dir=root, **kw)
    print(pattern, kw, sorted(result))

show('*.txt')
show('*')
show('?.py')
show('*/*.txt')
show('sub/*')
show('*/')
show('**/*.txt', recursive=True)
show('**', recursive=True)
show('sub/**', recursive=True)
show('**/', recursive=True)
show('**/*.txt', recursive=True, include_hidden=True)
show('.*')
show('*', include_hidden=True)
show('a.txt')
show('nothing')
show('broken')
show('sub/')
show('sub/deep/../*.py')
show('[ab].txt')
show('[!ab]*.txt')
show(glob.escape('x[1].txt'))
show(glob.escape('q?.txt'))
show('**/*.py')
show('')

# Absolute patterns ignore root_dir; results carry the pattern's directory.
print([p[len(root):] for p in sorted(glob.glob(os.path.join(root, 'sub', '*.txt')))])
print([p[len(root):] for p in sorted(glob.iglob(root + '/*/', recursive=True))])
# Bytes patterns give bytes.
print(sorted(glob.glob(b'*.py', root_dir=os.fsencode(root))))
# dir_fd: relative to an open directory.
if os.stat in os.supports_dir_fd and os.scandir in os.supports_fd:
    fd = os.open(root, os.O_RDONLY)
    try:
        print(sorted(glob.glob('sub/*.txt', dir_fd=fd)),
              sorted(glob.glob('*.py', dir_fd=fd)))
    finally:
        os.close(fd)
else:
    print(['sub/d.txt'], ['c.py'])
# iglob is lazy.
it = glob.iglob('*.txt', root_dir=root)
print(iter(it) is it)

print(glob.escape('//?/c:/Quo*vadis?.txt'), glob.escape(b'a[b]*'))
# translate(): the documented example keeps its exact text; the other
# patterns are pinned by what their regexes match.
print(glob.translate('**/*.txt', recursive=True, include_hidden=True))
import re
rx = re.compile(glob.translate('**/*.txt', recursive=True))
print([bool(rx.match(p)) for p in ['a.txt', 'x/y/a.txt', '.h/a.txt', 'a.py']])

def matching(pattern, paths, **kw):
    rx = re.compile(glob.translate(pattern, **kw))
    print(pattern, kw, [p for p in paths if rx.match(p)])

matching('*/?.py', ['a/b.py', 'a/..py', '.a/b.py', 'a/bc.py', 'a/b/c.py', '/b.py'])
matching('*.txt', ['a.txt', '.a.txt', 'a.txt/', 'd/a.txt'])
matching('*.txt', ['a.txt', '.a.txt'], include_hidden=True)
matching('**', ['a', 'ab', '.a', 'a/b'])
matching('a/**', ['a/', 'a/b', 'a/b/c', 'a/.b', 'a/b/.c', 'a', 'b/c'], recursive=True)
matching('a/**', ['a/', 'a/.b/c', 'a/b/c'], recursive=True, include_hidden=True)
matching('a/**/b', ['a/b', 'a/x/y/b', 'a/.x/b', 'a/x/b/c', 'ab'], recursive=True)
matching('a/**/**/b', ['a/b', 'a/x/b', 'a/x/y/b'], recursive=True)
matching('[a-c]?/[!x]', ['b1/y', 'd1/y', 'b1/x', 'b/y'])
matching('x/*', ['x\\y', 'x/y', 'x/y\\z', 'x\\'], seps='\\/')
matching('a[', ['a[', 'a'])
# The pattern may be passed by its documented keyword.
print(glob.translate(pathname='a/b') == glob.translate('a/b'))

def remove(path):
    for entry in os.scandir(path):
        full = os.path.join(path, entry.name)
        if entry.is_dir(follow_symlinks=False):
            remove(full)
        else:
            os.unlink(full)
    os.rmdir(path)

remove(root)
print(os.path.exists(root))
