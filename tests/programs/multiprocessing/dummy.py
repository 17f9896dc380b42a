# multiprocessing.dummy: the multiprocessing API over threads; nothing is
# pickled, so lambdas and local objects travel.
import multiprocessing.dummy as md
import queue
import threading
from multiprocessing.dummy import connection


results = md.Queue()


def work(n, lock, shared):
    with lock:
        shared.append(n)
    results.put(n * 10)


if __name__ == "__main__":
    lock = md.Lock()
    shared = md.Manager().list()
    workers = [md.Process(target=work, args=(n, lock, shared), name="t%d" % n) for n in range(4)]
    print([w.exitcode for w in workers], isinstance(workers[0], threading.Thread))
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    print(sorted(results.get() for _ in workers), sorted(shared),
          [w.exitcode for w in workers], md.active_children())
    print(md.current_process() is threading.current_thread(), md.JoinableQueue is queue.Queue)

    gate = md.Event()
    waiter = md.Process(target=gate.wait)
    waiter.start()
    print(md.active_children() == [waiter])
    gate.set()
    waiter.join()

    with md.Pool(3) as pool:
        print(pool.map(lambda x: x * x, range(6)))
        print(pool.apply(lambda a, b: a - b, (10, 4)), pool.starmap(pow, [(2, 3), (3, 2)]))
        print(sorted(pool.imap_unordered(str.upper, "abc")))
        box = []
        print(pool.apply_async(box.append, (1,)).get(), box)

    v = md.Value("i", 1)
    v.value += 1
    print(v, v.value, md.Array("d", [1.5, 2]))
    m = md.Manager()
    print(m.dict(a=1), m.list("xy"), m.Namespace(k=2), m.Queue is queue.Queue)

    a, b = md.Pipe()
    a.send({"one": 1})
    print(b.poll(), b.recv(), b.poll(0))
    b.send_bytes(b"raw")
    print(a.recv_bytes())
    listener = connection.Listener()
    client = connection.Client(listener.address)
    server_side = listener.accept()
    client.send("ping")
    print(server_side.recv())
    server_side.send("pong")
    print(client.recv())
    listener.close()

    barrier = md.Barrier(2)
    t = md.Process(target=barrier.wait)
    t.start()
    print(barrier.wait() in (0, 1))
    t.join()
