# A cursor shared by threads: concurrent fetches hand out every row
# exactly once, and concurrent executions on one cursor run one after the
# other, each leaving a consistent result.
import sqlite3
import threading

con = sqlite3.connect(":memory:", check_same_thread=False)
con.execute("create table t(n)")
con.executemany("insert into t values (?)", ((i,) for i in range(2000)))
cur = con.execute("select n from t")
seen = [[] for _ in range(4)]


def fetcher(k):
    while True:
        row = cur.fetchone()
        if row is None:
            return
        seen[k].append(row[0])


threads = [threading.Thread(target=fetcher, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
everything = sorted(n for part in seen for n in part)
print(len(everything), everything == list(range(2000)))

shared = con.cursor()
results = []
lock = threading.Lock()


def executor(k):
    for _ in range(50):
        shared.execute("insert into t values (?)", (k,))
        with lock:
            results.append(shared.rowcount)


threads = [threading.Thread(target=executor, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(set(results), con.execute("select count(*) from t where n < 4 and rowid > 2000").fetchone())
con.close()
