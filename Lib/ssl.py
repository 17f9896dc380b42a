"""TLS/SSL wrapper for socket objects.

The protocol work is done by the native `_ssl` module over OpenSSL.  This
module adds the documented object layer: `SSLContext` with its helpers,
`SSLSocket` (a socket.socket that encrypts), `SSLObject` over two
`MemoryBIO`s, the enum-typed constants, `create_default_context`,
`get_server_certificate` and the certificate conversions.
"""

import os
import sys
import socket as _socket_mod
from collections import namedtuple
from enum import Enum as _Enum, IntEnum as _IntEnum, IntFlag as _IntFlag

import _ssl
from _ssl import (
    OPENSSL_VERSION_NUMBER, OPENSSL_VERSION_INFO, OPENSSL_VERSION,
    _SSLContext, MemoryBIO, SSLSession, Certificate,
    SSLError, SSLZeroReturnError, SSLWantReadError, SSLWantWriteError,
    SSLSyscallError, SSLEOFError, SSLCertVerificationError,
    txt2obj as _txt2obj, nid2obj as _nid2obj,
    RAND_status, RAND_add, RAND_bytes,
    DER_cert_to_PEM_cert, PEM_cert_to_DER_cert,
    HAS_SNI, HAS_ECDH, HAS_NPN, HAS_ALPN, HAS_TLS_UNIQUE, HAS_PSK, HAS_PHA,
    HAS_SSLv2, HAS_SSLv3, HAS_TLSv1, HAS_TLSv1_1, HAS_TLSv1_2, HAS_TLSv1_3,
    _DEFAULT_CIPHERS,
)
from socket import socket, SOCK_STREAM, create_connection
from socket import _GLOBAL_DEFAULT_TIMEOUT

socket_error = OSError
CertificateError = SSLCertVerificationError
CHANNEL_BINDING_TYPES = ['tls-unique']
HAS_NEVER_CHECK_COMMON_NAME = True


def _members_with_prefix(prefix, strip=False):
    found = {}
    for name, value in vars(_ssl).items():
        if name.startswith(prefix) and type(value) is int:
            found[name[len(prefix):] if strip else name] = value
    return found


# ---- enumerations -----------------------------------------------------------------

_SSLMethod = _IntEnum('_SSLMethod', _members_with_prefix('PROTOCOL_'), module=__name__)
Options = _IntFlag('Options', _members_with_prefix('OP_'), module=__name__)
AlertDescription = _IntEnum('AlertDescription', _members_with_prefix('ALERT_DESCRIPTION_'), module=__name__)
SSLErrorNumber = _IntEnum('SSLErrorNumber', _members_with_prefix('SSL_ERROR_'), module=__name__)
VerifyFlags = _IntFlag('VerifyFlags', _members_with_prefix('VERIFY_'), module=__name__)
VerifyMode = _IntEnum('VerifyMode', _members_with_prefix('CERT_'), module=__name__)

for _enum_cls in (_SSLMethod, Options, AlertDescription, SSLErrorNumber, VerifyFlags, VerifyMode):
    globals().update(_enum_cls.__members__)
del _enum_cls

PROTOCOL_SSLv23 = PROTOCOL_TLS


class TLSVersion(_IntEnum):
    MINIMUM_SUPPORTED = _ssl.PROTO_MINIMUM_SUPPORTED
    SSLv3 = _ssl.PROTO_SSLv3
    TLSv1 = _ssl.PROTO_TLSv1
    TLSv1_1 = _ssl.PROTO_TLSv1_1
    TLSv1_2 = _ssl.PROTO_TLSv1_2
    TLSv1_3 = _ssl.PROTO_TLSv1_3
    MAXIMUM_SUPPORTED = _ssl.PROTO_MAXIMUM_SUPPORTED


class _TLSContentType(_IntEnum):
    CHANGE_CIPHER_SPEC = 0x14
    ALERT = 0x15
    HANDSHAKE = 0x16
    APPLICATION_DATA = 0x17
    HEADER = 0x100
    INNER_CONTENT_TYPE = 0x101


_OidFields = namedtuple('_ASN1Object', 'nid shortname longname oid')


class _ASN1Object(_OidFields):
    """An ASN.1 object identifier: (nid, shortname, longname, oid)."""
    __slots__ = ()

    def __new__(cls, oid):
        return super().__new__(cls, *_txt2obj(oid, name=False))

    @classmethod
    def fromnid(cls, nid):
        return super().__new__(cls, *_nid2obj(nid))

    @classmethod
    def fromname(cls, name):
        return super().__new__(cls, *_txt2obj(name, name=True))


class Purpose(_ASN1Object, _Enum):
    """What a certificate is checked for: a server or a client."""
    SERVER_AUTH = '1.3.6.1.5.5.7.3.1'
    CLIENT_AUTH = '1.3.6.1.5.5.7.3.2'


# ---- certificate helpers ------------------------------------------------------------

_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun",
           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def cert_time_to_seconds(cert_time):
    """Seconds since the epoch for a certificate time such as
    "May  9 00:00:00 2007 GMT" (the notBefore/notAfter form)."""
    import calendar
    parts = cert_time.split()
    if len(parts) != 5 or parts[4] != "GMT":
        raise ValueError("time data %r does not match format '%%b %%d %%H:%%M:%%S %%Y GMT'" % cert_time)
    mon, day, clock, year = parts[0], parts[1], parts[2], parts[3]
    try:
        month = _MONTHS.index(mon.title()) + 1
        hh, mm, ss = (int(x) for x in clock.split(":"))
        d = int(day)
        y = int(year)
    except ValueError:
        raise ValueError("time data %r does not match format '%%b %%d %%H:%%M:%%S %%Y GMT'" % cert_time) from None
    return calendar.timegm((y, month, d, hh, mm, ss))


DefaultVerifyPaths = namedtuple(
    "DefaultVerifyPaths",
    "cafile capath openssl_cafile_env openssl_cafile openssl_capath_env openssl_capath")


def get_default_verify_paths():
    """The default locations of trusted CA certificates."""
    raw = _ssl.get_default_verify_paths()
    cafile = os.environ.get(raw[0], raw[1])
    capath = os.environ.get(raw[2], raw[3])
    return DefaultVerifyPaths(cafile if os.path.isfile(cafile) else None,
                              capath if os.path.isdir(capath) else None,
                              *raw)


# ---- the context ----------------------------------------------------------------------

class SSLContext(_SSLContext):
    """Settings shared by TLS connections: certificates, verification,
    protocol versions, ciphers, ALPN and callbacks."""

    sslsocket_class = None   # set below
    sslobject_class = None   # set below

    def __new__(cls, protocol=None, *args, **kwargs):
        if protocol is None:
            import warnings
            warnings.warn("ssl.SSLContext() without protocol argument is deprecated.",
                          category=DeprecationWarning, stacklevel=2)
            protocol = PROTOCOL_TLS
        return _SSLContext.__new__(cls, protocol)

    def __init__(self, protocol=None, *args, **kwargs):
        pass

    def wrap_socket(self, sock, server_side=False, do_handshake_on_connect=True,
                    suppress_ragged_eofs=True, server_hostname=None, session=None):
        return self.sslsocket_class._create(
            sock=sock, server_side=server_side,
            do_handshake_on_connect=do_handshake_on_connect,
            suppress_ragged_eofs=suppress_ragged_eofs,
            server_hostname=server_hostname, context=self, session=session)

    def wrap_bio(self, incoming, outgoing, server_side=False,
                 server_hostname=None, session=None):
        return self.sslobject_class._create(
            incoming, outgoing, server_side=server_side,
            server_hostname=self._encode_hostname(server_hostname),
            session=session, context=self)

    @staticmethod
    def _encode_hostname(hostname):
        # IDNA host names travel in their ASCII form.
        if hostname is None:
            return None
        if isinstance(hostname, str):
            try:
                hostname.encode("ascii")
                return hostname
            except UnicodeEncodeError:
                return hostname.encode("idna").decode("ascii")
        return hostname.decode("ascii")

    def set_npn_protocols(self, npn_protocols):
        import warnings
        warnings.warn("ssl NPN is deprecated, use ALPN instead",
                      DeprecationWarning, stacklevel=2)

    def set_alpn_protocols(self, alpn_protocols):
        wire = bytearray()
        for proto in alpn_protocols:
            name = bytes(proto, 'ascii')
            if len(name) == 0 or len(name) > 255:
                raise SSLError('ALPN protocols must be 1 to 255 in length')
            wire.append(len(name))
            wire += name
        self._set_alpn_protocols(bytes(wire))

    def load_default_certs(self, purpose=Purpose.SERVER_AUTH):
        if not isinstance(purpose, _ASN1Object):
            raise TypeError(purpose)
        self.set_default_verify_paths()

    @property
    def minimum_version(self):
        return TLSVersion(_SSLContext.minimum_version.__get__(self))

    @minimum_version.setter
    def minimum_version(self, value):
        if value == TLSVersion.SSLv3:
            self.options &= ~Options.OP_NO_SSLv3
        _SSLContext.minimum_version.__set__(self, value)

    @property
    def maximum_version(self):
        return TLSVersion(_SSLContext.maximum_version.__get__(self))

    @maximum_version.setter
    def maximum_version(self, value):
        _SSLContext.maximum_version.__set__(self, value)

    @property
    def options(self):
        return Options(_SSLContext.options.__get__(self))

    @options.setter
    def options(self, value):
        _SSLContext.options.__set__(self, value)

    @property
    def hostname_checks_common_name(self):
        return (self._host_flags & _ssl.HOSTFLAG_NEVER_CHECK_SUBJECT) == 0

    @hostname_checks_common_name.setter
    def hostname_checks_common_name(self, value):
        if value:
            self._host_flags &= ~_ssl.HOSTFLAG_NEVER_CHECK_SUBJECT
        else:
            self._host_flags |= _ssl.HOSTFLAG_NEVER_CHECK_SUBJECT

    @property
    def verify_flags(self):
        return VerifyFlags(_SSLContext.verify_flags.__get__(self))

    @verify_flags.setter
    def verify_flags(self, value):
        _SSLContext.verify_flags.__set__(self, value)

    @property
    def verify_mode(self):
        value = _SSLContext.verify_mode.__get__(self)
        try:
            return VerifyMode(value)
        except ValueError:
            return value

    @verify_mode.setter
    def verify_mode(self, value):
        _SSLContext.verify_mode.__set__(self, value)

    @property
    def protocol(self):
        return _SSLMethod(_SSLContext.protocol.__get__(self))


def create_default_context(purpose=Purpose.SERVER_AUTH, *, cafile=None,
                           capath=None, cadata=None):
    """A context with secure defaults: certificates verified, host names
    checked on the client side, nothing below TLS 1.2."""
    if not isinstance(purpose, _ASN1Object):
        raise TypeError(purpose)
    if purpose == Purpose.SERVER_AUTH:
        context = SSLContext(PROTOCOL_TLS_CLIENT)
        context.verify_flags |= VERIFY_X509_PARTIAL_CHAIN | VERIFY_X509_STRICT
    elif purpose == Purpose.CLIENT_AUTH:
        context = SSLContext(PROTOCOL_TLS_SERVER)
    else:
        raise ValueError(purpose)
    if cafile or capath or cadata:
        context.load_verify_locations(cafile, capath, cadata)
    elif context.verify_mode != CERT_NONE:
        context.load_default_certs(purpose)
    # A key log only when the documented variable asks for one.
    keylog = os.environ.get('SSLKEYLOGFILE')
    if keylog and not sys.flags.ignore_environment:
        context.keylog_filename = keylog
    return context


# ---- the TLS socket -------------------------------------------------------------------

class SSLSocket(socket):
    """A socket.socket whose data travels encrypted over TLS.  Made by
    SSLContext.wrap_socket()."""

    def __init__(self, *args, **kwargs):
        raise TypeError(
            f"{self.__class__.__name__} does not have a public "
            f"constructor. Instances are returned by "
            f"SSLContext.wrap_socket()."
        )

    @classmethod
    def _create(cls, sock, server_side=False, do_handshake_on_connect=True,
                suppress_ragged_eofs=True, server_hostname=None,
                context=None, session=None):
        if sock.getsockopt(_socket_mod.SOL_SOCKET, _socket_mod.SO_TYPE) != SOCK_STREAM:
            raise NotImplementedError("only stream sockets are supported")
        if server_side:
            if server_hostname:
                raise ValueError("server_hostname can only be specified in client mode")
            if session is not None:
                raise ValueError("session can only be specified in client mode")
        if context.check_hostname and not server_hostname:
            raise ValueError("check_hostname requires server_hostname")
        timeout = sock.gettimeout()
        kwargs = dict(family=sock.family, type=sock.type, proto=sock.proto, fileno=sock.fileno())
        self = cls.__new__(cls, **kwargs)
        socket.__init__(self, **kwargs)
        sock.detach()
        self.settimeout(timeout)
        self._context = context
        self._session = session
        self._closed_tls = False
        self._sslobj = None
        self.server_side = server_side
        self.server_hostname = context._encode_hostname(server_hostname)
        self.do_handshake_on_connect = do_handshake_on_connect
        self.suppress_ragged_eofs = suppress_ragged_eofs
        try:
            self.getpeername()
        except OSError as e:
            if e.errno != 107:   # ENOTCONN
                raise
            connected = False
        else:
            connected = True
        self._connected = connected
        if connected:
            try:
                self._sslobj = self._context._wrap_socket(
                    self, server_side, self.server_hostname,
                    owner=self, session=self._session)
                if do_handshake_on_connect:
                    if self.gettimeout() == 0.0:
                        raise ValueError("do_handshake_on_connect should not be specified for non-blocking sockets")
                    self.do_handshake()
            except (OSError, ValueError):
                self.close()
                raise
        return self

    @property
    def context(self):
        return self._context

    @context.setter
    def context(self, ctx):
        self._context = ctx
        self._sslobj.context = ctx

    @property
    def session(self):
        if self._sslobj is not None:
            return self._sslobj.session

    @session.setter
    def session(self, session):
        self._session = session
        if self._sslobj is not None:
            self._sslobj.session = session

    @property
    def session_reused(self):
        if self._sslobj is not None:
            return self._sslobj.session_reused

    def dup(self):
        raise NotImplementedError("Can't dup() %s instances" % self.__class__.__name__)

    def _no_tls(self, what):
        raise ValueError("%s on a socket without TLS" % what)

    def read(self, len=1024, buffer=None):
        """Read up to len bytes (or into buffer) from the TLS connection."""
        if self._sslobj is None:
            raise ValueError("Read on closed or unwrapped SSL socket.")
        try:
            if buffer is not None:
                return self._sslobj.read(len, buffer)
            return self._sslobj.read(len)
        except SSLError as x:
            if x.args[0] == SSL_ERROR_EOF and self.suppress_ragged_eofs:
                return 0 if buffer is not None else b''
            raise

    def write(self, data):
        """Write data to the TLS connection; return the count written."""
        if self._sslobj is None:
            raise ValueError("Write on closed or unwrapped SSL socket.")
        return self._sslobj.write(data)

    def getpeercert(self, binary_form=False):
        self._check_connected()
        return self._sslobj.getpeercert(binary_form)

    def get_verified_chain(self):
        chain = self._sslobj.get_verified_chain() if self._sslobj else None
        return [] if chain is None else chain

    def get_unverified_chain(self):
        chain = self._sslobj.get_unverified_chain() if self._sslobj else None
        return [] if chain is None else chain

    def selected_npn_protocol(self):
        return None

    def selected_alpn_protocol(self):
        return self._sslobj.selected_alpn_protocol() if self._sslobj else None

    def cipher(self):
        return self._sslobj.cipher() if self._sslobj else None

    def shared_ciphers(self):
        return self._sslobj.shared_ciphers() if self._sslobj else None

    def compression(self):
        return self._sslobj.compression() if self._sslobj else None

    def version(self):
        return self._sslobj.version() if self._sslobj else None

    def pending(self):
        return self._sslobj.pending() if self._sslobj else 0

    def send(self, data, flags=0):
        if self._sslobj is not None:
            if flags != 0:
                raise ValueError("non-zero flags not allowed in calls to send() on %s" % self.__class__)
            return self._sslobj.write(data)
        return super().send(data, flags)

    def sendto(self, data, flags_or_addr, addr=None):
        if self._sslobj is not None:
            raise ValueError("sendto not allowed on instances of %s" % self.__class__)
        if addr is None:
            return super().sendto(data, flags_or_addr)
        return super().sendto(data, flags_or_addr, addr)

    def sendmsg(self, *args, **kwargs):
        raise NotImplementedError("sendmsg not allowed on instances of %s" % self.__class__)

    def sendall(self, data, flags=0):
        if self._sslobj is None:
            return super().sendall(data, flags)
        if flags != 0:
            raise ValueError("non-zero flags not allowed in calls to sendall() on %s" % self.__class__)
        view = memoryview(data).cast("B")
        sent = 0
        total = len(view)
        while sent < total:
            sent += self._sslobj.write(view[sent:])

    def sendfile(self, file, offset=0, count=None):
        if self._sslobj is not None:
            return self._sendfile_copy(file, offset, count)
        return super().sendfile(file, offset, count)

    def recv(self, buflen=1024, flags=0):
        if self._sslobj is not None:
            if flags != 0:
                raise ValueError("non-zero flags not allowed in calls to recv() on %s" % self.__class__)
            return self.read(buflen)
        return super().recv(buflen, flags)

    def recv_into(self, buffer, nbytes=None, flags=0):
        if nbytes is None:
            nbytes = len(buffer) if buffer is not None else 1024
        if self._sslobj is not None:
            if flags != 0:
                raise ValueError("non-zero flags not allowed in calls to recv_into() on %s" % self.__class__)
            return self.read(nbytes, buffer)
        return super().recv_into(buffer, nbytes, flags)

    def recvfrom(self, buflen=1024, flags=0):
        if self._sslobj is not None:
            raise ValueError("recvfrom not allowed on instances of %s" % self.__class__)
        return super().recvfrom(buflen, flags)

    def recvfrom_into(self, buffer, nbytes=None, flags=0):
        if self._sslobj is not None:
            raise ValueError("recvfrom_into not allowed on instances of %s" % self.__class__)
        return super().recvfrom_into(buffer, nbytes, flags)

    def recvmsg(self, *args, **kwargs):
        raise NotImplementedError("recvmsg not allowed on instances of %s" % self.__class__)

    def recvmsg_into(self, *args, **kwargs):
        raise NotImplementedError("recvmsg_into not allowed on instances of %s" % self.__class__)

    def shutdown(self, how):
        self._sslobj = None
        super().shutdown(how)

    def unwrap(self):
        """Close the TLS layer and return the plain socket below."""
        if self._sslobj is None:
            raise ValueError("No SSL wrapper around " + str(self))
        self._sslobj.shutdown()
        self._sslobj = None
        return self

    def verify_client_post_handshake(self):
        if self._sslobj is None:
            raise ValueError("No SSL wrapper around " + str(self))
        return self._sslobj.verify_client_post_handshake()

    def _close_now(self):
        # The TLS layer goes with the descriptor, not with close(): a file
        # from makefile() still reads decrypted data after close().
        self._sslobj = None
        super()._close_now()

    def do_handshake(self, block=False):
        self._check_connected()
        timeout = self.gettimeout()
        try:
            if timeout == 0.0 and block:
                self.settimeout(None)
            self._sslobj.do_handshake()
        finally:
            self.settimeout(timeout)

    def _check_connected(self):
        if not self._connected:
            # Raises ENOTCONN when the peer is not there.
            self.getpeername()
        if self._sslobj is None:
            raise ValueError("No SSL wrapper around " + str(self))

    def _real_connect(self, addr, connect_ex):
        if self.server_side:
            raise ValueError("can't connect in server-side mode")
        if self._connected or self._sslobj is not None:
            raise ValueError("attempt to connect already-connected SSLSocket!")
        self._sslobj = self.context._wrap_socket(
            self, False, self.server_hostname, owner=self, session=self._session)
        try:
            if connect_ex:
                rc = super().connect_ex(addr)
            else:
                rc = None
                super().connect(addr)
            if not rc:
                self._connected = True
                if self.do_handshake_on_connect:
                    self.do_handshake()
            return rc
        except (OSError, ValueError):
            self._sslobj = None
            raise

    def connect(self, addr):
        self._real_connect(addr, False)

    def connect_ex(self, addr):
        return self._real_connect(addr, True)

    def accept(self):
        newsock, addr = super().accept()
        newsock = self.context.wrap_socket(
            newsock, do_handshake_on_connect=self.do_handshake_on_connect,
            suppress_ragged_eofs=self.suppress_ragged_eofs, server_side=True)
        return newsock, addr

    def get_channel_binding(self, cb_type="tls-unique"):
        if self._sslobj is not None:
            return self._sslobj.get_channel_binding(cb_type)
        if cb_type not in CHANNEL_BINDING_TYPES:
            raise ValueError("{0} channel binding type not implemented".format(cb_type))
        return None


# ---- the TLS object over memory buffers --------------------------------------------

class SSLObject:
    """A TLS connection over two MemoryBIOs: what the program writes to
    `incoming` is fed to TLS, and TLS's records appear in `outgoing`.
    Made by SSLContext.wrap_bio()."""

    def __init__(self, *args, **kwargs):
        raise TypeError(
            f"{self.__class__.__name__} does not have a public "
            f"constructor. Instances are returned by SSLContext.wrap_bio()."
        )

    @classmethod
    def _create(cls, incoming, outgoing, server_side=False,
                server_hostname=None, session=None, context=None):
        self = cls.__new__(cls)
        if server_side and server_hostname:
            raise ValueError("server_hostname can only be specified in client mode")
        if context.check_hostname and not server_side and not server_hostname:
            raise ValueError("check_hostname requires server_hostname")
        self._sslobj = context._wrap_bio(
            incoming, outgoing, server_side=server_side,
            server_hostname=server_hostname, owner=self, session=session)
        return self

    @property
    def context(self):
        return self._sslobj.context

    @context.setter
    def context(self, ctx):
        self._sslobj.context = ctx

    @property
    def session(self):
        return self._sslobj.session

    @session.setter
    def session(self, session):
        self._sslobj.session = session

    @property
    def session_reused(self):
        return self._sslobj.session_reused

    @property
    def server_side(self):
        return self._sslobj.server_side

    @property
    def server_hostname(self):
        return self._sslobj.server_hostname

    def read(self, len=1024, buffer=None):
        if buffer is not None:
            return self._sslobj.read(len, buffer)
        return self._sslobj.read(len)

    def write(self, data):
        return self._sslobj.write(data)

    def getpeercert(self, binary_form=False):
        return self._sslobj.getpeercert(binary_form)

    def get_verified_chain(self):
        chain = self._sslobj.get_verified_chain()
        return [] if chain is None else chain

    def get_unverified_chain(self):
        chain = self._sslobj.get_unverified_chain()
        return [] if chain is None else chain

    def selected_npn_protocol(self):
        return None

    def selected_alpn_protocol(self):
        return self._sslobj.selected_alpn_protocol()

    def cipher(self):
        return self._sslobj.cipher()

    def shared_ciphers(self):
        return self._sslobj.shared_ciphers()

    def compression(self):
        return self._sslobj.compression()

    def pending(self):
        return self._sslobj.pending()

    def do_handshake(self):
        self._sslobj.do_handshake()

    def unwrap(self):
        return self._sslobj.shutdown()

    def get_channel_binding(self, cb_type="tls-unique"):
        return self._sslobj.get_channel_binding(cb_type)

    def version(self):
        return self._sslobj.version()

    def verify_client_post_handshake(self):
        return self._sslobj.verify_client_post_handshake()


SSLContext.sslsocket_class = SSLSocket
SSLContext.sslobject_class = SSLObject


def get_server_certificate(addr, ssl_version=PROTOCOL_TLS_CLIENT,
                           ca_certs=None, timeout=_GLOBAL_DEFAULT_TIMEOUT):
    """The PEM text of the certificate the server at addr (host, port)
    presents; verified against ca_certs when given."""
    host, port = addr
    context = SSLContext(ssl_version)
    context.check_hostname = False
    if ca_certs is not None:
        context.verify_mode = CERT_REQUIRED
        context.load_verify_locations(ca_certs)
    else:
        context.verify_mode = CERT_NONE
    with create_connection(addr, timeout=timeout) as sock:
        with context.wrap_socket(sock, server_hostname=host) as sslsock:
            der = sslsock.getpeercert(True)
    return DER_cert_to_PEM_cert(der)


def get_protocol_name(protocol_code):
    try:
        return _SSLMethod(protocol_code).name[len('PROTOCOL_'):]
    except ValueError:
        return '<unknown>'
