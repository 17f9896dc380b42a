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
#   Two tables, `_FAMILY_MEMBERS` and `_KIND_MEMBERS`, map the numbers the
#   kernel reports back (a socket's family and type, getaddrinfo() rows)
#   to those members; a number without a member passes through as is.
#
# * Descriptor sharing.  A socket and the raw streams that makefile() builds
#   over it all use one descriptor, which must stay open until every one of
#   them is done with it.  Each socket carries `_keepers`, a set of hold
#   tokens: `_OWN_HOLD` stands for the socket object itself and every open
#   SocketIO adds its id().  `_hold()` adds a token; `_let_go()` removes one
#   and, when the set runs empty, closes the descriptor and answers True.
#   close() is simply `_let_go(_OWN_HOLD)`, so "closed" means "the socket's
#   own token is gone", whether or not files keep the descriptor alive.
#   A subclass with state tied to the descriptor extends `_let_go()` and
#   clears that state when the call answers True: ssl.SSLSocket drops its
#   TLS layer that way.  Tokens are plain integers rather than the
#   streams, so an abandoned stream is not kept alive by its socket and its
#   finaliser can let go.
#
# * SocketIO is the raw layer.  When made it settles how it will give its
#   hold back (`_release`): a token on one of our sockets, or the
#   `_decref_socketios()` method that socket-like classes from outside
#   libraries provide to keep their own tally.  Closing calls it once.  A
#   read that times out leaves the stream refusing further reads, as the
#   buffer above it may have lost data.
#
# * sendfile() is one driver loop over a "step" callable that moves some
#   bytes and reports how many (0 at the end of the file).  The kernel step
#   uses os.sendfile() at an explicit offset and waits for room with poll()
#   when a timed socket would block; the copy step reads a block and hands
#   it to send(), keeping what send() did not take for the next step.  The
#   driver does the counting, stops at `count`, switches from the kernel
#   step to the copy step when the kernel declines the file before the
#   first byte, and leaves the file position just after the last byte sent.
#
# * create_connection() walks getaddrinfo()'s rows with `_attempt()`, which
#   answers either a connected socket or the OSError that stopped it; the
#   errors are kept for the failure report.  create_server() first turns
#   its arguments into a list of socket options (`_listener_options()`,
#   which also refuses what the platform cannot do), then applies them.

import _socket
import errno
import io
import os
from enum import IntEnum, IntFlag
from operator import index as _index
from stat import S_ISREG

# Every public name of the native module, the exceptions included.
globals().update({name: value for name, value in vars(_socket).items()
                  if not name.startswith("_")})


def _enum_of_constants(kind, name, prefix):
    """Build `kind` named `name` from the _socket constants starting with
    `prefix` and put its members in this module's namespace."""
    native = vars(_socket)
    names = sorted(key for key in native if key.startswith(prefix))
    # A second, stable sort by value keeps the alphabetical order among
    # names that share a value: members come in value order, and the
    # alphabetically first name of a value is its member (the others are
    # aliases of it).
    names.sort(key=native.__getitem__)
    made = kind(name, [(key, native[key]) for key in names], module=__name__)
    globals().update(made.__members__)
    return made


AddressFamily = _enum_of_constants(IntEnum, "AddressFamily", "AF_")
SocketKind = _enum_of_constants(IntEnum, "SocketKind", "SOCK_")
MsgFlag = _enum_of_constants(IntFlag, "MsgFlag", "MSG_")
AddressInfo = _enum_of_constants(IntFlag, "AddressInfo", "AI_")

_FAMILY_MEMBERS = {member.value: member for member in AddressFamily}
_KIND_MEMBERS = {member.value: member for member in SocketKind}


# The "no timeout given" marker of create_connection() and of the many
# library clients that pass their timeout argument through to it.
_GLOBAL_DEFAULT_TIMEOUT = object()

# Hold token of a socket object on its own descriptor (stream tokens are
# id() values, which are never negative).
_OWN_HOLD = -1

# The letters a makefile() mode may combine.
_FILE_MODE_LETTERS = frozenset("rwb")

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

    __slots__ = ("_keepers", "__weakref__")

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
        """Give back the hold `token`.  The last one to go closes the
        descriptor; the answer says whether that happened."""
        keepers = self._keepers
        keepers.discard(token)
        if keepers:
            return False
        _socket.socket.close(self)
        return True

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
        number = _socket.socket.family.__get__(self)
        return _FAMILY_MEMBERS.get(number, number)

    @property
    def type(self):
        """The socket kind, as a SocketKind member when known."""
        number = _socket.socket.type.__get__(self)
        return _KIND_MEMBERS.get(number, number)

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

        mode is any combination of 'r', 'w' and 'b'; without 'r' or 'w' the
        file reads, as with the default 'r'.  The other arguments mean what
        they mean to open().  The descriptor stays open until the socket and
        all files made from it are closed.
        """
        letters = set(mode)
        if not letters <= _FILE_MODE_LETTERS:
            raise ValueError(f"makefile() takes a mode made of 'r', 'w' and 'b', not {mode!r}")
        writing = "w" in letters
        reading = "r" in letters or letters <= {"b"}
        text = "b" not in letters
        if buffering is None or buffering < 0:
            buffering = -1
        elif buffering == 0 and text:
            raise ValueError("makefile() cannot give an unbuffered text file")

        raw = SocketIO(self, "r" * reading + "w" * writing + "b")
        if buffering == 0:
            return raw
        size = io.DEFAULT_BUFFER_SIZE if buffering in (-1, 1) else buffering
        delivered = False
        try:
            if reading and writing:
                stream = io.BufferedRWPair(raw, raw, size)
            else:
                stream = (io.BufferedReader if reading else io.BufferedWriter)(raw, size)
            if text:
                stream = io.TextIOWrapper(stream, encoding, errors, newline,
                                          line_buffering=buffering == 1)
                # A text file reports the mode it was asked for; binary
                # ones report their raw stream's.
                stream.mode = mode
            delivered = True
            return stream
        finally:
            # A stream that never reached the caller must not keep the
            # descriptor open.
            if not delivered:
                raw.close()

    def sendfile(self, file, offset=0, count=None):
        """Send a binary file's bytes from offset up to the end (or count of
        them) and return how many were sent.  Regular files go through
        os.sendfile(); anything else is read and passed to send().  The
        file's position ends just after the last byte sent, also when an
        error stops the transfer."""
        # Refused before any byte moves: a socket that is not a byte stream
        # or never waits, a file that yields text, a count that is not a
        # whole number above zero.
        if self.type != SOCK_STREAM:
            raise ValueError("sendfile() works on SOCK_STREAM sockets only")
        if self.gettimeout() == 0:
            raise ValueError("sendfile() cannot use a non-blocking socket")
        if isinstance(file, io.TextIOBase):
            raise ValueError("sendfile() reads bytes: open the file in binary mode")
        if count is not None:
            count = _whole_above_zero(count)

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


def _whole_above_zero(count):
    """sendfile()'s count: anything usable as an index, above zero."""
    try:
        n = _index(count)
    except TypeError:
        raise TypeError(f"sendfile() count must be an integer, not "
                        f"{type(count).__name__}") from None
    if n < 1:
        raise ValueError(f"sendfile() count must be above zero, got {n}")
    return n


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
    and writes are send() on the socket.  mode combines 'r', 'w' and 'b'."""

    # Set by __init__; None before that and once the hold is given back.
    _release = None

    def __init__(self, sock, mode):
        letters = set(mode)
        if not letters <= _FILE_MODE_LETTERS or not letters & {"r", "w"}:
            raise ValueError(f"SocketIO takes a mode made of 'r', 'w' and 'b' with 'r' or 'w', "
                             f"not {mode!r}")
        super().__init__()
        self._owner = sock
        self._mode = "r" * ("r" in letters) + "w" * ("w" in letters) + "b"
        self._timed_out = False
        if isinstance(sock, socket):
            token = id(self)
            sock._hold(token)
            self._release = lambda: sock._let_go(token)
        else:
            # Socket-like classes from outside count their own files.
            self._release = getattr(sock, "_decref_socketios", None)

    @property
    def mode(self):
        return self._mode

    @property
    def name(self):
        """The descriptor number; -1 once this stream is closed."""
        return -1 if self.closed else self._owner.fileno()

    def _open_owner(self, direction=None):
        """The socket, after checking that the stream is open and, when
        `direction` ('r' or 'w') is given, that it goes that way."""
        if self.closed:
            raise ValueError("the socket file is closed")
        if direction is not None and direction not in self._mode:
            way = "reading" if direction == "r" else "writing"
            raise io.UnsupportedOperation(f"this socket file was not opened for {way}")
        return self._owner

    def readable(self):
        self._open_owner()
        return "r" in self._mode

    def writable(self):
        self._open_owner()
        return "w" in self._mode

    def seekable(self):
        self._open_owner()
        return False

    def fileno(self):
        return self._open_owner().fileno()

    def readinto(self, buffer):
        sock = self._open_owner("r")
        if self._timed_out:
            raise OSError("cannot read from timed out object")
        try:
            return sock.recv_into(buffer)
        except BlockingIOError:
            # A non-blocking socket with nothing to read yet.
            return None
        except TimeoutError:
            self._timed_out = True
            raise

    def write(self, data):
        sock = self._open_owner("w")
        try:
            return sock.send(data)
        except BlockingIOError:
            return None

    def close(self):
        release, self._release = self._release, None
        try:
            if release is not None:
                release()
        finally:
            super().close()


def fromfd(fd, family, type, proto=0):
    """A socket over a duplicate of descriptor fd (not inheritable)."""
    return socket(family, type, proto, _socket.dup(fd))


def socketpair(family=None, type=SOCK_STREAM, proto=0):
    """A pair of connected sockets; the family defaults to AF_UNIX."""
    if family is None:
        family = AF_UNIX
    loose = [end.detach() for end in _socket.socketpair(family, type, proto)]
    wrapped = []
    try:
        while loose:
            wrapped.append(socket(family, type, proto, loose[0]))
            del loose[0]
    except BaseException:
        # Nothing of a half-made pair may stay open.
        for sock in wrapped:
            sock.close()
        for fd in loose:
            _socket.close(fd)
        raise
    return tuple(wrapped)


def getaddrinfo(host, port, family=0, type=0, proto=0, flags=0):
    """Resolve host and port into a list of (family, type, proto, canonname,
    sockaddr) tuples, with family and type as enum members when known."""
    return [(_FAMILY_MEMBERS.get(fam, fam), _KIND_MEMBERS.get(kind, kind), number, canon, where)
            for fam, kind, number, canon, where
            in _socket.getaddrinfo(host, port, family, type, proto, flags)]


def getfqdn(name=""):
    """The fully qualified domain name of `name`; an empty name or
    '0.0.0.0' means this host.

    The first of the resolver's names for the host that contains a dot is
    the answer; without one, the name given (or this host's name from
    gethostname()) is returned.
    """
    host = gethostname() if name in ("", "0.0.0.0") else name
    try:
        primary, aliases, _ = gethostbyaddr(host)
    except OSError:
        return host
    return next((known for known in (primary, *aliases) if "." in known), host)


def _attempt(row, timeout, source_address):
    """One connection attempt for a getaddrinfo() row: the connected socket,
    or the OSError that stopped it (the socket then closed)."""
    family, kind, proto, _, target = row
    conn = None
    try:
        conn = socket(family, kind, proto)
        if timeout is not _GLOBAL_DEFAULT_TIMEOUT:
            conn.settimeout(timeout)
        if source_address is not None:
            conn.bind(source_address)
        conn.connect(target)
        return conn
    except BaseException as err:
        if conn is not None:
            conn.close()
        if isinstance(err, OSError):
            return err
        raise


def create_connection(address, timeout=_GLOBAL_DEFAULT_TIMEOUT, source_address=None, *, all_errors=False):
    """Connect a TCP socket to address (host, port), trying each address the
    host resolves to in turn, and return it.  When every one fails the last
    error is raised, or with all_errors an ExceptionGroup of all of them."""
    host, port = address
    errors = []
    for row in getaddrinfo(host, port, 0, SOCK_STREAM):
        outcome = _attempt(row, timeout, source_address)
        if not isinstance(outcome, OSError):
            return outcome
        errors.append(outcome)
    if all_errors and errors:
        raise ExceptionGroup("create_connection failed", errors)
    if errors:
        raise errors[-1]
    raise OSError(f"no address found to connect to {host!r}")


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


def _listener_options(family, reuse_port, dualstack_ipv6):
    """The (level, option, value) settings a server socket gets, after
    refusing what this platform cannot do."""
    settings = [(SOL_SOCKET, SO_REUSEADDR, 1)]
    if reuse_port:
        if "SO_REUSEPORT" not in globals():
            raise ValueError("SO_REUSEPORT is not available on this platform")
        settings.append((SOL_SOCKET, SO_REUSEPORT, 1))
    if dualstack_ipv6:
        if family != AF_INET6:
            raise ValueError("dualstack_ipv6 needs family=AF_INET6")
        if not has_dualstack_ipv6():
            raise ValueError("this platform cannot make a dual-stack IPv6 socket")
    if family == AF_INET6 and has_ipv6:
        # An IPv6 server takes IPv4 connections only when asked to; the
        # system default may differ, so the choice is always made here.
        settings.append((IPPROTO_IPV6, IPV6_V6ONLY, 0 if dualstack_ipv6 else 1))
    return settings


def create_server(address, *, family=AF_INET, backlog=None, reuse_port=False, dualstack_ipv6=False):
    """A TCP socket bound to address (host, port) and listening.

    SO_REUSEADDR is set; reuse_port sets SO_REUSEPORT; dualstack_ipv6 (with
    AF_INET6) lets the socket accept IPv4 connections as well.  backlog is
    passed to listen() when given.
    """
    settings = _listener_options(family, reuse_port, dualstack_ipv6)
    listen_args = () if backlog is None else (backlog,)
    server = socket(family, SOCK_STREAM)
    ready = False
    try:
        for level, option, value in settings:
            server.setsockopt(level, option, value)
        server.bind(address)
        server.listen(*listen_args)
        ready = True
    finally:
        if not ready:
            server.close()
    return server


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
