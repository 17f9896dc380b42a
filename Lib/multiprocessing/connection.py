"""Connections: two ends of a pipe or socket carrying pickled objects, and
Listener and Client, which make them over sockets, optionally checking a
shared key.

A message on the wire is one frame: an 8-byte big-endian length, then the
bytes themselves.  The frame is built whole and written in one go.
"""

import hmac
import os
import pickle
import select
import socket
import struct

__all__ = ['Client', 'Connection', 'Listener', 'Pipe', 'wait']

_FRAME_HEAD = struct.Struct("!Q")
_WAYS = ("r", "w", "rw")


from multiprocessing import _handoff
from multiprocessing.context import AuthenticationError, BufferTooShort


class Connection:
    """One end: send()/recv() objects, send_bytes()/recv_bytes() raw bytes."""

    # `ways` says which directions the descriptor serves: "r", "w" or "rw".
    def __init__(self, handle, ways="rw"):
        if ways not in _WAYS:
            raise ValueError("ways must be one of %s, not %r" % (", ".join(_WAYS), ways))
        self._fd = handle
        self._readable = "r" in ways
        self._writable = "w" in ways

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
        head = _FRAME_HEAD.size
        frame = bytearray(head + len(payload))
        _FRAME_HEAD.pack_into(frame, 0, len(payload))
        frame[head:] = payload
        self._write_all(frame)

    def _take(self, maxlength=None):
        (n,) = _FRAME_HEAD.unpack(self._read_exact(_FRAME_HEAD.size))
        if maxlength is not None and n > maxlength:
            self.close()
            raise OSError('message longer than maxlength')
        return self._read_exact(n)

    # -- public transfer ---------------------------------------------------------------

    def send(self, obj):
        """Sends a picklable object."""
        self._usable('send')
        self._put(pickle.dumps(obj))

    def recv(self):
        """Receives one object sent with send()."""
        self._usable('receive')
        return pickle.loads(self._take())

    def poll(self, timeout=0.0):
        """Whether data (or the end of the stream) is ready to be read;
        timeout None waits without limit."""
        self._usable('receive')
        if timeout is not None and timeout < 0:
            timeout = 0
        ready, _, _ = select.select([self._fd], [], [], timeout)
        return bool(ready)

    def send_bytes(self, buf, offset=0, size=None):
        """Sends bytes from a bytes-like object as one message."""
        self._usable('send')
        view = memoryview(buf).cast('B')
        # The bytes sent are view[offset:stop]; one chained comparison
        # rejects a start or an end outside the buffer and a negative size.
        stop = len(view) if size is None else offset + size
        if not 0 <= offset <= stop <= len(view):
            raise ValueError('offset=%r and size=%r select bytes outside a '
                             '%d-byte buffer' % (offset, size, len(view)))
        self._put(view[offset:stop])

    def recv_bytes(self, maxlength=None):
        """Receives one message as bytes; EOFError when the other end is gone."""
        self._usable('receive')
        if maxlength is not None and maxlength < 0:
            raise ValueError('maxlength must not be negative')
        return self._take(maxlength)

    def recv_bytes_into(self, buf, offset=0):
        """Receives one message into a writable buffer; returns its length."""
        self._usable('receive')
        target = memoryview(buf).cast('B')
        if offset < 0 or offset > len(target):
            raise ValueError('offset is outside the buffer')
        data = self._take()
        if len(data) > len(target) - offset:
            raise BufferTooShort(data)
        target[offset:offset + len(data)] = data
        return len(data)

    # -- state and lifetime -----------------------------------------------------------

    def _usable(self, direction=None):
        # The descriptor, once the end is known to be open and (for
        # 'receive' or 'send') to work in that direction.
        if self._fd is None:
            raise OSError('connection is closed')
        if direction == 'receive' and not self._readable or \
                direction == 'send' and not self._writable:
            raise OSError('connection cannot %s' % direction)
        return self._fd

    def _ways(self):
        return ("r" if self._readable else "") + ("w" if self._writable else "")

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
        return self._usable()

    def close(self):
        if self._fd is not None:
            fd, self._fd = self._fd, None
            os.close(fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __reduce__(self):
        # Only as part of a Process object handed to a child: the descriptor
        # goes beside the pickle.
        self._usable()
        fd = _handoff.carry_fd(self._fd, type(self).__name__)
        return Connection, (fd, self._ways())

    def __repr__(self):
        return '<%s handle=%s readable=%s writable=%s>' % (
            type(self).__name__, self._fd, self._readable, self._writable)


def Pipe(duplex=True):
    """A pair of connected Connection objects.  With duplex false the first
    only receives and the second only sends."""
    if not duplex:
        inlet, outlet = os.pipe()
        return Connection(inlet, "r"), Connection(outlet, "w")
    return tuple(Connection(end.detach()) for end in socket.socketpair())


def wait(object_list, timeout=None):
    """The objects of the list (connections, sockets, descriptors, process
    sentinels) that are ready to be read."""
    fds = {}
    for obj in object_list:
        fds.setdefault(obj if isinstance(obj, int) else obj.fileno(), []).append(obj)
    ready, _, _ = select.select(list(fds), [], [], timeout)
    return [obj for fd in ready for obj in fds[fd]]


# --- proving a shared key --------------------------------------------------------------
#
# The asking side sends a tagged block of random bytes; the answering side
# returns the SHA-256 HMAC of the whole question under the key, and the asking side closes
# the exchange with a one-word verdict.  Listener.accept() and Client() run
# it both ways, so each end knows the other holds the key.  Messages before
# the verdict come from an unproven peer: each read is capped.

_QUESTION_TAG = b"dz-key-check\n"
_VERDICTS = {True: b"dz-key-accepted", False: b"dz-key-refused"}
_NONCE_SIZE = 32
_MESSAGE_LIMIT = 512


def _check_key(authkey):
    if not isinstance(authkey, bytes):
        raise TypeError('Authkey must be bytes, not %s' % type(authkey))


def _proof(authkey, question):
    return hmac.digest(authkey, question, "sha256")


def deliver_challenge(connection, authkey):
    """Asks the other end to prove it holds authkey; raises
    AuthenticationError when it does not."""
    _check_key(authkey)
    question = _QUESTION_TAG + os.urandom(_NONCE_SIZE)
    connection.send_bytes(question)
    proven = hmac.compare_digest(connection.recv_bytes(_MESSAGE_LIMIT), _proof(authkey, question))
    connection.send_bytes(_VERDICTS[proven])
    if not proven:
        raise AuthenticationError('digest received was wrong')


def answer_challenge(connection, authkey):
    """Proves to the other end that this end holds authkey."""
    _check_key(authkey)
    question = connection.recv_bytes(_MESSAGE_LIMIT)
    if not question.startswith(_QUESTION_TAG) or len(question) == len(_QUESTION_TAG):
        raise AuthenticationError('the other end sent no key check: %r' % question[:40])
    connection.send_bytes(_proof(authkey, question))
    if connection.recv_bytes(_MESSAGE_LIMIT) != _VERDICTS[True]:
        raise AuthenticationError('digest sent was rejected')


# --- sockets ---------------------------------------------------------------------------
#
# Each family this module speaks is a row of `_FAMILIES`: its socket constant
# and how to make a free address of it for a Listener given none.  An
# address names its family by its shape: a (host, port) tuple is AF_INET, a
# path (str, bytes or path-like) AF_UNIX.


def _free_unix_path():
    import tempfile
    return os.path.join(tempfile.gettempdir(),
                        'dz-conn-%d-%s' % (os.getpid(), os.urandom(6).hex()))


_FAMILIES = {
    'AF_INET': (socket.AF_INET, lambda: ('127.0.0.1', 0)),
    'AF_UNIX': (socket.AF_UNIX, _free_unix_path),
}
if hasattr(socket, 'AF_INET6'):
    _FAMILIES['AF_INET6'] = (socket.AF_INET6, lambda: ('::1', 0))


def _settle_family(family, address):
    """The family name to use for `address`: the one given, checked, or the
    one the address's shape implies."""
    if not family:
        if isinstance(address, tuple):
            family = 'AF_INET'
        elif isinstance(address, (str, bytes, os.PathLike)):
            family = 'AF_UNIX'
        else:
            raise ValueError('address type of %r unrecognized' % (address,))
    if family not in _FAMILIES:
        raise ValueError('Family %s is not recognized.' % family)
    return family


def _key_check_both_ways(conn, authkey, asking_first):
    # A listener asks first and a client answers first, so each learns the
    # other holds the key.  The connection is closed when either check fails.
    steps = (deliver_challenge, answer_challenge)
    if not asking_first:
        steps = steps[::-1]
    try:
        for step in steps:
            step(conn, authkey)
    except BaseException:
        conn.close()
        raise


class Listener:
    """A bound, listening socket whose accept() returns Connections."""

    def __init__(self, address=None, family=None, backlog=1, authkey=None):
        family = _settle_family(family, address if address else '')
        if authkey is not None:
            _check_key(authkey)
        constant, free_address = _FAMILIES[family]
        if not address:
            address = free_address()
        unix = constant == socket.AF_UNIX
        if unix and isinstance(address, tuple):
            raise ValueError('an AF_UNIX address must be a path')
        sock = socket.socket(constant)
        try:
            if not unix:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind(address)
            sock.listen(backlog)
        except BaseException:
            sock.close()
            raise
        self._socket = sock
        self._authkey = authkey
        # A Unix socket's file is ours to remove on close().
        self._path = os.fsdecode(address) if unix else None
        self._address = self._path if unix else sock.getsockname()
        self._peer = None

    def accept(self):
        """Waits for a client; returns the Connection to it (after the key
        check both ways, when there is a key)."""
        if self._socket is None:
            raise OSError('listener is closed')
        pair = self._socket.accept()
        self._peer = pair[1]
        conn = Connection(pair[0].detach())
        if self._authkey is not None:
            _key_check_both_ways(conn, self._authkey, asking_first=True)
        return conn

    def close(self):
        sock, self._socket = self._socket, None
        if sock is None:
            return
        sock.close()
        path, self._path = self._path, None
        if path is not None:
            try:
                os.unlink(path)
            except OSError:
                pass

    @property
    def address(self):
        return self._address

    @property
    def last_accepted(self):
        return self._peer

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return '<%s address=%r>' % (type(self).__name__, self._address)


def Client(address, family=None, authkey=None):
    """Connects to a Listener; returns a Connection."""
    if authkey is not None:
        _check_key(authkey)
    sock = socket.socket(_FAMILIES[_settle_family(family, address)][0])
    try:
        sock.connect(address)
    except BaseException:
        sock.close()
        raise
    conn = Connection(sock.detach())
    if authkey is not None:
        _key_check_both_ways(conn, authkey, asking_first=False)
    return conn
