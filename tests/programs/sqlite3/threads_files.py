# Threads on one database file: SQLITE_BUSY after a short busy timeout,
# concurrent writers, one connection shared by threads, check_same_thread,
# interrupt from another thread (also racing close), connect(factory=...).
import os
import shutil
import sqlite3
import tempfile
import threading

d = tempfile.mkdtemp()
path = os.path.join(d, "shared.db")
setup = sqlite3.connect(path)
setup.execute("pragma journal_mode=wal")
setup.execute("create table t(x)")
setup.commit()
setup.close()

a = sqlite3.connect(path, timeout=0.05)
a.execute("begin immediate")
a.execute("insert into t values (1)")
result = []


def blocked():
    b = sqlite3.connect(path, timeout=0.05)
    try:
        b.execute("insert into t values (2)")
    except sqlite3.OperationalError as e:
        result.append((str(e), e.sqlite_errorcode, e.sqlite_errorname))
    result.append(b.execute("select count(*) from t").fetchone())
    b.close()


th = threading.Thread(target=blocked)
th.start()
th.join()
print(result)
a.commit()
a.close()


def writer(n):
    c = sqlite3.connect(path, timeout=10)
    for i in range(50):
        with c:
            c.execute("insert into t values (?)", (n * 1000 + i,))
    c.close()


threads = [threading.Thread(target=writer, args=(n,)) for n in range(4)]
for th in threads:
    th.start()
for th in threads:
    th.join()
check = sqlite3.connect(path)
print(check.execute("select count(*) from t").fetchone())
check.close()

shared = sqlite3.connect(":memory:", check_same_thread=False, isolation_level=None)
shared.execute("create table s(x)")
shared.create_function("inc", 1, lambda v: v + 1)


def use_shared(n):
    for i in range(100):
        shared.execute("insert into s values (inc(?))", (i,))
        shared.execute("select count(*) from s").fetchone()


threads = [threading.Thread(target=use_shared, args=(n,)) for n in range(4)]
for th in threads:
    th.start()
for th in threads:
    th.join()
print(shared.execute("select count(*), sum(x) from s").fetchone())

own = sqlite3.connect(":memory:")
errors = []


def foreign():
    for op in (lambda: own.execute("select 1"), own.close, own.commit):
        try:
            op()
        except sqlite3.ProgrammingError as e:
            errors.append(str(e))
    own.interrupt()
    own.total_changes


th = threading.Thread(target=foreign)
th.start()
th.join()
print(errors)
print(own.execute("select 1").fetchone())

done = threading.Event()


def interrupter(con):
    while not done.is_set():
        try:
            con.interrupt()
        except sqlite3.ProgrammingError as e:
            errors.append(str(e))
            return
        done.wait(0.005)


con = sqlite3.connect(":memory:")
th = threading.Thread(target=interrupter, args=(con,))
th.start()
try:
    con.execute("with recursive c(n) as (select 1 union all select n + 1 from c) select count(*) from c").fetchone()
except sqlite3.OperationalError as e:
    print("OperationalError", e, e.sqlite_errorcode, e.sqlite_errorname)
con.close()
th.join()
print(errors[-1])
done.set()


class Sub(sqlite3.Connection):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.tag = "initialised"


s = sqlite3.connect(":memory:", factory=Sub)
# connect() opens the database itself: the subclass's __init__ does not run.
print(type(s).__name__, hasattr(s, "tag"), s.execute("select 7").fetchone())
shutil.rmtree(d)
