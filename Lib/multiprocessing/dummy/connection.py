"""Connections between threads: Pipe, Listener and Client over queues."""

from queue import Queue

__all__ = ['Client', 'Listener', 'Pipe']

families = [None]


class Connection:
    """One end of a pair: send() puts on one queue, recv() takes from the
    other."""

    def __init__(self, inbox, outbox):
        self._inbox = inbox
        self._outbox = outbox
        self.send = self.send_bytes = outbox.put
        self.recv = self.recv_bytes = inbox.get

    def poll(self, timeout=0.0):
        """Whether an object is waiting (waits up to timeout seconds; None
        waits without limit)."""
        if self._inbox.qsize() > 0:
            return True
        if timeout is not None and timeout <= 0:
            return False
        with self._inbox.not_empty:
            self._inbox.not_empty.wait(timeout)
        return self._inbox.qsize() > 0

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
        self._backlog_queue = Queue(backlog)

    def accept(self):
        return Connection(*self._backlog_queue.get())

    def close(self):
        self._backlog_queue = None

    @property
    def address(self):
        return self._backlog_queue

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_value, exc_tb):
        self.close()


def Client(address):
    """Connects to the Listener whose address is given."""
    mine, theirs = Queue(), Queue()
    address.put((theirs, mine))
    return Connection(mine, theirs)
