# A database file whose column name is not UTF-8 (the schema text in the
# file was changed from outside): reading the name is refused, and an
# authorizer is never shown the name (the statement is denied).
import os, sqlite3, tempfile

tmp = tempfile.TemporaryDirectory()
path = os.path.join(tmp.name, "odd.db")
con = sqlite3.connect(path)
con.execute('create table t("ZQZQ" int)')
con.execute("insert into t values (7)")
con.commit()
con.close()
with open(path, "rb") as f:
    data = f.read()
with open(path, "wb") as f:
    f.write(data.replace(b"ZQZQ", b"\xff\xfeZQ"))

con = sqlite3.connect(path)
for label, sql in (("value", "select rowid, * from t"), ("named", "select rowid as r from t")):
    try:
        cur = con.execute(sql)
        print(label, [d[0] for d in cur.description], cur.fetchall())
    except ValueError as e:
        print(label, "ValueError", e)
seen = []
def authorizer(action, arg1, arg2, db, source):
    seen.append(arg2)
    return sqlite3.SQLITE_OK
con.set_authorizer(authorizer)
try:
    con.execute("select * from t")
except sqlite3.DatabaseError as e:
    # SQLite names the column in its message; its bad bytes are replaced.
    print(type(e).__name__, ascii(str(e)))
print("ZQ" in "".join(s for s in seen if s))
con.close()
tmp.cleanup()
