"""A POP3 client (RFC 1939, with CAPA of RFC 2449, STLS of RFC 2595 and
UTF8 of RFC 6856).

Every method sends one command.  A one-line answer is returned as bytes; a
listing is returned as (status line, [lines], octets).  A "-ERR" answer
raises error_proto.
"""

# Design
# ------
# A POP3 object owns the socket `sock` and a buffered binary reader over it
# (`_inbox`).  `_command()` writes one line and returns the status line after
# `_checked()` has made sure it begins with "+"; `_listing()` follows it
# with the lines up to the lone ".", dot-unstuffed, and counts their octets
# (each line with its line end, after unstuffing).  The TLS layer, from the
# start (POP3_SSL) or after STLS, is recorded in `_tls_on`.

import socket
import sys

__all__ = ["POP3", "error_proto"]

POP3_PORT = 110
POP3_SSL_PORT = 995
CR = b"\r"
LF = b"\n"
CRLF = b"\r\n"

# Longest line accepted from the server (RFC 1939 allows 512 octets).
_LINE_LIMIT = 2048


class error_proto(Exception):
    """The server answered -ERR, broke the protocol, or went away."""


class POP3:
    """A connection to a POP3 server; the greeting is kept as `welcome`."""

    encoding = "UTF-8"
    _default_port = POP3_PORT

    def __init__(self, host, port=POP3_PORT, timeout=socket._GLOBAL_DEFAULT_TIMEOUT):
        self.host = host
        self.port = port
        self._tls_on = False
        self._verbosity = 0
        sys.audit("poplib.connect", self, host, port)
        self.sock = self._dial(timeout)
        self._inbox = self.sock.makefile("rb")
        self.welcome = self._checked(self._read_line()[0])

    def _dial(self, timeout):
        if timeout is not None and not timeout:
            raise ValueError("Non-blocking socket (timeout=0) is not supported")
        return socket.create_connection((self.host, self.port), timeout)

    # -- the wire ----------------------------------------------------------------

    def _note(self, *parts):
        if self._verbosity:
            print("pop3", *parts, file=sys.stderr)

    def _send_line(self, line):
        if "\r" in line or "\n" in line:
            raise ValueError("a POP3 command cannot hold a line break: %r" % line)
        data = line.encode(self.encoding) + CRLF
        sys.audit("poplib.putline", self, data)
        self._note("send", repr(line) if not line.upper().startswith("PASS ") else "'PASS ****'")
        self.sock.sendall(data)

    def _read_line(self):
        # One line without its end, and the length of that end.
        raw = self._inbox.readline(_LINE_LIMIT + 1)
        if len(raw) > _LINE_LIMIT:
            raise error_proto("line too long")
        if not raw:
            raise error_proto("-ERR EOF")
        if self._verbosity > 1:
            self._note("read", repr(raw))
        if raw.endswith(CRLF):
            return raw[:-2], 2
        if raw.endswith(LF) or raw.endswith(CR):
            return raw[:-1], 1
        return raw, 0

    def _checked(self, status):
        if not status.startswith(b"+"):
            raise error_proto(status)
        return status

    def _command(self, line):
        self._send_line(line)
        return self._checked(self._read_line()[0])

    def _listing(self, line):
        status = self._command(line)
        lines = []
        octets = 0
        while True:
            text, ending = self._read_line()
            if text == b".":
                break
            if text.startswith(b".."):
                text = text[1:]
            octets += len(text) + ending
            lines.append(text)
        return status, lines, octets

    # -- commands ------------------------------------------------------------------

    def getwelcome(self):
        """The server's greeting line."""
        return self.welcome

    def set_debuglevel(self, level):
        """1 shows commands (passwords hidden) and 2 every line read, on stderr."""
        self._verbosity = level

    def user(self, user):
        """Send the user name (USER)."""
        return self._command("USER %s" % user)

    def pass_(self, pswd):
        """Send the password (PASS); the mailbox is then locked."""
        return self._command("PASS %s" % pswd)

    def apop(self, user, password):
        """Log in with APOP: the MD5 of the greeting's time stamp and password."""
        start = self.welcome.find(b"<")
        end = self.welcome.find(b">", start + 1)
        if start < 0 or end < 0:
            raise error_proto("-ERR APOP not supported by server")
        import hashlib
        digest = hashlib.md5(self.welcome[start:end + 1] + password.encode(self.encoding))
        return self._command("APOP %s %s" % (user, digest.hexdigest()))

    def rpop(self, user):
        """Send RPOP (an old Berkeley command)."""
        return self._command("RPOP %s" % user)

    def stat(self):
        """Return (number of messages, size of the mailbox in octets)."""
        words = self._command("STAT").split()
        try:
            return int(words[1]), int(words[2])
        except (IndexError, ValueError):
            raise error_proto(b" ".join(words)) from None

    def list(self, which=None):
        """Scan listing: of one message (its status line), or of all."""
        if which is not None:
            return self._command("LIST %s" % which)
        return self._listing("LIST")

    def retr(self, which):
        """Return message number which: (status, lines, octets)."""
        return self._listing("RETR %s" % which)

    def top(self, which, howmuch):
        """Return the headers and first howmuch body lines of a message."""
        return self._listing("TOP %s %s" % (which, howmuch))

    def dele(self, which):
        """Mark a message to be deleted at QUIT."""
        return self._command("DELE %s" % which)

    def rset(self):
        """Unmark every message marked for deletion."""
        return self._command("RSET")

    def noop(self):
        """Do nothing but get an answer."""
        return self._command("NOOP")

    def uidl(self, which=None):
        """Unique-id listing: of one message (its status line), or of all."""
        if which is not None:
            return self._command("UIDL %s" % which)
        return self._listing("UIDL")

    def utf8(self):
        """Ask for UTF-8 mode (RFC 6856)."""
        return self._command("UTF8")

    def capa(self):
        """Return the capabilities as {name: [parameters]} (RFC 2449)."""
        _, lines, _ = self._listing("CAPA")
        found = {}
        for line in lines:
            words = line.decode("ascii").split()
            if words:
                found[words[0]] = words[1:]
        return found

    def stls(self, context=None):
        """Switch to TLS (RFC 2595) before logging in."""
        if self._tls_on:
            raise error_proto("-ERR TLS session already established")
        if "STLS" not in self.capa():
            raise error_proto("-ERR STLS not supported by server")
        status = self._command("STLS")
        if context is None:
            context = _verifying_context()
        self._inbox.close()
        self.sock = context.wrap_socket(self.sock, server_hostname=self.host)
        self._inbox = self.sock.makefile("rb")
        self._tls_on = True
        return status

    def quit(self):
        """End the session (deleting the marked messages) and close."""
        try:
            return self._command("QUIT")
        finally:
            self.close()

    def close(self):
        """Close the connection without QUIT."""
        inbox, self._inbox = self._inbox, None
        sock, self.sock = self.sock, None
        try:
            if inbox is not None:
                inbox.close()
        finally:
            if sock is not None:
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    # Already reset by the server, or not a socket that
                    # can be shut down: closing is all that is left.
                    pass
                finally:
                    sock.close()


def _verifying_context():
    # Without a context from the caller the server is verified against the
    # system's trusted certificates and its host name, as ssl does by default.
    import ssl
    return ssl.create_default_context()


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
            self.context = context if context is not None else _verifying_context()
            super().__init__(host, port, timeout)
            self._tls_on = True

        def _dial(self, timeout):
            plain = super()._dial(timeout)
            try:
                return self.context.wrap_socket(plain, server_hostname=self.host)
            except BaseException:
                plain.close()
                raise

        def stls(self, context=None):
            """A POP3_SSL connection is TLS already: error_proto."""
            raise error_proto("-ERR TLS session already established")

    __all__.append("POP3_SSL")
