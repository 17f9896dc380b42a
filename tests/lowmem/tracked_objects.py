# Memory exhausted by objects the cycle collector tracks: a collection
# asked for afterwards, and the ones of the exit, find no memory for their
# working storage and are given up instead of ending the process.
l = []
try:
    while True:
        l.append([len(l)])
except MemoryError:
    print("MemoryError", len(l) > 100_000)
import gc
print(gc.collect() >= 0)
print("end")
