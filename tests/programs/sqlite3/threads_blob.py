# One blob shared by threads: each write and read moves the one position
# under the blob's lock, so four writers of one byte at a time fill the
# blob exactly and four readers of read(1) see every byte once. Item
# writes from threads touch only their own bytes.
import sqlite3
import threading

SIZE = 40000
con = sqlite3.connect(":memory:", check_same_thread=False)
con.execute("create table b(x blob)")
con.execute("insert into b values (zeroblob(?))", (SIZE,))
blob = con.blobopen("b", "x", 1)


def run(target, n=4):
    threads = [threading.Thread(target=target, args=(k,)) for k in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def writer(k):
    mark = bytes([k + 1])
    for _ in range(SIZE // 4):
        blob.write(mark)


run(writer)
data = blob[:]
print(blob.tell(), data.count(0), sorted(data.count(k + 1) for k in range(4)))

blob.seek(0)
got = [0] * 4


def reader(k):
    while blob.read(1):
        got[k] += 1


run(reader)
print(sum(got), blob.tell(), blob.read())


# Each thread owns every fourth byte and writes it by index; a stepped
# slice read gives one thread's bytes back.
def indexer(k):
    for i in range(k, 400, 4):
        blob[i] = 10 + k


run(indexer)
print(set(blob[0:400:4]), set(blob[3:400:4]), blob[400] in (1, 2, 3, 4))
blob.close()
con.close()
