"""Connections: two ends of a pipe or socket carrying pickled objects, and
Listener and Client, which make them over sockets, optionally checking a
shared key.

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

__all__ = ['Client', 'Connection', 'Listener', 'Pipe', 'wait']

_SHORT = struct.Struct('!I')
_LONG = struct.Struct('!Q')
_ESCAPE = 0xFFFFFFFF


from multiprocessing import _handoff
from multiprocessing.context import AuthenticationError, BufferTooShort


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

    def __reduce__(self):
        # Only as part of a Process object handed to a child: the descriptor
        # goes beside the pickle.
        self._live()
        place = _handoff.carry_fd(self._fd, type(self).__name__)
        return _reopen, (place, self._readable, self._writable)

    def __repr__(self):
        return '<%s handle=%s readable=%s writable=%s>' % (
            type(self).__name__, self._fd, self._readable, self._writable)


def _reopen(place, readable, writable):
    return Connection(_handoff.fd_at(place), readable, writable)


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


# --- proving a shared key --------------------------------------------------------------
#
# One side sends a question: a marker, the digest name, a colon and random
# bytes.  The other answers with the HMAC of the whole question under the
# key, computed with that digest; the first side replies with a verdict
# marker.  Listener.accept() and Client() run it both
# ways, so each end knows the other holds the key.

_ASK = b'dz-key-check:'
_PASSED = b'dz-key-accepted'
_FAILED = b'dz-key-refused'
_DIGEST = 'sha256'
_NONCE_SIZE = 32
_MESSAGE_LIMIT = 512


def _check_key(authkey):
    if not isinstance(authkey, bytes):
        raise TypeError('Authkey must be bytes, not {0!s}'.format(type(authkey)))


def _sign(authkey, name, message):
    import hmac
    return hmac.new(authkey, message, name).digest()


def deliver_challenge(connection, authkey, digest_name=_DIGEST):
    """Asks the other end to prove it holds authkey; raises
    AuthenticationError when it does not."""
    _check_key(authkey)
    question = _ASK + digest_name.encode('ascii') + b':' + os.urandom(_NONCE_SIZE)
    connection.send_bytes(question)
    answer = connection.recv_bytes(_MESSAGE_LIMIT)
    import hmac
    if not hmac.compare_digest(answer, _sign(authkey, digest_name, question)):
        connection.send_bytes(_FAILED)
        raise AuthenticationError('digest received was wrong')
    connection.send_bytes(_PASSED)


def answer_challenge(connection, authkey):
    """Proves to the other end that this end holds authkey."""
    _check_key(authkey)
    question = connection.recv_bytes(_MESSAGE_LIMIT)
    name, colon, _ = question[len(_ASK):].partition(b':')
    if not question.startswith(_ASK) or not colon:
        raise AuthenticationError('the other end sent no key check: %r' % question[:40])
    name = name.decode('ascii', 'replace')
    import hashlib
    if name not in hashlib.algorithms_available:
        raise AuthenticationError('unsupported digest %r' % name)
    connection.send_bytes(_sign(authkey, name, question))
    if connection.recv_bytes(_MESSAGE_LIMIT) != _PASSED:
        raise AuthenticationError('digest sent was rejected')


# --- sockets ---------------------------------------------------------------------------

_FAMILIES = {'AF_INET': socket.AF_INET, 'AF_UNIX': socket.AF_UNIX}
if hasattr(socket, 'AF_INET6'):
    _FAMILIES['AF_INET6'] = socket.AF_INET6
_FAMILY_IF_NONE = 'AF_UNIX'


def _family_of(address):
    """The family name an address belongs to."""
    if type(address) == tuple:
        return 'AF_INET'
    if type(address) is str and address.startswith('\\\\'):
        return 'AF_PIPE'
    if type(address) is str or isinstance(address, (bytes, os.PathLike)):
        return 'AF_UNIX'
    raise ValueError('address type of %r unrecognized' % (address,))


def _check_family(family):
    if family not in _FAMILIES:
        raise ValueError('Family %s is not recognized.' % family)


def _fresh_address(family):
    """A fresh address of the family to listen on."""
    if family == 'AF_INET':
        return ('localhost', 0)
    if family == 'AF_INET6':
        return ('::1', 0)
    if family == 'AF_UNIX':
        import tempfile
        return os.path.join(tempfile.mkdtemp(prefix='dz-listener-'), 'socket')
    raise ValueError('unrecognized family')


class Listener:
    """A bound, listening socket whose accept() returns Connections."""

    def __init__(self, address=None, family=None, backlog=1, authkey=None):
        family = family or (address and _family_of(address)) or _FAMILY_IF_NONE
        _check_family(family)
        if authkey is not None:
            _check_key(authkey)
        self._made_dir = None
        if not address:
            address = _fresh_address(family)
            if family == 'AF_UNIX':
                self._made_dir = os.path.dirname(address)
        if family == 'AF_UNIX' and type(address) is tuple:
            raise ValueError('an AF_UNIX address must be a path')
        self._family = family
        self._authkey = authkey
        self._owns_path = None
        sock = socket.socket(_FAMILIES[family])
        try:
            if family != 'AF_UNIX':
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind(address)
            sock.listen(backlog)
        except BaseException:
            sock.close()
            if self._made_dir is not None:
                os.rmdir(self._made_dir)
            raise
        self._socket = sock
        if family == 'AF_UNIX':
            self._owns_path = os.fsdecode(address)
            self._address = self._owns_path
        else:
            self._address = sock.getsockname()
        self._last_accepted = None

    def accept(self):
        """Waits for a client; returns the Connection to it (after the key
        check both ways, when there is a key)."""
        if self._socket is None:
            raise OSError('listener is closed')
        sock, self._last_accepted = self._socket.accept()
        conn = Connection(sock.detach())
        if self._authkey is not None:
            try:
                deliver_challenge(conn, self._authkey)
                answer_challenge(conn, self._authkey)
            except BaseException:
                conn.close()
                raise
        return conn

    def close(self):
        sock, self._socket = self._socket, None
        if sock is not None:
            sock.close()
            if self._owns_path is not None:
                try:
                    os.unlink(self._owns_path)
                except OSError:
                    pass
                self._owns_path = None
            if self._made_dir is not None:
                try:
                    os.rmdir(self._made_dir)
                except OSError:
                    pass
                self._made_dir = None

    @property
    def address(self):
        return self._address

    @property
    def last_accepted(self):
        return self._last_accepted

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return '<%s address=%r>' % (type(self).__name__, self._address)


def Client(address, family=None, authkey=None):
    """Connects to a Listener; returns a Connection."""
    family = family or _family_of(address)
    _check_family(family)
    if authkey is not None:
        _check_key(authkey)
    sock = socket.socket(_FAMILIES[family])
    try:
        sock.connect(address)
    except BaseException:
        sock.close()
        raise
    conn = Connection(sock.detach())
    if authkey is not None:
        try:
            answer_challenge(conn, authkey)
            deliver_challenge(conn, authkey)
        except BaseException:
            conn.close()
            raise
    return conn
