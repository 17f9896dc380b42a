# A database file whose schema was written by someone else: odd declared
# types and column names must not break a reader that asks for type
# detection.
import os
import shutil
import sqlite3
import tempfile

d = tempfile.mkdtemp()
path = os.path.join(d, "foreign.db")
maker = sqlite3.connect(path)
maker.execute('create table q(a "(weird", b " spaced", c "", d "[x]", e "DATE(10)")')
maker.execute("insert into q values (1, 'two', x'03', 4.5, '2024-01-02')")
maker.commit()
maker.close()

sqlite3.register_converter("DATE", lambda raw: ("date", raw))
both = sqlite3.PARSE_DECLTYPES | sqlite3.PARSE_COLNAMES
reader = sqlite3.connect(path, detect_types=both)
cur = reader.execute('select a, b, c, d, e, a as "[", b as "x [unclosed" from q')
print(cur.fetchone())
print([col[0] for col in cur.description])
print(reader.execute("select count(*), max(a) from q").fetchone())
reader.close()
shutil.rmtree(d)
