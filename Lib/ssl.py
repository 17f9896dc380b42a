"""TLS for sockets and memory buffers.

The native `_ssl` module does the protocol work over OpenSSL; this module
gives it the documented Python face: SSLContext and its factory
functions, the connection types SSLSocket and SSLObject, the enum views of
the native constants, and a few certificate helpers.
"""

# How this module is put together
# -------------------------------
# * State lives in native objects.  An SSLContext *is* a native context
#   (it subclasses `_ssl._SSLContext`); its Python layer only turns the
#   integer settings into enum members on the way out.  A connection
#   object (SSLSocket or SSLObject) keeps its native connection in
#   `_native`; an SSLSocket has none before it connects and after it is
#   unwrapped or closed.
# * The native connection calls back into Python for its transport (the
#   plain `socket.socket` send/recv of the SSLSocket it was made for, held
#   weakly) or reads and writes two MemoryBIOs; it hands the SNI and
#   message callbacks the connection object given to it as `owner`.
# * `_ConnectionQueries` holds what both connection types answer the same
#   way: peer certificate, cipher, version, ALPN, channel binding, session.
#   SSLObject adds the buffer-level calls, SSLSocket the socket calls and
#   the ragged-EOF rule.
# * The enums are made from the native constants in one pass over
#   `_CONSTANT_GROUPS`, which also puts the members into the module
#   namespace so that `ssl.CERT_REQUIRED` is `ssl.VerifyMode.CERT_REQUIRED`.
# * Reading order: native names, enums, connection types, the context,
#   the context factories, then the stand-alone helpers.

import calendar
import os
import re
import warnings
from collections import namedtuple
from errno import EALREADY, EBADF, EINPROGRESS, ENOTCONN
from enum import Enum, IntEnum, IntFlag

import _ssl
from _ssl import _SSLContext
from _ssl import (
    SSLError, SSLZeroReturnError, SSLWantReadError, SSLWantWriteError,
    SSLSyscallError, SSLEOFError, SSLCertVerificationError,
)
from _ssl import MemoryBIO, SSLSession
from _ssl import RAND_add, RAND_bytes, RAND_status
from _ssl import DER_cert_to_PEM_cert, PEM_cert_to_DER_cert
from _ssl import OPENSSL_VERSION, OPENSSL_VERSION_INFO, OPENSSL_VERSION_NUMBER
from _ssl import (
    HAS_SNI, HAS_ECDH, HAS_NPN, HAS_ALPN, HAS_PSK, HAS_PHA, HAS_TLS_UNIQUE,
    HAS_SSLv2, HAS_SSLv3, HAS_TLSv1, HAS_TLSv1_1, HAS_TLSv1_2, HAS_TLSv1_3,
)

import socket as _socket_module
from socket import socket, SOCK_STREAM, SOL_SOCKET, SO_TYPE, create_connection

# The older name of the certificate-verification failure.
CertificateError = SSLCertVerificationError

# hostname_checks_common_name can be switched off on every build.
HAS_NEVER_CHECK_COMMON_NAME = True

# The channel bindings get_channel_binding() can produce.
CHANNEL_BINDING_TYPES = ["tls-unique"]


# ---- enums over the native constants -----------------------------------------------------

# Each enum gathers the native integer constants whose names start with its
# prefix.  Rows: (prefix, enum name, enum kind).
_CONSTANT_GROUPS = (
    ("CERT_", "VerifyMode", IntEnum),
    ("VERIFY_", "VerifyFlags", IntFlag),
    ("PROTOCOL_", "_SSLMethod", IntEnum),
    ("OP_", "Options", IntFlag),
    ("SSL_ERROR_", "SSLErrorNumber", IntEnum),
    ("ALERT_DESCRIPTION_", "AlertDescription", IntEnum),
)

# Old spellings that stay module names only: as enum members they would
# sort ahead of (and so show instead of) the names they stand for.
_OLD_SPELLINGS = {"PROTOCOL_SSLv23": "PROTOCOL_TLS"}


def _make_constant_enums():
    """Build every enum of _CONSTANT_GROUPS in one scan of the native
    names and publish each member as a module constant too.

    Members go in order of value, ties by name, so for a value with
    several names the alphabetically first one is canonical and the
    others are aliases.
    """
    buckets = {prefix: [] for prefix, _, _ in _CONSTANT_GROUPS}
    for key, value in vars(_ssl).items():
        if type(value) is not int or key in _OLD_SPELLINGS:
            continue
        for prefix in buckets:
            if key.startswith(prefix):
                buckets[prefix].append((value, key))
                break
    namespace = globals()
    for prefix, enum_name, kind in _CONSTANT_GROUPS:
        made = kind(enum_name, {key: value for value, key in sorted(buckets[prefix])},
                    module=__name__)
        namespace[enum_name] = made
        namespace.update(made.__members__)
    for old, current in _OLD_SPELLINGS.items():
        namespace[old] = namespace[current]


_make_constant_enums()


class TLSVersion(IntEnum):
    """Protocol versions for minimum_version and maximum_version."""
    MINIMUM_SUPPORTED = _ssl.PROTO_MINIMUM_SUPPORTED
    SSLv3 = _ssl.PROTO_SSLv3
    TLSv1 = _ssl.PROTO_TLSv1
    TLSv1_1 = _ssl.PROTO_TLSv1_1
    TLSv1_2 = _ssl.PROTO_TLSv1_2
    TLSv1_3 = _ssl.PROTO_TLSv1_3
    MAXIMUM_SUPPORTED = _ssl.PROTO_MAXIMUM_SUPPORTED


# An object identifier as the native lookups describe it: the four fields
# of `_ssl.txt2obj()` and `_ssl.nid2obj()`.  Purpose members are built
# from such a lookup, so the enum machinery gets the four fields as they
# are and no constructor of its own is needed.
_ASN1Object = namedtuple("_ASN1Object", ("nid", "shortname", "longname", "oid"))
_ASN1Object.__doc__ = "The (nid, shortname, longname, oid) of an OpenSSL-known object."


class Purpose(_ASN1Object, Enum):
    """What a certificate is to be trusted for."""
    SERVER_AUTH = _ASN1Object(*_ssl.txt2obj("1.3.6.1.5.5.7.3.1"))
    CLIENT_AUTH = _ASN1Object(*_ssl.txt2obj("1.3.6.1.5.5.7.3.2"))


def _oid_of(purpose):
    """The OID naming purpose; TypeError for anything that is not an
    object identifier like the Purpose members."""
    if not isinstance(purpose, _ASN1Object):
        raise TypeError(f"purpose must be a Purpose member, not {type(purpose).__name__}")
    return purpose.oid


# ---- what both connection types share ------------------------------------------------------

def _hostname_for(context, server_side, server_hostname, session):
    """Check the role arguments of a wrap call; return the host name in
    the form the native layer takes (non-ASCII names as IDNA A-labels)."""
    if server_side:
        if server_hostname:
            raise ValueError("server_hostname can only be specified in client mode")
        if session is not None:
            raise ValueError("session can only be specified in client mode")
    elif context.check_hostname and not server_hostname:
        raise ValueError("check_hostname requires server_hostname")
    if isinstance(server_hostname, str) and not server_hostname.isascii():
        return server_hostname.encode("idna").decode("ascii")
    # Anything else (None, ASCII text, a wrong type) goes to the native
    # layer as it is, which checks it.
    return server_hostname


def _warn_npn():
    warnings.warn("ssl NPN is deprecated, use ALPN instead", DeprecationWarning, stacklevel=3)


class _ConnectionQueries:
    """The questions SSLSocket and SSLObject answer alike.

    `_native` is the native connection or None; without one the answers
    are None (or empty), and `_live()` refuses the calls that need it.
    """

    _native = None

    def _live(self):
        native = self._native
        if native is None:
            raise ValueError("No SSL wrapper around " + str(self))
        return native

    def _ask(self, method):
        native = self._native
        return None if native is None else getattr(native, method)()

    @property
    def context(self):
        """The SSLContext of the connection; may be replaced (SNI)."""
        return self._context

    @context.setter
    def context(self, ctx):
        self._context = ctx
        if self._native is not None:
            self._native.context = ctx

    @property
    def session(self):
        """The SSLSession of the connection, or None."""
        return None if self._native is None else self._native.session

    @session.setter
    def session(self, session):
        self._wanted_session = session
        if self._native is not None:
            self._native.session = session

    @property
    def session_reused(self):
        """Whether the handshake resumed an earlier session."""
        return None if self._native is None else self._native.session_reused

    def getpeercert(self, binary_form=False):
        """The peer's certificate: a dict of its fields, its DER bytes with
        binary_form, or None (an empty dict when it was not verified)."""
        return self._live().getpeercert(binary_form)

    def get_verified_chain(self):
        """The peer's chain as verified, as a list of DER-encoded bytes;
        without verification (CERT_NONE) the chain the peer sent."""
        if self._context.verify_mode == CERT_NONE:
            return self._der_list("get_unverified_chain")
        return self._der_list("get_verified_chain")

    def get_unverified_chain(self):
        """The chain the peer sent, as a list of DER-encoded bytes."""
        return self._der_list("get_unverified_chain")

    def _der_list(self, method):
        try:
            chain = self._ask(method)
        except ValueError:      # no connection before the first handshake step
            return []
        if not chain:
            return []
        return [cert.public_bytes(_ssl.ENCODING_DER) for cert in chain]

    def cipher(self):
        """(name, protocol, secret bits) of the cipher in use, or None."""
        return self._ask("cipher")

    def shared_ciphers(self):
        """The ciphers both ends offered, or None."""
        return self._ask("shared_ciphers")

    def compression(self):
        """The compression algorithm in use; None (TLS compression is off)."""
        return self._ask("compression")

    def version(self):
        """The negotiated protocol version as text, or None."""
        return self._ask("version")

    def selected_alpn_protocol(self):
        """The protocol chosen by ALPN, or None."""
        return self._ask("selected_alpn_protocol")

    def selected_npn_protocol(self):
        """Always None: NPN is not supported (deprecated in favour of ALPN)."""
        _warn_npn()
        return None

    def get_channel_binding(self, cb_type="tls-unique"):
        """Channel-binding data of type cb_type, or None before the handshake."""
        native = self._native
        if native is None:
            if cb_type not in CHANNEL_BINDING_TYPES:
                raise ValueError(f"{cb_type!r} channel binding type not implemented")
            return None
        return native.get_channel_binding(cb_type)

    def verify_client_post_handshake(self):
        """Ask a TLS 1.3 client for its certificate after the handshake."""
        return self._live().verify_client_post_handshake()


def _no_constructor(cls, maker):
    raise TypeError(f"{cls.__name__} does not have a public constructor. "
                    f"Instances are returned by SSLContext.{maker}().")


# ---- SSLObject: TLS between two memory buffers ---------------------------------------------

class SSLObject(_ConnectionQueries):
    """A TLS connection whose records go through two MemoryBIOs.

    The program moves bytes between the buffers and the network; made by
    SSLContext.wrap_bio().  A call that needs more data from the peer
    raises SSLWantReadError.
    """

    def __init__(self, *args, **kwargs):
        _no_constructor(type(self), "wrap_bio")

    @classmethod
    def _wrap(cls, context, incoming, outgoing, server_side, server_hostname, session):
        hostname = _hostname_for(context, server_side, server_hostname, session)
        self = cls.__new__(cls)
        self._context = context
        self._wanted_session = session
        self._native = context._wrap_bio(incoming, outgoing, server_side=bool(server_side),
                                         server_hostname=hostname, owner=self, session=session)
        return self

    @property
    def server_side(self):
        """Whether this end is the server."""
        return self._native.server_side

    @property
    def server_hostname(self):
        """The host name the client asked for, or None."""
        return self._native.server_hostname

    def read(self, len=1024, buffer=None):
        """Up to len bytes of clear text; with buffer, read into it and
        return the count."""
        if buffer is None:
            return self._native.read(len)
        return self._native.read(len, buffer)

    def write(self, data):
        """Encrypt data into the outgoing buffer; return its length."""
        return self._native.write(data)

    def pending(self):
        """Clear-text bytes already decrypted and waiting to be read."""
        return self._native.pending()

    def do_handshake(self):
        """Run the TLS handshake (as far as the buffered data allows)."""
        self._native.do_handshake()

    def unwrap(self):
        """Send close_notify and wait for the peer's."""
        return self._native.shutdown()


# ---- SSLSocket: TLS over a socket -------------------------------------------------------------

# Where the TCP side of an SSLSocket stands (`_tcp_state`).  A socket
# moves from _NO_PEER to _REACHING (a non-blocking connect_ex() still
# under way) or straight to _HAS_PEER; _REACHING turns into _HAS_PEER the
# first time a handshake or certificate query finds the peer there.
_NO_PEER = "no peer"
_REACHING = "reaching"
_HAS_PEER = "has peer"

# The connect_ex() result of a non-blocking connection still being made.
_STILL_CONNECTING = frozenset({EINPROGRESS, EALREADY})


def _peer_state_of(sock):
    """_HAS_PEER or _NO_PEER for a plain socket about to be taken over.

    Only "not connected" counts as no peer; any other failure to ask (a
    closed socket, for one) is the caller's error and leaves sock as it
    was.
    """
    try:
        sock.getpeername()
    except OSError as err:
        if err.errno == ENOTCONN:
            return _NO_PEER
        raise
    return _HAS_PEER


class SSLSocket(_ConnectionQueries, socket):
    """A socket whose stream is protected by TLS; made by
    SSLContext.wrap_socket().

    It takes over the descriptor of the socket it wraps.  Until connected
    (and after unwrap()) it behaves like the plain socket.
    """

    def __init__(self, *args, **kwargs):
        _no_constructor(type(self), "wrap_socket")

    @classmethod
    def _wrap(cls, sock, context, server_side, do_handshake_on_connect,
              suppress_ragged_eofs, server_hostname, session):
        # Everything that can refuse the call looks at `sock` before its
        # descriptor moves, so a refusal leaves it usable.
        if sock.getsockopt(SOL_SOCKET, SO_TYPE) != SOCK_STREAM:
            raise NotImplementedError("only stream sockets are supported")
        hostname = _hostname_for(context, server_side, server_hostname, session)
        state = _peer_state_of(sock)

        self = cls.__new__(cls)
        self.server_side = server_side
        self.server_hostname = hostname
        self.do_handshake_on_connect = do_handshake_on_connect
        self.suppress_ragged_eofs = suppress_ragged_eofs
        self._context = context
        self._wanted_session = session
        self._tcp_state = state
        kept_timeout = sock.gettimeout()
        socket.__init__(self, sock.family, sock.type, sock.proto, fileno=sock.detach())
        self.settimeout(kept_timeout)
        if state is _HAS_PEER:
            # From here on the descriptor is ours: a failure closes it.
            try:
                self._start_tls()
                self._handshake_if_asked(refuse_non_blocking=True)
            except BaseException:
                self.close()
                raise
        return self

    def _start_tls(self):
        self._native = self._context._wrap_socket(
            self, bool(self.server_side), self.server_hostname, owner=self,
            session=self._wanted_session)

    def _handshake_if_asked(self, refuse_non_blocking):
        """The handshake that do_handshake_on_connect asks for.

        A non-blocking socket cannot finish a handshake within one call,
        so the program drives it with do_handshake().  Wrapping an
        already connected non-blocking socket with the automatic
        handshake asked for is refused; after connect() on a
        non-blocking socket the automatic handshake is just left out.
        """
        if not self.do_handshake_on_connect:
            return
        if self.getblocking():
            self.do_handshake()
        elif refuse_non_blocking:
            raise ValueError("do_handshake_on_connect should not be "
                             "specified for non-blocking sockets")

    def _settled_state(self):
        """The TCP state, looked at again while a connect is under way:
        once the kernel reports a peer the socket is connected for good."""
        if self._tcp_state is _REACHING and _peer_state_of(self) is _HAS_PEER:
            self._tcp_state = _HAS_PEER
        return self._tcp_state

    def _refuse_without_peer(self):
        # The handshake and the peer's certificate need a TCP connection;
        # without one the error is the one the system gives for a socket
        # that is not connected (or is closed).
        if self.fileno() < 0:
            raise OSError(EBADF, os.strerror(EBADF))
        if self._settled_state() is not _HAS_PEER:
            raise OSError(ENOTCONN, os.strerror(ENOTCONN))

    def _drop_tls(self):
        self._native = None

    def _let_go(self, token):
        # The socket and every makefile() file share the TLS layer; once
        # the last of them lets go the descriptor is closed and the layer,
        # which has nothing left to carry, is dropped as well.
        closed = super()._let_go(token)
        if closed:
            self._drop_tls()
        return closed

    def dup(self):
        raise NotImplementedError("Can't dup() %s instances" % self.__class__.__name__)

    # -- the handshake and connecting --

    def do_handshake(self):
        """Run the TLS handshake."""
        self._refuse_without_peer()
        self._live().do_handshake()

    def connect(self, address):
        """Connect to address, then run the handshake (unless
        do_handshake_on_connect is false, or the socket is non-blocking:
        then the program calls do_handshake())."""
        self._connect_through(socket.connect, address)

    def connect_ex(self, address):
        """Like connect(), but a connection error is returned as an errno.

        While a non-blocking connection is still being made (EINPROGRESS)
        the TLS layer is already in place; do_handshake() can run once
        the socket is writable.
        """
        return self._connect_through(socket.connect_ex, address)

    def _connect_through(self, plain_connect, address):
        # Only a client-side socket without a peer may connect.  The TLS
        # layer is only ever made once a peer is there or being reached,
        # so the peer state is all there is to look at.
        if self.server_side:
            raise ValueError("can't connect in server-side mode")
        if self._tcp_state is not _NO_PEER:
            raise ValueError("attempt to connect already-connected SSLSocket!")
        # socket.connect() gives None once connected and raises otherwise;
        # socket.connect_ex() gives 0 or an errno.
        outcome = plain_connect(self, address)
        if not outcome:
            self._tcp_state = _HAS_PEER
            self._start_tls()
            self._handshake_if_asked(refuse_non_blocking=False)
        elif outcome in _STILL_CONNECTING:
            self._tcp_state = _REACHING
            self._start_tls()
        return outcome

    def accept(self):
        """Accept a connection; return (SSLSocket, address), the new socket
        on the server side of TLS."""
        conn, address = super().accept()
        conn = self._context.wrap_socket(
            conn, server_side=True, do_handshake_on_connect=self.do_handshake_on_connect,
            suppress_ragged_eofs=self.suppress_ragged_eofs)
        return conn, address

    def unwrap(self):
        """End TLS (close_notify both ways); return the plain socket."""
        plain = self._live().shutdown()
        self._drop_tls()
        return plain

    def shutdown(self, how):
        """Shut the socket down; the TLS layer ends with it, without
        close_notify, even when the system call fails."""
        try:
            super().shutdown(how)
        finally:
            self._drop_tls()

    # -- data --

    def _no_flags(self, flags, call):
        if flags != 0:
            raise ValueError("non-zero flags not allowed in calls to %s() on %s"
                             % (call, self.__class__))

    def _refuse(self, call):
        raise ValueError("%s not allowed on instances of %s" % (call, self.__class__))

    def read(self, len=1024, buffer=None):
        """Up to len bytes of clear text, or the count read into buffer.

        A peer that closes the transport without close_notify gives the
        ordinary end of data (b"" or 0) when suppress_ragged_eofs is true,
        SSLEOFError otherwise.
        """
        native = self._native
        if native is None:
            raise ValueError("Read on closed or unwrapped SSL socket.")
        try:
            if buffer is None:
                return native.read(len)
            return native.read(len, buffer)
        except SSLEOFError:
            if not self.suppress_ragged_eofs:
                raise
            return b"" if buffer is None else 0

    def write(self, data):
        """Send data over TLS; return the number of bytes written."""
        native = self._native
        if native is None:
            raise ValueError("Write on closed or unwrapped SSL socket.")
        return native.write(data)

    def pending(self):
        """Clear-text bytes already decrypted and waiting to be read."""
        native = self._native
        return 0 if native is None else native.pending()

    def recv(self, buflen=1024, flags=0):
        if self._native is None:
            return super().recv(buflen, flags)
        self._no_flags(flags, "recv")
        return self.read(buflen)

    def recv_into(self, buffer, nbytes=None, flags=0):
        if self._native is None:
            return super().recv_into(buffer, nbytes or 0, flags)
        self._no_flags(flags, "recv_into")
        # As for a plain socket, no count (or 0) means the whole buffer.
        return self.read(nbytes or memoryview(buffer).nbytes, buffer)

    def send(self, data, flags=0):
        if self._native is None:
            return super().send(data, flags)
        self._no_flags(flags, "send")
        return self.write(data)

    def sendall(self, data, flags=0):
        if self._native is None:
            return super().sendall(data, flags)
        self._no_flags(flags, "sendall")
        # Any bytes-like object, taken as its raw bytes; each write may
        # take only part of what is left.
        rest = memoryview(data).cast("B")
        while rest:
            rest = rest[self.write(rest):]

    def sendfile(self, file, offset=0, count=None):
        """Send a binary file's bytes from offset (count of them, or to the
        end); return how many were sent.  Over TLS they are read in blocks
        and go through send(), as the kernel cannot encrypt them."""
        if self._native is None:
            return super().sendfile(file, offset, count)
        # The argument checks of socket.sendfile(), with its texts.
        if "b" not in getattr(file, "mode", "b"):
            raise ValueError("file should be opened in binary mode")
        if count is not None:
            if not isinstance(count, int):
                raise TypeError(f"count must be a positive integer (got {count!r})")
            if count <= 0:
                raise ValueError(f"count must be a positive integer (got {count!r})")
        if self.gettimeout() == 0:
            raise ValueError("non-blocking sockets are not supported")
        if offset:
            file.seek(offset)
        total = 0
        try:
            while count is None or total < count:
                block = file.read(65536 if count is None else min(65536, count - total))
                if not block:
                    break
                self.sendall(block)
                total += len(block)
        finally:
            if total:
                file.seek(offset + total)
        return total

    def sendto(self, data, *flags_then_address):
        # sendto(data, address) or sendto(data, flags, address), as on a
        # plain socket, which also checks the arguments.
        if self._native is not None:
            self._refuse("sendto")
        return super().sendto(data, *flags_then_address)

    def recvfrom(self, buflen=1024, flags=0):
        if self._native is not None:
            self._refuse("recvfrom")
        return super().recvfrom(buflen, flags)

    def recvfrom_into(self, buffer, nbytes=None, flags=0):
        if self._native is not None:
            self._refuse("recvfrom_into")
        return super().recvfrom_into(buffer, nbytes or 0, flags)

    def sendmsg(self, *args, **kwargs):
        raise NotImplementedError("sendmsg not allowed on instances of %s" % self.__class__)

    def recvmsg(self, *args, **kwargs):
        raise NotImplementedError("recvmsg not allowed on instances of %s" % self.__class__)

    def recvmsg_into(self, *args, **kwargs):
        raise NotImplementedError("recvmsg_into not allowed on instances of %s" % self.__class__)

    def getpeercert(self, binary_form=False):
        """The peer's certificate (see SSLObject.getpeercert); OSError
        while the socket is not connected."""
        self._refuse_without_peer()
        return super().getpeercert(binary_form)


# ---- the context ------------------------------------------------------------------------------

def _protocol_or_legacy(protocol):
    """The protocol a new context is made for.  Leaving it out still
    means the old general-purpose PROTOCOL_TLS, with a warning aimed at
    the code that called SSLContext()."""
    if protocol is not None:
        return protocol
    warnings.warn("ssl.SSLContext() without protocol argument is deprecated.",
                  DeprecationWarning, stacklevel=3)
    return PROTOCOL_TLS


def _enum_property(attribute, enum_class, doc, writable=True):
    """A property over the native context setting `attribute` that reads
    as a member of enum_class and writes through unchanged."""
    native = getattr(_SSLContext, attribute)

    def read(self):
        return enum_class(native.__get__(self, type(self)))

    def write(self, value):
        native.__set__(self, value)

    return property(read, write if writable else None, doc=doc)


class SSLContext(_SSLContext):
    """Settings and certificates shared by TLS connections.

    protocol is PROTOCOL_TLS_CLIENT (verifying servers and their host
    names) or PROTOCOL_TLS_SERVER; wrap_socket() and wrap_bio() make the
    connections.
    """

    sslsocket_class = SSLSocket
    sslobject_class = SSLObject

    # The native type does all of the setting up when the object is made,
    # from the protocol alone. Other arguments belong to the __init__ of a
    # subclass, which Python calls with the same arguments afterwards.
    def __new__(cls, protocol=None, *subclass_args, **subclass_kwargs):
        return _SSLContext.__new__(cls, _protocol_or_legacy(protocol))

    protocol = _enum_property("protocol", _SSLMethod, "The protocol chosen at creation.",
                              writable=False)
    options = _enum_property("options", Options, "The OP_* option flags in force.")
    verify_flags = _enum_property("verify_flags", VerifyFlags,
                                  "The VERIFY_* flags for certificate checks.")
    verify_mode = _enum_property("verify_mode", VerifyMode,
                                 "Whether and how peers' certificates are verified.")
    minimum_version = _enum_property("minimum_version", TLSVersion,
                                     "The lowest protocol version allowed.")
    maximum_version = _enum_property("maximum_version", TLSVersion,
                                     "The highest protocol version allowed.")

    @property
    def hostname_checks_common_name(self):
        """Whether a certificate without DNS names matches by its common name."""
        return not self._host_flags & _ssl.HOSTFLAG_NEVER_CHECK_SUBJECT

    @hostname_checks_common_name.setter
    def hostname_checks_common_name(self, value):
        if value:
            self._host_flags &= ~_ssl.HOSTFLAG_NEVER_CHECK_SUBJECT
        else:
            self._host_flags |= _ssl.HOSTFLAG_NEVER_CHECK_SUBJECT

    def wrap_socket(self, sock, server_side=False, do_handshake_on_connect=True,
                    suppress_ragged_eofs=True, server_hostname=None, session=None):
        """Return an SSLSocket (of class sslsocket_class) taking over sock."""
        return self.sslsocket_class._wrap(
            sock, self, server_side, do_handshake_on_connect, suppress_ragged_eofs,
            server_hostname, session)

    def wrap_bio(self, incoming, outgoing, server_side=False, server_hostname=None,
                 session=None):
        """Return an SSLObject (of class sslobject_class) over two MemoryBIOs."""
        return self.sslobject_class._wrap(self, incoming, outgoing, server_side,
                                          server_hostname, session)

    def set_alpn_protocols(self, alpn_protocols):
        """Offer (client) or accept (server) these ALPN protocol names, in
        order of preference; each is ASCII text of 1 to 255 bytes."""
        names = []
        for name in alpn_protocols:
            encoded = bytes(name, "ascii")
            if not 0 < len(encoded) <= 255:
                raise SSLError("ALPN protocols must be 1 to 255 in length")
            names.append(encoded)
        super().set_alpn_protocols(names)

    def set_npn_protocols(self, npn_protocols):
        """NPN is not supported here (HAS_NPN is false): NotImplementedError."""
        _warn_npn()
        raise NotImplementedError("NPN is not available (HAS_NPN is False)")

    def set_psk_client_callback(self, callback):
        """TLS-PSK is not supported here (HAS_PSK is false): NotImplementedError."""
        raise NotImplementedError("TLS-PSK is not available (HAS_PSK is False)")

    def set_psk_server_callback(self, callback, identity_hint=None):
        """TLS-PSK is not supported here (HAS_PSK is false): NotImplementedError."""
        raise NotImplementedError("TLS-PSK is not available (HAS_PSK is False)")

    def load_default_certs(self, purpose=Purpose.SERVER_AUTH):
        """Trust the system's default CA certificates."""
        _oid_of(purpose)
        super().load_default_certs()


# ---- context factories -----------------------------------------------------------------------

# The side of the connection a context made for a purpose serves, by the
# purpose's OID: a context that checks servers is a client's, and the
# other way round.  Keyed by OID, an object identifier made from the same
# lookup as a Purpose member stands for that member.
_SIDE_BY_OID = {
    Purpose.SERVER_AUTH.oid: PROTOCOL_TLS_CLIENT,
    Purpose.CLIENT_AUTH.oid: PROTOCOL_TLS_SERVER,
}


def create_default_context(purpose=Purpose.SERVER_AUTH, *, cafile=None, capath=None,
                           cadata=None):
    """Return an SSLContext with secure settings for purpose.

    For SERVER_AUTH (a client's context) certificates and host names are
    verified; CLIENT_AUTH gives a server's context.  The given CA
    locations are trusted, or else the system's default ones when peers
    are verified.  With SSLKEYLOGFILE set in the environment, the
    context logs its TLS secrets to that file.
    """
    protocol = _SIDE_BY_OID.get(_oid_of(purpose))
    if protocol is None:
        raise ValueError("a default context is made for Purpose.SERVER_AUTH or "
                         f"Purpose.CLIENT_AUTH, not for {purpose.longname!r}")
    context = SSLContext(protocol)
    context.verify_flags |= VERIFY_X509_PARTIAL_CHAIN | VERIFY_X509_STRICT

    ca_sources = (cafile, capath, cadata)
    if any(ca_sources):
        context.load_verify_locations(*ca_sources)
    elif context.verify_mode is not CERT_NONE:
        context.load_default_certs(purpose)

    # The key log follows the environment even under -E: that option is
    # about the interpreter's own PYTHON* variables, and this one belongs
    # to the TLS tooling (an empty value counts as unset).
    keylog = os.environ.get("SSLKEYLOGFILE")
    if keylog:
        context.keylog_filename = keylog
    return context


# ---- certificates and paths -----------------------------------------------------------------

def get_server_certificate(addr, ssl_version=PROTOCOL_TLS_CLIENT, ca_certs=None,
                           timeout=_socket_module._GLOBAL_DEFAULT_TIMEOUT):
    """Connect to addr, a (host, port) pair, and return the server's
    certificate as PEM text.  With ca_certs (a CA file) the certificate
    must verify against it; the host name is not checked."""
    host, _ = addr
    context = SSLContext(ssl_version)
    context.check_hostname = False
    if ca_certs is None:
        context.verify_mode = CERT_NONE
    else:
        context.verify_mode = CERT_REQUIRED
        context.load_verify_locations(ca_certs)
    with create_connection(addr, timeout=timeout) as sock:
        with context.wrap_socket(sock, server_hostname=host) as tls:
            der = tls.getpeercert(True)
    return DER_cert_to_PEM_cert(der)


DefaultVerifyPaths = namedtuple(
    "DefaultVerifyPaths",
    "cafile capath openssl_cafile_env openssl_cafile openssl_capath_env openssl_capath")


def get_default_verify_paths():
    """Where set_default_verify_paths() looks for CA certificates.

    cafile and capath are the file and directory in effect (the
    environment variables override the built-in ones), None when missing.
    """
    file_env, file_default, dir_env, dir_default = _ssl.get_default_verify_paths()
    cafile = os.environ.get(file_env, file_default)
    capath = os.environ.get(dir_env, dir_default)
    return DefaultVerifyPaths(cafile if os.path.isfile(cafile) else None,
                              capath if os.path.isdir(capath) else None,
                              file_env, file_default, dir_env, dir_default)


_MONTH_ABBREVIATIONS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun",
                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
_CERT_TIME = re.compile(r"([A-Z][a-z]{2}) +(\d{1,2}) +(\d{1,2}):(\d{1,2}):(\d{1,2}) +(\d{4}) GMT")


def cert_time_to_seconds(cert_time):
    """Seconds since the Epoch for a certificate time such as
    "Jan  5 09:34:43 2018 GMT" (notBefore/notAfter; always UTC, English
    month names whatever the locale)."""
    found = _CERT_TIME.fullmatch(cert_time)
    if found and found[1] in _MONTH_ABBREVIATIONS:
        month = _MONTH_ABBREVIATIONS.index(found[1]) + 1
        day, hour, minute, second, year = (int(part) for part in found.group(2, 3, 4, 5, 6))
        if (1 <= day <= calendar.monthrange(year, month)[1]
                and hour < 24 and minute < 60 and second <= 61):
            return calendar.timegm((year, month, day, hour, minute, second, 0, 0, 0))
    raise ValueError("time data %r does not match format '%%b %%d %%H:%%M:%%S %%Y GMT'"
                     % (cert_time,))
