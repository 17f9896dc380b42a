import mimetypes

# Type and encoding from a name; suffixes like .tgz expand first.
for name in ['index.html', 'PIC.PNG', 'a/b/notes.txt', 'x.tar.gz', 'x.tgz', 'x.svgz', 'x.json.bz2',
             'noext', 'dir.d/file', 'data:text/css;charset=utf-8,body{}', 'data:,hi',
             'data:;base64,QQ==', 'data:no-comma']:
    print(name, mimetypes.guess_type(name))
print(mimetypes.guess_file_type('docs/readme.txt.xz'), mimetypes.guess_type('x.pict'),
      mimetypes.guess_type('x.pict', strict=False))
print(mimetypes.guess_extension('text/html'), mimetypes.guess_extension('image/jpeg'),
      mimetypes.guess_extension('application/x-no-such-type'))
print('.htm' in mimetypes.guess_all_extensions('text/html'))

# Types added by the program; the first extension of a type stays preferred.
mimetypes.add_type('application/x-diduzad', '.dzd')
mimetypes.add_type('application/x-diduzad', '.dz2')
print(mimetypes.guess_type('f.DZD'), mimetypes.guess_all_extensions('application/x-diduzad'))
# An undotted extension is deprecated: it warns, at the caller's line, and
# is still recorded as given.
import sys, warnings
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    line = sys._getframe().f_lineno + 1
    mimetypes.add_type('text/x-bad', 'bad')
    mimetypes.add_type('text/x-empty', '')
print([(w.category.__name__, str(w.message), w.lineno == line) for w in caught])
print(mimetypes.guess_all_extensions('text/x-bad'), mimetypes.guess_type('x.bad'))

import os, tempfile
d = tempfile.mkdtemp()
p = os.path.join(d, 'mime.types')
with open(p, 'w') as f:
    f.write('# comment line\napplication/x-one  one  uno # trailing\n\ntext/x-two two\n')
r = mimetypes.read_mime_types(p)
print(r['.one'], r['.uno'], r['.two'], mimetypes.read_mime_types(p + '.missing'))
db = mimetypes.MimeTypes([p])
print(db.guess_type('a.uno'), db.guess_extension('text/x-two'), mimetypes.guess_type('a.uno'))
os.remove(p)
os.rmdir(d)
