# Which member of a zip archive provides a module when it has a compiled
# file (.pyc) beside its source: the compiled file while it matches the
# source (its time stamp and size, or a checked hash of it), the source
# otherwise. A compiled file with no source is used as it is; one that
# cannot be used, with nothing to fall back on, fails the import.
from builtins import compile
import _imp
import importlib.util
import marshal
import os
import shutil
import sys
import tempfile
import time
import zipfile
import zipimport

tmp = tempfile.mkdtemp(prefix="dz-zipcompiled-%d-" % os.getpid())
archive = os.path.join(tmp, "mods.zip")
STAMP = (2021, 6, 15, 10, 30, 42)
seconds = int(time.mktime(STAMP + (0, 0, -1)))
SOURCE = b"ORIGIN = 'source'\n"
BODY = marshal.dumps(compile("ORIGIN = 'compiled'\n", "compiled-form", "exec"))


def pyc(flags, key, magic=importlib.util.MAGIC_NUMBER, body=BODY):
    return magic + flags.to_bytes(4, "little") + key + body


def stamped(mtime, size):
    return pyc(0, mtime.to_bytes(4, "little") + size.to_bytes(4, "little"))


beside_source = {
    "ts_fresh": stamped(seconds, len(SOURCE)),
    "ts_one_second_off": stamped(seconds + 1, len(SOURCE)),
    "ts_older": stamped(seconds - 60, len(SOURCE)),
    "ts_other_size": stamped(seconds, len(SOURCE) + 1),
    "hash_checked_match": pyc(3, importlib.util.source_hash(SOURCE)),
    "hash_checked_other": pyc(3, importlib.util.source_hash(b"X = 1\n")),
    "hash_unchecked_other": pyc(1, importlib.util.source_hash(b"X = 1\n")),
    "bad_magic": pyc(0, bytes(8), magic=b"\0\0\r\n"),
    "bad_flags": pyc(4, bytes(8)),
    "cut_header": importlib.util.MAGIC_NUMBER + b"\0\0",
    "bad_marshal": pyc(1, bytes(8), body=b"\xff\x00"),
}
alone = {
    "lone_fresh": stamped(12345, 1),
    "lone_bad_magic": pyc(0, bytes(8), magic=b"\0\0\r\n"),
    "lone_not_code": pyc(1, bytes(8), body=marshal.dumps(42)),
}
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in beside_source.items():
        z.writestr(zipfile.ZipInfo(name + ".py", STAMP), SOURCE)
        z.writestr(zipfile.ZipInfo(name + ".pyc", STAMP), data)
    for name, data in alone.items():
        z.writestr(zipfile.ZipInfo(name + ".pyc", STAMP), data)
    z.writestr(zipfile.ZipInfo("pkg/__init__.py", STAMP), SOURCE)
    z.writestr(zipfile.ZipInfo("pkg/__init__.pyc", STAMP), stamped(seconds, len(SOURCE)))
    z.writestr("crlf.py", b"A = 1\r\nB = '''x\r\ny'''\rC = 3\r\n")


def short(path):
    return path.replace(archive, "ARCHIVE")


sys.path.insert(0, archive)
try:
    for name in list(beside_source) + ["lone_fresh"]:
        module = __import__(name)
        print(name, module.ORIGIN, os.path.basename(module.__file__))
    import pkg
    print("pkg", pkg.ORIGIN, short(pkg.__file__), [short(p) for p in pkg.__path__])
    import crlf
    print("crlf", crlf.A, repr(crlf.B), crlf.C)

    for name in ("lone_bad_magic", "lone_not_code"):
        try:
            __import__(name)
        except (ImportError, TypeError) as e:
            print(name, type(e).__name__, short(str(e)))

    # Source text is there for every module with a source member.
    importer = zipimport.zipimporter(archive)
    print(importer.get_source("ts_fresh") == SOURCE.decode(), importer.get_source("lone_fresh"))

    # _imp.check_hash_based_pycs (--check-hash-based-pycs) overrides the
    # flags of hash-based files: 'always' checks even unchecked ones,
    # 'never' checks none.
    saved = _imp.check_hash_based_pycs
    try:
        for mode in ("always", "never"):
            _imp.check_hash_based_pycs = mode
            print(mode, [os.path.basename(importer.get_filename(name))
                         for name in ("hash_checked_other", "hash_unchecked_other")])
    finally:
        _imp.check_hash_based_pycs = saved
finally:
    sys.path.remove(archive)
    shutil.rmtree(tmp)
