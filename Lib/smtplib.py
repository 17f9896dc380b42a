"""SMTP and LMTP clients (RFC 5321, RFC 2033) with ESMTP extensions.

A client object holds one connection to a mail server; its methods send one
command each and return the server's reply as a (code, text) pair, while
sendmail() and send_message() run a whole mail transaction.
"""

# Design
# ------
# The connection is the socket `sock` and a buffered binary reader over it
# (`_inbox`).  Commands go out through `send()`; every reply comes back
# through `getreply()`, which joins the lines of a multi-line reply with
# b"\n" and returns the code of the last line.  The greeting step records
# what the server offered: `ehlo()` fills `esmtp_features` (lower-case
# keyword -> parameter text) and `_greeted` says whether HELO/EHLO/LHLO has
# been answered since the connection (or its TLS layer) began.
#
# Authentication is table-driven: `_AUTH_PREFERENCE` lists the mechanisms
# login() tries, best first, each served by a public `auth_*` method that
# answers one challenge.  `auth()` runs the AUTH exchange for any such
# callable.  Message data is made transparent by `_stuff_dots()` and line
# ends are made CRLF by `_crlf_lines()` (text messages only).
#
# `_open_socket()` is the one place a subclass changes how the byte stream
# is made (TLS from the start for SMTP_SSL, a Unix socket for LMTP).

import base64
import hmac
import io
import socket
import sys

__all__ = ["SMTPException", "SMTPNotSupportedError", "SMTPServerDisconnected",
           "SMTPResponseException", "SMTPSenderRefused", "SMTPRecipientsRefused",
           "SMTPDataError", "SMTPConnectError", "SMTPHeloError",
           "SMTPAuthenticationError", "quoteaddr", "quotedata", "SMTP"]

SMTP_PORT = 25
SMTP_SSL_PORT = 465
LMTP_PORT = 2003
CRLF = "\r\n"

# Longest reply line accepted (RFC 5321 allows 512; servers are generous).
_LINE_LIMIT = 8192


# ---- exceptions ------------------------------------------------------------

class SMTPException(OSError):
    """Base class of the errors this module raises."""


class SMTPNotSupportedError(SMTPException):
    """The server does not offer the command or option asked for."""


class SMTPServerDisconnected(SMTPException):
    """The connection is closed, or was never opened."""


class SMTPResponseException(SMTPException):
    """The server answered with an error code.

    `smtp_code` is the numeric code and `smtp_error` the reply text.
    """

    def __init__(self, code, msg):
        self.smtp_code = code
        self.smtp_error = msg
        self.args = (code, msg)


class SMTPSenderRefused(SMTPResponseException):
    """MAIL FROM was refused; `sender` is the address that was given."""

    def __init__(self, code, msg, sender):
        self.smtp_code = code
        self.smtp_error = msg
        self.sender = sender
        self.args = (code, msg, sender)


class SMTPRecipientsRefused(SMTPException):
    """Every recipient was refused.

    `recipients` maps each address to the (code, text) reply it got.
    """

    def __init__(self, recipients):
        self.recipients = recipients
        self.args = (recipients,)


class SMTPDataError(SMTPResponseException):
    """The server refused the message data."""


class SMTPConnectError(SMTPResponseException):
    """The server's greeting was not a welcome."""


class SMTPHeloError(SMTPResponseException):
    """The server refused HELO/EHLO."""


class SMTPAuthenticationError(SMTPResponseException):
    """The server refused the user name and password."""


# ---- helpers -----------------------------------------------------------------

def quoteaddr(addrstring):
    """Return addrstring as an address in angle brackets for MAIL and RCPT."""
    text = addrstring.strip()
    if text.startswith("<") and text.endswith(">"):
        return text
    # "Name <user@host>": keep the part in brackets.
    start = text.rfind("<")
    if start >= 0 and text.endswith(">"):
        return text[start:]
    return "<%s>" % text


def _crlf_lines(text):
    # Every lone CR, lone LF and CRLF becomes CRLF.
    return text.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\r\n")


def quotedata(data):
    """Return text with CRLF line ends and every line-leading '.' doubled."""
    text = _crlf_lines(data)
    if text.startswith("."):
        text = "." + text
    return text.replace("\r\n.", "\r\n..")


def _stuff_dots(data):
    # Transparency (RFC 5321 4.5.2) for bytes: a dot that begins a line is
    # doubled.  A line begins after LF, so bare-LF data is handled too.
    if data.startswith(b"."):
        data = b"." + data
    return data.replace(b"\n.", b"\n..")


def _drop_header_fields(data, names):
    # Remove the named fields (lower-case bytes), with their folded
    # continuation lines, from the header block of a CRLF message.
    head, sep, body = data.partition(b"\r\n\r\n")
    kept = []
    dropping = False
    for line in head.split(b"\r\n"):
        if line[:1] in (b" ", b"\t"):
            if not dropping:
                kept.append(line)
            continue
        dropping = line.partition(b":")[0].strip().lower() in names
        if not dropping:
            kept.append(line)
    return b"\r\n".join(kept) + sep + body


def _bare_mailbox(addrstring):
    # The mailbox part of "Name <addr>" for VRFY and EXPN.
    text = quoteaddr(addrstring)
    return text[1:-1]


# ---- SMTP --------------------------------------------------------------------

class SMTP:
    """A connection to an SMTP server.

    With a host the connection is opened at once (SMTPConnectError if the
    server's greeting is not 220).  Usable as a context manager: leaving
    the block sends QUIT and closes the connection.
    """

    default_port = SMTP_PORT
    debuglevel = 0
    sock = None
    # The command that introduces the client: LMTP uses LHLO.
    _hello_verb = "ehlo"

    # Mechanisms login() tries, best first, and the method answering each.
    _AUTH_PREFERENCE = (("CRAM-MD5", "auth_cram_md5"),
                        ("PLAIN", "auth_plain"),
                        ("LOGIN", "auth_login"))

    def __init__(self, host="", port=0, local_hostname=None,
                 timeout=socket._GLOBAL_DEFAULT_TIMEOUT, source_address=None):
        self._server_name = host
        self.timeout = timeout
        self.source_address = source_address
        self._inbox = None
        self._reset_greeting()
        self.command_encoding = "ascii"
        if host:
            code, msg = self.connect(host, port)
            if code != 220:
                self.close()
                raise SMTPConnectError(code, msg)
        if local_hostname is not None:
            self.local_hostname = local_hostname
        else:
            self.local_hostname = self._own_name()

    def _own_name(self):
        # A host name with a dot, else the address literal of our end of
        # the connection (RFC 5321 4.1.3), else a placeholder literal.
        name = socket.getfqdn()
        if "." in name:
            return name
        address = "127.0.0.1"
        if self.sock is not None:
            try:
                address = self.sock.getsockname()[0]
            except OSError:
                pass
        if ":" in address:
            address = "IPv6:" + address
        return "[%s]" % address

    def _reset_greeting(self):
        self.helo_resp = None
        self.ehlo_resp = None
        self.does_esmtp = False
        self.esmtp_features = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        try:
            self.docmd("quit")
        except SMTPServerDisconnected:
            pass
        finally:
            self.close()

    def set_debuglevel(self, debuglevel):
        """1 shows commands and replies on stderr; 2 adds a time stamp."""
        self.debuglevel = debuglevel

    def _trace(self, *parts):
        if self.debuglevel <= 0:
            return
        if self.debuglevel > 1:
            import datetime
            stamp = datetime.datetime.now().time().isoformat()
            print(stamp, "smtp", *parts, file=sys.stderr)
        else:
            print("smtp", *parts, file=sys.stderr)

    # -- the connection ------------------------------------------------------

    def _open_socket(self, host, port, timeout):
        if timeout is not None and not timeout:
            raise ValueError("Non-blocking socket (timeout=0) is not supported")
        self._trace("connecting to", (host, port))
        return socket.create_connection((host, port), timeout, self.source_address)

    def connect(self, host="localhost", port=0, source_address=None):
        """Connect to host (which may be "host:port") and return the greeting."""
        if source_address:
            self.source_address = source_address
        if not port and host.count(":") == 1:
            name, _, number = host.rpartition(":")
            try:
                port = int(number)
            except ValueError:
                raise OSError("nonnumeric port") from None
            host = name
        if not port:
            port = self.default_port
        sys.audit("smtplib.connect", self, host, port)
        self._server_name = host
        self.sock = self._open_socket(host, port, self.timeout)
        self._inbox = None
        self._reset_greeting()
        code, msg = self.getreply()
        return code, msg

    def send(self, s):
        """Send s (str in the command encoding, or bytes) to the server."""
        self._trace(">>", repr(s))
        if self.sock is None:
            raise SMTPServerDisconnected("please run connect() first")
        data = s.encode(self.command_encoding) if isinstance(s, str) else s
        sys.audit("smtplib.send", self, data)
        try:
            self.sock.sendall(data)
        except OSError:
            self.close()
            raise SMTPServerDisconnected("Server not connected") from None

    def putcmd(self, cmd, args=""):
        """Send one command line."""
        line = "%s %s" % (cmd, args) if args else cmd
        if "\r" in line or "\n" in line:
            raise ValueError("command and arguments contain a line break: %r" % line)
        self.send(line + CRLF)

    def getreply(self):
        """Read one reply: (code, text); code is -1 when it is not a number."""
        if self._inbox is None:
            if self.sock is None:
                raise SMTPServerDisconnected("please run connect() first")
            self._inbox = self.sock.makefile("rb")
        lines = []
        while True:
            try:
                raw = self._inbox.readline(_LINE_LIMIT + 1)
            except OSError as exc:
                self.close()
                raise SMTPServerDisconnected(
                    "Connection unexpectedly closed: " + str(exc)) from None
            if not raw:
                self.close()
                raise SMTPServerDisconnected("Connection unexpectedly closed")
            if len(raw) > _LINE_LIMIT:
                self.close()
                raise SMTPResponseException(500, "Line too long.")
            lines.append(raw[4:].rstrip(b" \t\r\n"))
            digits = raw[:3]
            if raw[3:4] != b"-":
                break
        try:
            code = int(digits)
        except ValueError:
            code = -1
        text = b"\n".join(lines)
        self._trace("<<", code, repr(text))
        return code, text

    def docmd(self, cmd, args=""):
        """Send a command and return its reply."""
        self.putcmd(cmd, args)
        return self.getreply()

    def close(self):
        """Close the connection (the object may connect again)."""
        inbox, self._inbox = self._inbox, None
        sock, self.sock = self.sock, None
        try:
            if inbox is not None:
                inbox.close()
        finally:
            if sock is not None:
                sock.close()

    # -- greeting and extensions ---------------------------------------------

    def helo(self, name=""):
        """Introduce the client with HELO; the reply is kept in helo_resp."""
        self.putcmd("helo", name or self.local_hostname)
        code, msg = self.getreply()
        self.helo_resp = msg
        return code, msg

    def ehlo(self, name=""):
        """Introduce the client with EHLO and record the extensions offered."""
        self.esmtp_features = {}
        self.putcmd(self._hello_verb, name or self.local_hostname)
        code, msg = self.getreply()
        if code == -1 and not msg:
            self.close()
            raise SMTPServerDisconnected("Server not connected")
        self.ehlo_resp = msg
        if code != 250:
            return code, msg
        self.does_esmtp = True
        for line in msg.decode("latin-1").split("\n")[1:]:
            self._record_feature(line)
        return code, msg

    def _record_feature(self, line):
        # An EHLO line is a keyword and, after a space, its parameters.
        # Old servers write AUTH=MECH ...; those mechanisms join the list.
        keyword, _, params = line.partition(" ")
        if keyword.upper().startswith("AUTH="):
            params = (keyword[5:] + " " + params).strip()
            keyword = "auth"
            known = self.esmtp_features.get("auth", "")
            self.esmtp_features["auth"] = (known + " " + params).strip()
            return
        if not keyword or not (keyword[0].isascii() and keyword[0].isalnum()):
            return
        keyword = keyword.lower()
        if keyword == "auth" and "auth" in self.esmtp_features:
            params = (self.esmtp_features["auth"] + " " + params).strip()
        self.esmtp_features[keyword] = params.strip()

    def has_extn(self, opt):
        """Whether the server offered the extension opt (case-insensitive)."""
        return opt.lower() in self.esmtp_features

    def ehlo_or_helo_if_needed(self):
        """Send EHLO, or HELO when EHLO fails, unless one was answered."""
        if self.helo_resp is not None or self.ehlo_resp is not None:
            return
        code, msg = self.ehlo()
        if 200 <= code < 300:
            return
        code, msg = self.helo()
        if not 200 <= code < 300:
            raise SMTPHeloError(code, msg)

    # -- simple commands -------------------------------------------------------

    def help(self, args=""):
        """Return the text of the server's HELP reply."""
        self.putcmd("help", args)
        return self.getreply()[1]

    def rset(self):
        """Abandon the current mail transaction."""
        self.command_encoding = "ascii"
        return self.docmd("rset")

    def _rset_quietly(self):
        # After a failed step: a broken connection does not hide that error.
        try:
            self.rset()
        except SMTPServerDisconnected:
            pass

    def noop(self):
        """Do nothing but get a reply."""
        return self.docmd("noop")

    def verify(self, address):
        """Ask the server whether address is a mailbox (VRFY)."""
        return self.docmd("vrfy", _bare_mailbox(address))

    vrfy = verify

    def expn(self, address):
        """Ask the server to expand a mailing list (EXPN)."""
        return self.docmd("expn", _bare_mailbox(address))

    def mail(self, sender, options=()):
        """Begin a transaction with MAIL FROM."""
        words = ["FROM:" + quoteaddr(sender)]
        if options:
            if any(opt.lower() == "smtputf8" for opt in options):
                if not self.has_extn("smtputf8"):
                    raise SMTPNotSupportedError(
                        "SMTPUTF8 not supported by server")
                self.command_encoding = "utf-8"
            words.extend(options)
        return self.docmd("mail", " ".join(words))

    def rcpt(self, recip, options=()):
        """Add one recipient with RCPT TO."""
        words = ["TO:" + quoteaddr(recip)]
        words.extend(options)
        return self.docmd("rcpt", " ".join(words))

    def data(self, msg):
        """Send the message data with DATA; return the final reply.

        A str message is encoded as ASCII with its line ends made CRLF;
        bytes are sent as they are.  Dots that begin lines are doubled.
        """
        self.putcmd("data")
        code, text = self.getreply()
        if code != 354:
            raise SMTPDataError(code, text)
        if isinstance(msg, str):
            msg = _crlf_lines(msg).encode("ascii")
        payload = _stuff_dots(msg)
        if not payload.endswith(b"\r\n"):
            payload += b"\r\n"
        self.send(payload + b".\r\n")
        return self._data_outcome()

    def _data_outcome(self):
        return self.getreply()

    # -- authentication --------------------------------------------------------

    def auth(self, mechanism, authobject, *, initial_response_ok=True):
        """Authenticate with one SASL mechanism.

        authobject(challenge=None) gives the answer (str) to each challenge
        (bytes, already base64-decoded); called with no challenge first when
        initial_response_ok, its answer goes with the AUTH command.
        """
        name = mechanism.upper()
        first = authobject() if initial_response_ok else None
        if first is not None:
            code, text = self.docmd("AUTH", "%s %s" % (name, _b64(first)))
        else:
            code, text = self.docmd("AUTH", name)
        while code == 334:
            challenge = base64.b64decode(text)
            code, text = self.docmd(_b64(authobject(challenge)))
        # 503: this session is already authenticated.
        if code in (235, 503):
            return code, text
        raise SMTPAuthenticationError(code, text)

    def auth_cram_md5(self, challenge=None):
        """CRAM-MD5 (RFC 2195): the user and a keyed digest of the challenge."""
        if challenge is None:
            return None
        digest = hmac.new(self.password.encode("ascii"), challenge, "md5")
        return self.user + " " + digest.hexdigest()

    def auth_plain(self, challenge=None):
        """PLAIN (RFC 4616): no authorization identity, user, password."""
        return "\0%s\0%s" % (self.user, self.password)

    def auth_login(self, challenge=None):
        """LOGIN: the user name first, the password when it is asked for."""
        if challenge is not None and b"password" in challenge.lower():
            return self.password
        return self.user

    def login(self, user, password, *, initial_response_ok=True):
        """Log in, trying each mechanism both sides know, best first."""
        self.ehlo_or_helo_if_needed()
        if not self.has_extn("auth"):
            raise SMTPNotSupportedError("SMTP AUTH extension not supported by server.")
        offered = self.esmtp_features["auth"].upper().split()
        usable = [method for name, method in self._AUTH_PREFERENCE if name in offered]
        if not usable:
            raise SMTPException("No suitable authentication method found.")
        self.user, self.password = user, password
        failure = None
        for method in usable:
            mechanism = method[5:].replace("_", "-").upper()
            try:
                return self.auth(mechanism, getattr(self, method),
                                 initial_response_ok=initial_response_ok)
            except SMTPAuthenticationError as exc:
                failure = exc
        raise failure

    # -- TLS -------------------------------------------------------------------

    def starttls(self, *, context=None):
        """Switch the connection to TLS; the EHLO state is forgotten."""
        self.ehlo_or_helo_if_needed()
        if not self.has_extn("starttls"):
            raise SMTPNotSupportedError("STARTTLS extension not supported by server.")
        code, text = self.docmd("STARTTLS")
        if code != 220:
            raise SMTPResponseException(code, text)
        if context is None:
            context = _verifying_context()
        self.sock = context.wrap_socket(self.sock, server_hostname=self._server_name or None)
        self._inbox = None
        self._reset_greeting()
        return code, text

    # -- mail transactions -----------------------------------------------------

    def sendmail(self, from_addr, to_addrs, msg, mail_options=(), rcpt_options=()):
        """Send msg from from_addr to every address of to_addrs.

        Returns a dict of the recipients the server refused (address ->
        (code, text)); raises SMTPRecipientsRefused when it refused all.
        """
        self.ehlo_or_helo_if_needed()
        if isinstance(msg, str):
            msg = _crlf_lines(msg).encode("ascii")
        if isinstance(to_addrs, str):
            to_addrs = [to_addrs]
        options = []
        if self.does_esmtp and self.has_extn("size"):
            options.append("size=%d" % len(msg))
        options.extend(mail_options)

        code, text = self.mail(from_addr, options)
        if code != 250:
            self._give_up_after(code)
            raise SMTPSenderRefused(code, text, from_addr)
        refused = {}
        for address in to_addrs:
            code, text = self.rcpt(address, rcpt_options)
            if code not in (250, 251):
                refused[address] = (code, text)
                if code == 421:
                    self.close()
                    raise SMTPRecipientsRefused(refused)
        accepted = [a for a in to_addrs if a not in refused]
        if not accepted:
            self._rset_quietly()
            raise SMTPRecipientsRefused(refused)
        self._accepted = accepted
        try:
            code, text = self.data(msg)
        except SMTPDataError as exc:
            self._give_up_after(exc.smtp_code)
            raise
        if code != 250:
            self._give_up_after(code)
            raise SMTPDataError(code, text)
        refused.update(self._late_refusals)
        self._late_refusals = {}
        return refused

    _late_refusals = {}

    def _give_up_after(self, code):
        # 421: the server is closing the channel; otherwise start afresh.
        if code == 421:
            self.close()
        else:
            self._rset_quietly()

    def send_message(self, msg, from_addr=None, to_addrs=None,
                     mail_options=(), rcpt_options=()):
        """Send an email.message.Message with sendmail().

        Sender and recipients come from the headers unless given (the
        Resent- block when there is one); Bcc headers are not sent.
        """
        from email.generator import BytesGenerator
        from email.utils import getaddresses

        self.ehlo_or_helo_if_needed()
        resent_dates = msg.get_all("Resent-Date") or []
        if len(resent_dates) > 1:
            raise ValueError("message has more than one 'Resent-' header block")
        prefix = "Resent-" if resent_dates else ""
        if from_addr is None:
            from_addr = msg.get(prefix + "Sender") or msg.get(prefix + "From")
            from_addr = getaddresses([from_addr])[0][1] if from_addr else from_addr
        if to_addrs is None:
            fields = []
            for name in ("To", "Bcc", "Cc"):
                fields.extend(str(v) for v in msg.get_all(prefix + name) or [])
            to_addrs = [address for _, address in getaddresses(fields)]
        options = list(mail_options)
        policy = msg.policy
        needs_utf8 = not all(s.isascii() for s in [from_addr, *to_addrs])
        if needs_utf8:
            if not self.has_extn("smtputf8"):
                raise SMTPNotSupportedError(
                    "One or more source or delivery addresses require"
                    " internationalized email support, but the server"
                    " does not advertise the required SMTPUTF8 capability")
            options += ["SMTPUTF8", "BODY=8BITMIME"]
            policy = policy.clone(utf8=True)
        out = io.BytesIO()
        BytesGenerator(out, policy=policy).flatten(msg, linesep="\r\n")
        data = _drop_header_fields(out.getvalue(), (b"bcc", b"resent-bcc"))
        return self.sendmail(from_addr, to_addrs, data, options, rcpt_options)

    def quit(self):
        """Send QUIT and close the connection; return the reply."""
        reply = self.docmd("quit")
        self._reset_greeting()
        self.close()
        return reply


def _b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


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

    class SMTP_SSL(SMTP):
        """SMTP over a connection that is TLS from the start (port 465)."""

        default_port = SMTP_SSL_PORT

        def __init__(self, host="", port=0, local_hostname=None, *,
                     timeout=socket._GLOBAL_DEFAULT_TIMEOUT,
                     source_address=None, context=None):
            self.context = context if context is not None else _verifying_context()
            super().__init__(host, port, local_hostname, timeout, source_address)

        def _open_socket(self, host, port, timeout):
            plain = super()._open_socket(host, port, timeout)
            try:
                return self.context.wrap_socket(plain, server_hostname=self._server_name or None)
            except BaseException:
                plain.close()
                raise

    __all__.append("SMTP_SSL")


class LMTP(SMTP):
    """LMTP (RFC 2033): LHLO instead of EHLO, a reply per recipient after
    the data, and a Unix socket when host is a path (begins with '/')."""

    _hello_verb = "lhlo"

    def __init__(self, host="", port=LMTP_PORT, local_hostname=None,
                 source_address=None, timeout=socket._GLOBAL_DEFAULT_TIMEOUT):
        super().__init__(host, port, local_hostname=local_hostname,
                         source_address=source_address, timeout=timeout)

    def connect(self, host="localhost", port=0, source_address=None):
        """Connect to a TCP host, or to the Unix socket at path host."""
        if not host.startswith("/"):
            return super().connect(host, port, source_address=source_address)
        if self.timeout is not None and not self.timeout:
            raise ValueError("Non-blocking socket (timeout=0) is not supported")
        sys.audit("smtplib.connect", self, host, port)
        self._server_name = host
        self._inbox = None
        self._reset_greeting()
        unix = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            if self.timeout is not socket._GLOBAL_DEFAULT_TIMEOUT:
                unix.settimeout(self.timeout)
            unix.connect(host)
        except OSError:
            unix.close()
            raise
        self.sock = unix
        return self.getreply()

    def ehlo_or_helo_if_needed(self):
        """Send LHLO unless it was answered (LMTP has no HELO)."""
        if self.ehlo_resp is not None:
            return
        code, msg = self.ehlo()
        if not 200 <= code < 300:
            raise SMTPHeloError(code, msg)

    def _data_outcome(self):
        # One reply per accepted recipient, in RCPT order.  The first is
        # returned as the DATA reply when it succeeds; any refusal is kept
        # for sendmail() to report.
        late = {}
        outcome = None
        for address in getattr(self, "_accepted", None) or [None]:
            code, text = self.getreply()
            if code == 250:
                if outcome is None:
                    outcome = (code, text)
            else:
                late[address] = (code, text)
        self._accepted = None
        if outcome is None:
            self._late_refusals = {}
            if len(late) == 1:
                return next(iter(late.values()))
            raise SMTPRecipientsRefused(late)
        self._late_refusals = late
        return outcome


__all__.append("LMTP")
