# Blob I/O, online backup between files (with progress and both
# directions), and iterdump replayed into a fresh database.
import os
import shutil
import sqlite3
import tempfile

con = sqlite3.connect(":memory:")
con.execute("create table b(id integer primary key, data blob)")
con.execute("insert into b(data) values (zeroblob(8))")
con.execute("insert into b(data) values (?)", (b"hello world",))
with con.blobopen("b", "data", 1) as blob:
    print(len(blob), blob.tell())
    blob.write(b"abc")
    print(blob.tell())
    blob.seek(-2, os.SEEK_END)
    blob.write(b"YZ")
    blob.seek(0)
    print(blob.read(), blob.read(), blob.tell())
    blob[3] = ord("!")
    print(blob[3], blob[-1], blob[0:3], blob[::4])
    blob[5:7] = b"__"
    for bad in (lambda: blob.write(b"toolong!!"), lambda: blob.seek(9), lambda: blob.seek(0, 7),
                lambda: blob[8], lambda: blob.__setitem__(0, 256), lambda: blob.__setitem__(slice(0, 2), b"x"),
                lambda: blob.__delitem__(0), lambda: blob + b"x", lambda: blob * 2, lambda: b"x" in blob):
        try:
            bad()
        except (ValueError, IndexError, TypeError) as e:
            print(type(e).__name__, e)
print(con.execute("select data from b where id = 1").fetchone())
ro = con.blobopen("b", "data", 2, readonly=True)
print(ro.read(5))
try:
    ro.write(b"x")
except sqlite3.OperationalError as e:
    print("OperationalError", e)
ro.close()
try:
    ro.read()
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)
try:
    con.blobopen("b", "data", 99)
except sqlite3.OperationalError as e:
    print("OperationalError", e)

d = tempfile.mkdtemp()
src = sqlite3.connect(os.path.join(d, "src.db"))
src.execute("create table t(x)")
src.executemany("insert into t values (?)", [(i,) for i in range(2000)])
src.commit()
dst = sqlite3.connect(os.path.join(d, "dst.db"))
steps = []
src.backup(dst, pages=4, progress=lambda status, remaining, total: steps.append((status, remaining, total)))
print(dst.execute("select count(*), sum(x) from t").fetchone())
print(len(steps) > 1, steps[-1][1], steps[0][2] == steps[-1][2])
# The other direction, with a whole-database step.
dst.execute("insert into t values (-1)")
dst.commit()
dst.backup(src)
print(src.execute("select count(*), min(x) from t").fetchone())
mem = sqlite3.connect(":memory:")
src.backup(mem, name="main")
print(mem.execute("select count(*) from t").fetchone())
for bad in (lambda: src.backup(src), lambda: src.backup("x"), lambda: src.backup(mem, progress=5)):
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
mem.close()
try:
    src.backup(mem)
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)
src.close()
dst.close()

# iterdump, replayed.
a = sqlite3.connect(":memory:")
a.executescript("""
    create table "odd ""name"" "(k text primary key, v);
    insert into "odd ""name"" " values ('it''s', x'00ff'), ('n', NULL), ('f', 1.5);
    create view vv as select k from "odd ""name"" ";
""")
lines = list(a.iterdump())
for line in lines:
    print(line)
b = sqlite3.connect(":memory:")
b.executescript("\n".join(lines))
print(b.execute('select * from "odd ""name"" " order by k').fetchall())
print(b.execute("select * from vv order by k").fetchall())
shutil.rmtree(d)
