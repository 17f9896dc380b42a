"""SMTP and LMTP clients (RFC 5321, RFC 2033) with ESMTP extensions.

A client object holds one connection to a mail server; its methods send one
command each and return the server's reply as a (code, text) pair, while
sendmail() and send_message() run a whole mail transaction.
"""

# Design
# ------
# A connection is `sock` plus `_inbox`, a buffered binary reader made from
# it at the moment the stream is attached (`_attach()`); both come and go
# together, so a missing reader means "not connected".  `_dial()` builds the
# stream: TCP, or a Unix socket for a path when the class allows paths
# (LMTP), wrapped in TLS at once when `_tls_context` is set (SMTP_SSL).
#
# Replies are read by `_reply_lines()`, which yields (code field, more?,
# text) for each line; `getreply()` folds them into (code, joined text).
# The greeting step (`_introduce()`, shared by EHLO and LHLO) turns the
# reply into `esmtp_features` with `_feature_table()`.  The name the client
# greets with, `local_hostname`, is looked up with socket.getfqdn() only
# when it is first wanted and the caller gave none.
#
# A mail transaction may declare SMTPUTF8; until it ends, command lines go
# out as UTF-8 (`_utf8_transaction`).  sendmail() funnels every refusal
# through one place (`_abandon_transaction()`): a 421 reply drops the
# connection, anything else is followed by RSET.
#
# Authentication is table-driven: `_AUTH_PREFERENCE` lists the mechanisms
# login() tries, best first, each served by a public `auth_*` method that
# answers one challenge.

import base64
import hmac
import io
import re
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

# The header fields send_message() takes recipients from, in the order the
# RCPT commands are sent.
_RECIPIENT_FIELDS = ("To", "Cc", "Bcc")


# ---- text helpers ------------------------------------------------------------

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


def quotedata(data):
    """Return text with CRLF line ends and every line-leading '.' doubled."""
    text = _crlf_lines(data)
    if text.startswith("."):
        text = "." + text
    return text.replace("\r\n.", "\r\n..")


def _crlf_lines(text):
    # Every lone CR, lone LF and CRLF becomes CRLF.
    return text.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\r\n")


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
    return quoteaddr(addrstring)[1:-1]


def _b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def _split_port(host):
    # "name:25" and "[v6 address]:25" carry a port; a bare IPv6 address
    # has colons of its own and carries none.
    name, sep, tail = host.rpartition(":")
    if not sep:
        return host, 0
    if name.startswith("[") and name.endswith("]"):
        name = name[1:-1]
    elif ":" in name:
        return host, 0
    if not (tail.isascii() and tail.isdigit()):
        raise OSError("nonnumeric port")
    return name, int(tail)


# One line of an EHLO reply after the first: a keyword of ASCII letters,
# digits and "-" that does not begin with "-" (RFC 5321 4.1.1.1), then its
# parameters.  Older servers announce AUTH as "AUTH=mech ...", a form from
# before the extension was final, and often next to the standard line so
# that old and new clients both find it.  This client does not single out
# AUTH: "=" right after any keyword counts like the space of the standard
# form.
_FEATURE_LINE = re.compile(r"([A-Za-z0-9][A-Za-z0-9-]*)(?:[ =](.*))?")


def _feature_table(lines):
    # Keyword (lower case) -> parameter text.  A keyword announced again
    # adds only the parameter words it did not announce before, so a
    # mechanism listed in both AUTH forms is offered once.
    table = {}
    for line in lines:
        found = _FEATURE_LINE.fullmatch(line)
        if found is None:
            continue
        keyword = found[1].lower()
        params = (found[2] or "").strip()
        if keyword in table:
            known = table[keyword].split()
            added = [word for word in params.split() if word not in known]
            params = " ".join([table[keyword], *added] if known else added)
        table[keyword] = params
    return table


def _refuse_nonblocking(timeout):
    if timeout is not None and not timeout:
        raise ValueError("Non-blocking socket (timeout=0) is not supported")


def _unix_stream(path, timeout):
    stream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        if timeout is not socket._GLOBAL_DEFAULT_TIMEOUT:
            stream.settimeout(timeout)
        stream.connect(path)
    except OSError:
        stream.close()
        raise
    return stream


def _verifying_context():
    # Without a context from the caller the server is verified against the
    # system's trusted certificates and its host name, as ssl does by default.
    import ssl
    return ssl.create_default_context()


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
    _inbox = None
    # Whether a host beginning with "/" names a Unix socket.
    _paths_allowed = False

    # Mechanisms login() tries, best first, and the method answering each.
    _AUTH_PREFERENCE = (("CRAM-MD5", "auth_cram_md5"),
                        ("PLAIN", "auth_plain"),
                        ("LOGIN", "auth_login"))

    def __init__(self, host="", port=0, local_hostname=None,
                 timeout=socket._GLOBAL_DEFAULT_TIMEOUT, source_address=None):
        self._setup(host, port, local_hostname, timeout, source_address, None)

    def _setup(self, host, port, local_hostname, timeout, source_address,
               tls_context):
        self._tls_context = tls_context
        self._server_name = host
        self.local_hostname = local_hostname
        self.timeout = timeout
        self.source_address = source_address
        self._utf8_transaction = False
        self._accepted = None
        self._late_refusals = {}
        self._forget_greeting()
        if host:
            code, msg = self.connect(host, port)
            if code != 220:
                self.close()
                raise SMTPConnectError(code, msg)

    # The name HELO, EHLO and LHLO introduce the client with.  Without one
    # from the caller it is whatever socket.getfqdn() answers, asked the
    # first time the name is wanted, so a client that never greets makes no
    # name lookup.
    _client_name = None

    @property
    def local_hostname(self):
        if self._client_name is None:
            self._client_name = socket.getfqdn()
        return self._client_name

    @local_hostname.setter
    def local_hostname(self, name):
        self._client_name = name

    def _forget_greeting(self):
        self.helo_resp = None
        self.ehlo_resp = None
        self.does_esmtp = False
        self.esmtp_features = {}

    # -- opening, closing ----------------------------------------------------

    def connect(self, host="localhost", port=0, source_address=None):
        """Connect to host (which may be "host:port") and return the greeting."""
        if source_address:
            self.source_address = source_address
        is_path = self._paths_allowed and host.startswith("/")
        if not is_path:
            if not port:
                host, port = _split_port(host)
            port = port or self.default_port
        sys.audit("smtplib.connect", self, host, port)
        self._server_name = host
        self._attach(self._dial(host, port, is_path))
        self._forget_greeting()
        return self.getreply()

    def _dial(self, host, port, is_path):
        _refuse_nonblocking(self.timeout)
        self._trace("connecting to", host if is_path else (host, port))
        if is_path:
            stream = _unix_stream(host, self.timeout)
        else:
            stream = socket.create_connection((host, port), self.timeout,
                                              self.source_address)
        if self._tls_context is None:
            return stream
        try:
            return self._tls_context.wrap_socket(
                stream, server_hostname=self._server_name or None)
        except BaseException:
            stream.close()
            raise

    def _attach(self, stream):
        # The reader belongs to exactly this stream.
        if self._inbox is not None:
            self._inbox.close()
        self.sock = stream
        self._inbox = stream.makefile("rb")

    def close(self):
        """Close the connection (the object may connect again)."""
        parts = (self._inbox, self.sock)
        self._inbox = self.sock = None
        self._utf8_transaction = False
        try:
            if parts[0] is not None:
                parts[0].close()
        finally:
            if parts[1] is not None:
                parts[1].close()

    def quit(self):
        """Send QUIT and close the connection; return the reply."""
        reply = self.docmd("quit")
        self._forget_greeting()
        self.close()
        return reply

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        try:
            self.docmd("quit")
        except SMTPServerDisconnected:
            pass
        finally:
            self.close()

    # -- the wire ------------------------------------------------------------

    def set_debuglevel(self, debuglevel):
        """1 shows commands and replies on stderr; 2 adds a time stamp."""
        self.debuglevel = debuglevel

    def _trace(self, *parts):
        if self.debuglevel <= 0:
            return
        if self.debuglevel > 1:
            import datetime
            parts = (datetime.datetime.now().time().isoformat(),) + ("smtp",) + parts
        else:
            parts = ("smtp",) + parts
        print(*parts, file=sys.stderr)

    def send(self, s):
        """Send s (str, or bytes as they are) to the server."""
        self._trace(">>", repr(s))
        if self.sock is None:
            raise SMTPServerDisconnected("please run connect() first")
        if isinstance(s, str):
            s = s.encode("utf-8" if self._utf8_transaction else "ascii")
        sys.audit("smtplib.send", self, s)
        try:
            self.sock.sendall(s)
        except OSError:
            self.close()
            raise SMTPServerDisconnected("Server not connected") from None

    def putcmd(self, cmd, args=""):
        """Send one command line."""
        line = "%s %s" % (cmd, args) if args else cmd
        if "\r" in line or "\n" in line:
            raise ValueError("command and arguments contain a line break: %r" % line)
        self.send(line + CRLF)

    def _reply_lines(self):
        # Yields (code field, continues, text) per line of one reply.
        while True:
            if self._inbox is None:
                raise SMTPServerDisconnected("please run connect() first")
            failure = None
            try:
                raw = self._inbox.readline(_LINE_LIMIT + 1)
            except OSError as exc:
                failure = SMTPServerDisconnected(
                    "Connection unexpectedly closed: %s" % exc)
            else:
                if not raw:
                    failure = SMTPServerDisconnected("Connection unexpectedly closed")
                elif len(raw) > _LINE_LIMIT:
                    failure = SMTPResponseException(500, "Line too long.")
            if failure is not None:
                self.close()
                raise failure
            body = raw.rstrip(b"\r\n")
            yield body[:3], body[3:4] == b"-", body[4:].rstrip(b" \t")

    def getreply(self):
        """Read one reply: (code, text); code is -1 when it is not a number."""
        texts = []
        for field, continues, text in self._reply_lines():
            texts.append(text)
            if not continues:
                break
        code = int(field) if len(field) == 3 and field.isdigit() else -1
        joined = b"\n".join(texts)
        self._trace("<<", code, repr(joined))
        return code, joined

    def docmd(self, cmd, args=""):
        """Send a command and return its reply."""
        self.putcmd(cmd, args)
        return self.getreply()

    # -- greeting and extensions ---------------------------------------------

    def helo(self, name=""):
        """Introduce the client with HELO; the reply is kept in helo_resp."""
        code, msg = self.docmd("helo", name or self.local_hostname)
        self.helo_resp = msg
        return code, msg

    def ehlo(self, name=""):
        """Introduce the client with EHLO and record the extensions offered."""
        return self._introduce("ehlo", name)

    def _introduce(self, verb, name):
        self.esmtp_features = {}
        code, msg = self.docmd(verb, name or self.local_hostname)
        self.ehlo_resp = msg
        if code == 250:
            self.does_esmtp = True
            lines = msg.decode("utf-8", "replace").split("\n")
            self.esmtp_features = _feature_table(lines[1:])
        return code, msg

    def has_extn(self, opt):
        """Whether the server offered the extension opt (case-insensitive)."""
        return opt.lower() in self.esmtp_features

    def ehlo_or_helo_if_needed(self):
        """Send EHLO, or HELO when EHLO fails, unless one was answered."""
        if self.helo_resp is not None or self.ehlo_resp is not None:
            return
        if 200 <= self.ehlo()[0] < 300:
            return
        code, msg = self.helo()
        if not 200 <= code < 300:
            raise SMTPHeloError(code, msg)

    # -- TLS -------------------------------------------------------------------

    def starttls(self, *, context=None):
        """Switch the connection to TLS; the EHLO state is forgotten."""
        self.ehlo_or_helo_if_needed()
        if not self.has_extn("starttls"):
            raise SMTPNotSupportedError("STARTTLS extension not supported by server.")
        reply = self.docmd("STARTTLS")
        if reply[0] != 220:
            raise SMTPResponseException(*reply)
        if context is None:
            context = _verifying_context()
        self._inbox.close()
        self._inbox = None
        self._attach(context.wrap_socket(
            self.sock, server_hostname=self._server_name or None))
        self._forget_greeting()
        return reply

    # -- authentication --------------------------------------------------------

    def login(self, user, password, *, initial_response_ok=True):
        """Log in, trying each mechanism both sides know, best first."""
        self.ehlo_or_helo_if_needed()
        if not self.has_extn("auth"):
            raise SMTPNotSupportedError("SMTP AUTH extension not supported by server.")
        offered = self.esmtp_features["auth"].upper().split()
        usable = [(name, method) for name, method in self._AUTH_PREFERENCE
                  if name in offered]
        if not usable:
            raise SMTPException("No suitable authentication method found.")
        self.user, self.password = user, password
        failure = None
        for name, method in usable:
            try:
                return self.auth(name, getattr(self, method),
                                 initial_response_ok=initial_response_ok)
            except SMTPAuthenticationError as exc:
                failure = exc
        raise failure

    def auth(self, mechanism, authobject, *, initial_response_ok=True):
        """Authenticate with one SASL mechanism.

        authobject(challenge=None) gives the answer (str) to each challenge
        (bytes, already base64-decoded); called with no challenge first when
        initial_response_ok, its answer goes with the AUTH command.
        """
        command = mechanism.upper()
        first = authobject() if initial_response_ok else None
        if first is not None:
            command += " " + _b64(first)
        code, text = self.docmd("AUTH", command)
        while code == 334:
            code, text = self.docmd(_b64(authobject(base64.b64decode(text))))
        if code != 235:
            raise SMTPAuthenticationError(code, text)
        return code, text

    def auth_cram_md5(self, challenge=None):
        """CRAM-MD5 (RFC 2195): the user name and, in hex, the HMAC-MD5 of
        the challenge keyed with the password.  The client cannot speak
        first in this mechanism, so there is no initial response."""
        if challenge is not None:
            key = self.password.encode("utf-8")
            return "%s %s" % (self.user, hmac.digest(key, challenge, "md5").hex())
        return None

    def auth_plain(self, challenge=None):
        """PLAIN (RFC 4616): an empty authorization identity, the user name
        and the password, separated by NUL characters."""
        return "\0".join(("", self.user, self.password))

    def auth_login(self, challenge=None):
        """LOGIN: the user name first, the password when it is asked for."""
        if challenge is not None and b"password" in challenge.lower():
            return self.password
        return self.user

    # -- single commands -------------------------------------------------------

    def noop(self):
        """Do nothing but get a reply."""
        return self.docmd("noop")

    def help(self, args=""):
        """Return the text of the server's HELP reply."""
        return self.docmd("help", args)[1]

    def verify(self, address):
        """Ask the server whether address is a mailbox (VRFY)."""
        return self.docmd("vrfy", _bare_mailbox(address))

    vrfy = verify

    def expn(self, address):
        """Ask the server to expand a mailing list (EXPN)."""
        return self.docmd("expn", _bare_mailbox(address))

    def mail(self, sender, options=()):
        """Begin a transaction with MAIL FROM."""
        if "SMTPUTF8" in (opt.upper() for opt in options):
            if not self.has_extn("smtputf8"):
                raise SMTPNotSupportedError("SMTPUTF8 not supported by server")
            self._utf8_transaction = True
        return self.docmd("mail", " ".join(["FROM:" + quoteaddr(sender), *options]))

    def rcpt(self, recip, options=()):
        """Add one recipient with RCPT TO."""
        return self.docmd("rcpt", " ".join(["TO:" + quoteaddr(recip), *options]))

    def data(self, msg):
        """Send the message data with DATA; return the final reply.

        A str message is encoded as ASCII with its line ends made CRLF;
        bytes are sent as they are.  Dots that begin lines are doubled.
        """
        code, text = self.docmd("data")
        if code != 354:
            raise SMTPDataError(code, text)
        if isinstance(msg, str):
            msg = _crlf_lines(msg).encode("ascii")
        payload = _stuff_dots(msg)
        if not payload.endswith(b"\r\n"):
            payload += b"\r\n"
        self.send(payload + b".\r\n")
        outcome = self._data_outcome()
        self._utf8_transaction = False
        return outcome

    def _data_outcome(self):
        return self.getreply()

    def rset(self):
        """Abandon the current mail transaction."""
        self._utf8_transaction = False
        return self.docmd("rset")

    # -- whole transactions ----------------------------------------------------

    def sendmail(self, from_addr, to_addrs, msg, mail_options=(), rcpt_options=()):
        """Send msg from from_addr to every address of to_addrs.

        Returns a dict of the recipients the server refused (address ->
        (code, text)); raises SMTPRecipientsRefused when it refused all.
        """
        self.ehlo_or_helo_if_needed()
        if isinstance(msg, str):
            msg = _crlf_lines(msg).encode("ascii")
        recipients = [to_addrs] if isinstance(to_addrs, str) else list(to_addrs)
        options = []
        if self.does_esmtp and self.has_extn("size"):
            options.append("size=%d" % len(msg))
        options.extend(mail_options)
        try:
            return self._transact(from_addr, recipients, msg, options, rcpt_options)
        except SMTPSenderRefused as failure:
            self._abandon_transaction(failure.smtp_code)
            raise
        except SMTPDataError as failure:
            self._abandon_transaction(failure.smtp_code)
            raise
        except SMTPRecipientsRefused as failure:
            last = list(failure.recipients.values())[-1:]
            self._abandon_transaction(last[0][0] if last else 0)
            raise

    def _transact(self, sender, recipients, msg, options, rcpt_options):
        code, text = self.mail(sender, options)
        if code != 250:
            raise SMTPSenderRefused(code, text, sender)
        refused = {}
        accepted = []
        for address in recipients:
            code, text = self.rcpt(address, rcpt_options)
            if code in (250, 251):
                accepted.append(address)
                continue
            refused[address] = (code, text)
            if code == 421:
                # The server is closing the channel: no point going on.
                raise SMTPRecipientsRefused(refused)
        if not accepted:
            raise SMTPRecipientsRefused(refused)
        self._accepted = accepted
        code, text = self.data(msg)
        if code != 250:
            raise SMTPDataError(code, text)
        refused.update(self._late_refusals)
        self._late_refusals = {}
        return refused

    def _abandon_transaction(self, code):
        # 421: the server is closing the channel.  Otherwise clear the
        # transaction; a connection lost meanwhile must not hide the refusal.
        if code == 421:
            self.close()
            return
        try:
            self.rset()
        except SMTPServerDisconnected:
            pass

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
            # Every To field, then every Cc, then every Bcc (of the Resent-
            # block when there is one); RCPT goes out in this order.
            values = [str(value)
                      for field in _RECIPIENT_FIELDS
                      for value in msg.get_all(prefix + field, ())]
            to_addrs = [address for _, address in getaddresses(values)]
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


class LMTP(SMTP):
    """LMTP (RFC 2033): LHLO instead of EHLO, a reply per recipient after
    the data, and a Unix socket when host is a path (begins with '/')."""

    _paths_allowed = True

    def __init__(self, host="", port=LMTP_PORT, local_hostname=None,
                 source_address=None, timeout=socket._GLOBAL_DEFAULT_TIMEOUT):
        self._setup(host, port, local_hostname, timeout, source_address, None)

    def ehlo(self, name=""):
        """Introduce the client with LHLO and record the extensions offered."""
        return self._introduce("lhlo", name)

    def ehlo_or_helo_if_needed(self):
        """Send LHLO unless it was answered (LMTP has no HELO)."""
        if self.ehlo_resp is None:
            code, msg = self.ehlo()
            if not 200 <= code < 300:
                raise SMTPHeloError(code, msg)

    def _data_outcome(self):
        # One reply per accepted recipient, in RCPT order.  The first
        # success stands for the DATA reply; refusals are kept for
        # sendmail() to report.
        accepted, self._accepted = self._accepted or [None], None
        replies = [(address, self.getreply()) for address in accepted]
        late = {address: reply for address, reply in replies if reply[0] != 250}
        successes = [reply for _, reply in replies if reply[0] == 250]
        if successes:
            self._late_refusals = late
            return successes[0]
        self._late_refusals = {}
        if len(late) == 1:
            return next(iter(late.values()))
        raise SMTPRecipientsRefused(late)


__all__.append("LMTP")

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
            if context is None:
                context = _verifying_context()
            self._setup(host, port, local_hostname, timeout, source_address,
                        context)

        @property
        def context(self):
            """The ssl.SSLContext every connection is wrapped with."""
            return self._tls_context

        @context.setter
        def context(self, value):
            self._tls_context = value

    __all__.append("SMTP_SSL")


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
        super().__init__(code, msg)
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
