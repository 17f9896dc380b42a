"""A POP3 client (RFC 1939, with CAPA of RFC 2449, STLS of RFC 2595 and
UTF8 of RFC 6856).

Every method sends one command.  A one-line answer is returned as bytes; a
listing is returned as (status line, [lines], octets).  A "-ERR" answer
raises error_proto.
"""

# Design
# ------
# A POP3 object owns the socket `sock` and a buffered binary reader over it
# (`_inbox`); `_attach()` sets both at once, at connection time and again
# after STLS.  Every command goes through `_ask()`: one line out, the status
# line back (it must begin with "+"), and for a listing the lines up to the
# lone ".", dot-unstuffed.  The octet count of a listing is the size of what
# was read, less the stuffing dots removed.  `_tls_context` is the context
# the connection was wrapped with, or None while it is clear text.

import socket
import sys

__all__ = ["POP3", "error_proto"]


class error_proto(Exception):
    """The server answered -ERR, broke the protocol, or went away."""


POP3_PORT = 110
POP3_SSL_PORT = 995
CRLF = b"\r\n"
CR, LF = CRLF[:1], CRLF[1:]


def _without_line_end(raw):
    if raw.endswith(CRLF):
        return raw[:-2]
    if raw[-1:] in (CR, LF):
        return raw[:-1]
    return raw


def _verifying_context():
    # Without a context from the caller the server is verified against the
    # system's trusted certificates and its host name, as ssl does by default.
    import ssl
    return ssl.create_default_context()


class POP3:
    """A connection to a POP3 server; the greeting is kept as `welcome`."""

    encoding = "UTF-8"
    # Longest line accepted from the server, its line end included; RFC 1939
    # asks for 512 octets, message bodies run longer.
    _longest_line = 2048
    _inbox = None
    sock = None

    def __init__(self, host, port=POP3_PORT, timeout=socket._GLOBAL_DEFAULT_TIMEOUT):
        self._start(host, port, timeout, None)

    def _start(self, host, port, timeout, tls_context):
        if timeout is not None and not timeout:
            raise ValueError("Non-blocking socket (timeout=0) is not supported")
        sys.audit("poplib.connect", self, host, port)
        self.host, self.port = host, port
        self._verbosity = 0
        self._tls_context = None
        stream = socket.create_connection((host, port), timeout)
        if tls_context is not None:
            try:
                stream = tls_context.wrap_socket(stream, server_hostname=host)
            except BaseException:
                stream.close()
                raise
            self._tls_context = tls_context
        self._attach(stream)
        self.welcome = self._ask(None)

    def _attach(self, stream):
        if self._inbox is not None:
            self._inbox.close()
        self.sock = stream
        self._inbox = stream.makefile("rb")

    # -- commands ------------------------------------------------------------

    def set_debuglevel(self, level):
        """1 shows commands (passwords hidden) and 2 every line read, on stderr."""
        self._verbosity = level

    def getwelcome(self):
        """The server's greeting line."""
        return self.welcome

    def capa(self):
        """Return the capabilities as {name: [parameters]} (RFC 2449)."""
        found = {}
        for line in self._ask("CAPA", listing=True)[1]:
            name, *params = line.decode("ascii").split() or [None]
            if name is not None:
                found[name] = params
        return found

    def stls(self, context=None):
        """Switch to TLS (RFC 2595) before logging in."""
        if self._tls_context is not None:
            raise error_proto("-ERR TLS session already established")
        if "STLS" not in self.capa():
            raise error_proto("-ERR STLS not supported by server")
        status = self._ask("STLS")
        if context is None:
            context = _verifying_context()
        self._inbox.close()
        self._inbox = None
        self._attach(context.wrap_socket(self.sock, server_hostname=self.host))
        self._tls_context = context
        return status

    def user(self, user):
        """Send the user name (USER)."""
        return self._ask("USER %s" % user)

    def pass_(self, pswd):
        """Send the password (PASS); the mailbox is then locked."""
        return self._ask("PASS %s" % pswd)

    def apop(self, user, password):
        """Log in with APOP: the MD5 of the greeting's time stamp and password."""
        _, opened, rest = self.welcome.partition(b"<")
        stamp, closed, _ = rest.partition(b">")
        if not (opened and closed):
            raise error_proto("-ERR APOP not supported by server")
        import hashlib
        secret = b"<" + stamp + b">" + password.encode(self.encoding)
        return self._ask("APOP %s %s" % (user, hashlib.md5(secret).hexdigest()))

    def rpop(self, user):
        """Send RPOP (an old Berkeley command)."""
        return self._ask("RPOP %s" % user)

    def utf8(self):
        """Ask for UTF-8 mode (RFC 6856)."""
        return self._ask("UTF8")

    def stat(self):
        """Return (number of messages, size of the mailbox in octets)."""
        words = self._ask("STAT").split()
        if len(words) < 3 or not (words[1].isdigit() and words[2].isdigit()):
            raise error_proto(b" ".join(words))
        return int(words[1]), int(words[2])

    def list(self, which=None):
        """Scan listing: of one message (its status line), or of all."""
        return self._one_or_all("LIST", which)

    def uidl(self, which=None):
        """Unique-id listing: of one message (its status line), or of all."""
        return self._one_or_all("UIDL", which)

    def _one_or_all(self, verb, which):
        if which is None:
            return self._ask(verb, listing=True)
        return self._ask("%s %s" % (verb, which))

    def retr(self, which):
        """Return message number which: (status, lines, octets)."""
        return self._ask("RETR %s" % which, listing=True)

    def top(self, which, howmuch):
        """Return the headers and first howmuch body lines of a message."""
        return self._ask("TOP %s %s" % (which, howmuch), listing=True)

    def dele(self, which):
        """Mark a message to be deleted at QUIT."""
        return self._ask("DELE %s" % which)

    def rset(self):
        """Unmark every message marked for deletion."""
        return self._ask("RSET")

    def noop(self):
        """Do nothing but get an answer."""
        return self._ask("NOOP")

    def quit(self):
        """End the session (deleting the marked messages) and close."""
        try:
            return self._ask("QUIT")
        finally:
            self.close()

    def close(self):
        """Close the connection without QUIT."""
        parts = [self._inbox, self.sock]
        self._inbox = self.sock = None
        # Reader first, so that closing the socket really ends the stream.
        for part in parts:
            if part is not None:
                try:
                    part.close()
                except OSError:
                    pass

    # -- the wire ------------------------------------------------------------

    def _note(self, *parts):
        if self._verbosity:
            print("pop3", *parts, file=sys.stderr)

    def _ask(self, line, listing=False):
        # Send line (None: only read, for the greeting) and return the
        # status line, or (status, lines, octets) for a listing.
        if line is not None:
            if "\r" in line or "\n" in line:
                raise ValueError("a POP3 command cannot hold a line break: %r" % line)
            data = line.encode(self.encoding) + CRLF
            sys.audit("poplib.putline", self, data)
            shown = "'PASS ****'" if line[:5].upper() == "PASS " else repr(line)
            self._note("send", shown)
            self.sock.sendall(data)
        status = _without_line_end(self._next_raw())
        if status[:1] != b"+":
            raise error_proto(status)
        if not listing:
            return status
        lines = []
        octets = 0
        for raw in iter(self._next_raw, None):
            text = _without_line_end(raw)
            if text == b".":
                break
            octets += len(raw)
            if text[:2] == b"..":
                text = text[1:]
                octets -= 1
            lines.append(text)
        return status, lines, octets

    def _next_raw(self):
        raw = self._inbox.readline(self._longest_line + 1)
        if not raw:
            raise error_proto("-ERR EOF")
        if len(raw) > self._longest_line:
            raise error_proto("line too long")
        if self._verbosity > 1:
            self._note("read", repr(raw))
        return raw


try:
    import ssl as _ssl_probe
except ImportError:
    pass
else:
    del _ssl_probe

    class POP3_SSL(POP3):
        """POP3 over a connection that is TLS from the start (port 995)."""

        def __init__(self, host, port=POP3_SSL_PORT, *,
                     timeout=socket._GLOBAL_DEFAULT_TIMEOUT, context=None):
            if context is None:
                context = _verifying_context()
            self._start(host, port, timeout, context)

        @property
        def context(self):
            """The ssl.SSLContext the connection is wrapped with."""
            return self._tls_context

        @context.setter
        def context(self, value):
            self._tls_context = value

    __all__.append("POP3_SSL")
