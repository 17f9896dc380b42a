# Threads racing to complete the same native futures: exactly one
# set_result, set_exception or cancel wins each future, the outcome never
# changes afterwards, and every done callback is handed to the loop once,
# also when callbacks are added while another thread completes the future.
import threading
import _asyncio


class Loop:
    def __init__(self):
        self.lock = threading.Lock()
        self.scheduled = []
    def call_soon(self, cb, fut, context=None):
        with self.lock:
            self.scheduled.append((cb, fut))
    def get_debug(self):
        return False


loop = Loop()
N, THREADS = 300, 4
futures = [_asyncio.Future(loop=loop) for _ in range(N)]
wins = [[] for _ in range(N)]
start = threading.Barrier(THREADS + 1)


def completer(k):
    start.wait()
    for i, f in enumerate(futures):
        try:
            if k % 3 == 0:
                f.set_result(k)
                won = True
            elif k % 3 == 1:
                f.set_exception(ValueError(k))
                won = True
            else:
                won = f.cancel()
        except Exception:
            won = False
        if won:
            wins[i].append(k)


def adder():
    start.wait()
    for f in futures:
        for j in range(3):
            f.add_done_callback(j)


threads = [threading.Thread(target=completer, args=(k,)) for k in range(THREADS)]
threads.append(threading.Thread(target=adder))
for t in threads:
    t.start()
for t in threads:
    t.join()

one_winner = all(len(w) == 1 for w in wins)
consistent = True
for f, w in zip(futures, wins):
    k = w[0]
    if k % 3 == 0:
        consistent &= f.result() == k
    elif k % 3 == 1:
        consistent &= f.exception().args == (k,)
    else:
        consistent &= f.cancelled()
per_future = {}
for cb, fut in loop.scheduled:
    per_future.setdefault(id(fut), []).append(cb)
each_once = all(sorted(cbs) == [0, 1, 2] for cbs in per_future.values()) and len(per_future) == N
print(one_winner, consistent, each_once)
