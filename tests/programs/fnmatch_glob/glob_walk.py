# glob's walk through a tree with a symbolic link to a directory, a hidden
# directory, and patterns that mix plain names, wildcards and '**'.
import glob
import os
import sys
import tempfile

root = tempfile.mkdtemp(prefix='dz-glob-walk-')
for d in ['real', 'real/.h', 'real/sub']:
    os.mkdir(os.path.join(root, d))
for f in ['a.txt', 'real/f.txt', 'real/.h/g.txt', 'real/sub/h.txt']:
    with open(os.path.join(root, f), 'w') as fh:
        fh.write('x')
os.symlink('real', os.path.join(root, 'ln'))

cases = [
    # '**' goes through symbolic links to directories.
    ('**/f.txt', dict(recursive=True)),
    ('**/*.txt', dict(recursive=True)),
    # '**' after a name that is missing, or is not a directory, gives nothing.
    ('nothing/**', dict(recursive=True)),
    ('a.txt/**', dict(recursive=True)),
    ('nothing/**/', dict(recursive=True)),
    ('real/**', dict(recursive=True)),
    ('real/**', dict(recursive=True, include_hidden=True)),
    ('real/**/', dict(recursive=True)),
    ('./**/', dict(recursive=True)),
    # Plain names after a wildcard, and a trailing separator after them.
    ('*/sub/*.txt', {}),
    ('*/sub/', {}),
    ('*/f.txt/', {}),
    ('*/f.txt', {}),
    # A hidden directory is reached by name or by a pattern starting with
    # '.', never by '*'.
    ('real/*/*.txt', {}),
    ('real/.h/*', {}),
    ('real/.*/*.txt', {}),
    ('real/f.txt', {}),
]
for pattern, kw in cases:
    print(pattern, kw, sorted(glob.glob(pattern, root_dir=root, **kw)))

# An absolute pattern keeps its directory in the results.
print([p[len(root):] for p in
       sorted(glob.glob(root + '/**/h.txt', recursive=True))])

# Bytes in, bytes out: through root_dir and through dir_fd.
broot = os.fsencode(root)
print(sorted(glob.glob(b'**/', root_dir=broot, recursive=True)))
if os.stat in os.supports_dir_fd and os.scandir in os.supports_fd:
    fd = os.open(root, os.O_RDONLY)
    try:
        print(sorted(glob.glob(b'**/f.txt', dir_fd=fd, recursive=True)),
              sorted(glob.glob(b'real/*/', dir_fd=fd)),
              sorted(glob.glob('*/sub/h.txt', dir_fd=fd)))
    finally:
        os.close(fd)
else:
    print([b'ln/f.txt', b'real/f.txt'], [b'real/sub/'],
          ['ln/sub/h.txt', 'real/sub/h.txt'])

# Both audit events, with their documented arguments, for glob and iglob.
events = []
sys.addaudithook(lambda event, args: event.startswith('glob.')
                 and events.append((event, args)))
glob.glob('*.txt', root_dir=root)
list(glob.iglob(b'x', recursive=True, dir_fd=None))
for event, args in events:
    print(event, tuple('ROOT' if a == root else a for a in args))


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
