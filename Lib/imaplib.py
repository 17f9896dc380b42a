"""An IMAP4rev1 client (RFC 3501) with common extensions.

IMAP4 talks to a server over TCP, IMAP4_SSL over TLS and IMAP4_stream
through the standard streams of a command.  Each command method returns
(type, data): type is the server's 'OK', 'NO' (or 'BYE' from logout), data
a list of bytes items, or of (header, literal) tuples where the server sent
literal data.  A BAD reply raises IMAP4.error; a broken connection raises
IMAP4.abort.
"""

# Design
# ------
# The connection is reached only through four methods that subclasses
# replace: open(), read(), readline(), send() (and shutdown()); open() passes
# the new socket through `_secure()`, which IMAP4_SSL uses to start TLS.
# A connection names its commands with a random stem of its own followed by
# a dot and a running number (`_tag_source()`), e.g. b"k3f09c.12".
#
# `_dispatch()` checks that the command is allowed in the current `state`
# (table `_VALID_STATES`), writes the line, remembers the tag among the
# commands awaiting completion and, for a command carrying a literal, waits
# for the server's go-ahead before sending it.  `_receive()` reads one
# response, files it and reports which of three forms it had: a prompt ("+"
# line), untagged data or a completion.  Untagged data goes to
# `untagged_responses` under its upper-case type (data items as the
# documentation describes: b'3' for "* 3 EXISTS", b'1 (FLAGS ...)' for a
# FETCH, a (header, literal) tuple followed by the rest of the line when a
# literal is sent) and any bracketed response code under its own name; a
# completion goes to `_completions` under its tag.  `_await()` reads until a
# command completes or, when asked, until the server prompts; `_verdict()`
# then takes the completion and turns BAD, a BYE and a lost write access
# into exceptions.  `_run()` does all three steps, and with `reply_in` hands
# back the untagged data of the named type in place of the completion text
# (the type table `_ANSWER_TYPE` names it for the commands that `_ask()`
# runs).
#
# The greeting is read before anything else: its status word (OK or
# PREAUTH) gives the first state, and it is filed like any untagged
# response.  LOGOUT is answered by a BYE, which logout() hands back; a
# server that closes the connection right after its BYE has answered too.

import base64
import contextlib
import datetime
import itertools
import random
import re
import socket
import subprocess
import sys
import time

__all__ = ["IMAP4", "IMAP4_stream", "Internaldate2tuple", "Int2AP",
           "ParseFlags", "Time2Internaldate"]

CRLF = b"\r\n"
IMAP4_PORT = 143
IMAP4_SSL_PORT = 993

# Longest response line accepted (literals are read apart).
_LINE_LIMIT = 1000000

# Where each command may be sent, by the client states it is valid in
# (RFC 3501 section 6 and the extensions).  Commands not listed (xatom)
# may be sent in any state.
_STATES_OF_GROUP = (
    (("NONAUTH",), "AUTHENTICATE LOGIN STARTTLS"),
    (("AUTH",), "ENABLE PROXYAUTH"),
    (("AUTH", "SELECTED"),
     "APPEND CREATE DELETE DELETEACL EXAMINE GETACL GETANNOTATION GETQUOTA"
     " GETQUOTAROOT IDLE LIST LSUB MYRIGHTS NAMESPACE RENAME SELECT SETACL"
     " SETANNOTATION SETQUOTA STATUS SUBSCRIBE UNSUBSCRIBE"),
    (("SELECTED",),
     "CHECK CLOSE COPY EXPUNGE FETCH MOVE PARTIAL SEARCH SORT STORE THREAD"
     " UID UNSELECT"),
)
_VALID_STATES = {name: states for states, names in _STATES_OF_GROUP
                 for name in names.split()}

# The untagged type that carries a command's answer, where it is not the
# command's own name (ACL lines answer GETACL, FETCH lines answer STORE).
_ANSWER_TYPE = {"PARTIAL": "FETCH", "STORE": "FETCH", "GETACL": "ACL",
                "GETQUOTA": "QUOTA", "SETQUOTA": "QUOTA",
                "GETANNOTATION": "ANNOTATION", "SETANNOTATION": "ANNOTATION"}

# The commands UID may carry; all but the searches are answered by FETCH
# lines.
_UID_COMMANDS = frozenset(("COPY", "EXPUNGE", "FETCH", "MOVE", "SEARCH", "SORT",
                           "STORE", "THREAD"))

# Characters that make an argument go as a quoted string rather than an atom.
_NEEDS_QUOTES = frozenset(' (){%*"\\]') | frozenset(chr(c) for c in range(32)) | {"\x7f"}
_WILDCARDS = frozenset("%*")

_MONTHS = ("", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
           "Oct", "Nov", "Dec")

# The protocol revisions this client speaks, preferred first; the one a
# server announces becomes PROTOCOL_VERSION.
_REVISIONS = ("IMAP4REV1", "IMAP4")

# The state a greeting puts the client in, by its status word.
_STATE_AFTER_GREETING = {b"OK": "NONAUTH", b"PREAUTH": "AUTH"}

# The three forms of response, as `_receive()` reports them.
_PROMPT = "prompt"            # "+ text": the server waits for the client
_DATA = "data"                # "* ...": filed in untagged_responses
_COMPLETION = "completion"    # "tag OK|NO|BAD ...": a command has ended


def _tag_source():
    # The tags of one connection: a random stem, a dot and a running number.
    stem = b"k%05x." % random.getrandbits(20)
    for number in itertools.count(1):
        yield stem + b"%d" % number


class IMAP4:
    """A connection to an IMAP4 server on host:port (143 by default)."""

    class error(Exception):
        """A command failed (BAD), or was not allowed."""

    class abort(error):
        """The connection broke or the server closed it; make a new one."""

    class readonly(abort):
        """A mailbox selected for writing became read-only."""

    # Until the server or the caller changes them.
    debug = 0
    capabilities = ()
    continuation_response = ""
    is_readonly = False
    utf8_enabled = False
    _tls_active = False

    # While IDLE runs: the untagged responses in arrival order, as
    # (type, items) pairs, until the iteration claims them.
    _idle_log = None

    def __init__(self, host="", port=IMAP4_PORT, timeout=None):
        self.untagged_responses = {}
        self._tags = _tag_source()
        self._open_tags = set()
        self._completions = {}
        self.open(host, port, timeout)
        with contextlib.ExitStack() as undo:
            # A server we cannot talk to: the connection is dropped and the
            # error goes to the caller.
            undo.callback(self.shutdown)
            self._greet()
            undo.pop_all()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        # Log out unless that already happened; a connection that is
        # already broken is simply closed.
        if self.state != "LOGOUT":
            with contextlib.suppress(OSError, self.abort):
                self.logout()

    def _greet(self):
        # The server speaks first, and its status word says whether the
        # client still has to log in.  Then the capabilities tell which
        # protocol the server speaks.
        self.welcome = self._next_line()
        star, _, rest = self.welcome.partition(b" ")
        status = rest.split(b" ", 1)[0].upper()
        if star != b"*" or status not in _STATE_AFTER_GREETING:
            raise self.error(self.welcome)
        self._file_untagged(rest)
        self.state = _STATE_AFTER_GREETING[status]
        self._load_capabilities()
        revision = next((r for r in _REVISIONS if r in self.capabilities), None)
        if revision is None:
            raise self.error("server not IMAP4 compliant")
        self.PROTOCOL_VERSION = revision

    def _load_capabilities(self):
        # A greeting may announce them in a response code; otherwise ask.
        words = self.untagged_responses.pop("CAPABILITY", None)
        if not words:
            words = self._ask("CAPABILITY")[1]
        self.capabilities = tuple(words[-1].decode("ascii").upper().split())

    def _note(self, text):
        if self.debug > 0:
            print("imap", text, file=sys.stderr)

    # -- the connection: replaced by the subclasses ------------------------------

    # The port open() uses when none is given.
    _standard_port = IMAP4_PORT

    def open(self, host="", port=None, timeout=None):
        """Connect to host:port."""
        self.host = host
        self.port = self._standard_port if port is None else port
        sys.audit("imaplib.open", self, self.host, self.port)
        if timeout == 0:
            raise ValueError("Non-blocking socket (timeout=0) is not supported")
        # timeout None leaves the process-wide default in force.
        plain = socket.create_connection(
            (self.host or "localhost", self.port),
            socket._GLOBAL_DEFAULT_TIMEOUT if timeout is None else timeout)
        with contextlib.ExitStack() as undo:
            undo.callback(plain.close)
            self.sock = self._secure(plain)
            undo.pop_all()
        self._received = bytearray()

    def _secure(self, sock):
        # The layer a connection runs over the new socket: none here.
        return sock

    def _fill(self):
        # One recv into the buffer; False at the end of the stream.
        chunk = self.sock.recv(65536)
        self._received += chunk
        return bool(chunk)

    def read(self, size):
        """Read size bytes from the server."""
        while len(self._received) < size and self._fill():
            pass
        data = bytes(self._received[:size])
        del self._received[:size]
        return data

    def readline(self):
        """Read one line from the server."""
        searched = 0
        while (end := self._received.find(b"\n", searched)) < 0:
            searched = len(self._received)
            if searched > _LINE_LIMIT:
                raise self.error("got more than %d bytes" % _LINE_LIMIT)
            if not self._fill():
                end = len(self._received) - 1
                break
        line = bytes(self._received[:end + 1])
        del self._received[:end + 1]
        return line

    def _ready_within(self, seconds):
        # Whether a response can be read without waiting longer than seconds.
        if b"\n" in self._received:
            return True
        pending = getattr(self.sock, "pending", None)
        if pending is not None and pending():
            return True
        import select
        readable, _, _ = select.select([self.sock], [], [], max(seconds, 0))
        return bool(readable)

    def send(self, data):
        """Send data to the server."""
        sys.audit("imaplib.send", self, data)
        self.sock.sendall(data)

    def shutdown(self):
        """Close the connection."""
        with contextlib.suppress(OSError):
            # Fails when the peer is gone already; the close below is what
            # matters.
            self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()

    def socket(self):
        """The socket of the connection."""
        return self.sock

    # -- sending commands and reading responses --------------------------------

    def _dispatch(self, name, args, literal=None):
        states = _VALID_STATES.get(name)
        if states is not None and self.state not in states:
            allowed = ", ".join(states)
            raise self.error("command %s illegal in state %s, only allowed in states %s"
                             % (name, self.state, allowed))
        # Responses are logged for an IDLE iteration only while that IDLE
        # is the command in progress.
        self._idle_log = None
        tag = next(self._tags)
        charset = "utf-8" if self.utf8_enabled else "ascii"
        pieces = [tag, name.encode("ascii")]
        for arg in args:
            if arg is None:
                continue
            pieces.append(arg if isinstance(arg, bytes) else str(arg).encode(charset))
        line = b" ".join(pieces)
        if literal is not None:
            prefix = b"UTF8 (~" if self.utf8_enabled and name == "APPEND" else b""
            line += b" " + prefix + b"{%d}" % len(literal)
        self._note("send %r" % line)
        self._open_tags.add(tag)
        try:
            self.send(line + CRLF)
            # A literal waits for the go-ahead; the server may instead
            # refuse the command at once.
            if literal is not None and self._await(tag, prompt_ends=True) == _PROMPT:
                self.send(literal + (b")" if prefix else b"") + CRLF)
        except OSError as exc:
            raise self.abort("socket error: %s" % exc) from None
        return tag

    def _await(self, tag, prompt_ends=False):
        # Reads responses until the command tagged tag has completed or,
        # with prompt_ends, until the server prompts for more; the result
        # is _COMPLETION or _PROMPT accordingly.
        while tag not in self._completions:
            if self._receive() == _PROMPT and prompt_ends:
                return _PROMPT
        return _COMPLETION

    def _verdict(self, tag, name):
        # The completed command's (type, [text]); BAD, a BYE from the server
        # and a selected mailbox turned read-only raise instead.
        typ, text = self._completions.pop(tag)
        data = [text]
        if "BYE" in self.untagged_responses and name != "LOGOUT":
            raise self.abort(self.untagged_responses["BYE"][-1].decode("ascii", "replace"))
        if typ == "BAD":
            raise self.error("%s command error: %s %s" % (name, typ, data))
        if ("READ-ONLY" in self.untagged_responses and not self.is_readonly
                and self.state == "SELECTED" and name not in ("SELECT", "EXAMINE")):
            raise self.readonly("mailbox status changed to READ-ONLY")
        return typ, data

    def _run(self, name, *args, literal=None, reply_in=None):
        # Sends a command and waits for it.  With reply_in, an OK hands back
        # the untagged data filed under that type ([None] when none came)
        # in place of the completion text.
        tag = self._dispatch(name, args, literal)
        self._await(tag)
        typ, data = self._verdict(tag, name)
        if reply_in is not None and typ == "OK":
            data = self.untagged_responses.pop(reply_in, [None])
        return typ, data

    def _ask(self, name, *args):
        # Runs a command whose answer is the untagged data it brings.
        return self._run(name, *args, reply_in=_ANSWER_TYPE.get(name, name))

    def _next_line(self):
        line = self.readline()
        if not line:
            farewell = self.untagged_responses.get("BYE")
            if farewell and self.state != "LOGOUT":
                raise self.abort(farewell[-1].decode("ascii", "replace"))
            raise self.abort("socket error: EOF")
        if not line.endswith(CRLF):
            raise self.abort("socket error: unterminated line: %r" % line)
        self._note("read %r" % line)
        return line[:-2]

    def _with_literals(self, line):
        # The response's items: the line itself, or (header, literal) pairs
        # followed by what comes after the last literal.
        items = []
        while True:
            count = _literal_size(line)
            if count is None:
                items.append(line)
                return items
            data = self.read(count)
            if len(data) != count:
                raise self.abort("socket error: EOF in a literal")
            items.append((line, data))
            line = self._next_line()

    def _receive(self):
        # Reads one response, files it and reports its form.
        line = self._next_line()
        if line.startswith(b"+"):
            self.continuation_response = line[2:].decode("ascii", "replace")
            return _PROMPT
        head, _, rest = line.partition(b" ")
        if head == b"*":
            self._file_untagged(rest)
            return _DATA
        if head in self._open_tags:
            typ, _, text = rest.partition(b" ")
            typ = typ.decode("ascii", "replace").upper()
            if typ not in ("OK", "NO", "BAD"):
                raise self.abort("unexpected tagged response: %r" % line)
            self._open_tags.discard(head)
            self._file_code(text)
            self._completions[head] = (typ, text)
            return _COMPLETION
        raise self.abort("unexpected response: %r" % line)

    def _file_untagged(self, rest):
        # rest: an untagged response after its "* ".  A leading number
        # (message number or count) stays with the data; the word that
        # follows it, or the first word, is the type filed under.
        items = self._with_literals(rest)
        first = items[0][0] if isinstance(items[0], tuple) else items[0]
        word, _, tail = first.partition(b" ")
        if word.isdigit():
            kind, _, after = tail.partition(b" ")
            lead = word + (b" " + after if after else b"")
        else:
            kind, lead = word, tail
        kind = kind.decode("ascii", "replace").upper()
        if isinstance(items[0], tuple):
            items[0] = (lead, items[0][1])
        else:
            items[0] = lead
        self.untagged_responses.setdefault(kind, []).extend(items)
        if self._idle_log is not None:
            self._idle_log.append((kind, items))
        if kind in ("OK", "NO", "BAD", "BYE", "PREAUTH"):
            self._file_code(lead)

    def _file_code(self, text):
        # "[CODE data] text": data is filed under CODE (None without data).
        if not text.startswith(b"["):
            return
        end = text.find(b"]")
        if end < 0:
            return
        code, _, data = text[1:end].partition(b" ")
        self.untagged_responses.setdefault(code.decode("ascii", "replace").upper(),
                                           []).append(data if data else None)

    # -- connection state --------------------------------------------------------

    def capability(self):
        """Ask for the server's capabilities."""
        return self._ask("CAPABILITY")

    def noop(self):
        """Do nothing; the server may send untagged updates meanwhile."""
        return self._run("NOOP")

    def login(self, user, password):
        """Log in with a plain-text password."""
        # The password always goes as a quoted string, whatever it holds.
        typ, data = self._run("LOGIN", _astring(user), _quoted(password))
        if typ != "OK":
            raise self.error(data[-1])
        self.state = "AUTH"
        return typ, data

    def authenticate(self, mechanism, authobject):
        """Log in with a SASL mechanism.

        authobject(challenge) receives each server challenge (bytes,
        decoded) and returns the answer (bytes or str), or None to cancel.
        """
        name = "AUTHENTICATE"
        tag = self._dispatch(name, (mechanism.upper(),))
        # Each prompt carries a challenge; the completion ends the exchange.
        while self._await(tag, prompt_ends=True) == _PROMPT:
            challenge = base64.b64decode(self.continuation_response)
            answer = authobject(challenge)
            if answer is None:
                reply = b"*"
            else:
                if isinstance(answer, str):
                    answer = answer.encode("utf-8")
                reply = base64.b64encode(answer)
            self.send(reply + CRLF)
        typ, data = self._verdict(tag, name)
        if typ != "OK":
            raise self.error(data[-1])
        self.state = "AUTH"
        return typ, data

    def login_cram_md5(self, user, password):
        """Log in with CRAM-MD5 (RFC 2195)."""
        import hmac
        key = password if isinstance(password, bytes) else password.encode("utf-8")
        # The answer: the user name and the keyed MD5 of the challenge in hex.
        return self.authenticate(
            "CRAM-MD5", lambda challenge: "%s %s" % (user, hmac.digest(key, challenge, "md5").hex()))

    def starttls(self, ssl_context=None):
        """Switch the connection to TLS and ask for the capabilities again."""
        try:
            import ssl
        except ImportError:
            raise self.error("SSL support missing") from None
        if self._tls_active:
            raise self.abort("TLS session already established")
        if "STARTTLS" not in self.capabilities:
            raise self.abort("TLS not supported by server")
        if ssl_context is None:
            ssl_context = _verifying_context()
        typ, data = self._run("STARTTLS")
        if typ != "OK":
            raise self.error("Couldn't establish TLS session")
        self.sock = ssl_context.wrap_socket(self.sock, server_hostname=self.host or None)
        self._tls_active = True
        self.untagged_responses.pop("CAPABILITY", None)
        self._load_capabilities()
        return typ, data

    def enable(self, capability):
        """Enable a server extension (RFC 5161); UTF8=ACCEPT switches this
        client to UTF-8 arguments."""
        if "ENABLE" not in self.capabilities:
            raise self.error("Server does not support ENABLE")
        typ, data = self._run("ENABLE", capability)
        if typ == "OK" and "UTF8=ACCEPT" in capability.upper():
            # Arguments go as UTF-8 from now on.
            self.utf8_enabled = True
        return typ, data

    def logout(self):
        """Log out and close the connection; return the server's BYE."""
        self.state = "LOGOUT"
        try:
            tag = self._dispatch("LOGOUT", ())
            farewell = self._await_farewell(tag)
        finally:
            self.shutdown()
        if farewell:
            self._completions.pop(tag, None)
            return "BYE", farewell
        return self._verdict(tag, "LOGOUT")

    def _await_farewell(self, tag):
        # Reads LOGOUT's answer: the BYE (kept as it arrives) and the
        # completion.  A server may close the connection once it has said
        # BYE; without a BYE, a lost connection is an error.
        farewell = None
        while tag not in self._completions:
            try:
                form = self._receive()
            except (self.abort, OSError):
                if farewell is None:
                    raise
                break
            if form == _DATA and farewell is None:
                farewell = self.untagged_responses.get("BYE")
        return farewell

    def idle(self, duration=None):
        """IDLE (RFC 2177) as a context manager that yields the untagged
        responses as (type, [data, ...]) while the block iterates over it.

        duration (seconds) ends the iteration; it needs a socket
        connection.  Responses not iterated stay for response().
        """
        return _IdleSession(self, duration)

    def _claim_logged(self):
        # The oldest logged response, taken out of untagged_responses.
        kind, items = self._idle_log.popleft()
        filed = self.untagged_responses.get(kind, [])
        for item in items:
            for i, held in enumerate(filed):
                if held is item:
                    del filed[i]
                    break
        if not filed:
            self.untagged_responses.pop(kind, None)
        return kind, items

    def proxyauth(self, user):
        """Act as user (the server must allow it)."""
        return self._run("PROXYAUTH", user)

    def response(self, code):
        """Take the data filed under code (untagged type or response code)."""
        return code, self.untagged_responses.pop(code.upper(), [None])

    def xatom(self, name, *args):
        """Send a command the server announced as an extension."""
        return self._run(name.upper(), *args)

    # -- mailboxes ---------------------------------------------------------------

    def select(self, mailbox="INBOX", readonly=False):
        """Select a mailbox (EXAMINE when readonly); data is [message count]."""
        # Whatever was filed belongs to the mailbox being left.
        self.untagged_responses = {}
        self.is_readonly = readonly
        typ, data = self._run("EXAMINE" if readonly else "SELECT", _astring(mailbox))
        self.state = "SELECTED" if typ == "OK" else "AUTH"
        if typ != "OK":
            return typ, data
        if not readonly and "READ-ONLY" in self.untagged_responses:
            raise self.readonly("%s is not writable" % mailbox)
        return typ, self.untagged_responses.get("EXISTS", [None])

    def unselect(self):
        """Leave the selected mailbox without expunging."""
        try:
            return self._run("UNSELECT")
        finally:
            self.state = "AUTH"

    def close(self):
        """Expunge and leave the selected mailbox."""
        try:
            return self._run("CLOSE")
        finally:
            self.state = "AUTH"

    def check(self):
        """Ask for a checkpoint of the selected mailbox."""
        return self._run("CHECK")

    def create(self, mailbox):
        """Create a mailbox."""
        return self._run("CREATE", _astring(mailbox))

    def delete(self, mailbox):
        """Delete a mailbox."""
        return self._run("DELETE", _astring(mailbox))

    def rename(self, oldmailbox, newmailbox):
        """Rename a mailbox."""
        return self._run("RENAME", _astring(oldmailbox), _astring(newmailbox))

    def subscribe(self, mailbox):
        """Add a mailbox to the subscribed ones."""
        return self._run("SUBSCRIBE", _astring(mailbox))

    def unsubscribe(self, mailbox):
        """Remove a mailbox from the subscribed ones."""
        return self._run("UNSUBSCRIBE", _astring(mailbox))

    def list(self, directory='""', pattern="*"):
        """List the mailboxes under directory matching pattern."""
        return self._ask("LIST", _astring(directory), _astring(pattern, True))

    def lsub(self, directory='""', pattern="*"):
        """List the subscribed mailboxes under directory matching pattern."""
        return self._ask("LSUB", _astring(directory), _astring(pattern, True))

    def status(self, mailbox, names):
        """Ask for status items, e.g. '(MESSAGES UNSEEN)', of a mailbox."""
        return self._ask("STATUS", _astring(mailbox), names)

    def namespace(self):
        """The personal, other users' and shared namespaces (RFC 2342)."""
        return self._ask("NAMESPACE")

    def append(self, mailbox, flags, date_time, message):
        """Add message (bytes; line ends made CRLF) to a mailbox."""
        if flags and not flags.startswith("("):
            flags = "(%s)" % flags
        when = Time2Internaldate(date_time) if date_time else None
        text = _crlf(message)
        return self._run("APPEND", _astring(mailbox), flags or None,
                                      when, literal=text)

    def getacl(self, mailbox):
        """The access control list of a mailbox."""
        return self._ask("GETACL", _astring(mailbox))

    def setacl(self, mailbox, who, what):
        """Set the rights of who on a mailbox."""
        return self._run("SETACL", _astring(mailbox), who, what)

    def deleteacl(self, mailbox, who):
        """Remove who from the access control list of a mailbox."""
        return self._run("DELETEACL", _astring(mailbox), who)

    def myrights(self, mailbox):
        """This user's rights on a mailbox."""
        return self._ask("MYRIGHTS", _astring(mailbox))

    def getquota(self, root):
        """Usage and limits of a quota root."""
        return self._ask("GETQUOTA", root)

    def getquotaroot(self, mailbox):
        """The quota roots of a mailbox: [QUOTAROOT data, QUOTA data]."""
        typ, data = self._run("GETQUOTAROOT", _astring(mailbox))
        if typ == "OK":
            data = [self.untagged_responses.pop(kind, [None]) for kind in ("QUOTAROOT", "QUOTA")]
        return typ, data

    def setquota(self, root, limits):
        """Set the limits of a quota root."""
        return self._ask("SETQUOTA", root, limits)

    def getannotation(self, mailbox, entry, attribute):
        """Read annotations of a mailbox."""
        return self._ask("GETANNOTATION", _astring(mailbox), entry, attribute)

    def setannotation(self, *args):
        """Set annotations: mailbox, then (entry, attribute) groups."""
        return self._ask("SETANNOTATION", *args)

    # -- messages of the selected mailbox -------------------------------------

    def search(self, charset, *criteria):
        """Search; data is [b'space-separated message numbers']."""
        if charset:
            if self.utf8_enabled:
                raise self.error("Non-None charset not valid in UTF8 mode")
            return self._ask("SEARCH", "CHARSET", charset, *criteria)
        return self._ask("SEARCH", *criteria)

    def fetch(self, message_set, message_parts):
        """Fetch parts, e.g. '(FLAGS BODY[])', of the messages."""
        return self._ask("FETCH", message_set, message_parts)

    def partial(self, message_num, message_part, start, length):
        """Fetch part of a message (an old IMAP2bis command)."""
        return self._ask("PARTIAL", message_num, message_part, start, length)

    def store(self, message_set, command, flag_list):
        """Change flags: command is FLAGS, +FLAGS or -FLAGS (.SILENT)."""
        if not flag_list.startswith("("):
            flag_list = "(%s)" % flag_list
        return self._ask("STORE", message_set, command, flag_list)

    def copy(self, message_set, new_mailbox):
        """Copy messages to another mailbox."""
        return self._run("COPY", message_set, _astring(new_mailbox))

    def move(self, message_set, new_mailbox):
        """Move messages to another mailbox (RFC 6851)."""
        return self._run("MOVE", message_set, _astring(new_mailbox))

    def expunge(self):
        """Remove the messages flagged \\Deleted; data lists their numbers."""
        return self._ask("EXPUNGE")

    def recent(self):
        """The RECENT count, asking the server (NOOP) when none is filed."""
        counts = self.untagged_responses.pop("RECENT", None)
        if counts is not None:
            return "OK", counts
        # Nothing filed yet: a NOOP gives the server the chance to say.
        status, text = self.noop()
        if status != "OK":
            return status, text
        return status, self.untagged_responses.pop("RECENT", [None])

    def sort(self, sort_criteria, charset, *search_criteria):
        """Sorted search (RFC 5256)."""
        if not sort_criteria.startswith("("):
            sort_criteria = "(%s)" % sort_criteria
        return self._ask("SORT", sort_criteria, charset, *search_criteria)

    def thread(self, threading_algorithm, charset, *search_criteria):
        """Threaded search (RFC 5256)."""
        return self._ask("THREAD", threading_algorithm, charset, *search_criteria)

    def uid(self, command, *args):
        """Run COPY, FETCH, SEARCH, STORE... with unique ids for numbers."""
        command = command.upper()
        if command not in _UID_COMMANDS:
            raise self.error("Unknown IMAP4 UID command: %s" % command)
        kind = command if command in ("SEARCH", "SORT", "THREAD") else "FETCH"
        return self._run("UID", command, *args, reply_in=kind)


class _IdleSession:
    # One IDLE command: entering sends it and waits for the server's "+",
    # iterating reads responses (within the deadline, if any), leaving
    # sends DONE and reads the completion.

    def __init__(self, client, duration):
        if duration is not None and client.sock is None:
            raise client.error("duration needs a socket connection")
        self._client = client
        self._limit = duration
        self._idle_tag = None
        self._stop_at = None

    def __enter__(self):
        client = self._client
        if "IDLE" not in client.capabilities:
            raise client.error("Server does not support IMAP4 IDLE")
        # The clock starts when idling does.
        self._stop_at = None if self._limit is None else self._limit + time.monotonic()
        self._idle_tag = client._dispatch("IDLE", ())
        # Every untagged response from here on is also the iteration's,
        # those that come before the server's go-ahead included.
        from collections import deque
        client._idle_log = deque()
        if client._await(self._idle_tag, prompt_ends=True) == _COMPLETION:
            client._idle_log = None
            typ, data = client._verdict(self._idle_tag, "IDLE")
            raise client.error("IDLE refused: %s %s" % (typ, data))
        return self

    def _wait(self, seconds):
        # Read one response, unless none comes within seconds (None: wait).
        client = self._client
        if self._idle_tag in client._completions:
            return False
        if seconds is not None and seconds <= 0:
            return False
        if seconds is not None and not client._ready_within(seconds):
            return False
        client._receive()
        return True

    def _left(self):
        if self._stop_at is None:
            return None
        return self._stop_at - time.monotonic()

    def __iter__(self):
        return self

    def __next__(self):
        client = self._client
        while not client._idle_log:
            if not self._wait(self._left()):
                raise StopIteration
        return client._claim_logged()

    def burst(self, interval=0.1):
        """Yield the next response and those that follow it within
        interval seconds of each other."""
        first = next(self, None)
        if first is None:
            return
        yield first
        client = self._client
        while True:
            if client._idle_log:
                yield client._claim_logged()
                continue
            left = self._left()
            wait = interval if left is None else min(interval, left)
            if not self._wait(wait):
                return

    def __exit__(self, *exc_info):
        client = self._client
        client._idle_log = None
        if self._idle_tag not in client._completions:
            client.send(b"DONE" + CRLF)
            client._await(self._idle_tag)
        typ, data = client._verdict(self._idle_tag, "IDLE")
        if typ != "OK" and exc_info[0] is None:
            raise client.error("IDLE ended with %s %s" % (typ, data))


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

    class IMAP4_SSL(IMAP4):
        """IMAP4 over a connection that is TLS from the start (port 993)."""

        def __init__(self, host="", port=IMAP4_SSL_PORT, *, ssl_context=None,
                     timeout=None):
            self.ssl_context = ssl_context if ssl_context is not None else _verifying_context()
            super().__init__(host, port, timeout)

        _standard_port = IMAP4_SSL_PORT

        def _secure(self, sock):
            # TLS from the first byte.
            sock = self.ssl_context.wrap_socket(sock, server_hostname=self.host or None)
            self._tls_active = True
            return sock

    __all__.append("IMAP4_SSL")


class IMAP4_stream(IMAP4):
    """IMAP4 over the standard input and output of a command (run by the
    shell), e.g. a local IMAP server started in pre-authenticated mode."""

    def __init__(self, command):
        self.command = command
        super().__init__()

    def open(self, host=None, port=None, timeout=None):
        """Start the command."""
        # No network: the command's stdin and stdout are the connection.
        self.host = self.port = self.sock = None
        self.process = subprocess.Popen(self.command, shell=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def read(self, size):
        """Read size bytes from the command."""
        return self.process.stdout.read(size)

    def readline(self):
        """Read one line from the command."""
        line = self.process.stdout.readline(_LINE_LIMIT + 1)
        if len(line) > _LINE_LIMIT:
            raise self.error("got more than %d bytes" % _LINE_LIMIT)
        return line

    def send(self, data):
        """Write data to the command."""
        sys.audit("imaplib.send", self, data)
        pipe = self.process.stdin
        pipe.write(data)
        pipe.flush()

    def shutdown(self):
        """Close the pipes and wait for the command to end."""
        # End of input asks the command to finish; its output is closed
        # once it has.
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()


# ---- helpers ---------------------------------------------------------------------

def _literal_size(line):
    # n when line ends with {n}, {n+} or ~{n}; None otherwise.
    if not line.endswith(b"}"):
        return None
    start = line.rfind(b"{")
    if start < 0:
        return None
    digits = line[start + 1:-1].rstrip(b"+")
    return int(digits) if digits.isdigit() else None


def _astring(arg, wildcards=False):
    # An argument as an IMAP atom when it can be one, else a quoted string.
    # With wildcards, % and * may stay unquoted (LIST patterns).
    if isinstance(arg, bytes):
        return arg
    if not arg:
        return '""'
    if len(arg) > 1 and arg[0] + arg[-1] in ('""', "()"):
        return arg
    quoting = _NEEDS_QUOTES - _WILDCARDS if wildcards else _NEEDS_QUOTES
    if quoting.isdisjoint(arg):
        return arg
    return _quoted(arg)


def _quoted(arg):
    if isinstance(arg, bytes):
        return arg
    return '"' + re.sub(r'(["\\])', r"\\\1", arg) + '"'


def _crlf(message):
    if isinstance(message, str):
        message = message.encode("utf-8")
    return re.sub(rb"\r\n|\r|\n", b"\r\n", message)


def Int2AP(num):
    """num (an int) written in base 16 with the letters A to P, as bytes."""
    letters = []
    num = abs(int(num))
    while num:
        num, digit = divmod(num, 16)
        letters.append(65 + digit)
    return bytes(reversed(letters))


def ParseFlags(resp):
    """The flags of a FLAGS response as a tuple of bytes (empty if none)."""
    start = resp.rfind(b"FLAGS (")
    if start < 0:
        return ()
    start += len(b"FLAGS (")
    end = resp.find(b")", start)
    return () if end < 0 else tuple(resp[start:end].split())


# The quoted value of INTERNALDATE: "dd-Mmm-yyyy hh:mm:ss +zzzz", the day
# possibly padded with a space.
_INTERNALDATE = re.compile(
    rb'INTERNALDATE "([ 0-3]\d)-([A-Z][a-z]{2})-(\d{4}) (\d\d):(\d\d):(\d\d) ([-+])(\d\d)(\d\d)"')


def Internaldate2tuple(resp):
    """The INTERNALDATE of a FETCH response as a local time.struct_time,
    or None when there is none."""
    found = None
    for found in _INTERNALDATE.finditer(resp):
        pass
    if found is None:
        return None
    day, month, year, hour, minute, second, sign, zone_h, zone_m = found.groups()
    month = month.decode("ascii")
    if month not in _MONTHS[1:]:
        return None
    east = datetime.timedelta(hours=int(zone_h), minutes=int(zone_m))
    zone = datetime.timezone(-east if sign == b"-" else east)
    moment = datetime.datetime(int(year), _MONTHS.index(month), int(day), int(hour),
                               int(minute), int(second), tzinfo=zone)
    return time.localtime(moment.timestamp())


def _as_aware(date_time):
    # date_time as an aware datetime, or the string itself when it is
    # already quoted.
    if isinstance(date_time, datetime.datetime):
        if date_time.tzinfo is None:
            raise ValueError("date_time must be aware")
        return date_time
    if isinstance(date_time, str):
        if date_time[:1] == date_time[-1:] == '"':
            return date_time
    elif isinstance(date_time, (int, float)):
        return datetime.datetime.fromtimestamp(date_time).astimezone()
    elif isinstance(date_time, tuple):
        fields = tuple(date_time)
        offset = getattr(date_time, "tm_gmtoff", None)
        if offset is None:
            # A plain local time tuple: let mktime settle daylight saving.
            return datetime.datetime.fromtimestamp(time.mktime(fields)).astimezone()
        zone = datetime.timezone(datetime.timedelta(seconds=offset))
        return datetime.datetime(*fields[:6], tzinfo=zone)
    raise ValueError("date_time not of a known type")


def Time2Internaldate(date_time):
    """date_time as an INTERNALDATE: '"DD-Mmm-YYYY HH:MM:SS +HHMM"'.

    date_time is seconds since the epoch, a local time tuple or
    struct_time, an aware datetime, or a string already in that form.
    """
    moment = _as_aware(date_time)
    if isinstance(moment, str):
        return moment
    east = int(moment.utcoffset().total_seconds()) // 60
    hours, minutes = divmod(abs(east), 60)
    zone = "%s%02d%02d" % ("-" if east < 0 else "+", hours, minutes)
    stamp = "%02d-%s-%04d" % (moment.day, _MONTHS[moment.month], moment.year)
    return '"%s %s %s"' % (stamp, moment.strftime("%H:%M:%S"), zone)
