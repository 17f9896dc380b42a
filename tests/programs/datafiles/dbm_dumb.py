# dbm.dumb: the two-file format, flags, sync/close/reorganize, errors.
import dbm
import dbm.dumb as dumb
import os
import tempfile

tmp = tempfile.mkdtemp()
base = os.path.join(tmp, "db")

with dumb.open(base, "n") as db:
    db["alpha"] = "one"
    db[b"beta"] = b"\x00\xff"
    db["caf\u00e9"] = "cr\u00e8me"
    print(sorted(db.keys()))
    print(db[b"alpha"], db["beta"], db["caf\u00e9"])
    print(len(db), "alpha" in db, b"gamma" in db, 3 in db)
    # Membership is a lookup by hash: unhashable objects raise TypeError.
    for unhashable in ([b"alpha"], bytearray(b"alpha")):
        try:
            unhashable in db
        except TypeError:
            print("TypeError for", type(unhashable).__name__)
    print(db.get("gamma"), db.setdefault("gamma", b"3"), db["gamma"])
    for bad_key, bad_value in ((1, b"v"), (b"k", 2)):
        try:
            db[bad_key] = bad_value
        except TypeError as exc:
            print("TypeError:", exc)
    try:
        db["missing"]
    except KeyError as exc:
        print("KeyError", exc)

print(sorted(f for f in os.listdir(tmp)))
# The index: one line per key, the key decoded as Latin-1.
with open(base + ".dir", encoding="latin-1") as fh:
    lines = sorted(fh.read().splitlines())
print([line.split(", (")[0] for line in lines])
print(dbm.whichdb(base))

# Growing a value moves it; shrinking keeps its place. reorganize() drops
# the holes and keeps every value.
with dumb.open(base, "w") as db:
    db["alpha"] = b"x" * 1000
    db["alpha"] = b"short"
    del db["gamma"]
    before = os.path.getsize(base + ".dat")
    db.reorganize()
    after = os.path.getsize(base + ".dat")
    print(before > after, after == sum(len(db[k]) for k in db))
    print(sorted((k, db[k]) for k in db))

# A database written by hand in the documented format reads back.
hand = os.path.join(tmp, "hand")
with open(hand + ".dat", "wb") as fh:
    fh.write(b"hello world")
with open(hand + ".dir", "w", encoding="latin-1") as fh:
    fh.write("'first', (0, 5)\n'second', (6, 5)\n")
with dumb.open(hand, "r") as db:
    print(db["first"], db["second"], sorted(db))
    try:
        db["third"] = b"x"
    except dumb.error as exc:
        print("error:", exc)

# Read-only and closed databases; flag checks; missing files.
db = dumb.open(base, "r")
db.close()
db.close()
try:
    db["alpha"]
except dumb.error as exc:
    print("error:", exc)
try:
    dumb.open(base, "x")
except ValueError as exc:
    print("ValueError:", exc)
try:
    dumb.open(os.path.join(tmp, "absent"), "w")
except OSError as exc:
    print(type(exc).__name__)
print(dumb.error is OSError)

# The mode (less the umask) applies to created files.
old = os.umask(0o022)
with dumb.open(os.path.join(tmp, "moded"), "c", 0o640):
    pass
os.umask(old)
print(oct(os.stat(os.path.join(tmp, "moded.dat")).st_mode & 0o777),
      oct(os.stat(os.path.join(tmp, "moded.dir")).st_mode & 0o777))

# Changes survive only through sync() or close(); a 'n' open starts empty.
db = dumb.open(base, "c")
db["late"] = b"1"
db.sync()
with dumb.open(base, "r") as again:
    print(again["late"])
db.close()
with dumb.open(base, "n") as db:
    print(len(db))
