"""Connections: two ends of a pipe or socket pair carrying pickled objects.

A message on the wire is its length as 4 bytes (big-endian) followed by the
bytes themselves; a length of 0xFFFFFFFF is followed by an 8-byte length for
messages of 4 GiB and more.
"""

import io
import os
import pickle
import select
import socket
import struct
import time

__all__ = ['Connection', 'Pipe', 'wait']

_SHORT = struct.Struct('!I')
_LONG = struct.Struct('!Q')
_ESCAPE = 0xFFFFFFFF


from multiprocessing.context import BufferTooShort


class Connection:
    """One end: send()/recv() objects, send_bytes()/recv_bytes() raw bytes."""

    def __init__(self, handle, readable=True, writable=True):
        if not readable and not writable:
            raise ValueError('a connection must be readable, writable or both')
        if handle < 0:
            raise ValueError('negative file descriptor')
        self._fd = handle
        self._readable = readable
        self._writable = writable

    # -- state -------------------------------------------------------------------------

    def _live(self):
        if self._fd is None:
            raise OSError('connection is closed')

    def _for_reading(self):
        self._live()
        if not self._readable:
            raise OSError('connection cannot receive')

    def _for_writing(self):
        self._live()
        if not self._writable:
            raise OSError('connection cannot send')

    @property
    def closed(self):
        return self._fd is None

    @property
    def readable(self):
        return self._readable

    @property
    def writable(self):
        return self._writable

    def fileno(self):
        self._live()
        return self._fd

    def close(self):
        if self._fd is not None:
            fd, self._fd = self._fd, None
            os.close(fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        fd, self._fd = self._fd, None
        if fd is not None:
            try:
                os.close(fd)
            except:  # the interpreter may be tearing down
                pass

    # -- raw transfer ------------------------------------------------------------------

    def _write_all(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self._fd, view)
            view = view[n:]

    def _read_exact(self, size):
        parts = []
        while size:
            chunk = os.read(self._fd, min(size, 1 << 20))
            if not chunk:
                raise EOFError
            parts.append(chunk)
            size -= len(chunk)
        return b''.join(parts)

    def _put(self, payload):
        n = len(payload)
        if n >= _ESCAPE:
            head = _SHORT.pack(_ESCAPE) + _LONG.pack(n)
        else:
            head = _SHORT.pack(n)
        if n < 16384:
            self._write_all(head + bytes(payload))
        else:
            self._write_all(head)
            self._write_all(payload)

    def _take(self, maxlength=None):
        (n,) = _SHORT.unpack(self._read_exact(4))
        if n == _ESCAPE:
            (n,) = _LONG.unpack(self._read_exact(8))
        if maxlength is not None and n > maxlength:
            self.close()
            raise OSError('message longer than maxlength')
        return self._read_exact(n)

    # -- public transfer ---------------------------------------------------------------

    def send_bytes(self, buf, offset=0, size=None):
        """Sends bytes from a bytes-like object as one message."""
        self._for_writing()
        view = memoryview(buf).cast('B')
        if offset < 0:
            raise ValueError('offset must not be negative')
        if offset > len(view):
            raise ValueError('offset is beyond the end of the buffer')
        if size is None:
            size = len(view) - offset
        elif size < 0:
            raise ValueError('size must not be negative')
        elif offset + size > len(view):
            raise ValueError('offset + size is beyond the end of the buffer')
        self._put(view[offset:offset + size])

    def send(self, obj):
        """Sends a picklable object."""
        self._for_writing()
        self._put(pickle.dumps(obj))

    def recv_bytes(self, maxlength=None):
        """Receives one message as bytes; EOFError when the other end is gone."""
        self._for_reading()
        if maxlength is not None and maxlength < 0:
            raise ValueError('maxlength must not be negative')
        return self._take(maxlength)

    def recv_bytes_into(self, buf, offset=0):
        """Receives one message into a writable buffer; returns its length."""
        self._for_reading()
        target = memoryview(buf).cast('B')
        if offset < 0 or offset > len(target):
            raise ValueError('offset is outside the buffer')
        data = self._take()
        if len(data) > len(target) - offset:
            raise BufferTooShort(data)
        target[offset:offset + len(data)] = data
        return len(data)

    def recv(self):
        """Receives one object sent with send()."""
        self._for_reading()
        return pickle.loads(self._take())

    def poll(self, timeout=0.0):
        """Whether data (or the end of the stream) is ready to be read;
        timeout None waits without limit."""
        self._for_reading()
        if timeout is not None and timeout < 0:
            timeout = 0
        ready, _, _ = select.select([self._fd], [], [], timeout)
        return bool(ready)

    def __repr__(self):
        return '<%s handle=%s readable=%s writable=%s>' % (
            type(self).__name__, self._fd, self._readable, self._writable)


def Pipe(duplex=True):
    """A pair of connected Connection objects.  With duplex false the first
    only receives and the second only sends."""
    if duplex:
        a, b = socket.socketpair()
        one, two = a.detach(), b.detach()
        return Connection(one), Connection(two)
    rfd, wfd = os.pipe()
    return Connection(rfd, writable=False), Connection(wfd, readable=False)


def wait(object_list, timeout=None):
    """The objects of the list (connections, sockets, descriptors, process
    sentinels) that are ready to be read."""
    fds = {}
    for obj in object_list:
        fds.setdefault(obj if isinstance(obj, int) else obj.fileno(), []).append(obj)
    ready, _, _ = select.select(list(fds), [], [], timeout)
    return [obj for fd in ready for obj in fds[fd]]
