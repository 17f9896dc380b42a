"""Connections between threads: Pipe, Listener and Client over queues."""

from queue import Queue

__all__ = ['Client', 'Listener', 'Pipe']


class Connection:
    """One end of a pair: what send() puts on one queue, the other end's
    recv() takes."""

    def __init__(self, incoming, outgoing):
        self._incoming = incoming
        self._outgoing = outgoing

    def send(self, obj):
        self._outgoing.put(obj)

    def recv(self):
        return self._incoming.get()

    # Nothing is encoded between threads: bytes travel like any object.
    send_bytes = send
    recv_bytes = recv

    def poll(self, timeout=0.0):
        """Whether an object is waiting (waits up to timeout seconds; None
        waits without limit)."""
        box = self._incoming
        if box.qsize() > 0:
            return True
        if timeout is not None and timeout <= 0:
            return False
        with box.not_empty:
            box.not_empty.wait(timeout)
        return box.qsize() > 0

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_value, exc_tb):
        self.close()


def Pipe(duplex=True):
    """Two connected Connections (both ways, whatever duplex says)."""
    one, two = Queue(), Queue()
    return Connection(one, two), Connection(two, one)


class Listener:
    """Hands out Connections to Clients; its address is the queue clients
    use to reach it."""

    def __init__(self, address=None, family=None, backlog=1):
        self._arrivals = Queue(backlog)

    def accept(self):
        incoming, outgoing = self._arrivals.get()
        return Connection(incoming, outgoing)

    def close(self):
        self._arrivals = None

    @property
    def address(self):
        return self._arrivals

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_value, exc_tb):
        self.close()


def Client(address):
    """Connects to the Listener whose address is given."""
    to_client, to_server = Queue(), Queue()
    address.put((to_server, to_client))
    return Connection(to_client, to_server)
