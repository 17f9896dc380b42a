# linecache: which coding declarations count, text that cannot be decoded,
# characters that are not line ends, entries a program planted, and
# loaders that have no text.
import linecache
import os
import shutil
import tempfile

d = tempfile.mkdtemp()


def put(name, data):
    path = os.path.join(d, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


cases = [
    # declared on line 2 under a shebang, in the vim spelling
    ("second.py", b"#!/usr/bin/env x\n# vim: set fileencoding=cp1252 :\ns = '\x80'\n", 3),
    # a declaration after a line of code does not count: not UTF-8
    ("late.py", b"x = 1\n# coding: latin-1\ny = '\xe9'\n", 1),
    # the first declaration on the line counts
    ("twice.py", b"# coding=latin-1 coding=utf-8\nt = '\xe9'\n", 2),
    # a UTF-8 signature beside another declared encoding
    ("bom.py", b"\xef\xbb\xbf# coding: latin-1\nz = 1\n", 2),
    ("bom_ok.py", b"\xef\xbb\xbf# coding: utf-8\nz = 2\n", 2),
    ("unknown.py", b"# coding: no-such-codec\nz = 3\n", 2),
    ("broken.py", b"ok = 1\nbad = '\xff'\n", 1),
    # form feed, NEL and LINE SEPARATOR stay inside their lines
    ("inline.py", "a = 1\x0c\nb = '\x85\u2028'\nc".encode(), 3),
    ("empty.py", b"", 1),
    # line 2 counts under a line 1 of white space (a CRLF end too) ...
    ("blank_first.py", b"\n# coding: latin-1\nb = '\xe9'\n", 3),
    ("space_first.py", b" \t\x0c\r\n# -*- coding: cp1252 -*-\r\nq = '\x80'\r\n", 3),
    # ... but line 3 never does
    ("third.py", b"#\n#\n# coding: latin-1\nw = '\xe9'\n", 4),
    # a signature clashes with a declaration of another encoding on line 2
    # too, and with one naming no codec; any spelling of UTF-8 agrees
    ("bom_second.py", b"\xef\xbb\xbf#!x\n# coding: latin-1\nz = 1\n", 3),
    ("bom_unknown.py", b"\xef\xbb\xbf# coding: no-such-codec\nz = 4\n", 2),
    ("bom_line2_utf8.py", b"\xef\xbb\xbf\n# coding: UTF_8\nv = '\xc3\xa9'\n", 3),
    # a codec that does not make text gives no lines
    ("rot.py", b"# coding: rot13\nz = 5\n", 2),
]
for name, data, lineno in cases:
    path = put(name, data)
    lines = linecache.getlines(path)
    print(name, len(lines), repr(linecache.getline(path, lineno)), path in linecache.cache)

print(repr(linecache.getline(os.path.join(d, "second.py"), 0)),
      repr(linecache.getline(os.path.join(d, "second.py"), -2)))

# Entries a program put in the cache (mtime None) survive checkcache and
# are not replaced by lazycache; a stale file entry goes.
linecache.cache["<planted>"] = (3, None, ["p\n"], "<planted>")
linecache.cache["gone.py"] = (1, 1.0, ["g\n"], os.path.join(d, "gone.py"))
linecache.checkcache()
print("<planted>" in linecache.cache, "gone.py" in linecache.cache, repr(linecache.getline("<planted>", 1)))
print(linecache.lazycache(os.path.join(d, "inline.py"), {"__name__": "m", "__loader__": object()}))


class Loader:
    def __init__(self, answer):
        self.answer = answer

    def get_source(self, name):
        if isinstance(self.answer, Exception):
            raise self.answer
        return self.answer


# A loader without text, or one that fails, gives no lines.
for answer in [None, ImportError("no"), b"bytes are not text"]:
    g = {"__name__": "nowhere", "__loader__": Loader(answer)}
    print(repr(linecache.getline("nowhere_mod.py", 1, g)))

# The loader of __spec__ is asked, under the spec's name.
class Spec:
    name = "spec.name"
    class loader:
        @staticmethod
        def get_source(name):
            return f"# source of {name}\n"


print(repr(linecache.getline("spec_mod.py", 1, {"__name__": "other", "__spec__": Spec()})))
shutil.rmtree(d)
