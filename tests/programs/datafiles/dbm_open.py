# dbm.open chooses a backend with whichdb; dbm.sqlite3 works on one file.
import dbm
import dbm.sqlite3 as dsq
import os
import sqlite3
import tempfile

tmp = tempfile.mkdtemp()
path = lambda name: os.path.join(tmp, name)

for name in ("dbm.gnu", "dbm.ndbm"):
    try:
        __import__(name)
    except ImportError:
        print(name, "unavailable")

# A new database goes to the first available backend: dbm.sqlite3.
print(dbm.whichdb(path("new")))
with dbm.open(path("new"), "c") as db:
    db["k"] = "v"
    db[b"\x00"] = bytearray(b"\x01")
print(dbm.whichdb(path("new")))
with dbm.open(path("new")) as db:
    print(sorted(db.keys()), db["k"], db[b"\x00"])
    try:
        db["k"] = "w"
    except dbm.error as exc:
        print("read-only:", type(exc).__name__)

# An existing dumb database is opened by dbm.dumb.
import dbm.dumb
with dbm.dumb.open(path("old"), "c") as db:
    db["x"] = "y"
print(dbm.whichdb(path("old")))
with dbm.open(path("old"), "w") as db:
    print(type(db).__module__, db["x"])

# Files that are no database, and files that are missing.
with open(path("junk"), "wb") as fh:
    fh.write(b"not a database at all")
print(repr(dbm.whichdb(path("junk"))))
with open(path("gdbm"), "wb") as fh:
    fh.write(b"\xce\x9a\x57\x13" + bytes(12))
print(dbm.whichdb(path("gdbm")))
cases = [(path("junk"), "r"), (path("gdbm"), "r"), (path("absent"), "r"),
         (path("absent"), "w")]
for file, flag in cases:
    try:
        dbm.open(file, flag)
    except dbm.error[0] as exc:
        print("dbm.error:", exc)
print(dbm.error[0].__name__, issubclass(dbm.error[0], Exception),
      dbm.error[1] is OSError)
print(os.path.exists(path("absent")))

# dbm.sqlite3 directly: flags, mapping methods, errors.
with dsq.open(path("s.sqlite"), "c") as db:
    db["caf\u00e9"] = "\u00e9t\u00e9"
    db[b"k2"] = memoryview(b"v2")
    print(db["caf\u00e9"], db[b"k2"], len(db), "k2" in db, "nope" in db, 5 in db)
    del db["k2"]
    print(db.get("k2"), db.setdefault("k3", b"d"), sorted(db))
    for bad in ((1, b"v"), (b"k", 1.5)):
        try:
            db[bad[0]] = bad[1]
        except TypeError:
            print("TypeError")
    for op in (lambda: db["zz"], lambda: db.__delitem__("zz")):
        try:
            op()
        except KeyError as exc:
            print("KeyError", exc)
    db.reorganize()
    # A key holding SQL text is bound as data, never run.
    db["x'); DROP TABLE Dict; --"] = b"safe"
    print(db["x'); DROP TABLE Dict; --"])
db.close()
try:
    db["k3"]
except dsq.error as exc:
    print("closed:", issubclass(dsq.error, OSError))
for op in (lambda: db.__setitem__("k", "v"), lambda: len(db), lambda: "k3" in db,
           lambda: list(db), db.clear, db.reorganize):
    try:
        op()
    except dsq.error as exc:
        print("closed:", exc)

# The file is a plain SQLite database with a table Dict of blobs.
con = sqlite3.connect(path("s.sqlite"))
print(sorted(con.execute("SELECT key, value FROM Dict")))
con.close()

with dsq.open(path("s.sqlite"), "w") as db:
    db.clear()
    print(len(db))
with dsq.open(path("s.sqlite"), "n") as db:
    print(len(db))
for file, flag in ((path("none.sqlite"), "r"), (path("none.sqlite"), "w")):
    try:
        dsq.open(file, flag)
    except dsq.error:
        print("error for", flag)
try:
    dsq.open(path("s.sqlite"), "rw")
except ValueError as exc:
    print("ValueError:", exc)
old = os.umask(0o022)
dsq.open(path("moded"), "c", 0o600).close()
os.umask(old)
print(oct(os.stat(path("moded")).st_mode & 0o777))
