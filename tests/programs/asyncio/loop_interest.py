# Descriptor interests (replacing, removing, both directions on one fd,
# descriptors closed while watched, bad arguments) and timers cancelled in
# bulk while more are scheduled.
import asyncio, socket

loop = asyncio.new_event_loop()

def run_turns(n=3):
    for _ in range(n):
        loop.call_soon(loop.stop)
        loop.run_forever()

a, b = socket.socketpair()
a.setblocking(False)
b.setblocking(False)
b.send(b'x')

# A second add_reader replaces the first; only the new callback runs.
calls = []
loop.add_reader(a, calls.append, 'first')
loop.add_reader(a.fileno(), calls.append, 'second')
run_turns(1)
print(calls[:1], set(calls))

# Reader and writer on one descriptor are independent.
calls.clear()
loop.add_writer(a, calls.append, 'writer')
run_turns(1)
print(sorted(set(calls)))
print(loop.remove_reader(a), loop.remove_reader(a))
calls.clear()
run_turns(1)
print(set(calls))
print(loop.remove_writer(a.fileno()), loop.remove_writer(a))
calls.clear()
run_turns(1)
print(calls)

# Removed (or replaced) in the turn its readiness was found, ahead of it in
# the batch: the old callback does not run.
loop.add_reader(a, calls.append, 'reader')
loop.call_soon(lambda: calls.append(loop.remove_reader(a)))
run_turns(2)
print(calls)

calls.clear()
loop.add_reader(a, calls.append, 'old')
loop.call_soon(loop.add_reader, a, calls.append, 'new')
run_turns(2)
print(calls[0], set(calls))
loop.remove_reader(a)

# A descriptor closed while watched both ways can still be removed, and its
# number can be watched again once reused.
c, d = socket.socketpair()
fd = c.fileno()
loop.add_reader(fd, print, 'stale reader')
loop.add_writer(fd, print, 'stale writer')
c.close()
print(loop.remove_writer(fd), loop.remove_reader(fd))
e, f = socket.socketpair()
calls.clear()
loop.add_reader(e, calls.append, 'reused')
f.send(b'y')
run_turns(1)
print(calls[:1], e.fileno() == fd)
loop.remove_reader(e)
for s in (d, e, f):
    s.close()

# Bad descriptors.
class NoNumber:
    def fileno(self):
        return 'x'
class Closed:
    def fileno(self):
        raise ValueError('I/O operation on closed file')
for target in (-1, NoNumber(), Closed(), object(), 2.5):
    for method in (loop.add_reader, loop.add_writer):
        try:
            method(target, print)
        except ValueError as e:
            print(method.__name__, str(e).split(' <')[0])
for method in (loop.remove_reader, loop.remove_writer):
    try:
        method(-5)
    except ValueError as e:
        print(method.__name__, e)

# Many timers, nearly all cancelled, interleaved with new ones: the live
# ones fire in time order, equal times in creation order.
fired = []
base = loop.time() + 0.01
live = []
for round_ in range(5):
    handles = [loop.call_at(base + (i % 2) * 0.001, fired.append, (round_, i))
               for i in range(200)]
    for i, h in enumerate(handles):
        if i % 37:
            h.cancel()
        else:
            live.append((i % 2, round_, i))
loop.call_at(base + 0.005, loop.stop)
loop.run_forever()
print(len(fired), fired == [(r, i) for _, r, i in sorted(live)])

# A timer cancelled from a callback due at the same instant does not run.
fired.clear()
t = loop.time() + 0.005
first = loop.call_at(t, lambda: second.cancel())
second = loop.call_at(t, fired.append, 'second')
loop.call_at(t, fired.append, 'third')
loop.call_at(t + 0.002, loop.stop)
loop.run_forever()
print(fired)

# A descriptor that a transport works on is refused to the loop's own
# watch calls while the transport is open, and free once it is closing.
c, d = socket.socketpair()
async def connect():
    transport, _ = await loop.create_connection(asyncio.Protocol, sock=c)
    return transport
transport = loop.run_until_complete(connect())
fd = c.fileno()
for name, call in (('add_reader', lambda: loop.add_reader(fd, print)),
                   ('remove_writer', lambda: loop.remove_writer(fd))):
    try:
        call()
    except RuntimeError as e:
        print(name, str(e).startswith(f'File descriptor {fd} is used by transport <'))
transport.close()
loop.add_reader(fd, print)
print('closing', loop.remove_reader(fd))
loop.run_until_complete(asyncio.sleep(0))
d.close()

a.close()
b.close()
loop.close()
print(loop.remove_reader(0), loop.remove_writer(0))
