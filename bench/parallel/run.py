# One measured run: MODE ROUNDS N, read from the PARALLEL_ARGS environment
# variable ("threads 2000000 4"). Splits ROUNDS over N workers:
#   threads  N threads of this interpreter calling work()
#   interps  N sub-interpreters, each called from its own thread
#            (Interpreter.call_in_thread)
#   tpe      ThreadPoolExecutor(N), one submitted call per worker
#   ipe      InterpreterPoolExecutor(N), one submitted call per worker (the
#            initializer puts the kernel on each worker's sys.path)
#   one      work(ROUNDS) on the main thread (also the process anchor)
# Prints the mode, N and the wall time of the parallel part.
import os
import sys
import threading
import time

sys.path.insert(0, os.environ.get('PARALLEL_DIR', '.'))
import kernel

mode, rounds, n = os.environ['PARALLEL_ARGS'].split()
rounds = int(rounds)
n = int(n)
per = rounds // n

t0 = time.perf_counter()
if mode == 'one':
    kernel.work(rounds)
elif mode == 'threads':
    ts = [threading.Thread(target=kernel.work, args=(per,)) for _ in range(n)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
elif mode == 'interps':
    from concurrent import interpreters
    subs = [interpreters.create() for _ in range(n)]
    for s in subs:
        s.exec(f"import sys\nsys.path.insert(0, {os.environ.get('PARALLEL_DIR', '.')!r})\nimport kernel")
    def go():
        return __import__('kernel').work(__import__('__main__').per)
    for s in subs:
        s.prepare_main(per=per)
    t0 = time.perf_counter()
    ts = [s.call_in_thread(go) for s in subs]
    for t in ts:
        t.join()
elif mode == 'tpe':
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(n) as pool:
        for f in [pool.submit(kernel.work, per) for _ in range(n)]:
            f.result()
elif mode == 'ipe':
    from concurrent.futures import InterpreterPoolExecutor
    def add_path(where):
        __import__('sys').path.insert(0, where)
    def go(rounds):
        return __import__('kernel').work(rounds)
    with InterpreterPoolExecutor(n, initializer=add_path,
                                 initargs=(os.environ.get('PARALLEL_DIR', '.'),)) as pool:
        for f in [pool.submit(go, per) for _ in range(n)]:
            f.result()
else:
    raise SystemExit(f'unknown mode {mode}')
print(f'{mode} {n} {time.perf_counter() - t0:.3f}')
