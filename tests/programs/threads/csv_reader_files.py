# Threads each read their own CSV file while others read theirs, and four
# more share one reader over one file: every row arrives whole, as written,
# with lines of different lengths per thread, and a shared reader hands
# each row to one thread only (or reports that its file moved under it).
import csv
import os
import tempfile
import threading

tmp = tempfile.mkdtemp()


def make(n, rows):
    path = os.path.join(tmp, "f%d.csv" % n)
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows(rows)
    return path


def rows_for(n):
    return [[str(n), "é" * (n % 3) + "x" * (n * 7 + i % 11), '"q"' * (i % 2), str(i)] for i in range(300)]


ok = []


def own(n):
    path = make(n, rows_for(n))
    for _ in range(5):
        with open(path, newline="", encoding="utf-8") as f:
            ok.append(list(csv.reader(f)) == rows_for(n))


threads = [threading.Thread(target=own, args=(n,)) for n in range(6)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(ok), all(ok))

shared_rows = [[str(i), "v" * (i % 13), "é" * (i % 4)] for i in range(2000)]
path = make(99, shared_rows)
seen = []
errors = []
with open(path, newline="", encoding="utf-8") as f:
    r = csv.reader(f)

    def take():
        mine = []
        while True:
            try:
                row = next(r)
            except StopIteration:
                break
            except (csv.Error, RuntimeError) as e:
                errors.append(type(e).__name__)
                continue
            mine.append(row)
        seen.append(mine)

    threads = [threading.Thread(target=take) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
got = [row for mine in seen for row in mine]
by_key = {row[0]: row for row in shared_rows}
print(all(by_key.get(row[0]) == row for row in got), len(set(row[0] for row in got)) == len(got))
print(len(got) + len(errors) >= 2000, len(got) <= 2000)
for name in os.listdir(tmp):
    os.remove(os.path.join(tmp, name))
os.rmdir(tmp)
