"""Writers that turn a message tree back into text or bytes."""

# The writer works on str throughout: non-ASCII bytes that came from a
# binary source stay surrogate escapes until BytesGenerator encodes them
# back at its output.  A message is written body first into a side buffer
# (a multipart body may have to choose a boundary and set it in the
# Content-Type header), then its headers, the blank line and the body.
# The body writer is picked by _body_kind: parts, one nested message, or
# text.

import random
import re
import time
from email._policy_core import carries_raw_bytes

__all__ = ["Generator", "DecodedGenerator", "BytesGenerator"]

_LINE_BREAK = re.compile(r"\r\n|\r|\n")
_FROM_LINE = re.compile(r"^From ", re.MULTILINE)
_BARE_BREAK = re.compile(r"(?:\r\n|\r|\n)(?![ \t])")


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


def _pick_boundary(text):
    """A boundary that no line of *text* starts with."""
    while True:
        candidate = "=" * 15 + "%019d" % random.randrange(10 ** 19) + "=="
        if ("--" + candidate) not in text:
            return candidate


class Generator:
    """Writes a message as text to a file-like object."""

    def __init__(self, outfp, mangle_from_=None, maxheaderlen=None, *,
                 policy=None):
        if mangle_from_ is None:
            mangle_from_ = True if policy is None else policy.mangle_from_
        self._fp = outfp
        self._mangle_from_ = mangle_from_
        self.maxheaderlen = maxheaderlen
        self.policy = policy

    def write(self, s):
        self._fp.write(s)

    def clone(self, fp):
        """A generator like this one writing to *fp*."""
        return type(self)(fp, self._mangle_from_, None, policy=self.policy)

    def flatten(self, msg, unixfrom=False, linesep=None):
        """Write *msg* and everything below it; with *unixfrom*, the Unix
        "From " line first."""
        policy = msg.policy if self.policy is None else self.policy
        if linesep is not None:
            policy = policy.clone(linesep=linesep)
        if self.maxheaderlen is not None:
            policy = policy.clone(max_line_length=self.maxheaderlen)
        out = []
        nl = policy.linesep
        if unixfrom:
            envelope = msg.get_unixfrom()
            if not envelope:
                envelope = "From nobody " + time.ctime(time.time())
            out.append(envelope + nl)
        self._message(msg, policy, out)
        self._emit("".join(out))

    def _emit(self, text):
        self.write(text)

    # Text from the writer's parts (str with surrogate escapes).

    def _lines(self, text, nl):
        parts = _LINE_BREAK.split(text)
        return nl.join(parts)

    def _fold(self, policy, name, value):
        return policy.fold(name, value)

    def _message(self, msg, policy, out):
        body = []
        swap = None      # a Content-Transfer-Encoding that replaces the header
        kind = self._body_kind(msg)
        if kind == "parts":
            self._parts(msg, policy, body)
        elif kind == "nested":
            self._nested(msg, policy, body)
        else:
            swap = self._text(msg, policy, body)
        check = getattr(policy, "verify_generated_headers", False)
        cte_name = "content-transfer-encoding"
        for name, value in msg.raw_items():
            if swap is not None and name.lower() == cte_name:
                value, swap = swap, None
            folded = self._fold(policy, name, value)
            if check:
                _refuse_injection(folded, policy.linesep)
            out.append(folded)
        if swap is not None:
            out.append(self._fold(policy, "Content-Transfer-Encoding", swap))
        out.append(policy.linesep)
        out.extend(body)

    def _body_kind(self, msg):
        payload = msg._body
        if isinstance(payload, list):
            if msg.get_content_maintype() == "multipart":
                return "parts"
            return "nested"
        return "text"

    def _payload_text(self, msg, policy):
        payload = msg._body
        if payload is None:
            return None
        if not isinstance(payload, str):
            raise TypeError("string payload expected: %s" % type(payload))
        if carries_raw_bytes(payload):
            charset = msg.get_param("charset")
            raw = payload.encode("ascii", "surrogateescape")
            try:
                return raw.decode(charset if isinstance(charset, str)
                                  else "ascii", "replace")
            except LookupError:
                return raw.decode("ascii", "replace")
        return payload

    def _text(self, msg, policy, out):
        text = self._payload_text(msg, policy)
        if text is None:
            return
        if self._mangle_from_:
            text = _FROM_LINE.sub(">From ", text)
        out.append(self._lines(text, policy.linesep))

    def _sub_text(self, part, policy):
        buf = []
        self.clone(None)._message(part, policy, buf)
        return "".join(buf)

    def _parts(self, msg, policy, out):
        nl = policy.linesep
        texts = [self._sub_text(part, policy) for part in msg._body]
        boundary = msg.get_boundary()
        if boundary is None:
            boundary = _pick_boundary(nl.join(texts))
            msg.set_boundary(boundary)
        if msg.preamble is not None:
            pre = msg.preamble
            if self._mangle_from_:
                pre = _FROM_LINE.sub(">From ", pre)
            out.append(self._lines(pre, nl) + nl)
        out.append("--" + boundary + nl)
        for i, text in enumerate(texts):
            if i:
                out.append(nl + "--" + boundary + nl)
            out.append(text)
        out.append(nl + "--" + boundary + "--")
        if msg.epilogue is not None:
            out.append(nl)
            epi = msg.epilogue
            if self._mangle_from_:
                epi = _FROM_LINE.sub(">From ", epi)
            out.append(self._lines(epi, nl))

    def _nested(self, msg, policy, out):
        texts = [self._sub_text(part, policy) for part in msg._body]
        if msg.get_content_type() == "message/delivery-status":
            # Each block ends with the blank line its writer adds; the
            # last one's is dropped so the body ends after its headers.
            joined = "".join(texts)
            if joined.endswith(policy.linesep):
                joined = joined[:-len(policy.linesep)]
            out.append(joined)
            return
        out.append("".join(texts))


class BytesGenerator(Generator):
    """Writes a message as bytes; bytes that came from a binary source are
    written back unchanged."""

    def _emit(self, text):
        self.write(text.encode("ascii", "surrogateescape"))

    def _fold(self, policy, name, value):
        return policy.fold_binary(name, value).decode("ascii",
                                                      "surrogateescape")

    def _payload_text(self, msg, policy):
        payload = msg._body
        if payload is None:
            return None
        if not isinstance(payload, str):
            raise TypeError("string payload expected: %s" % type(payload))
        if carries_raw_bytes(payload) or payload.isascii():
            return payload
        # Text set without a charset: write it as UTF-8 bytes.
        return payload.encode("utf-8").decode("ascii", "surrogateescape")

    def _text(self, msg, policy, out):
        payload = msg._body
        if policy.cte_type != "7bit" or not isinstance(payload, str) or \
                not carries_raw_bytes(payload):
            return super()._text(msg, policy, out)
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
        out.append(self._lines(text, policy.linesep))
        return cte


_DEFAULT_FMT = ("[Non-text (%(type)s) part of message omitted, "
                "filename %(filename)s]")


class DecodedGenerator(Generator):
    """Writes text parts decoded and replaces every other non-multipart
    part by a line made from *fmt*."""

    def __init__(self, outfp, mangle_from_=None, maxheaderlen=None,
                 fmt=None, *, policy=None):
        super().__init__(outfp, mangle_from_, maxheaderlen, policy=policy)
        self._fmt = _DEFAULT_FMT if fmt is None else fmt

    def clone(self, fp):
        return type(self)(fp, self._mangle_from_, None, self._fmt,
                          policy=self.policy)

    def _message(self, msg, policy, out):
        # Every part of the tree is written in turn after the top
        # message's headers; sub-part headers and boundaries are left out.
        body = []
        for part in msg.walk():
            self._one_part(part, policy, body)
        for name, value in msg.raw_items():
            out.append(self._fold(policy, name, value))
        out.append(policy.linesep)
        out.extend(body)

    def _one_part(self, msg, policy, out):
        nl = policy.linesep
        main = msg.get_content_maintype()
        if main == "text":
            text = msg.get_payload(decode=True)
            if text is None:
                return
            charset = msg.get_content_charset("ascii")
            try:
                text = text.decode(charset, "replace")
            except LookupError:
                text = text.decode("ascii", "replace")
            out.append(self._lines(text, nl) + nl)
        elif main != "multipart":
            out.append(self._fmt % {
                "type": msg.get_content_type(),
                "maintype": main,
                "subtype": msg.get_content_subtype(),
                "filename": msg.get_filename("[no filename]"),
                "description": msg.get("Content-Description",
                                       "[no description]"),
                "encoding": msg.get("Content-Transfer-Encoding",
                                    "[no encoding]"),
            } + nl)
