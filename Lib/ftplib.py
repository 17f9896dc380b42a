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
# (`_control_in`); lines are decoded with `encoding`.  `_send_line()` sends
# one line, `_read_line()` reads one, `_read_reply()` a whole reply (the
# "ddd-" ... "ddd " form), and `_judged()` raises the error class of a 4xx,
# 5xx or malformed reply.  The older public names (putcmd, getresp,
# voidresp, ...) are entry points to these.
#
# The public methods come in the order the library documentation lists them,
# the helpers after them.
#
# A transfer goes through `ntransfercmd()`: `_passive_endpoint()` reads the
# server's address from the PASV/EPSV reply, or `makeport()` opens a
# listening socket announced by PORT/EPRT; then `_request_transfer()` sends
# the command, which must be answered with 1xx.  `_transfer()` is the context in which the four
# retr*/stor* methods use the data connection: it closes the connection (the
# method then reads the final reply), and FTP_TLS's `_seal()` wraps it when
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

# "227 ... (h1,h2,h3,h4,p1,p2)": six comma-separated numbers.
_ADDRESS_TUPLE = re.compile(r"\d+(?:,\d+){5}")
# "229 ... (<d><d><d>port<d>)": the same delimiter four times (RFC 2428).
_EXTENDED_PORT = re.compile(r"\((.)\1\1(\d+)\1\)")
# 257 "<name>" ...: a quoted pathname, where a doubled quote stands for
# one quote inside it.
_QUOTED_PATH = re.compile(r'"((?:[^"]|"")*)(?:"|$)')


def _line_body(text):
    # A line read from the server without its line end: one CRLF (RFC 959's
    # line end) or a bare LF, which some servers send.  Any other CR is
    # part of the line.
    if text.endswith("\r\n"):
        return text[:-2]
    if text.endswith("\n"):
        return text[:-1]
    return text


class FTP:
    """A connection to an FTP server.

    FTP(host) connects at once, FTP(host, user) logs in as well.  Usable as
    a context manager: leaving the block sends QUIT and closes.
    """

    # Defaults that a connection or a call overrides.
    passiveserver = True
    # A PASV reply names an address; by default the control connection's
    # peer is used instead, so a server cannot aim the client elsewhere.
    trust_server_pasv_ipv4_address = False
    # The longest line (control reply or text transfer) read before giving
    # up with Error.  Callers read and raise it, so its value is kept as
    # programs see it.
    maxline = 8192
    debugging = 0
    welcome = None
    host = ""
    port = FTP_PORT
    sock = None
    # Outside scripts read these two: the address family of the control
    # connection (set by connect) and the three-digit code of the last
    # reply read.
    af = None
    lastresp = None

    def __init__(self, host="", user="", passwd="", acct="",
                 timeout=socket._GLOBAL_DEFAULT_TIMEOUT, source_address=None,
                 *, encoding="utf-8"):
        self.encoding = encoding
        self.timeout = timeout
        self.source_address = source_address
        self._control_in = None
        if not host:
            return
        self.connect(host)
        if user:
            self.login(user, passwd, acct)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        # quit() closes the connection whether or not the server answers.
        if self.sock is None:
            return
        try:
            self.quit()
        except (OSError, EOFError):
            pass

    # -- documented operations, in the order the documentation lists them ----

    def set_debuglevel(self, level):
        """1: one line per request; 2: every control line (on stdout)."""
        self.debugging = level

    def connect(self, host="", port=0, timeout=None, source_address=None):
        """Connect to host (port 21 by default); return the greeting.

        A timeout given here replaces the one given to the constructor.
        """
        self.host = host or self.host
        self.port = port if port > 0 else self.port
        if timeout is not None:
            self.timeout = timeout
        if source_address is not None:
            self.source_address = source_address
        if self.timeout == 0:
            raise ValueError("Non-blocking socket (timeout=0) is not supported")
        sys.audit("ftplib.connect", self, self.host, self.port)
        self._attach(socket.create_connection(
            (self.host, self.port), self.timeout,
            source_address=self.source_address))
        self.af = self.sock.family
        self.welcome = self._judged(self._read_reply())
        return self.welcome

    def getwelcome(self):
        """The server's greeting (shown by the debugging output when it
        arrived, like every reply)."""
        return self.welcome

    def login(self, user="", passwd="", acct=""):
        """Log in; without a user name as 'anonymous' (password 'anonymous@')."""
        user = user or "anonymous"
        if user == "anonymous" and not passwd:
            passwd = "anonymous@"
        # USER, then PASS and ACCT for as long as the server asks for more.
        reply = self.sendcmd("USER " + user)
        for verb, value in (("PASS", passwd), ("ACCT", acct)):
            if not reply.startswith("3"):
                break
            reply = self.sendcmd(verb + " " + value)
        if not reply.startswith("2"):
            raise error_reply(reply)
        return reply

    def abort(self):
        """Interrupt a transfer: ABOR, sent as urgent data so that a server
        busy with the data connection notices it (RFC 959, 4.1.3)."""
        self._send_line("ABOR", True, urgent=True)
        # RFC 959 completes ABOR with 225 or 226.  When a transfer was cut
        # off the server first says 426, and the 226 that follows is read
        # by the caller (as after any transfer).  Other replies raise as
        # for any command.
        reply = self._judged(self._read_reply(), tolerated="426")
        if not reply.startswith(("2", "426")):
            raise error_reply(reply)
        return reply

    def sendcmd(self, cmd):
        """Send a command and return the reply."""
        self._send_line(cmd, True)
        return self._judged(self._read_reply())

    def voidcmd(self, cmd):
        """Send a command whose reply must be 2xx."""
        self._send_line(cmd, True)
        return self._completion()

    def sendport(self, host, port):
        """Announce an IPv4 data address with PORT."""
        high, low = divmod(port, 256)
        return self.voidcmd("PORT %s,%d,%d" % (host.replace(".", ","), high, low))

    def sendeprt(self, host, port):
        """Announce a data address with EPRT (RFC 2428)."""
        if self.af == socket.AF_INET:
            protocol = 1
        elif self.af == socket.AF_INET6:
            protocol = 2
        else:
            raise error_proto("unsupported address family")
        return self.voidcmd("EPRT |%d|%s|%d|" % (protocol, host, port))

    def retrbinary(self, cmd, callback, blocksize=8192, rest=None):
        """Retrieve in binary mode, calling callback with each block."""
        self.voidcmd("TYPE I")
        with self._transfer(cmd, rest) as conn:
            for block in iter(lambda: conn.recv(blocksize), b""):
                callback(block)
        return self._completion()

    def retrlines(self, cmd, callback=None):
        """Retrieve in ASCII mode, calling callback (print by default) with
        each line without its line end."""
        deliver = print if callback is None else callback
        self.voidcmd("TYPE A")
        with self._transfer(cmd) as conn, conn.makefile("rb") as stream:
            for raw in self._bounded_lines(stream):
                deliver(_line_body(raw.decode(self.encoding)))
        return self._completion()

    def set_pasv(self, val):
        """Use passive transfers (the default) when val is true."""
        self.passiveserver = val

    def storbinary(self, cmd, fp, blocksize=8192, callback=None, rest=None):
        """Store the contents of binary file fp, block by block."""
        self.voidcmd("TYPE I")
        with self._transfer(cmd, rest) as conn:
            self._send_all(conn, iter(lambda: fp.read(blocksize), b""), callback)
        return self._completion()

    def storlines(self, cmd, fp, callback=None):
        """Store binary file fp line by line, with CRLF line ends."""
        self.voidcmd("TYPE A")
        with self._transfer(cmd) as conn:
            wire = (raw.rstrip(b"\r\n") + _CRLF_BYTES
                    for raw in self._bounded_lines(fp))
            self._send_all(conn, wire, callback)
        return self._completion()

    def transfercmd(self, cmd, rest=None):
        """Start a transfer; return the data socket."""
        conn, _ = self.ntransfercmd(cmd, rest)
        return conn

    def ntransfercmd(self, cmd, rest=None):
        """Start a transfer; return (data socket, size or None).

        The size comes from a "(N bytes)" note in the server's preliminary
        reply.
        """
        if self.passiveserver:
            conn, reply = self._open_passive(cmd, rest)
        else:
            conn, reply = self._open_active(cmd, rest)
        with _CloseOnFailure(conn):
            return self._seal(conn), _announced_size(reply)

    def mlsd(self, path="", facts=()):
        """Yield (name, {fact: value}) for each entry of path (RFC 3659)."""
        if facts:
            # Ask only for the facts wanted; without a list the server's
            # default set comes back.
            self.sendcmd("OPTS MLST " + "".join("%s;" % f for f in facts))
        entries = []
        self.retrlines(_with_args("MLSD", (path,)),
                       lambda line: entries.append(_mlsd_entry(line)))
        yield from entries

    def nlst(self, *args):
        """Return the names NLST lists."""
        names = []
        self.retrlines(_with_args("NLST", args), names.append)
        return names

    def dir(self, *args):
        """LIST, each line given to the callback that ends args, or printed."""
        callback = None
        if args and callable(args[-1]):
            *args, callback = args
        self.retrlines(_with_args("LIST", args), callback)

    def rename(self, fromname, toname):
        """Rename fromname to toname (RNFR, RNTO)."""
        reply = self.sendcmd("RNFR " + fromname)
        if not reply.startswith("3"):
            raise error_reply(reply)
        return self.voidcmd("RNTO " + toname)

    def delete(self, filename):
        """Delete a file; return the reply."""
        reply = self.sendcmd("DELE " + filename)
        if not reply.startswith("2"):
            raise error_reply(reply)
        return reply

    def cwd(self, dirname):
        """Change the current directory; '..' goes to the parent (CDUP)."""
        command = "CDUP" if dirname == ".." else "CWD " + dirname
        return self.voidcmd(command)

    def mkd(self, dirname):
        """Make a directory; return its path as the server names it."""
        return parse257(self.voidcmd("MKD " + dirname))

    def pwd(self):
        """The current directory on the server."""
        return parse257(self.voidcmd("PWD"))

    def rmd(self, dirname):
        """Remove a directory."""
        return self.voidcmd("RMD " + dirname)

    def size(self, filename):
        """The size of a file (SIZE), or None when the reply is not 213."""
        code, _, rest = self.sendcmd("SIZE " + filename).partition(" ")
        return int(rest.strip()) if code == "213" else None

    def quit(self):
        """Send QUIT and close; return the reply."""
        try:
            reply = self.voidcmd("QUIT")
        except BaseException:
            self.close()
            raise
        self.close()
        return reply

    def close(self):
        """Close the control connection."""
        held = [self._control_in, self.sock]
        self._control_in = self.sock = None
        for part in held:
            if part is not None:
                part.close()

    def acct(self, password):
        """Send an ACCT command."""
        return self.voidcmd("ACCT " + password)

    def makepasv(self):
        """Ask for a passive transfer; return the server's (host, port)."""
        return self._passive_endpoint()

    def makeport(self):
        """Listen for the server's data connection and announce it."""
        host = self.sock.getsockname()[0]
        listener = socket.socket(self.af, socket.SOCK_STREAM)
        with _CloseOnFailure(listener):
            listener.bind((host, 0))
            listener.listen(1)
            announce = self.sendport if self.af == socket.AF_INET else self.sendeprt
            announce(host, listener.getsockname()[1])
            if self.timeout is not socket._GLOBAL_DEFAULT_TIMEOUT:
                listener.settimeout(self.timeout)
        return listener

    # -- the control connection ------------------------------------------------
    #
    # Lines go out through _send_line and come in through _read_line, which
    # enforces maxline.  _read_reply gathers one reply (RFC 959, 4.2: a
    # reply whose code is followed by "-" goes on until a line that starts
    # with the same code and a space), and _judged raises the module's error
    # for any reply that is not 1xx, 2xx or 3xx.
    #
    # putline, putcmd, getline, getmultiline, getresp, voidresp and sanitize
    # are called by code outside the library (scripts send raw commands with
    # putcmd and read the answer with getresp; voidresp ends a transfer
    # begun with transfercmd), so they remain as entry points to these
    # pieces.

    def _attach(self, sock):
        # Make sock the control connection, read through a buffered reader.
        self.sock = sock
        self._control_in = sock.makefile("rb")

    def _note(self, what, text):
        print("ftp %s: %s" % (what, self.sanitize(text)))

    def _send_line(self, line, is_command, urgent=False):
        if "\r" in line or "\n" in line:
            raise ValueError("an illegal newline character should not be contained")
        sys.audit("ftplib.sendcmd", self, line)
        # Level 1 shows the commands, level 2 every line on the wire.
        if self.debugging >= (1 if is_command else 2):
            self._note("send", line)
        data = (line + CRLF).encode(self.encoding)
        if urgent:
            self._send_urgent(data)
        else:
            self.sock.sendall(data)

    def _read_line(self):
        raw = self._control_in.readline(self.maxline + 1)
        if not raw:
            raise EOFError
        if len(raw) > self.maxline:
            raise Error("got more than %d bytes" % self.maxline)
        text = raw.decode(self.encoding)
        if self.debugging > 1:
            self._note("read", text)
        return _line_body(text)

    def _read_reply(self):
        reply = [self._read_line()]
        self.lastresp = reply[0][:3]
        if reply[0][3:4] == "-":
            closing = reply[0][:3] + " "
            line = None
            while line is None or not line.startswith(closing):
                line = self._read_line()
                reply.append(line)
        return "\n".join(reply)

    # The error each kind of reply raises; 1xx, 2xx and 3xx raise nothing.
    _FAILURES = {"4": error_temp, "5": error_perm}

    def _judged(self, reply, tolerated=None):
        # tolerated: one more reply code the caller handles itself.
        if self.debugging == 1:
            self._note("reply", reply)
        kind = reply[:1]
        if kind in ("1", "2", "3") or reply[:3] == tolerated:
            return reply
        raise self._FAILURES.get(kind, error_proto)(reply)

    def sanitize(self, s):
        """repr of a control line for the debugging output, with the
        password of a PASS command shown as one '*' per character."""
        # RFC 959 writes the command as "PASS" SP <password> CRLF: only the
        # argument is secret, so the verb and a line end stay as they are.
        body = _line_body(s)
        verb, space, secret = body.partition(" ")
        if space and verb.upper() == "PASS":
            s = verb + space + "*" * len(secret) + s[len(body):]
        return repr(s)

    def putline(self, line):
        """Send one line on the control connection."""
        self._send_line(line, False)

    def putcmd(self, line):
        """Send one command."""
        self._send_line(line, True)

    def getline(self):
        """Read one line of a reply, without its line end."""
        return self._read_line()

    def getmultiline(self):
        """Read a whole reply; the lines of a multi-line one joined by \\n."""
        return self._read_reply()

    def getresp(self):
        """Read a reply; raise the matching error unless it is 1xx-3xx."""
        return self._judged(self._read_reply())

    def voidresp(self):
        """Read a reply that must be 2xx (error_reply otherwise)."""
        return self._completion()

    def _completion(self):
        # The final reply of an operation, which must be 2xx.
        reply = self._judged(self._read_reply())
        if not reply.startswith("2"):
            raise error_reply(reply)
        return reply

    def _send_urgent(self, data):
        self.sock.sendall(data, socket.MSG_OOB)

    # -- data connections --------------------------------------------------------

    def _peer_host(self):
        return self.sock.getpeername()[0]

    def _passive_endpoint(self):
        # (host, port) the server listens on for the next transfer: PASV on
        # IPv4, EPSV otherwise.  The host is the control connection's peer
        # unless a PASV address is trusted.
        ipv4 = self.af == socket.AF_INET
        reply = self.sendcmd("PASV" if ipv4 else "EPSV")
        if not reply.startswith("227" if ipv4 else "229"):
            raise error_reply(reply)
        if ipv4:
            numbers = _ADDRESS_TUPLE.search(reply)
            if numbers is None:
                raise error_proto(reply)
            *quad, high, low = numbers.group().split(",")
            port = int(high) * 256 + int(low)
            if self.trust_server_pasv_ipv4_address:
                return ".".join(str(int(n)) for n in quad), port
        else:
            announced = _EXTENDED_PORT.search(reply)
            if announced is None:
                raise error_proto(reply)
            port = int(announced.group(2))
        return self._peer_host(), port

    def _open_passive(self, cmd, rest):
        conn = socket.create_connection(self._passive_endpoint(), self.timeout,
                                        source_address=self.source_address)
        with _CloseOnFailure(conn):
            return conn, self._request_transfer(cmd, rest)

    def _open_active(self, cmd, rest):
        listener = self.makeport()
        try:
            reply = self._request_transfer(cmd, rest)
            conn = listener.accept()[0]
            conn.settimeout(listener.gettimeout())
        finally:
            listener.close()
        return conn, reply

    def _request_transfer(self, cmd, rest):
        # An optional restart offset, then the command, which a server
        # about to open the data connection answers with 1xx.
        if rest is not None:
            self.sendcmd("REST " + str(rest))
        reply = self.sendcmd(cmd)
        if not reply.startswith("1"):
            raise error_reply(reply)
        return reply

    def _seal(self, conn):
        return conn

    def _release(self, conn):
        pass

    def _transfer(self, cmd, rest=None):
        return _Transfer(self, cmd, rest)

    def _bounded_lines(self, stream):
        # The lines of a binary stream, each at most maxline bytes long.
        for raw in iter(lambda: stream.readline(self.maxline + 1), b""):
            if len(raw) > self.maxline:
                raise Error("got more than %d bytes" % self.maxline)
            yield raw

    @staticmethod
    def _send_all(conn, pieces, callback):
        for piece in pieces:
            conn.sendall(piece)
            if callback is not None:
                callback(piece)


class _CloseOnFailure:
    # Closes the object it guards when the block raises; leaves it open
    # otherwise.

    def __init__(self, guarded):
        self.guarded = guarded

    def __enter__(self):
        return self.guarded

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self.guarded.close()
        return False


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
    return " ".join([verb, *filter(None, args)])


def _announced_size(reply):
    # The byte count of a preliminary reply's "(N bytes)" note, or None.
    before, note, _ = reply.lower().partition(" bytes)")
    if not note:
        return None
    digits = before[before.rfind("(") + 1:]
    return int(digits) if digits.isascii() and digits.isdigit() else None


def _mlsd_entry(line):
    # "fact=value;fact=value; name" -> (name, {fact: value}), fact names in
    # lower case since servers vary their case.
    facts, _, name = line.partition(" ")
    table = {}
    for item in filter(None, facts.split(";")):
        key, _, value = item.partition("=")
        table[key.lower()] = value
    return name, table


def parse257(resp):
    """The pathname a 257 reply names, as pwd() and mkd() return it: the
    first quoted string on the reply's first line, where "" inside stands
    for one quote (RFC 959, appendix II); '' when that line quotes
    nothing."""
    if not resp.startswith("257"):
        raise error_reply(resp)
    # RFC 959 puts the quoted name right after "257 ", but servers also
    # write text before it, so the first quote anywhere after the code
    # opens the name.  A name whose closing quote is missing runs to the
    # end of the line.
    found = _QUOTED_PATH.search(resp.partition("\n")[0], 3)
    if found is None:
        return ""
    return found.group(1).replace('""', '"')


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

        def login(self, user="", passwd="", acct=""):
            """Secure the control connection (unless it is already) and log in."""
            if not self._control_tls:
                self.auth()
            return super().login(user, passwd, acct)

        def auth(self):
            """Switch the control connection to TLS (AUTH TLS)."""
            if self._control_tls:
                raise ValueError("Already using TLS")
            reply = self.voidcmd("AUTH TLS")
            self._control_in.close()
            self._attach(self.context.wrap_socket(self.sock, server_hostname=self.host))
            self._control_tls = True
            return reply

        def ccc(self):
            """Return the control connection to clear text (CCC)."""
            if not self._control_tls:
                raise ValueError("not using TLS")
            reply = self.voidcmd("CCC")
            self._control_in.close()
            self._attach(self.sock.unwrap())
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
            if self._data_private:
                conn.unwrap()

        def _send_urgent(self, data):
            # TLS has no urgent data: the command goes in the stream.
            if self._control_tls:
                self.sock.sendall(data)
            else:
                super()._send_urgent(data)

    __all__.append("FTP_TLS")
