# Memory filled, then json.loads and pickle.loads each decode a document of
# many small objects: the native decoder that finds no memory for an object
# raises MemoryError, and memory given back afterwards serves another.
import json
import pickle

data = [[i, str(i), (i, None)] for i in range(100_000)]
text = json.dumps(data)
blob = pickle.dumps(data)
data = None
for name, decode, doc in (("json", json.loads, text), ("pickle", pickle.loads, blob)):
    hog = []
    try:
        while True:
            hog.append(bytearray(1 << 16))
    except MemoryError:
        pass
    del hog[-16:]
    kept = []
    try:
        while True:
            kept.append(decode(doc))
    except MemoryError:
        print(name, "MemoryError")
    kept = hog = None
    print(name, len(decode(doc)))
