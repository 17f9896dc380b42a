# A signal whose handler raises interrupts a blocked recv with the
# handler's exception; a handler that returns lets the recv go on.
import socket, _signal as signal, threading, os

class Stop(Exception):
    pass

calls = []
def handler(signum, frame):
    calls.append(signum)
    if len(calls) == 1:
        raise Stop("interrupted")

signal.signal(signal.SIGUSR1, handler)
a, b = socket.socketpair()
pid = os.getpid()
try:
    # The signal may arrive before or during the recv: either way the
    # handler's exception ends it.
    threading.Thread(target=os.kill, args=(pid, signal.SIGUSR1)).start()
    a.recv(10)
    print("not interrupted")
except Stop as e:
    print("Stop", e)

# The second handler returns: the recv goes on and gets the data sent
# after the signal.
def later():
    os.kill(pid, signal.SIGUSR1)
    b.sendall(b"after")
threading.Thread(target=later).start()
print(a.recv(10))
a.close(); b.close()
