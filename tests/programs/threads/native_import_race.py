# Threads racing to import the same native modules for the first time: the
# module is in sys.modules while its set-up fills it, and every thread must
# get it only once it is complete (each checks an attribute the set-up makes
# last-ish or among many).
import sys
import threading

CASES = [("_ast", "AST"), ("_ast", "Interpolation"), ("_ssl", "SSLError"),
         ("_sqlite3", "Connection"), ("pyexpat", "ParserCreate"),
         ("_elementtree", "Element"), ("_socket", "socket"),
         ("_codecs_jp", "getcodec"), ("_multibytecodec", "MultibyteIncrementalDecoder"),
         ("_asyncio", "Task"), ("_interpreters", "create"), ("_csv", "reader")]
names = sorted({name for name, _ in CASES})
print("not imported yet:", [n for n in names if n in sys.modules])

THREADS = 6
start = threading.Barrier(THREADS)
missing = []

def importer(k):
    start.wait()
    order = CASES[k % len(CASES):] + CASES[:k % len(CASES)]
    for name, attr in order:
        mod = __import__(name)
        if not hasattr(mod, attr):
            missing.append((name, attr))

threads = [threading.Thread(target=importer, args=(k,)) for k in range(THREADS)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("missing attributes:", missing)
print("all imported:", all(n in sys.modules for n in names))
