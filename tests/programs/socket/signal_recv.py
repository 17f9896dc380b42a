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

# The helper threads block the signal before sending it, so the kernel
# delivers it to the main thread, the one blocked in recv. They send it
# only once the main thread is past Thread.start (a handler that raises
# inside start's own waiting would leave the thread machinery half done).
go = threading.Event()
def kill_self():
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    go.wait()
    os.kill(pid, signal.SIGUSR1)

threading.Thread(target=kill_self, daemon=True).start()
try:
    # The signal may arrive before or during the recv: either way the
    # handler's exception ends it.
    go.set()
    a.recv(10)
    print("not interrupted")
except Stop as e:
    print("Stop", e)

# The second handler returns: the recv goes on and gets the data sent
# after the signal.
go.clear()
def later():
    kill_self()
    b.sendall(b"after")
threading.Thread(target=later).start()
go.set()
print(a.recv(10))
a.close(); b.close()
