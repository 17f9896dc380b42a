"""Writers that turn a message tree back into text or bytes."""

# The writer works on str throughout: non-ASCII bytes that came from a
# binary source stay surrogate escapes until BytesGenerator.write encodes
# them back.  A message is written body first into a side buffer
# (a multipart body may have to choose a boundary and set it in the
# Content-Type header), then its headers, the blank line and the body.
# The body writer is picked by _body_kind: parts, one nested message, or
# text.  The settings of one flatten call (the policy in force, its line
# separator, whether body lines starting "From " get a ">") travel in a
# _Pass record; a generator keeps only what it was constructed with.

import random
import re
import time
from email._policy_core import carries_raw_bytes
from email.message import _as_text

__all__ = ["Generator", "DecodedGenerator", "BytesGenerator"]

_LINE_BREAK = re.compile(r"\r\n|\r|\n")
_FROM_LINE = re.compile(r"^From ", re.MULTILINE)
_BARE_BREAK = re.compile(r"(?:\r\n|\r|\n)(?![ \t])")

# The line DecodedGenerator writes for a part it leaves out, unless given
# another format.
_OMITTED_PART_LINE = ("[Non-text (%(type)s) part of message omitted, "
                      "filename %(filename)s]")


def _refuse_injection(folded, nl):
    """Raise HeaderWriteError when a folded header would read back as more
    than one header (a line break not followed by a blank)."""
    from email.errors import HeaderWriteError
    if not folded.endswith(nl):
        raise HeaderWriteError(
            "folded header does not end with {!r}: {!r}".format(nl, folded))
    if _BARE_BREAK.search(folded[:-len(nl)]):
        raise HeaderWriteError(
            "folded header contains newline: {!r}".format(folded))


def _made_envelope():
    """An mbox envelope line for a message that has none: an unknown
    sender and the current time in UTC, in the asctime layout mbox
    readers expect."""
    return "From nobody %s" % time.asctime(time.gmtime())


def _pick_boundary(text):
    """A boundary whose delimiter does not occur in *text*: 128 random bits
    in hex between "=_" and "_=" (all characters RFC 2046 allows)."""
    while True:
        candidate = "=_%032x_=" % random.getrandbits(128)
        if ("--" + candidate) not in text:
            return candidate


class _Pass:
    """The settings of one flatten call."""

    def __init__(self, policy, quote_from):
        self.policy = policy
        self.nl = policy.linesep
        self.quote_from = quote_from

    def body_text(self, text):
        """*text* with this pass's line separator, "From " lines quoted
        when asked."""
        if self.quote_from:
            text = _FROM_LINE.sub(">From ", text)
        return self.nl.join(_LINE_BREAK.split(text))


class Generator:
    """Writes a message as text to a file-like object."""

    def __init__(self, outfp, mangle_from_=None, maxheaderlen=None, *,
                 policy=None):
        self.policy = policy
        self.maxheaderlen = maxheaderlen
        self._out = outfp
        # None: quote "From " lines when the policy in force says so.
        self._quote_from = mangle_from_

    def write(self, s):
        self._out.write(s)

    def clone(self, fp):
        """A generator with this one's settings writing to *fp*."""
        return type(self)(fp, self._quote_from, self.maxheaderlen,
                          policy=self.policy)

    def flatten(self, msg, unixfrom=False, linesep=None):
        """Write *msg* and everything below it; with *unixfrom*, the Unix
        "From " line first."""
        policy = msg.policy if self.policy is None else self.policy
        changes = {}
        if linesep is not None:
            changes["linesep"] = linesep
        if self.maxheaderlen is not None:
            changes["max_line_length"] = self.maxheaderlen
        if changes:
            policy = policy.clone(**changes)
        if self._quote_from is None:
            job = _Pass(policy, policy.mangle_from_)
        else:
            job = _Pass(policy, self._quote_from)
        out = []
        if unixfrom:
            envelope = msg.get_unixfrom() or _made_envelope()
            out.append(envelope + job.nl)
        self._message(msg, job, out)
        self.write("".join(out))

    # Text from the writer's parts (str with surrogate escapes).

    def _fold(self, policy, name, value):
        return policy.fold(name, value)

    def _message(self, msg, job, out):
        body = []
        swap = None      # a Content-Transfer-Encoding that replaces the header
        kind = self._body_kind(msg)
        if kind == "parts":
            self._parts(msg, job, body)
        elif kind == "nested":
            self._nested(msg, job, body)
        else:
            swap = self._text(msg, job, body)
        policy = job.policy
        check = getattr(policy, "verify_generated_headers", False)
        cte_name = "content-transfer-encoding"
        for name, value in msg.raw_items():
            if swap is not None and name.lower() == cte_name:
                value, swap = swap, None
            folded = self._fold(policy, name, value)
            if check:
                _refuse_injection(folded, job.nl)
            out.append(folded)
        if swap is not None:
            out.append(self._fold(policy, "Content-Transfer-Encoding", swap))
        out.append(job.nl)
        out.extend(body)

    def _body_kind(self, msg):
        if msg.is_multipart():
            if msg.get_content_maintype() == "multipart":
                return "parts"
            return "nested"
        return "text"

    def _payload_text(self, msg):
        """The str payload as text to write (bytes from a binary source
        shown in the declared charset); None without a payload."""
        payload = _string_payload(msg)
        if payload is None or not carries_raw_bytes(payload):
            return payload
        charset = msg.get_param("charset")
        return _as_text(payload.encode("ascii", "surrogateescape"),
                        charset if isinstance(charset, str) else None)

    def _text(self, msg, job, out):
        text = self._payload_text(msg)
        if text is not None:
            out.append(job.body_text(text))

    def _sub_text(self, part, job):
        buf = []
        self._message(part, job, buf)
        return "".join(buf)

    def _parts(self, msg, job, out):
        nl = job.nl
        parts = msg.get_payload()
        texts = [self._sub_text(part, job) for part in parts]
        boundary = msg.get_boundary()
        if boundary is None:
            boundary = _pick_boundary(nl.join(texts))
            msg.set_boundary(boundary)
        if msg.preamble is not None:
            out.append(job.body_text(msg.preamble) + nl)
        # Each delimiter line starts on a line of its own: the line end
        # before it belongs to the delimiter, so a part that itself ends
        # with a close delimiter line (and its line end) is followed by a
        # blank line.  The close delimiter line always ends with a line end.
        out.append("--" + boundary)
        for text in texts:
            out.append(nl + text + nl + "--" + boundary)
        if not parts:
            out.append(nl + nl + "--" + boundary)
        out.append("--" + nl)
        if msg.epilogue is not None:
            out.append(job.body_text(msg.epilogue))

    def _nested(self, msg, job, out):
        joined = "".join(self._sub_text(part, job)
                         for part in msg.get_payload())
        if msg.get_content_type() == "message/delivery-status" and \
                joined.endswith(job.nl):
            # Each block ends with the blank line its writer adds; the
            # last one's is dropped so the body ends after its headers.
            joined = joined[:-len(job.nl)]
        out.append(joined)


def _string_payload(msg):
    """The payload of a non-multipart *msg*: a str or None; TypeError for
    anything else."""
    payload = msg._content.data
    if payload is not None and not isinstance(payload, str):
        raise TypeError("string payload expected: %s" % type(payload))
    return payload


class BytesGenerator(Generator):
    """Writes a message as bytes; bytes that came from a binary source are
    written back unchanged."""

    def write(self, s):
        """Write *s* to the output file as ASCII bytes, surrogate escapes
        turned back into the bytes they stand for."""
        self._out.write(s.encode("ascii", "surrogateescape"))

    def _fold(self, policy, name, value):
        return policy.fold_binary(name, value).decode("ascii",
                                                      "surrogateescape")

    def _payload_text(self, msg):
        payload = _string_payload(msg)
        if payload is None or payload.isascii() or carries_raw_bytes(payload):
            return payload
        # Text set without a charset: write it as UTF-8 bytes.
        return payload.encode("utf-8").decode("ascii", "surrogateescape")

    def _text(self, msg, job, out):
        payload = msg._content.data
        if job.policy.cte_type != "7bit" or not isinstance(payload, str) or \
                not carries_raw_bytes(payload):
            return super()._text(msg, job, out)
        # 8-bit bytes cannot go out under a 7bit policy: write them in the
        # transfer encoding the charset prefers and say so in the header.
        from email.charset import Charset, QP
        from email.errors import CharsetError
        from email import _wordcodec
        charset = msg.get_param("charset")
        try:
            prefers_qp = Charset(charset).body_encoding == QP \
                if isinstance(charset, str) else False
        except CharsetError:
            prefers_qp = False
        data = payload.encode("ascii", "surrogateescape")
        if prefers_qp:
            text, cte = _wordcodec.qp_body(data), "quoted-printable"
        else:
            text, cte = _wordcodec.base64_body(data), "base64"
        out.append(job.nl.join(_LINE_BREAK.split(text)))
        return cte


class DecodedGenerator(Generator):
    """Writes text parts decoded and replaces every other non-multipart
    part by a line made from *fmt*."""

    def __init__(self, outfp, mangle_from_=None, maxheaderlen=None,
                 fmt=None, *, policy=None):
        super().__init__(outfp, mangle_from_, maxheaderlen, policy=policy)
        self._placeholder = _OMITTED_PART_LINE if fmt is None else fmt

    def clone(self, fp):
        return type(self)(fp, self._quote_from, self.maxheaderlen,
                          self._placeholder, policy=self.policy)

    def _message(self, msg, job, out):
        # Every part of the tree is written in turn after the top
        # message's headers; sub-part headers and boundaries are left out.
        body = []
        for part in msg.walk():
            self._one_part(part, job, body)
        for name, value in msg.raw_items():
            out.append(self._fold(job.policy, name, value))
        out.append(job.nl)
        out.extend(body)

    def _one_part(self, msg, job, out):
        nl = job.nl
        main = msg.get_content_maintype()
        if main == "text":
            octets = msg.get_payload(decode=True)
            if octets is not None:
                text = _as_text(octets, msg.get_content_charset())
                out.append(nl.join(_LINE_BREAK.split(text)) + nl)
        elif main != "multipart":
            out.append(self._placeholder % {
                "type": msg.get_content_type(),
                "maintype": main,
                "subtype": msg.get_content_subtype(),
                "filename": msg.get_filename("[no filename]"),
                "description": msg.get("Content-Description",
                                       "[no description]"),
                "encoding": msg.get("Content-Transfer-Encoding",
                                    "[no encoding]"),
            } + nl)
