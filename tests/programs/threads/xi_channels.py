# _interpchannels: channel IDs, sending and receiving between interpreters,
# closing and releasing, channel info, and senders that wait for receipt.
import math
import threading
import time
import _interpchannels as C
import _interpreters as I

def err(fn):
    try:
        fn()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

c = C.create()
print(repr(c), int(c), str(c), c.end, hash(c) == hash(0))
print(c == 0, c == 0.0, c != -1, c == "0", c.send == c, c.send == 0)
print(repr(c.send), c.send.end, repr(c.recv), c.recv.end)
c1 = C.create()
print(int(c1), [int(row[0]) for row in C.list_all()], C.list_all()[0][1:])
info = C.get_info(c)
print(tuple(info), len(info), info.num_interp_both, info.send_associated)

# _channel_id and its ends.
print(repr(C._channel_id(c)), repr(C._channel_id(c.recv)), repr(C._channel_id(c.recv, send=True)),
      repr(C._channel_id(0, send=True, recv=True)), repr(C._channel_id(c.send, send=False)))
print(err(lambda: C._channel_id(0, send=False, recv=False)))
print(err(lambda: C._channel_id(99)), repr(C._channel_id(99, force=True)))
for bad in [2**63, -1, "1"]:
    print(err(lambda: C.get_count(bad)))
print(err(lambda: C.close(c, True)))
print(err(lambda: C.list_interpreters(c)))
print(err(lambda: C.list_all(1)))
print(err(lambda: C._register_end_types(int, 5)))
print(C.ChannelEmptyError.__mro__[1].__name__, C.ChannelEmptyError.__mro__[2].__name__, C.ChannelError.__module__)

# Sending from a sub-interpreter, receiving here.
sid = I.create()
I.set___main___attrs(sid, {'c': c})
I.exec(sid, "import _interpchannels as C\nC.send(c, ('hi', 1), blocking=False)")
print(C.recv(c), err(lambda: C.recv(c)), C.recv(c, 7))
print(C.list_interpreters(c, send=True) == [sid], C.list_interpreters(c, send=False))
info = C.get_info(c)
print(info.num_interp_send, info.num_interp_recv, info.recv_associated, info.send_associated)

# Timeouts.
t0 = time.monotonic()
print(err(lambda: C.send(c, 2, timeout=0.1)), time.monotonic() - t0 >= 0.09, C.get_count(c))
print(err(lambda: C.send(c, 2, blocking=False, timeout=1)))
print(err(lambda: C.send(c, 2, timeout=-1)))
print(err(lambda: C.send(c, 2, timeout=math.nan)))
print(err(lambda: C.send(c, 2, timeout='1')))
# An infinite timeout waits without a deadline: a receiver releases it.
done = []
t = threading.Thread(target=lambda: done.append(C.send(c, 'inf', timeout=math.inf)))
t.start()
while C.get_count(c) == 0:
    time.sleep(0.001)
print(C.recv(c))
t.join()
print(done)

# A blocking sender is released as not received when its item is dropped.
t = threading.Thread(target=lambda: done.append(err(lambda: C.send(c, 'dropped'))))
t.start()
while C.get_count(c) == 0:
    time.sleep(0.001)
C.close(c, force=True)
t.join()
print(done[-1])
print(err(lambda: C.get_count(c)), tuple(C.get_info(c)))

# Close with send on a channel holding an item: closing until emptied.
d = C.create()
C.send(d, 'x', blocking=False)
print(err(lambda: C.close(d)), err(lambda: C.close(d, recv=True)))
C.close(d, send=True)
print(C.get_info(d).closing, err(lambda: C.close(d, send=True)), err(lambda: C.send(d, 1, blocking=False)))
print(C.recv(d), err(lambda: C.get_count(d)))

# Release: the only associated interpreter releasing closes the channel.
e = C.create()
C.send(e, 1, blocking=False)
C.recv(e)
C.release(e)
print(err(lambda: C.recv(e)))

# Items of an interpreter that ends: unbound operation 1 removes them, 2 and
# 3 leave them without their value.
g = C.create()
C.recv(g, None)
I.set___main___attrs(sid, {'g': g})
I.exec(sid, "C.send(g, 'keep', 3, blocking=False)\nC.send(g, 'gone', 1, blocking=False)\nC.send(g, 'err', 2, blocking=False)")
I.destroy(sid)
print(C.get_count(g), C.recv(g), C.recv(g), err(lambda: C.recv(g)))

# send_buffer: the receiver sees later writes; the buffer cannot be resized.
h = C.create()
ba = bytearray(b'abc')
C.send_buffer(h, ba, blocking=False)
view, _ = C.recv(h)
ba[0] = ord('z')
print(bytes(view), err(lambda: ba.extend(b'x')))
del view
ba.extend(b'x')
print(ba)
print(err(lambda: C.send_buffer(h, 5, blocking=False)))

# Freeing the only ChannelID removes the channel.
k = C.create()
num = int(k)
del k
print(err(lambda: C._channel_id(num)))
C.destroy(c1)
print(err(lambda: C.destroy(c1)))

# Associations as get_info counts them.
m = C.create()
s2 = I.create()
I.set___main___attrs(s2, {'m': m})
I.exec(s2, "import _interpchannels as C\nC.send(m, 1, blocking=False)")
C.release(m)
info = C.get_info(m)
print(info.open, info.num_interp_send, info.num_interp_send_released, info.num_interp_both_released,
      info.send_released, info.recv_released)
print(err(lambda: C.recv(m)))
m2 = C.create()
C.send(m2, 1, blocking=False)
C.release(m2, recv=True)
info = C.get_info(m2)
print(info.num_interp_both_send_released, info.num_interp_both_recv_released, info.send_associated,
      info.recv_released)
I.destroy(s2)
print(err(lambda: C.ChannelID(0)))
