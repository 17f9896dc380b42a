# A signal whose handler raises interrupts a blocked recv with the
# handler's exception; a handler that returns lets the recv go on. The
# signal comes from an interval timer, so no other thread is involved and it
# reaches the main thread, the one blocked in recv.
import socket, _signal as signal

class Stop(Exception):
    pass

a, b = socket.socketpair()
calls = []
def handler(signum, frame):
    calls.append(signum)
    if len(calls) == 1:
        raise Stop("interrupted")
    # The second handler returns after sending: the recv goes on and gets
    # the data sent while it waited.
    b.sendall(b"after")

signal.signal(signal.SIGALRM, handler)
try:
    # The signal may arrive before or during the recv: either way the
    # handler's exception ends it.
    signal.setitimer(signal.ITIMER_REAL, 0.05)
    a.recv(10)
    print("not interrupted")
except Stop as e:
    print("Stop", e)

signal.setitimer(signal.ITIMER_REAL, 0.05)
print(a.recv(10))
a.close(); b.close()
