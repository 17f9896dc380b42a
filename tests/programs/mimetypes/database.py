# How guesses are made (case, strictness, URLs), MimeTypes objects on their
# own, and what init() rebuilds in the module's shared database.
import io
import os
import pathlib
import tempfile
import mimetypes

mimetypes.init([])   # the built-in table only, whatever the system has

print("case and encodings:")
for name in ['x.tar.Z', 'x.tar.z', 'X.TAR.GZ', 'X.HTML.gz', 'x.gz', 'x.tar.br']:
    print(" ", name, mimetypes.guess_type(name))

print("strictness:")
print(" ", mimetypes.guess_type('a.jpg', strict=False), mimetypes.guess_type('a.xul'),
      mimetypes.guess_type('a.xul', strict=False))
print(" ", mimetypes.guess_all_extensions('image/jpg'),
      mimetypes.guess_all_extensions('image/jpg', strict=False),
      mimetypes.guess_all_extensions('IMAGE/JPEG'),
      mimetypes.guess_extension('audio/midi', strict=False))

print("urls and paths:")
for url in ['http://example.com/dir/page.html?q=a.txt#frag.css',
            'https://example.com/arch.tar.gz', 'http://example.com',
            'data:image/png;base64,iVBOR', 'DATA:text/html,<p>', 'data:charset=utf-8,hi',
            pathlib.PurePosixPath('notes/a.md')]:
    print(" ", url, mimetypes.guess_type(url))
print(" ", mimetypes.guess_file_type(b'x/y.css'), mimetypes.guess_file_type(pathlib.Path('p.pdf')))

print("own database:")
db = mimetypes.MimeTypes()
db.add_type('application/x-own', '.own')
db.add_type('text/x-cee', '.c')
db.add_type('text/x-none', '')
db.readfp(io.StringIO('image/x-lenient lnt l#x #lnz comment\n#all comment\ntext/x-alone\n'), strict=False)
print(" ", db.guess_type('a.own'), mimetypes.guess_type('a.own'))
print(" ", db.guess_type('m.c'), mimetypes.guess_type('m.c'), db.guess_type('README'))
print(" ", db.guess_type('a.lnt'), db.guess_type('a.l#x', strict=False),
      db.guess_all_extensions('image/x-lenient', strict=False),
      db.guess_all_extensions('text/x-alone', strict=False))
print(" ", db.types_map[False]['.pict'], db.types_map[True]['.pdf'],
      db.types_map_inv[True]['image/jpeg'], db.types_map_inv[False]['audio/midi'])

print("shared database:")
d = tempfile.mkdtemp()
first, second = os.path.join(d, 'first.types'), os.path.join(d, 'second.types')
with open(first, 'w') as f:
    f.write('text/x-first  fst  both\n')
with open(second, 'w') as f:
    f.write('text/x-second  snd  both\n')
mimetypes.types_map['.zzq'] = 'application/x-zzq'
mimetypes.encodings_map['.zst'] = 'zstd'
mimetypes.common_types['.lax'] = 'text/x-lax'
print(" ", mimetypes.inited, mimetypes.guess_type('f.zzq'), mimetypes.guess_type('a.txt.zst'),
      mimetypes.guess_type('b.lax'), mimetypes.guess_type('b.lax', strict=False))
mimetypes.init([first, os.path.join(d, 'missing.types'), second])
print(" ", mimetypes.guess_type('f.zzq'), mimetypes.guess_type('a.fst'),
      mimetypes.guess_type('a.snd'), mimetypes.guess_type('a.both'),
      mimetypes.guess_all_extensions('text/x-second'))
mimetypes.init([])
print(" ", mimetypes.guess_type('a.fst'), mimetypes.types_map['.html'])
# read_mime_types: a new database's registered map after reading the file,
# so the built-in types are in it, but neither the common ones nor what the
# shared database was given.
mimetypes.add_type('text/x-shared', '.shr')
r = mimetypes.read_mime_types(second)
print(" ", r['.snd'], r['.both'], r['.html'], r['.jpg'], '.shr' in r, '.pict' in r,
      r is mimetypes.read_mime_types(second))
os.remove(first)
os.remove(second)
os.rmdir(d)
