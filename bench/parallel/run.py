# One measured run: MODE ROUNDS N [KERNEL], read from the PARALLEL_ARGS
# environment variable ("threads 2000000 4 calls"; KERNEL is a function of
# kernel.py, "work" by default). Splits ROUNDS over N workers:
#   threads  N threads of this interpreter calling the kernel
#   interps  N sub-interpreters, each called from its own thread
#            (Interpreter.call_in_thread)
#   tpe      ThreadPoolExecutor(N), one submitted call per worker
#   ipe      InterpreterPoolExecutor(N), one submitted call per worker (the
#            initializer puts the kernel on each worker's sys.path)
#   one      the kernel over ROUNDS on the main thread (also the process anchor)
# Prints the mode, N, the kernel and the wall time and CPU time of the
# parallel part.
import os
import sys
import threading
import time

sys.path.insert(0, os.environ.get('PARALLEL_DIR', '.'))
import kernel

args = os.environ["PARALLEL_ARGS"].split()
mode, rounds, n = args[:3]
name = args[3] if len(args) > 3 else "work"
work = getattr(kernel, name)
rounds = int(rounds)
n = int(n)
per = rounds // n

t0 = time.perf_counter()
c0 = time.process_time()
if mode == 'one':
    work(rounds)
elif mode == 'threads':
    ts = [threading.Thread(target=work, args=(per,)) for _ in range(n)]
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
        main = __import__("__main__")
        return getattr(__import__("kernel"), main.name)(main.per)
    for s in subs:
        s.prepare_main(per=per, name=name)
    t0 = time.perf_counter()
    c0 = time.process_time()
    ts = [s.call_in_thread(go) for s in subs]
    for t in ts:
        t.join()
    for s in subs:
        s.close()
elif mode == 'tpe':
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(n) as pool:
        for f in [pool.submit(work, per) for _ in range(n)]:
            f.result()
elif mode == 'ipe':
    from concurrent.futures import InterpreterPoolExecutor
    def add_path(where):
        __import__('sys').path.insert(0, where)
    def go(rounds, name):
        return getattr(__import__("kernel"), name)(rounds)
    with InterpreterPoolExecutor(n, initializer=add_path,
                                 initargs=(os.environ.get('PARALLEL_DIR', '.'),)) as pool:
        for f in [pool.submit(go, per, name) for _ in range(n)]:
            f.result()
else:
    raise SystemExit(f'unknown mode {mode}')
print(f"{mode} {n} {name} wall {time.perf_counter() - t0:.3f} cpu {time.process_time() - c0:.3f}")
