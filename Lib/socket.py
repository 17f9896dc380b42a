"""Networking sockets.

The socket type, the resolver and the address functions come from the
native `_socket` module.  This module adds the object-level conveniences:
enum-typed constants, a socket class that works as a context manager and
can hand out file objects, and the connection helpers (`create_connection`,
`create_server`, `socketpair`, `fromfd`, `send_fds`, `recv_fds`, ...).
"""

import _socket
from _socket import *

import io
import os
from enum import IntEnum, IntFlag

_native_names = [n for n in vars(_socket) if not n.startswith("_")]


def _enum_from_prefix(kind, enum_name, prefix):
    # Collect the native integer constants with the prefix, in the order the
    # native module defines them, so the first name for a value is the one
    # shown in reprs and the later ones become aliases.
    members = {n: v for n, v in vars(_socket).items()
               if n.startswith(prefix) and type(v) is int}
    cls = kind(enum_name, members, module=__name__)
    globals().update(cls.__members__)
    return cls


AddressFamily = _enum_from_prefix(IntEnum, "AddressFamily", "AF_")
SocketKind = _enum_from_prefix(IntEnum, "SocketKind", "SOCK_")
MsgFlag = _enum_from_prefix(IntFlag, "MsgFlag", "MSG_")
AddressInfo = _enum_from_prefix(IntFlag, "AddressInfo", "AI_")

# Marks "no timeout argument given": the socket then keeps the module-wide
# default set by setdefaulttimeout().
_GLOBAL_DEFAULT_TIMEOUT = object()

_NATIVE = _socket.socket


def _with_enum(value, cls):
    # A value the enum does not know (a protocol family this build has no
    # name for) stays a plain int.
    try:
        return cls(value)
    except ValueError:
        return value


class socket(_NATIVE):
    """A socket object; see the `_socket.socket` methods for the calls.

    Besides them it can be used in a `with` statement (closing on exit),
    and `makefile` returns file objects that keep the descriptor open until
    both the socket and every such file are closed.
    """

    __slots__ = ["__weakref__", "_closed", "_file_count"]

    def __init__(self, family=-1, type=-1, proto=-1, fileno=None):
        if fileno is None:
            if family == -1:
                family = AF_INET
            if type == -1:
                type = SOCK_STREAM
            if proto == -1:
                proto = 0
        _NATIVE.__init__(self, family, type, proto, fileno)
        self._closed = False
        self._file_count = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        if not self._closed:
            self.close()

    def __repr__(self):
        closed = getattr(self, "_closed", False)
        fd = _NATIVE.fileno(self)
        cls = self.__class__
        text = "<%s.%s%s fd=%d, family=%d, type=%d, proto=%d" % (
            cls.__module__, cls.__qualname__, " [closed]" if closed else "",
            fd, _NATIVE.family.__get__(self), _NATIVE.type.__get__(self),
            self.proto)
        if not closed and fd >= 0:
            for label, query in (("laddr", self.getsockname),
                                 ("raddr", self.getpeername)):
                try:
                    addr = query()
                except OSError:
                    continue
                if addr:
                    text += ", %s=%s" % (label, addr)
        return text + ">"

    def __getstate__(self):
        raise TypeError(f"cannot pickle {self.__class__.__name__!r} object")

    @property
    def family(self):
        """The address family, as an AddressFamily member when known."""
        return _with_enum(_NATIVE.family.__get__(self), AddressFamily)

    @property
    def type(self):
        """The socket kind, as a SocketKind member when known."""
        return _with_enum(_NATIVE.type.__get__(self), SocketKind)

    def dup(self):
        """Return a new socket object on a duplicate of the descriptor."""
        copy = self.__class__(self.family, self.type, self.proto,
                              fileno=_socket.dup(self.fileno()))
        copy.settimeout(self.gettimeout())
        return copy

    def accept(self):
        """Wait for a connection; return (socket, address)."""
        fd, address = self._accept()
        conn = socket(self.family, self.type, self.proto, fileno=fd)
        # A listener with a timeout is non-blocking underneath; the new
        # connection follows the module default instead.
        if getdefaulttimeout() is None and self.gettimeout() is not None:
            conn.setblocking(True)
        return conn, address

    def makefile(self, mode="r", buffering=None, *,
                 encoding=None, errors=None, newline=None):
        """Return a file object reading and/or writing this socket.

        mode is made of 'r', 'w' and 'b'; without 'b' the file is text.
        """
        if not set(mode) <= {"r", "w", "b"}:
            raise ValueError(f"invalid mode {mode!r} (only r, w, b allowed)")
        reading = "r" in mode
        writing = "w" in mode
        if not (reading or writing):
            reading = True
        binary = "b" in mode
        raw_mode = ("r" if reading else "") + ("w" if writing else "")
        raw = SocketIO(self, raw_mode)
        self._file_count += 1
        if buffering is None:
            buffering = -1
        if buffering < 0:
            buffering = io.DEFAULT_BUFFER_SIZE
        if buffering == 0:
            if not binary:
                raise ValueError("unbuffered streams must be binary")
            return raw
        if reading and writing:
            buffer = io.BufferedRWPair(raw, raw, buffering)
        elif reading:
            buffer = io.BufferedReader(raw, buffering)
        else:
            buffer = io.BufferedWriter(raw, buffering)
        if binary:
            return buffer
        text = io.TextIOWrapper(buffer, encoding, errors, newline)
        text.mode = mode
        return text

    def _file_closed(self):
        # One file from makefile() closed; a socket closed earlier really
        # closes with its last file.
        self._file_count -= 1
        if self._closed and self._file_count <= 0:
            self._close_now()

    def close(self):
        """Close the socket (once every file from makefile() is closed)."""
        self._closed = True
        if self._file_count <= 0:
            self._close_now()

    def _close_now(self):
        # The descriptor really closes: no file from makefile() is left.
        _NATIVE.close(self)

    def detach(self):
        """Give up the descriptor without closing it and return it."""
        self._closed = True
        return _NATIVE.detach(self)

    def get_inheritable(self):
        return os.get_inheritable(self.fileno())

    def set_inheritable(self, inheritable):
        os.set_inheritable(self.fileno(), inheritable)

    def sendfile(self, file, offset=0, count=None):
        """Send a binary file's bytes from offset, count of them or to the
        end; return how many were sent and leave the file positioned just
        after them."""
        if "b" not in getattr(file, "mode", "b"):
            raise ValueError("file should be opened in binary mode")
        if not self.type & SOCK_STREAM:
            raise ValueError("only SOCK_STREAM type sockets are supported")
        if count is not None:
            if not isinstance(count, int):
                raise TypeError(
                    f"count must be a positive integer (got {count!r})")
            if count <= 0:
                raise ValueError(
                    f"count must be a positive integer (got {count!r})")
        if self.gettimeout() == 0:
            raise ValueError("non-blocking sockets are not supported")
        try:
            in_fd = file.fileno()
        except (AttributeError, io.UnsupportedOperation):
            in_fd = None
        if in_fd is not None and hasattr(os, "sendfile"):
            try:
                size = os.fstat(in_fd).st_size
            except OSError:
                size = 0
            if size > 0:
                return self._sendfile_kernel(file, in_fd, offset, count, size)
        return self._sendfile_copy(file, offset, count)

    def _sendfile_kernel(self, file, in_fd, offset, count, size):
        import select
        end = size if count is None else min(size, offset + count)
        position = offset
        timeout = self.gettimeout()
        waiter = None
        if timeout is not None:
            waiter = select.poll()
            waiter.register(self.fileno(), select.POLLOUT)
        try:
            while position < end:
                if waiter is not None and not waiter.poll(timeout * 1000):
                    raise TimeoutError("timed out")
                try:
                    sent = os.sendfile(self.fileno(), in_fd, position,
                                       min(end - position, 1 << 30))
                except BlockingIOError:
                    continue
                if sent == 0:
                    break
                position += sent
        finally:
            if position > offset:
                file.seek(position)
        return position - offset

    def _sendfile_copy(self, file, offset, count):
        if offset:
            file.seek(offset)
        total = 0
        try:
            while count is None or total < count:
                want = 8192 if count is None else min(8192, count - total)
                chunk = file.read(want)
                if not chunk:
                    break
                view = memoryview(chunk)
                while view:
                    try:
                        sent = self.send(view)
                    except BlockingIOError:
                        continue
                    view = view[sent:]
                    total += sent
        finally:
            if total and hasattr(file, "seek"):
                file.seek(offset + total)
        return total


class SocketIO(io.RawIOBase):
    """A raw stream over a socket, the layer under makefile()'s files."""

    def __init__(self, sock, mode):
        if mode not in ("r", "w", "rw", "rb", "wb", "rwb"):
            raise ValueError(f"invalid mode: {mode!r}")
        io.RawIOBase.__init__(self)
        self._sock = sock
        mode = mode.replace("b", "")
        self._can_read = "r" in mode
        self._can_write = "w" in mode
        self._mode = mode

    def readinto(self, buffer):
        """Receive into buffer; None when a non-blocking socket has no
        data ready, 0 at end of stream."""
        self._checkClosed()
        self._checkReadable()
        try:
            return self._sock.recv_into(buffer)
        except BlockingIOError:
            return None

    def write(self, data):
        """Send what the socket takes of data and return that count, or
        None when a non-blocking socket can take nothing."""
        self._checkClosed()
        self._checkWritable()
        try:
            return self._sock.send(data)
        except BlockingIOError:
            return None

    def readable(self):
        if self.closed:
            raise ValueError("I/O operation on closed socket.")
        return self._can_read

    def writable(self):
        if self.closed:
            raise ValueError("I/O operation on closed socket.")
        return self._can_write

    def seekable(self):
        if self.closed:
            raise ValueError("I/O operation on closed socket.")
        return False

    def fileno(self):
        self._checkClosed()
        return self._sock.fileno()

    @property
    def name(self):
        return self.fileno() if not self.closed else -1

    @property
    def mode(self):
        return self._mode

    def close(self):
        if self.closed:
            return
        io.RawIOBase.close(self)
        self._sock._file_closed()
        self._sock = None


def fromfd(fd, family, type, proto=0):
    """Return a socket object on a duplicate of descriptor fd."""
    return socket(family, type, proto, _socket.dup(fd))


def socketpair(family=None, type=SOCK_STREAM, proto=0):
    """Return two connected socket objects (AF_UNIX by default)."""
    if family is None:
        family = AF_UNIX
    first, second = _socket.socketpair(family, type, proto)
    return (socket(family, type, proto, first.detach()),
            socket(family, type, proto, second.detach()))


def send_fds(sock, buffers, fds, flags=0, address=None):
    """Send buffers with the descriptors fds attached as SCM_RIGHTS."""
    import array
    control = [(SOL_SOCKET, SCM_RIGHTS, array.array("i", fds))]
    if address is None:
        return sock.sendmsg(buffers, control, flags)
    return sock.sendmsg(buffers, control, flags, address)


def recv_fds(sock, bufsize, maxfds, flags=0):
    """Receive up to bufsize bytes and up to maxfds descriptors; return
    (data, list of descriptors, message flags, address)."""
    import array
    fds = array.array("i")
    data, ancillary, msg_flags, address = sock.recvmsg(
        bufsize, CMSG_LEN(maxfds * fds.itemsize), flags)
    for level, kind, payload in ancillary:
        if level == SOL_SOCKET and kind == SCM_RIGHTS:
            whole = len(payload) - len(payload) % fds.itemsize
            fds.frombytes(payload[:whole])
    return data, list(fds), msg_flags, address


def getaddrinfo(host, port, family=0, type=0, proto=0, flags=0):
    """Resolve host and port into a list of
    (family, type, proto, canonname, sockaddr) tuples."""
    return [(_with_enum(af, AddressFamily), _with_enum(kind, SocketKind),
             pr, canon, addr)
            for af, kind, pr, canon, addr
            in _socket.getaddrinfo(host, port, family, type, proto, flags)]


def getfqdn(name=""):
    """Return a fully qualified name for name (the local host when empty):
    the first of the host's resolved name and aliases that has a dot."""
    name = name.strip()
    if not name or name in ("0.0.0.0", "::"):
        name = gethostname()
    try:
        primary, aliases, _ = gethostbyaddr(name)
    except OSError:
        return name
    for candidate in [primary, *aliases]:
        if "." in candidate:
            return candidate
    return name


def has_dualstack_ipv6():
    """Whether an AF_INET6 socket here can accept IPv4 connections too."""
    if not (has_ipv6 and hasattr(_socket, "IPPROTO_IPV6")
            and hasattr(_socket, "IPV6_V6ONLY")):
        return False
    try:
        with socket(AF_INET6, SOCK_STREAM) as probe:
            probe.setsockopt(IPPROTO_IPV6, IPV6_V6ONLY, 0)
            return True
    except OSError:
        return False


def create_connection(address, timeout=_GLOBAL_DEFAULT_TIMEOUT,
                      source_address=None, *, all_errors=False):
    """Connect to (host, port), trying each resolved address in turn, and
    return the connected socket.

    On failure the last error is raised, or with all_errors an
    ExceptionGroup of every attempt's error.
    """
    host, port = address
    failures = []
    for af, kind, proto, _, target in getaddrinfo(host, port, 0, SOCK_STREAM):
        sock = None
        try:
            sock = socket(af, kind, proto)
            if timeout is not _GLOBAL_DEFAULT_TIMEOUT:
                sock.settimeout(timeout)
            if source_address:
                sock.bind(source_address)
            sock.connect(target)
            return sock
        except OSError as exc:
            if not all_errors:
                failures.clear()
            failures.append(exc)
            if sock is not None:
                sock.close()
    if not failures:
        raise OSError("getaddrinfo returns an empty list")
    try:
        if all_errors:
            raise ExceptionGroup("create_connection failed", failures)
        raise failures[0]
    finally:
        failures = None


def create_server(address, *, family=AF_INET, backlog=None, reuse_port=False,
                  dualstack_ipv6=False):
    """Return a TCP socket bound to address and listening.

    SO_REUSEADDR is set; reuse_port sets SO_REUSEPORT; dualstack_ipv6 (with
    AF_INET6) also accepts IPv4, and without it IPV6_V6ONLY is set.
    """
    if reuse_port and not hasattr(_socket, "SO_REUSEPORT"):
        raise ValueError("SO_REUSEPORT not supported on this platform")
    if dualstack_ipv6:
        if not has_dualstack_ipv6():
            raise ValueError("dualstack_ipv6 not supported on this platform")
        if family != AF_INET6:
            raise ValueError("dualstack_ipv6 requires AF_INET6 family")
    sock = socket(family, SOCK_STREAM)
    try:
        if family in (AF_INET, AF_INET6):
            try:
                sock.setsockopt(SOL_SOCKET, SO_REUSEADDR, 1)
            except OSError:
                pass
        if reuse_port:
            sock.setsockopt(SOL_SOCKET, SO_REUSEPORT, 1)
        if has_ipv6 and family == AF_INET6 and hasattr(_socket, "IPV6_V6ONLY"):
            sock.setsockopt(IPPROTO_IPV6, IPV6_V6ONLY,
                            0 if dualstack_ipv6 else 1)
        try:
            sock.bind(address)
        except OSError as exc:
            raise OSError(exc.errno, f"{exc.strerror} (binding to {address!r})") from None
        if backlog is None:
            sock.listen()
        else:
            sock.listen(backlog)
        return sock
    except BaseException:
        sock.close()
        raise


__all__ = [*_native_names, "AddressFamily", "SocketKind", "MsgFlag",
           "AddressInfo", "SocketIO", "fromfd", "socketpair", "send_fds",
           "recv_fds", "getfqdn", "has_dualstack_ipv6", "create_connection",
           "create_server"]
