# concurrent.interpreters: interpreters and queues through the library.
import queue
import threading
import time
from concurrent import interpreters as ci

main = ci.get_main()
print(main, main.id, main.whence, main.is_running(), ci.get_current() is main)
interp = ci.create()
print(interp.whence, interp.is_running(), interp in ci.list_all(), len(ci.list_all()))
print(ci.Interpreter(interp.id) is interp)

interp.prepare_main({'a': 1}, b='two')
interp.exec("c = (a, b)")
def read_c():
    return __import__('__main__').c
print(interp.call(read_c))
def mul(x, y):
    return x * y
print(interp.call(mul, 6, 7), interp.call(mul, 2, y=5))

try:
    interp.exec("raise LookupError('nothing here')")
except ci.ExecutionFailed as e:
    info = e.excinfo
    print(isinstance(e, ci.InterpreterError), info.type.__name__, info.msg, info.formatted)
    print(str(e).splitlines()[0])
try:
    interp.call(int, 'x')
except ci.ExecutionFailed as e:
    print(e.excinfo.formatted)
try:
    interp.prepare_main(bad=[1])
except ci.NotShareableError as e:
    print(type(e).__name__, isinstance(e, TypeError), e)

# Queues: non-blocking forms, limits and timeouts.
q = ci.create_queue(2)
print(q.maxsize, q.empty(), q.full(), q.qsize(), q.id == ci.Queue(q.id).id)
q.put(1)
q.put_nowait('x')
print(q.full(), q.qsize())
for attempt in [lambda: q.put_nowait(3), lambda: q.put(3, timeout=0.01)]:
    try:
        attempt()
    except ci.QueueFull as e:
        print('full', isinstance(e, queue.Full))
print(q.get(), q.get_nowait())
for attempt in [q.get_nowait, lambda: q.get(timeout=0.01), lambda: q.get(block=False)]:
    try:
        attempt()
    except ci.QueueEmpty as e:
        print('empty', isinstance(e, queue.Empty))

# A queue travels to the other interpreter and back as itself.
inbox = ci.create_queue()
outbox = ci.create_queue()
interp.prepare_main(inbox=inbox, outbox=outbox)
def echo():
    m = __import__('__main__')
    m.outbox.put(('ready', type(m.inbox).__name__))
    item = m.inbox.get(timeout=10)
    m.outbox.put(item * 2)
    m.outbox.put(m.inbox)
t = interp.call_in_thread(echo)
print(outbox.get(timeout=10))
inbox.put(21)
print(outbox.get(timeout=10))
print(outbox.get(timeout=10) is inbox)
t.join()

# A blocking get is released by a put from another thread.
got = []
waiter = threading.Thread(target=lambda: got.append(q.get(timeout=10)))
waiter.start()
time.sleep(0.05)
q.put('late')
waiter.join()
print(got)

iid = interp.id
interp.close()
print(iid in [i.id for i in ci.list_all()])
try:
    interp.exec("pass")
except ci.InterpreterNotFoundError as e:
    print(type(e).__name__)
