"""Sockets for programs: the socket class and helpers over the native _socket.

Everything _socket offers is available here under the same names; the
constants that name address families, socket kinds, message flags and
address-info flags come back as members of the enum classes defined below.
"""

# How this module is put together
# -------------------------------
# * The public names of _socket are copied into this namespace first; the
#   constant groups are then rebuilt as IntEnum / IntFlag classes and their
#   members replace the plain integers, so socket.AF_INET is the member.
#
# * Descriptor sharing.  A socket and the raw streams that makefile() builds
#   over it all use one descriptor, which must stay open until every one of
#   them is done with it.  Each socket carries `_keepers`, a set of hold
#   tokens: `_OWN_HOLD` stands for the socket object itself and every open
#   SocketIO adds its id().  `_hold()` adds a token, `_let_go()` removes one
#   and, when the set runs empty, calls `_final_close()`, the one place where
#   the descriptor really closes (ssl.SSLSocket extends it to end TLS).
#   close() is simply `_let_go(_OWN_HOLD)`, so "closed" means "the socket's
#   own token is gone", whether or not files keep the descriptor alive.
#   Tokens are plain integers rather than the streams, so an abandoned
#   stream is not kept alive by its socket and its finaliser can let go.
#
# * SocketIO is the raw layer: it registers its hold when made over one of
#   our sockets and gives it back when closed.  Socket-like objects from
#   elsewhere that wrap themselves in SocketIO keep their own tally through
#   the `_decref_socketios()` method that outside libraries provide.
#
# * sendfile() is one driver loop over a "step" callable that moves some
#   bytes and reports how many (0 at the end of the file).  The kernel step
#   uses os.sendfile() at an explicit offset and waits for room with poll()
#   when a timed socket would block; the copy step reads a block and hands
#   it to send(), keeping what send() did not take for the next step.  The
#   driver does the counting, stops at `count`, switches from the kernel
#   step to the copy step when the kernel declines the file before the
#   first byte, and leaves the file position just after the last byte sent.

import _socket
import errno
import io
import os
from enum import IntEnum, IntFlag
from stat import S_ISREG

# Every public name of the native module, the exceptions included.
globals().update({name: value for name, value in vars(_socket).items()
                  if not name.startswith("_")})


def _enum_of_constants(kind, name, prefix):
    """Build `kind` named `name` from the _socket constants starting with
    `prefix` and put its members in this module's namespace."""
    pairs = sorted((value, key) for key, value in vars(_socket).items()
                   if key.startswith(prefix) and key.isupper())
    # Sorting by value and then by name makes the alphabetically first of
    # several names for one value the canonical member.
    made = kind(name, [(key, value) for value, key in pairs], module=__name__)
    globals().update(made.__members__)
    return made


AddressFamily = _enum_of_constants(IntEnum, "AddressFamily", "AF_")
SocketKind = _enum_of_constants(IntEnum, "SocketKind", "SOCK_")
MsgFlag = _enum_of_constants(IntFlag, "MsgFlag", "MSG_")
AddressInfo = _enum_of_constants(IntFlag, "AddressInfo", "AI_")


def _member_or_int(enum_class, value):
    try:
        return enum_class(value)
    except ValueError:
        return value


# The "no timeout given" marker of create_connection() and of the many
# library clients that pass their timeout argument through to it.
_GLOBAL_DEFAULT_TIMEOUT = object()

# Hold token of a socket object on its own descriptor (stream tokens are
# id() values, which are never negative).
_OWN_HOLD = -1

# os.sendfile() moves data inside the kernel, so a big request costs no
# memory here.  16 MiB per request stays far below the 32-bit byte count the
# ARM target's system call takes (and below Linux's own ceiling of about
# 2 GiB a call) while a large file still needs only a handful of calls.
_KERNEL_SPAN = 16 * 1024 * 1024

# The copy fallback holds each block in memory until send() has taken it
# all; 32 KiB is a few pages and about what one send() on a loaded TCP
# socket accepts, so a block rarely needs more than two calls.
_COPY_SPAN = 32 * 1024

# errno values with which os.sendfile() declines a file it cannot read
# (some file systems and special files); the copy step serves those.
_KERNEL_DECLINES = frozenset({errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP, errno.ENOTSUP})


class socket(_socket.socket):
    """A network socket: socket(family=AF_INET, type=SOCK_STREAM, proto=0,
    fileno=None).  With fileno, family, type and proto default to what the
    descriptor reports."""

    __slots__ = ("__weakref__", "_keepers")

    def __init__(self, family=None, type=None, proto=None, fileno=None):
        # The native constructor takes -1 for "not given".
        _socket.socket.__init__(
            self,
            -1 if family is None else family,
            -1 if type is None else type,
            -1 if proto is None else proto,
            fileno)
        self._keepers = {_OWN_HOLD}

    # -- descriptor sharing ------------------------------------------------

    def _hold(self, token):
        self._keepers.add(token)

    def _let_go(self, token):
        keepers = self._keepers
        keepers.discard(token)
        if not keepers:
            self._final_close()

    def _final_close(self):
        """Close the descriptor itself; every holder has let go."""
        _socket.socket.close(self)

    def close(self):
        """Close the socket.  The descriptor is closed once every file made
        by makefile() is closed as well."""
        self._let_go(_OWN_HOLD)

    def detach(self):
        """Give up the descriptor without closing it and return it."""
        self._keepers.discard(_OWN_HOLD)
        return _socket.socket.detach(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    # -- presentation ---------------------------------------------------------

    def __repr__(self):
        cls = type(self)
        fd = self.fileno()
        text = (f"<{cls.__module__}.{cls.__qualname__}"
                f"{'' if _OWN_HOLD in self._keepers else ' [closed]'}"
                f" fd={fd}, family={_socket.socket.family.__get__(self)},"
                f" type={_socket.socket.type.__get__(self)}, proto={self.proto}")
        if fd != -1:
            for label, ask in (("laddr", self.getsockname), ("raddr", self.getpeername)):
                try:
                    where = ask()
                except OSError:
                    continue
                if where:
                    text += f", {label}={where}"
        return text + ">"

    def __getstate__(self):
        raise TypeError(f"cannot pickle {type(self).__name__!r} object")

    @property
    def family(self):
        """The address family, as an AddressFamily member when known."""
        return _member_or_int(AddressFamily, _socket.socket.family.__get__(self))

    @property
    def type(self):
        """The socket kind, as a SocketKind member when known."""
        return _member_or_int(SocketKind, _socket.socket.type.__get__(self))

    # -- new sockets from this one ----------------------------------------------

    def dup(self):
        """A new socket over a duplicate of the descriptor (not inheritable)."""
        twin = type(self)(self.family, self.type, self.proto, fileno=_socket.dup(self.fileno()))
        twin.settimeout(self.gettimeout())
        return twin

    def accept(self):
        """Wait for a connection; return (socket, address).  The new socket
        is not inheritable and starts with the default timeout."""
        fd, address = self._accept()
        # On Linux the accepted descriptor does not take over the listening
        # socket's O_NONBLOCK flag, so the constructor's timeout set-up is
        # all the new socket needs.
        try:
            conn = socket(self.family, self.type, self.proto, fileno=fd)
        except BaseException:
            _socket.close(fd)
            raise
        return conn, address

    def get_inheritable(self):
        return os.get_inheritable(self.fileno())

    def set_inheritable(self, inheritable):
        os.set_inheritable(self.fileno(), inheritable)

    # -- files ----------------------------------------------------------------

    def makefile(self, mode="r", buffering=None, *, encoding=None, errors=None, newline=None):
        """A file object reading and/or writing this socket.

        mode is made of 'r', 'w' and 'b'; the other arguments mean what they
        mean to open().  The descriptor stays open until the socket and all
        files made from it are closed.
        """
        letters = set(mode)
        if (not mode or len(letters) != len(mode) or not letters <= {"r", "w", "b"}
                or not letters & {"r", "w"}):
            raise ValueError(f"makefile() mode must combine 'r', 'w' and 'b', got {mode!r}")
        binary = "b" in letters
        if buffering is None or buffering < 0:
            buffering = -1
        if buffering == 0 and not binary:
            raise ValueError("a text file from makefile() cannot be unbuffered")
        raw = SocketIO(self, mode.replace("b", ""))
        if buffering == 0:
            return raw
        try:
            size = buffering if buffering > 1 else io.DEFAULT_BUFFER_SIZE
            if raw.readable() and raw.writable():
                stream = io.BufferedRWPair(raw, raw, size)
            elif raw.readable():
                stream = io.BufferedReader(raw, size)
            else:
                stream = io.BufferedWriter(raw, size)
            if binary:
                return stream
            text = io.TextIOWrapper(stream, io.text_encoding(encoding), errors, newline,
                                    line_buffering=(buffering == 1))
            text.mode = mode
            return text
        except BaseException:
            # A stream that never reached the caller must not keep the
            # descriptor open.
            raw.close()
            raise

    def sendfile(self, file, offset=0, count=None):
        """Send a binary file's bytes from offset up to the end (or count of
        them) and return how many were sent.  Regular files go through
        os.sendfile(); anything else is read and passed to send().  The
        file's position ends just after the last byte sent, also when an
        error stops the transfer."""
        if "b" not in getattr(file, "mode", "b"):
            raise ValueError("sendfile() needs a file opened in binary mode")
        if self.type != SOCK_STREAM:
            raise ValueError("sendfile() needs a SOCK_STREAM socket")
        if count is not None:
            if not isinstance(count, int):
                raise TypeError(f"count must be a positive integer, not {count!r}")
            if count <= 0:
                raise ValueError(f"count must be a positive integer, not {count!r}")
        if self.gettimeout() == 0:
            raise ValueError("sendfile() cannot use a non-blocking socket")

        source = _regular_file_descriptor(file)
        sink = self.fileno()
        poller = None
        leftover = memoryview(b"")

        def kernel_step(at, left):
            nonlocal poller
            want = _KERNEL_SPAN if left is None else min(left, _KERNEL_SPAN)
            while True:
                try:
                    return os.sendfile(sink, source, at, want)
                except BlockingIOError:
                    pass
                # A timed socket is non-blocking underneath: wait for room
                # for at most its timeout.
                if poller is None:
                    import select
                    poller = select.poll()
                    poller.register(sink, select.POLLOUT)
                limit = self.gettimeout()
                if not poller.poll(None if limit is None else limit * 1000):
                    raise TimeoutError("timed out")

        def copy_step(at, left):
            nonlocal leftover
            if not leftover:
                want = _COPY_SPAN if left is None else min(left, _COPY_SPAN)
                leftover = memoryview(file.read(want) or b"")
                if not leftover:
                    return 0
            taken = self.send(leftover)
            leftover = leftover[taken:]
            return taken

        def start_copying():
            if offset or _seekable(file):
                file.seek(offset)
            return copy_step

        step = kernel_step if source is not None else start_copying()
        sent = 0
        try:
            while count is None or sent < count:
                try:
                    moved = step(offset + sent, None if count is None else count - sent)
                except OSError as err:
                    if step is copy_step or sent or err.errno not in _KERNEL_DECLINES:
                        raise
                    step = start_copying()
                    continue
                if not moved:
                    break
                sent += moved
        finally:
            if step is kernel_step or leftover or sent:
                if _seekable(file):
                    file.seek(offset + sent)
        return sent


def _seekable(file):
    try:
        return file.seekable()
    except (AttributeError, ValueError, OSError):
        return False


def _regular_file_descriptor(file):
    """The descriptor under `file` when os.sendfile() can read it, else None."""
    try:
        fd = file.fileno()
    except (AttributeError, OSError, ValueError):
        return None
    try:
        return fd if S_ISREG(os.fstat(fd).st_mode) else None
    except OSError:
        return None


class SocketIO(io.RawIOBase):
    """The raw binary stream that makefile() builds on: reads are recv_into()
    and writes are send() on the socket."""

    def __init__(self, sock, mode):
        letters = set(mode)
        if not letters <= {"r", "w", "b"} or not letters & {"r", "w"}:
            raise ValueError(f"SocketIO mode must combine 'r', 'w' and 'b', got {mode!r}")
        super().__init__()
        self._owner = sock
        self._reads = "r" in letters
        self._writes = "w" in letters
        self.name = sock.fileno()
        # Our sockets get a hold token; other owners count for themselves.
        self._token = None
        if isinstance(sock, socket):
            self._token = id(self)
            sock._hold(self._token)

    @property
    def mode(self):
        return ("r" if self._reads else "") + ("w" if self._writes else "")

    def _usable(self):
        if self.closed:
            raise ValueError("the socket file is closed")
        return self._owner

    def readinto(self, buffer):
        sock = self._usable()
        if not self._reads:
            raise io.UnsupportedOperation("this socket file was not opened for reading")
        try:
            return sock.recv_into(buffer)
        except BlockingIOError:
            # A non-blocking socket with nothing to read yet.
            return None

    def write(self, data):
        sock = self._usable()
        if not self._writes:
            raise io.UnsupportedOperation("this socket file was not opened for writing")
        try:
            return sock.send(data)
        except BlockingIOError:
            return None

    def readable(self):
        self._usable()
        return self._reads

    def writable(self):
        self._usable()
        return self._writes

    def seekable(self):
        self._usable()
        return False

    def fileno(self):
        return self._usable().fileno()

    def close(self):
        if self.closed:
            return
        super().close()
        sock = self._owner
        if self._token is not None:
            sock._let_go(self._token)
        else:
            # Outside socket-like classes count their own files.
            gone = getattr(sock, "_decref_socketios", None)
            if gone is not None:
                gone()


def fromfd(fd, family, type, proto=0):
    """A socket over a duplicate of descriptor fd (not inheritable)."""
    return socket(family, type, proto, _socket.dup(fd))


def socketpair(family=None, type=SOCK_STREAM, proto=0):
    """A pair of connected sockets; the family defaults to AF_UNIX."""
    if family is None:
        family = AF_UNIX
    ends = _socket.socketpair(family, type, proto)
    made = []
    try:
        for end in ends:
            made.append(socket(family, type, proto, end.fileno()))
            end.detach()
    except BaseException:
        for end in ends:
            end.close()
        raise
    return tuple(made)


def getaddrinfo(host, port, family=0, type=0, proto=0, flags=0):
    """Resolve host and port into a list of (family, type, proto, canonname,
    sockaddr) tuples, with family and type as enum members when known."""
    return [(_member_or_int(AddressFamily, fam), _member_or_int(SocketKind, kind), number, canon, where)
            for fam, kind, number, canon, where
            in _socket.getaddrinfo(host, port, family, type, proto, flags)]


def getfqdn(name=""):
    """The fully qualified domain name of `name` (the local host when empty).

    The first of the resolver's names for the host that contains a dot is
    the answer; without one, the name itself is returned.
    """
    name = name.strip()
    if not name or name in ("0.0.0.0", "::"):
        # The wildcard addresses stand for this host.
        name = gethostname()
    try:
        primary, aliases, _ = gethostbyaddr(name)
    except OSError:
        return name
    for candidate in (primary, *aliases):
        if "." in candidate:
            return candidate
    return name


def create_connection(address, timeout=_GLOBAL_DEFAULT_TIMEOUT, source_address=None, *, all_errors=False):
    """Connect a TCP socket to address (host, port), trying each address the
    host resolves to, and return it.  On failure the last error is raised, or
    with all_errors an ExceptionGroup of every attempt's error."""
    host, port = address
    failures = []
    for family, kind, proto, _, target in getaddrinfo(host, port, 0, SOCK_STREAM):
        sock = None
        try:
            sock = socket(family, kind, proto)
            if timeout is not _GLOBAL_DEFAULT_TIMEOUT:
                sock.settimeout(timeout)
            if source_address:
                sock.bind(source_address)
            sock.connect(target)
            return sock
        except OSError as err:
            if sock is not None:
                sock.close()
            failures.append(err)
    if not failures:
        raise OSError(f"no address found to connect to {host!r}")
    if all_errors:
        raise ExceptionGroup("create_connection failed", failures)
    raise failures[-1]


def has_dualstack_ipv6():
    """Whether one AF_INET6 TCP socket here can take both IPv4 and IPv6
    connections."""
    if not has_ipv6 or "IPV6_V6ONLY" not in globals():
        return False
    try:
        with socket(AF_INET6, SOCK_STREAM) as probe:
            probe.setsockopt(IPPROTO_IPV6, IPV6_V6ONLY, 0)
            return probe.getsockopt(IPPROTO_IPV6, IPV6_V6ONLY) == 0
    except OSError:
        return False


def create_server(address, *, family=AF_INET, backlog=None, reuse_port=False, dualstack_ipv6=False):
    """A TCP socket bound to address (host, port) and listening.

    SO_REUSEADDR is set; reuse_port sets SO_REUSEPORT; dualstack_ipv6 (with
    AF_INET6) lets the socket accept IPv4 connections as well.
    """
    if reuse_port and "SO_REUSEPORT" not in globals():
        raise ValueError("SO_REUSEPORT is not available on this platform")
    if dualstack_ipv6:
        if family != AF_INET6:
            raise ValueError("dualstack_ipv6 needs family=AF_INET6")
        if not has_dualstack_ipv6():
            raise ValueError("this platform cannot make a dual-stack IPv6 socket")
    sock = socket(family, SOCK_STREAM)
    try:
        sock.setsockopt(SOL_SOCKET, SO_REUSEADDR, 1)
        if reuse_port:
            sock.setsockopt(SOL_SOCKET, SO_REUSEPORT, 1)
        if family == AF_INET6 and has_ipv6:
            # Only a dual-stack server takes IPv4 connections on an IPv6
            # socket; otherwise the socket is kept to IPv6 alone.
            sock.setsockopt(IPPROTO_IPV6, IPV6_V6ONLY, 0 if dualstack_ipv6 else 1)
        try:
            sock.bind(address)
        except OSError as err:
            raise OSError(err.errno, f"{err.strerror} (binding to {address!r})") from None
        if backlog is None:
            sock.listen()
        else:
            sock.listen(backlog)
        return sock
    except BaseException:
        sock.close()
        raise


def send_fds(sock, buffers, fds, flags=0, address=None):
    """Send the data in buffers with the descriptors fds over an AF_UNIX
    socket, in one SCM_RIGHTS message."""
    from array import array
    rights = [(SOL_SOCKET, SCM_RIGHTS, array("i", fds))]
    if address is None:
        return sock.sendmsg(buffers, rights, flags)
    return sock.sendmsg(buffers, rights, flags, address)


def recv_fds(sock, bufsize, maxfds, flags=0):
    """Receive up to bufsize bytes and up to maxfds descriptors from an
    AF_UNIX socket; return (data, descriptors, flags, address)."""
    from array import array
    got = array("i")
    data, ancillary, msg_flags, address = sock.recvmsg(bufsize, CMSG_LEN(maxfds * got.itemsize), flags)
    for level, kind, payload in ancillary:
        if level == SOL_SOCKET and kind == SCM_RIGHTS:
            # A cut-short message may end in part of a descriptor.
            got.frombytes(payload[:len(payload) - len(payload) % got.itemsize])
    return data, list(got), msg_flags, address


__all__ = sorted(
    {name for name in vars(_socket) if not name.startswith("_")}
    | {name for enum_class in (AddressFamily, SocketKind, MsgFlag, AddressInfo)
       for name in enum_class.__members__}
    | {"socket", "SocketIO", "AddressFamily", "SocketKind", "MsgFlag", "AddressInfo",
       "fromfd", "socketpair", "getaddrinfo", "getfqdn", "create_connection",
       "create_server", "has_dualstack_ipv6", "send_fds", "recv_fds"})
