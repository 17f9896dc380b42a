# Row and Blob against their documented surface: name lookup by full
# upper-casing, keys of other types, a Row of a closed cursor, the classes'
# immutability, Blob instantiation, item types, seek overflow, deletion
# and closing after the connection.
import sqlite3

con = sqlite3.connect(":memory:")
cur = con.execute("select 1 as id, 2 as straße, 3 as k")
r = sqlite3.Row(cur, cur.fetchone())


class Two:
    def __index__(self):
        return 2


for key in ("ID", "STRASSE", "K", "\u212a", "missing", Two(), True, slice(None, None, -1)):
    try:
        print(repr(r[key]))
    except IndexError as e:
        print("IndexError", e)
cur.close()
try:
    sqlite3.Row(cur, (1,))
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)
for cls in (sqlite3.Row, sqlite3.Blob):
    try:
        cls.extra = 1
    except TypeError:
        print("TypeError", cls.__name__, hasattr(cls, "extra"))

con.execute("create table b(x blob)")
con.execute("insert into b values (x'00010203040506070809')")
blob = con.blobopen("b", "x", 1)
try:
    type(blob)()
except TypeError as e:
    print("TypeError", e)
for value in (b"a", 1.0, 256, -1):
    try:
        blob[0] = value
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
blob.seek(5)
for args in ((2**31 - 1, 1), (1, 2), (-1, 0), (0, 3)):
    try:
        blob.seek(*args)
    except (OverflowError, ValueError) as e:
        print(type(e).__name__, e)
for key in (0, slice(0, 2)):
    try:
        del blob[key]
    except TypeError as e:
        print("TypeError", e)
blob[1:10:3] = b"xyz"
blob[-1] = 255
print(blob[:], blob[::-3], blob.tell())
try:
    blob[2:4] = b"abc"
except IndexError as e:
    print("IndexError", e)
con.close()
try:
    blob.read()
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)
print(blob.close(), blob.close())
