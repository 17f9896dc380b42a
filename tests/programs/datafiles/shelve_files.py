# shelve: pickled values over dbm files, writeback, protocols, closing.
import dbm
import os
import pickle
import shelve
import tempfile

tmp = tempfile.mkdtemp()
name = os.path.join(tmp, "shelf")

with shelve.open(name) as sh:
    sh["list"] = [1, 2]
    sh["nested"] = {"a": (1.5, None), "b": {3}}
    sh["caf\u00e9"] = b"bytes"
    sh["list"].append(3)          # not written back without writeback
    print(sh["list"], sorted(sh), len(sh), "list" in sh, "nope" in sh)
    print(sh.get("nope", "default"), sh["nested"])
    del sh["caf\u00e9"]
    try:
        sh["caf\u00e9"]
    except KeyError:
        print("KeyError")
print(dbm.whichdb(name))

# The values are pickles of DEFAULT_PROTOCOL, under UTF-8 keys.
with dbm.open(name, "r") as db:
    raw = db[b"list"]
    print(pickle.loads(raw), raw[1] == pickle.DEFAULT_PROTOCOL)

# protocol= chooses the pickle protocol.
with shelve.open(name, protocol=2) as sh:
    sh["p2"] = "x"
with dbm.open(name, "r") as db:
    print(db[b"p2"][:2])

# writeback: values read are cached; sync() writes them back and empties
# the cache.
sh = shelve.open(name, writeback=True)
sh["list"].append(4)
print(sh.writeback, list(sh.cache))
sh.sync()
print(sh.cache)
sh["fresh"] = []
sh["fresh"].append("in place")
sh.close()
with shelve.open(name, "r") as sh:
    print(sh["list"], sh["fresh"])
    try:
        sh["x"] = 1
    except dbm.error:
        print("read-only")

# Operations on a closed shelf raise ValueError; close() twice is harmless.
sh.close()
for op in (lambda: sh["list"], lambda: sh.__setitem__("k", 1), lambda: len(sh),
           lambda: "list" in sh, lambda: sh.get("list"), lambda: list(sh)):
    try:
        op()
    except ValueError as exc:
        print("ValueError:", exc)

# Shelf over any mapping of bytes to bytes, with another key encoding.
store = {}
sh = shelve.Shelf(store, keyencoding="latin-1")
sh["\u00e9"] = 42
print(list(store), pickle.loads(store[b"\xe9"]), list(sh))
sh.close()
print(store == {b"\xe9": store[b"\xe9"]})

# DbfilenameShelf with flag 'n' starts empty; clear() empties the database.
with shelve.DbfilenameShelf(name, "n") as sh:
    print(len(sh))
    sh["a"] = 1
    sh["b"] = 2
    sh.clear()
    print(len(sh))
print(issubclass(shelve.DbfilenameShelf, shelve.Shelf), shelve.__all__)
