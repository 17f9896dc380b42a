# multiprocessing.dummy: exit codes of threads, who may start a Process and
# whose children it is, and the thread connections' byte and poll rules.
import multiprocessing.dummy as md
import threading
from multiprocessing.dummy import connection


def fail():
    raise ValueError("inside the thread")


if __name__ == "__main__":
    # An exception in run() gives exit code 1, a normal return 0; before
    # start() and while running, None.
    threading.excepthook = lambda args: None
    gate = md.Event()
    codes = {}
    for name, target in (("fine", lambda: None), ("fails", fail), ("waits", gate.wait)):
        p = md.Process(target=target)
        codes[name] = [p.exitcode]
        p.start()
        if name != "waits":
            p.join()
        codes[name].append(p.exitcode)
    gate.set()
    p.join()
    codes["waits"].append(p.exitcode)
    print(codes)

    # Any thread may start a Process; it is a child of the thread that
    # started it, not of the one that made it.
    release = md.Event()
    made_here = md.Process(target=release.wait)
    seen = {}

    def starter():
        made_here.start()
        seen["starter"] = md.active_children() == [made_here]

    helper = md.Process(target=starter)
    helper.start()
    helper.join()
    print(seen, md.active_children() == [], made_here.is_alive())
    release.set()
    made_here.join()

    # Bytes: offset and size pick a slice, maxlength limits what is taken.
    a, b = md.Pipe()
    a.send_bytes(b"abcdef", 2)
    a.send_bytes(bytearray(b"abcdef"), 1, 3)
    a.send_bytes(memoryview(b"xyz"))
    print(b.recv_bytes(), b.recv_bytes(), b.recv_bytes(3))
    a.send_bytes(b"toolong")
    for bad in (lambda: a.send_bytes(b"abc", 4), lambda: a.send_bytes(b"abc", 1, 3),
                lambda: a.send_bytes(b"abc", 0, -1), lambda: b.recv_bytes(-1),
                lambda: b.recv_bytes(3)):
        try:
            bad()
        except (ValueError, OSError) as exc:
            print(type(exc).__name__)

    # poll() waits for an object another thread sends; a negative timeout
    # does not wait.
    print(b.poll(), b.poll(-1))
    sender = md.Process(target=a.send, args=("late",))
    sender.start()
    print(b.poll(None), b.recv())
    sender.join()

    # Closed ends, closed listeners.
    a.close()
    for bad in (lambda: a.send(1), lambda: a.recv(), lambda: a.poll()):
        try:
            bad()
        except OSError as exc:
            print("OSError", exc)
    with connection.Listener() as listener:
        address = listener.address
        ends = [connection.Client(address) for _ in range(2)]
        accepted = [listener.accept() for _ in ends]
        for n, end in enumerate(ends):
            end.send(n)
        print([c.recv() for c in accepted])
    try:
        connection.Client(address)
    except ConnectionRefusedError:
        print("ConnectionRefusedError")
    try:
        listener.accept()
    except OSError:
        print("OSError from accept")
