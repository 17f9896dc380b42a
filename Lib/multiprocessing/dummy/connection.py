"""Connections between threads: Pipe, Listener and Client.

A link between two Connections is one `_Line`: two deques, one per end
that reads from it, and one condition every wait on the line uses.  Nothing
is pickled; objects and bytes travel as they are.  A Listener's address is
a `_Door`: Client() leaves a new line at the door and accept() takes it.
"""

import collections
import threading

__all__ = ['Client', 'Listener', 'Pipe']


class _Line:
    def __init__(self):
        self.changed = threading.Condition()
        self.waiting = (collections.deque(), collections.deque())


def _closed():
    return OSError('handle is closed')


class Connection:
    """One end (0 or 1) of a line: it reads waiting[end] and writes the
    other end's deque."""

    def __init__(self, line, end):
        self._line = line
        self._end = end
        self.closed = False

    def _put(self, obj):
        if self.closed:
            raise _closed()
        line = self._line
        with line.changed:
            line.waiting[1 - self._end].append(obj)
            line.changed.notify_all()

    def _take(self):
        if self.closed:
            raise _closed()
        line = self._line
        mine = line.waiting[self._end]
        with line.changed:
            line.changed.wait_for(lambda: mine)
            return mine.popleft()

    def send(self, obj):
        self._put(obj)

    def recv(self):
        return self._take()

    def send_bytes(self, buf, offset=0, size=None):
        """Sends bytes of buf (from offset, size bytes or up to its end)."""
        data = memoryview(buf).cast('B')
        if not 0 <= offset <= len(data):
            raise ValueError('offset is out of range')
        if size is None:
            size = len(data) - offset
        if size < 0 or offset + size > len(data):
            raise ValueError('size is out of range')
        self._put(bytes(data[offset:offset + size]))

    def recv_bytes(self, maxlength=None):
        if maxlength is not None and maxlength < 0:
            raise ValueError('negative maxlength')
        data = self._take()
        if maxlength is not None and len(data) > maxlength:
            raise OSError('bad message length')
        return data

    def poll(self, timeout=0.0):
        """Whether something waits to be received, after waiting up to
        timeout seconds for it (None: as long as it takes)."""
        if self.closed:
            raise _closed()
        if timeout is not None and timeout < 0:
            timeout = 0
        line = self._line
        mine = line.waiting[self._end]
        with line.changed:
            return bool(line.changed.wait_for(lambda: mine, timeout))

    def close(self):
        self.closed = True

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_value, exc_tb):
        self.close()


def Pipe(duplex=True):
    """Two connected Connections (both ways, whatever duplex says)."""
    line = _Line()
    return Connection(line, 0), Connection(line, 1)


class _Door:
    """Where Clients leave the lines a Listener accepts."""

    def __init__(self):
        self.changed = threading.Condition()
        self.arrived = collections.deque()
        self.open = True


class Listener:
    """Accepts the Clients that connect to its address."""

    def __init__(self, address=None, family=None, backlog=1):
        self._door = _Door()

    @property
    def address(self):
        return self._door

    def accept(self):
        door = self._door
        with door.changed:
            door.changed.wait_for(lambda: door.arrived or not door.open)
            if not door.arrived:
                raise OSError('the listener is closed')
            return Connection(door.arrived.popleft(), 1)

    def close(self):
        door = self._door
        with door.changed:
            door.open = False
            door.changed.notify_all()

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_value, exc_tb):
        self.close()


def Client(address):
    """A Connection to the Listener whose address is given."""
    if not isinstance(address, _Door):
        raise TypeError('not the address of a thread Listener: %r' % (address,))
    line = _Line()
    with address.changed:
        if not address.open:
            raise ConnectionRefusedError('the listener is closed')
        address.arrived.append(line)
        address.changed.notify_all()
    return Connection(line, 0)
