# The CPU-bound work every mode splits: local integer arithmetic in a
# module-level function that reads one module global (shared, as in real
# programs). work(n) does n rounds; its result depends only on n.
SCALE = 7

def work(n):
    acc = 0
    x = 12345
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        acc += (x >> 3) % SCALE
    return acc
