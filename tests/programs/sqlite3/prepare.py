# What preparation accepts: comments around one statement, nothing but a
# comment, the connection's call; and what it refuses.
import sqlite3

con = sqlite3.connect(":memory:")
cur = con.execute("-- only a comment")
print(cur.description, cur.rowcount, cur.fetchall())
print(con.execute("select 1 -- trailing comment").fetchall())
print(con.execute("/* lead */ select 2; -- and more\n /* block */ ").fetchall())
for bad in ("select 1; select 2", "select 1; /* c */ ;", "select 1;\nselect 2", "select 1\0", 42, "selec 1"):
    try:
        con.execute(bad)
    except (sqlite3.Error, TypeError) as e:
        print(type(e).__name__, e)
st = con("select 1")
print(type(st).__name__, type(st).__module__, type(st) is sqlite3.Statement)
try:
    con("select 1; select 2")
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)
print(con.execute("select :n || :n", {"n": "a"}).fetchall())
