"""An FTP client (RFC 959, with the extensions of RFC 2428, 3659 and 4217).

FTP keeps the control connection; each transfer opens a data connection,
passive (the client connects; the default) or active (the server connects
back).  FTP_TLS adds TLS on the control connection (AUTH TLS) and, after
prot_p(), on the data connections.

Replies come back as text.  A 4xx reply raises error_temp, a 5xx reply
error_perm, an unexpected but valid one error_reply, anything else
error_proto.
"""

# Design
# ------
# The control connection is the socket `sock` and a buffered binary reader
# (`_control_in`); lines are decoded with `encoding`.  `getline()` reads one
# line, `getmultiline()` a whole reply (the "ddd-" ... "ddd " form), and
# `getresp()` sorts a reply into success or one of the error classes by its
# first digit; `voidresp()` wants a 2xx.
#
# A transfer goes through `ntransfercmd()`: `_passive_endpoint()` reads the
# server's address from the PASV/EPSV reply, or `makeport()` opens a
# listening socket announced by PORT/EPRT; then the transfer command must
# be answered with 1xx.  `_transfer()` is the context in which the four
# retr*/stor* methods use the data connection: it closes the connection and
# reads the final reply, and FTP_TLS's `_seal()` wraps the connection when
# PROT P is in force and `_release()` ends its TLS layer cleanly.

import re
import socket
import sys

__all__ = ["FTP", "error_reply", "error_temp", "error_perm", "error_proto",
           "all_errors"]

FTP_PORT = 21
CRLF = "\r\n"
_CRLF_BYTES = b"\r\n"


class Error(Exception):
    """Base class of the errors of this module."""


class error_reply(Error):
    """A reply the client did not expect."""


class error_temp(Error):
    """A 4xx reply: a transient failure."""


class error_perm(Error):
    """A 5xx reply: a permanent failure."""


class error_proto(Error):
    """A reply that does not begin with a digit from 1 to 5."""


all_errors = (Error, OSError, EOFError)

_PASV_NUMBERS = re.compile(r"(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)")
_SIZE_IN_150 = re.compile(r"\((\d+) bytes\)", re.IGNORECASE)


def print_line(line):
    """The default line callback: print the line."""
    print(line)


class FTP:
    """A connection to an FTP server.

    FTP(host) connects at once, FTP(host, user) logs in as well.  Usable as
    a context manager: leaving the block sends QUIT and closes.
    """

    debugging = 0
    host = ""
    port = FTP_PORT
    maxline = 8192
    sock = None
    welcome = None
    passiveserver = True
    # A PASV reply names an address; by default the control connection's
    # peer is used instead, so a server cannot aim the client elsewhere.
    trust_server_pasv_ipv4_address = False

    def __init__(self, host="", user="", passwd="", acct="",
                 timeout=socket._GLOBAL_DEFAULT_TIMEOUT, source_address=None,
                 *, encoding="utf-8"):
        self.encoding = encoding
        self.source_address = source_address
        self.timeout = timeout
        self._control_in = None
        if host:
            self.connect(host)
            if user:
                self.login(user, passwd, acct)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        if self.sock is not None:
            try:
                self.quit()
            except (OSError, EOFError):
                pass
            finally:
                if self.sock is not None:
                    self.close()

    def connect(self, host="", port=0, timeout=None, source_address=None):
        """Connect to host (port 21 by default); return the greeting.

        A timeout given here replaces the one given to the constructor.
        """
        if host:
            self.host = host
        if port > 0:
            self.port = port
        if timeout is not None:
            self.timeout = timeout
        if self.timeout is not None and not self.timeout:
            raise ValueError("Non-blocking socket (timeout=0) is not supported")
        if source_address is not None:
            self.source_address = source_address
        sys.audit("ftplib.connect", self, self.host, self.port)
        self.sock = socket.create_connection((self.host, self.port), self.timeout,
                                             source_address=self.source_address)
        self._family = self.sock.family
        self._control_in = self.sock.makefile("rb")
        self.welcome = self.getresp()
        return self.welcome

    def getwelcome(self):
        """The server's greeting."""
        if self.debugging:
            self._note("welcome", self.welcome)
        return self.welcome

    def set_debuglevel(self, level):
        """1: one line per request; 2: every control line (on stdout)."""
        self.debugging = level

    debug = set_debuglevel

    def set_pasv(self, val):
        """Use passive transfers (the default) when val is true."""
        self.passiveserver = val

    # -- the control connection ------------------------------------------------

    def _note(self, what, text):
        print("ftp %s: %s" % (what, self.sanitize(text)))

    def sanitize(self, s):
        """repr of s, with the password of a PASS command masked."""
        if s[:5].upper() == "PASS ":
            secret = s[5:].rstrip("\r\n")
            s = s[:5] + "*" * len(secret) + s[5 + len(secret):]
        return repr(s)

    def putline(self, line):
        """Send one line on the control connection."""
        if "\r" in line or "\n" in line:
            raise ValueError("an illegal newline character should not be contained")
        sys.audit("ftplib.sendcmd", self, line)
        if self.debugging > 1:
            self._note("send", line)
        self.sock.sendall((line + CRLF).encode(self.encoding))

    def putcmd(self, line):
        """Send one command."""
        if self.debugging == 1:
            self._note("send", line)
        self.putline(line)

    def getline(self):
        """Read one line of a reply, without its line end."""
        raw = self._control_in.readline(self.maxline + 1)
        if len(raw) > self.maxline:
            raise Error("got more than %d bytes" % self.maxline)
        if not raw:
            raise EOFError
        text = raw.decode(self.encoding)
        if self.debugging > 1:
            self._note("read", text)
        return text.rstrip("\r\n")

    def getmultiline(self):
        """Read a whole reply; the lines of a multi-line one joined by \\n."""
        first = self.getline()
        if first[3:4] != "-":
            return first
        end = first[:3] + " "
        lines = [first]
        while True:
            line = self.getline()
            lines.append(line)
            if line.startswith(end):
                return "\n".join(lines)

    def getresp(self):
        """Read a reply; raise the matching error unless it is 1xx-3xx."""
        reply = self.getmultiline()
        if self.debugging == 1:
            self._note("reply", reply)
        kind = reply[:1]
        if kind in ("1", "2", "3"):
            return reply
        if kind == "4":
            raise error_temp(reply)
        if kind == "5":
            raise error_perm(reply)
        raise error_proto(reply)

    def voidresp(self):
        """Read a reply that must be 2xx (error_reply otherwise)."""
        reply = self.getresp()
        if reply[:1] != "2":
            raise error_reply(reply)
        return reply

    def sendcmd(self, cmd):
        """Send a command and return the reply."""
        self.putcmd(cmd)
        return self.getresp()

    def voidcmd(self, cmd):
        """Send a command whose reply must be 2xx."""
        self.putcmd(cmd)
        return self.voidresp()

    def abort(self):
        """Interrupt a transfer (ABOR sent as urgent data)."""
        if self.debugging > 1:
            self._note("send", "ABOR")
        self._send_urgent(b"ABOR" + _CRLF_BYTES)
        reply = self.getmultiline()
        if reply[:1] not in ("2", "4"):
            raise error_proto(reply)
        return reply

    def _send_urgent(self, data):
        self.sock.sendall(data, socket.MSG_OOB)

    # -- logging in --------------------------------------------------------------

    def login(self, user="", passwd="", acct=""):
        """Log in; without a user name as 'anonymous' (password 'anonymous@')."""
        user = user or "anonymous"
        if user == "anonymous" and not passwd:
            passwd = "anonymous@"
        reply = self.sendcmd("USER " + user)
        if reply[:1] == "3":
            reply = self.sendcmd("PASS " + passwd)
        if reply[:1] == "3":
            reply = self.sendcmd("ACCT " + acct)
        if reply[:1] != "2":
            raise error_reply(reply)
        return reply

    def acct(self, password):
        """Send an ACCT command."""
        return self.voidcmd("ACCT " + password)

    # -- data connections --------------------------------------------------------

    def _peer_host(self):
        return self.sock.getpeername()[0]

    def _passive_endpoint(self):
        # (host, port) the server listens on for the next transfer.
        if self._family == socket.AF_INET:
            reply = self.sendcmd("PASV")
            if reply[:3] != "227":
                raise error_reply(reply)
            found = _PASV_NUMBERS.search(reply)
            if found is None:
                raise error_proto(reply)
            n = [int(x) for x in found.groups()]
            host = "%d.%d.%d.%d" % tuple(n[:4])
            if not self.trust_server_pasv_ipv4_address:
                host = self._peer_host()
            return host, (n[4] << 8) | n[5]
        reply = self.sendcmd("EPSV")
        if reply[:3] != "229":
            raise error_reply(reply)
        return self._peer_host(), _epsv_port(reply)

    def makepasv(self):
        """Ask for a passive transfer; return the server's (host, port)."""
        return self._passive_endpoint()

    def sendport(self, host, port):
        """Announce an IPv4 data address with PORT."""
        numbers = host.split(".") + [str(port >> 8), str(port & 0xFF)]
        return self.voidcmd("PORT " + ",".join(numbers))

    def sendeprt(self, host, port):
        """Announce a data address with EPRT (RFC 2428)."""
        family = {socket.AF_INET: 1, socket.AF_INET6: 2}.get(self._family)
        if family is None:
            raise error_proto("unsupported address family")
        return self.voidcmd("EPRT |%d|%s|%d|" % (family, host, port))

    def makeport(self):
        """Listen for the server's data connection and announce it."""
        host = self.sock.getsockname()[0]
        listener = socket.create_server((host, 0), family=self._family, backlog=1)
        try:
            port = listener.getsockname()[1]
            if self._family == socket.AF_INET:
                self.sendport(host, port)
            else:
                self.sendeprt(host, port)
            if self.timeout is not socket._GLOBAL_DEFAULT_TIMEOUT:
                listener.settimeout(self.timeout)
        except BaseException:
            listener.close()
            raise
        return listener

    def ntransfercmd(self, cmd, rest=None):
        """Start a transfer; return (data socket, size or None).

        The size comes from a "(N bytes)" note in the server's 150 reply.
        """
        if self.passiveserver:
            address = self._passive_endpoint()
            conn = socket.create_connection(address, self.timeout,
                                            source_address=self.source_address)
            try:
                reply = self._start_transfer(cmd, rest)
            except BaseException:
                conn.close()
                raise
        else:
            with self.makeport() as listener:
                reply = self._start_transfer(cmd, rest)
                conn, _ = listener.accept()
                if self.timeout is not socket._GLOBAL_DEFAULT_TIMEOUT:
                    conn.settimeout(self.timeout)
        size = None
        if reply[:3] == "150":
            found = _SIZE_IN_150.search(reply)
            if found:
                size = int(found.group(1))
        try:
            return self._seal(conn), size
        except BaseException:
            conn.close()
            raise

    def _start_transfer(self, cmd, rest):
        if rest is not None:
            self.sendcmd("REST %s" % rest)
        reply = self.sendcmd(cmd)
        if reply[:1] != "1":
            raise error_reply(reply)
        return reply

    def _seal(self, conn):
        return conn

    def _release(self, conn):
        pass

    def transfercmd(self, cmd, rest=None):
        """Start a transfer; return the data socket."""
        return self.ntransfercmd(cmd, rest)[0]

    def _transfer(self, cmd, rest=None):
        return _Transfer(self, cmd, rest)

    # -- transfers -----------------------------------------------------------------

    def retrbinary(self, cmd, callback, blocksize=8192, rest=None):
        """Retrieve in binary mode, calling callback with each block."""
        self.voidcmd("TYPE I")
        with self._transfer(cmd, rest) as conn:
            while data := conn.recv(blocksize):
                callback(data)
        return self.voidresp()

    def retrlines(self, cmd, callback=None):
        """Retrieve in ASCII mode, calling callback (print by default) with
        each line without its line end."""
        if callback is None:
            callback = print_line
        self.voidcmd("TYPE A")
        with self._transfer(cmd) as conn:
            with conn.makefile("rb") as lines:
                while raw := lines.readline(self.maxline + 1):
                    if len(raw) > self.maxline:
                        raise Error("got more than %d bytes" % self.maxline)
                    if self.debugging > 2:
                        self._note("line", raw)
                    callback(raw.decode(self.encoding).rstrip("\r\n"))
        return self.voidresp()

    def storbinary(self, cmd, fp, blocksize=8192, callback=None, rest=None):
        """Store the contents of binary file fp, block by block."""
        self.voidcmd("TYPE I")
        with self._transfer(cmd, rest) as conn:
            while block := fp.read(blocksize):
                conn.sendall(block)
                if callback is not None:
                    callback(block)
        return self.voidresp()

    def storlines(self, cmd, fp, callback=None):
        """Store binary file fp line by line, with CRLF line ends."""
        self.voidcmd("TYPE A")
        with self._transfer(cmd) as conn:
            while line := fp.readline(self.maxline + 1):
                if len(line) > self.maxline:
                    raise Error("got more than %d bytes" % self.maxline)
                if not line.endswith(_CRLF_BYTES):
                    line = line.rstrip(b"\r\n") + _CRLF_BYTES
                conn.sendall(line)
                if callback is not None:
                    callback(line)
        return self.voidresp()

    # -- listings ------------------------------------------------------------------

    def nlst(self, *args):
        """Return the names NLST lists."""
        names = []
        self.retrlines(_with_args("NLST", args), names.append)
        return names

    def dir(self, *args):
        """LIST, each line given to the callback that ends args, or printed."""
        callback = None
        if args and callable(args[-1]):
            callback = args[-1]
            args = args[:-1]
        self.retrlines(_with_args("LIST", args), callback)

    def mlsd(self, path="", facts=[]):
        """Yield (name, {fact: value}) for each entry of path (RFC 3659)."""
        if facts:
            self.sendcmd("OPTS MLST " + "".join(f + ";" for f in facts))
        entries = []
        self.retrlines("MLSD " + path if path else "MLSD", entries.append)
        for entry in entries:
            fact_text, _, name = entry.partition(" ")
            found = {}
            for fact in fact_text.split(";"):
                if fact:
                    key, _, value = fact.partition("=")
                    found[key.lower()] = value
            yield name, found

    # -- file and directory commands -------------------------------------------

    def rename(self, fromname, toname):
        """Rename fromname to toname (RNFR, RNTO)."""
        reply = self.sendcmd("RNFR " + fromname)
        if reply[:1] != "3":
            raise error_reply(reply)
        return self.voidcmd("RNTO " + toname)

    def delete(self, filename):
        """Delete a file; return the reply."""
        reply = self.sendcmd("DELE " + filename)
        if reply[:1] == "2":
            return reply
        raise error_reply(reply)

    def cwd(self, dirname):
        """Change the current directory; '..' goes to the parent (CDUP)."""
        if dirname == "..":
            return self.voidcmd("CDUP")
        return self.voidcmd("CWD " + dirname)

    def size(self, filename):
        """The size of a file (SIZE), or None when the reply is not 213."""
        reply = self.sendcmd("SIZE " + filename)
        if reply[:3] == "213":
            return int(reply[3:].strip())
        return None

    def mkd(self, dirname):
        """Make a directory; return its path as the server names it."""
        reply = self.voidcmd("MKD " + dirname)
        return parse257(reply) if reply[:3] == "257" else ""

    def rmd(self, dirname):
        """Remove a directory."""
        return self.voidcmd("RMD " + dirname)

    def pwd(self):
        """The current directory on the server."""
        reply = self.voidcmd("PWD")
        return parse257(reply) if reply[:3] == "257" else ""

    def quit(self):
        """Send QUIT and close; return the reply."""
        try:
            return self.voidcmd("QUIT")
        finally:
            self.close()

    def close(self):
        """Close the control connection."""
        reader, self._control_in = self._control_in, None
        sock, self.sock = self.sock, None
        try:
            if reader is not None:
                reader.close()
        finally:
            if sock is not None:
                sock.close()


class _Transfer:
    # The data connection of one transfer, closed (and its TLS layer ended)
    # when the block ends, whatever happens inside.

    def __init__(self, client, cmd, rest):
        self.client = client
        self.conn = client.transfercmd(cmd, rest)

    def __enter__(self):
        return self.conn

    def __exit__(self, kind, value, tb):
        try:
            if kind is None:
                self.client._release(self.conn)
        finally:
            self.conn.close()


def _with_args(verb, args):
    words = [verb]
    words.extend(a for a in args if a)
    return " ".join(words)


def _epsv_port(reply):
    # "229 text (|||port|)": the delimiter is the first character inside the
    # parentheses; the port is the fourth field.
    start = reply.find("(")
    end = reply.find(")", start + 1)
    if start < 0 or end < 0:
        raise error_proto(reply)
    inner = reply[start + 1:end]
    fields = inner.split(inner[:1]) if inner else []
    if len(fields) != 5 or not fields[3].isdigit():
        raise error_proto(reply)
    return int(fields[3])


def parse257(resp):
    """The path in a 257 reply: '257 "name" text', with "" standing for "."""
    if resp[:3] != "257":
        raise error_reply(resp)
    if resp[3:5] != ' "':
        return ""
    out = []
    i = 5
    while i < len(resp):
        ch = resp[i]
        if ch == '"':
            if resp[i + 1:i + 2] != '"':
                break
            i += 1
        out.append(ch)
        i += 1
    return "".join(out)


try:
    import ssl
except ImportError:
    ssl = None

if ssl is not None:
    def _verifying_context():
        # Without a context from the caller the server is verified against
        # the system's trusted certificates and its host name, as ssl does
        # by default.
        return ssl.create_default_context()

    class FTP_TLS(FTP):
        """FTP with TLS (RFC 4217).

        login() secures the control connection first (AUTH TLS); call
        prot_p() to protect the data connections too.
        """

        ssl_version = ssl.PROTOCOL_TLS_CLIENT

        def __init__(self, host="", user="", passwd="", acct="", *, context=None,
                     timeout=socket._GLOBAL_DEFAULT_TIMEOUT, source_address=None,
                     encoding="utf-8"):
            if context is None:
                context = _verifying_context()
            self.context = context
            self._data_private = False
            self._control_tls = False
            super().__init__(host, user, passwd, acct, timeout, source_address,
                             encoding=encoding)

        def connect(self, host="", port=0, timeout=None, source_address=None):
            """Connect in clear text, as FTP.connect does."""
            self._control_tls = False
            self._data_private = False
            return super().connect(host, port, timeout, source_address)

        def login(self, user="", passwd="", acct="", secure=True):
            """Secure the control connection (when secure) and log in."""
            if secure and not self._control_tls:
                self.auth()
            return super().login(user, passwd, acct)

        def auth(self):
            """Switch the control connection to TLS (AUTH TLS)."""
            if self._control_tls:
                raise ValueError("Already using TLS")
            reply = self.voidcmd("AUTH TLS")
            self._control_in.close()
            self.sock = self.context.wrap_socket(self.sock, server_hostname=self.host)
            self._control_in = self.sock.makefile("rb")
            self._control_tls = True
            return reply

        def ccc(self):
            """Return the control connection to clear text (CCC)."""
            if not self._control_tls:
                raise ValueError("not using TLS")
            reply = self.voidcmd("CCC")
            self._control_in.close()
            self.sock = self.sock.unwrap()
            self._control_in = self.sock.makefile("rb")
            self._control_tls = False
            return reply

        def prot_p(self):
            """Protect the data connections (PBSZ 0, PROT P)."""
            self.voidcmd("PBSZ 0")
            reply = self.voidcmd("PROT P")
            self._data_private = True
            return reply

        def prot_c(self):
            """Data connections in clear text again (PROT C)."""
            reply = self.voidcmd("PROT C")
            self._data_private = False
            return reply

        def _seal(self, conn):
            if not self._data_private:
                return conn
            # Offer the control connection's session so that servers that
            # insist on resumption accept the data connection.
            session = getattr(self.sock, "session", None)
            return self.context.wrap_socket(conn, server_hostname=self.host,
                                            session=session)

        def _release(self, conn):
            # A clean end of TLS tells the server no data was cut off.
            if isinstance(conn, ssl.SSLSocket):
                conn.unwrap()

        def _send_urgent(self, data):
            # TLS has no urgent data: the command goes in the stream.
            if self._control_tls:
                self.sock.sendall(data)
            else:
                super()._send_urgent(data)

    __all__.append("FTP_TLS")
