# Rows written to one writer from several threads arrive whole: every line
# reads back as one of the rows given, and none is lost.
import csv
import io
import threading

f = io.StringIO()
w = csv.writer(f)


def work(n):
    for i in range(150):
        w.writerow([n, i, "a,b", 'q"q'])


threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
rows = list(csv.reader(io.StringIO(f.getvalue(), newline="")))
print(len(rows))
print(all(r[2:] == ["a,b", 'q"q'] for r in rows))
print(sorted((int(r[0]), int(r[1])) for r in rows) == [(n, i) for n in range(4) for i in range(150)])
