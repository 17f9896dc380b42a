"""A simple, forgiving HTML parser that reports what it reads through methods.

Subclass HTMLParser and override the handle_* methods; feed() it text in any
pieces and close() it at the end. Malformed markup is reported as well as
it can be: '<' that starts nothing is text, a tag cut off by the end of the
input is dropped, and comments, declarations and processing instructions
cut off by the end are closed there. Every step consumes input or waits for
more, so no input makes the parser loop.
"""

import re
from html import unescape
from html.entities import html5 as _html5_names

__all__ = ['HTMLParser']

_WS = ' \t\n\r\f'


def _is_letter(ch):
    return ('a' <= ch <= 'z') or ('A' <= ch <= 'Z')


# The longest name a named reference can have, its closing ';' not counted.
_LONGEST_NAME = max(len(name.rstrip(';')) for name in _html5_names)

# Text after an '&' that the rest of the input could still turn into a
# different reference (or into one at all): "&#" with its digits so far
# (decimal, or hex after an x), or up to _LONGEST_NAME letters and digits
# of a name. Once any other character follows, or a name has grown past
# the longest in the table, unescape() treats the text the same whatever
# comes next.
_OPEN_REFERENCE = re.compile(
    r'&(?:#(?:[xX][0-9a-fA-F]*|[0-9]*)|[0-9A-Za-z]{0,%d})' % _LONGEST_NAME)

# The digits a numeric reference may go on with, after "&#x" or "&#".
_HEX_RUN = re.compile(r'[0-9a-fA-F]*')
_DECIMAL_RUN = re.compile(r'[0-9]*')
# A comment close begun but cut off by the end of input.
_UNFINISHED_CLOSE = re.compile(r'-(?:-!?)?\Z')


class HTMLParser:
    """An incremental HTML tokenizer that reports what it reads to handler
    methods meant to be overridden.

    Start tags call handle_starttag(tag, attrs) with the tag name in lower
    case and attrs a list of (name, value) pairs (value None when the
    attribute has none); end tags call handle_endtag(tag); text calls
    handle_data(data); comments handle_comment(data); <!DOCTYPE ...>
    handle_decl(decl); <?...> handle_pi(data); <![...]> unknown_decl(data).
    With convert_charrefs true (the default) character references in text
    are replaced (html.unescape) and text is reported in one piece up to the
    next markup; otherwise handle_entityref(name) and handle_charref(name)
    report them. Attribute values are always unescaped.
    """

    CDATA_CONTENT_ELEMENTS = ("script", "style")

    def __init__(self, *, convert_charrefs=True):
        self.convert_charrefs = convert_charrefs
        self.reset()

    def reset(self):
        """Forget all unprocessed data and start over."""
        # Text received but not yet reported; steps index into it.
        self._pending = ''
        # Inside <script> or <style>: the element whose end tag closes the
        # raw text, else None.
        self._raw_until = None
        # Source text of the most recent start tag.
        self._opening_source = None
        # Where the construct being reported starts, as an index into
        # _pending. Its (line, column) is worked out only when asked for,
        # by counting newlines forward from the last index counted:
        # _counted is that index, _line its line number and _line_head
        # the index where that line starts (negative when the line began
        # in text that has already been dropped from _pending).
        self._at = 0
        self._counted = 0
        self._line = 1
        self._line_head = 0
        # When the construct at the start of the buffer is incomplete: how far
        # (from its start) it has been scanned without finding its end, so the
        # next feed() does not scan that part again.
        self._resume = 0

    def feed(self, data):
        """Give the parser more text; whatever forms complete markup is
        reported now, the rest waits for more text or close()."""
        self._pending = self._pending + data
        self._pump(False)

    def close(self):
        """Report everything still buffered, as if the input ended here."""
        self._pump(True)

    def getpos(self):
        """(line, offset) of the start of the markup being reported; lines
        count from 1, offsets from 0."""
        return self._line_and_column(self._at)

    def get_starttag_text(self):
        """The source text of the most recent start tag."""
        return self._opening_source

    # ---- Positions ------------------------------------------------------------------------

    def _line_and_column(self, index):
        buf = self._pending
        nl = buf.find('\n', self._counted, index)
        while nl >= 0:
            self._line += 1
            self._line_head = nl + 1
            nl = buf.find('\n', nl + 1, index)
        self._counted = index
        return self._line, index - self._line_head

    def _drop_reported(self, upto):
        """Discard the first upto characters of the buffer, keeping the
        position bookkeeping relative to what remains."""
        self._line_and_column(upto)
        self._pending = self._pending[upto:]
        self._counted -= upto
        self._line_head -= upto
        self._at -= upto

    # ---- Driving ---------------------------------------------------------------------------

    def _pump(self, final):
        """Report constructs from the front of the buffer until it is empty
        or what is left is incomplete (with final true, nothing is left)."""
        pos = 0
        while pos < len(self._pending):
            self._at = pos
            step = self._step_at(pos)
            following = step(pos, final)
            if following < 0:
                break                   # incomplete: wait for more input
            self._resume = 0
            pos = following
        self._at = pos
        self._drop_reported(pos)

    def _step_at(self, pos):
        """The method that reads the construct starting at pos."""
        if self._raw_until is not None:
            return self._parse_raw_text
        ch = self._pending[pos]
        if ch == '<':
            return self._parse_markup
        if ch == '&' and not self.convert_charrefs:
            return self._parse_ref
        return self._parse_text

    def _markup_start(self, i):
        """Whether the '<' at i starts markup (True), plain text (False), or
        cannot be told yet (None)."""
        buf = self._pending
        if i + 1 >= len(buf):
            return None
        ch = buf[i + 1]
        return _is_letter(ch) or ch in '/!?'

    def _parse_text(self, i, end):
        """Text from i up to the next markup (or reference, when those are
        reported). Text is reported as soon as it is known to be complete;
        only a '<' that may still start markup, or (when references are
        converted) a trailing '&' that may still become a reference, waits
        for more input."""
        buf = self._pending
        n = len(buf)
        j = i
        while True:
            if self.convert_charrefs:
                j = buf.find('<', j)
            else:
                lt = buf.find('<', j)
                amp = buf.find('&', j)
                j = lt if amp < 0 else amp if lt < 0 else min(lt, amp)
            if j < 0:
                j = n
                if not end and self.convert_charrefs:
                    j = self._settled_text_end(i)
                break
            if buf[j] == '&':
                break
            start = self._markup_start(j)
            if start is None:
                if end:
                    j = n
                break
            if start:
                break
            j += 1          # a '<' that starts nothing is text
        if j == i:
            return -1
        text = buf[i:j]
        if self.convert_charrefs:
            text = unescape(text)
        self.handle_data(text)
        return j

    def _settled_text_end(self, i):
        """How much of the text from i to the end of the buffer can be
        converted now: all of it, unless it ends in a reference that more
        input could still change, which then waits. No reference contains
        a second '&', so an '&' settles every reference before it and only
        the text after the last one can still be open."""
        buf = self._pending
        n = len(buf)
        amp = buf.rfind('&', i)
        if amp < 0:
            return n
        # A reference that waits at the start of the text was found open
        # over its first _resume characters by the last feed(). A numeric
        # one can go on for ever, so past "&#x" or "&#" and a digit only
        # the digits added since are looked at.
        known = self._resume if amp == i else 0
        if known > 3 and buf[amp + 1] == '#':
            digits = _HEX_RUN if buf[amp + 2] in 'xX' else _DECIMAL_RUN
            still_open = digits.fullmatch(buf, amp + known) is not None
        else:
            still_open = _OPEN_REFERENCE.fullmatch(buf, amp) is not None
        if not still_open:
            return n
        self._resume = n - amp
        return amp

    def _parse_ref(self, i, end):
        """A reference at '&' when references are reported, not converted."""
        buf = self._pending
        n = len(buf)
        j = i + 1
        if j < n and buf[j] == '#':
            j += 1
            hexa = j < n and buf[j] in 'xX'
            if hexa:
                j += 1
            digits = '0123456789abcdefABCDEF' if hexa else '0123456789'
            k = j
            while k < n and buf[k] in digits:
                k += 1
            if k == n and not end:
                return -1
            if k > j:
                name = buf[i + 2:k]
                if k < n and buf[k] == ';':
                    k += 1
                self.handle_charref(name)
                return k
        else:
            k = j
            while k < n and (buf[k].isalnum() and buf[k].isascii() or buf[k] in '-.'):
                k += 1
            if k == n and not end:
                return -1
            if k > j and _is_letter(buf[j]):
                name = buf[j:k]
                if k < n and buf[k] == ';':
                    k += 1
                self.handle_entityref(name)
                return k
        self.handle_data('&')
        return i + 1

    _raw_end_patterns = {}

    def _parse_raw_text(self, i, end):
        """Raw text inside script or style, up to its end tag."""
        buf = self._pending
        n = len(buf)
        pattern = self._raw_end_patterns.get(self._raw_until)
        if pattern is None:
            pattern = re.compile(r'</%s(?:[ \t\n\r\f/>]|\Z)' % re.escape(self._raw_until), re.I)
            self._raw_end_patterns[self._raw_until] = pattern
        m = pattern.search(buf, i)
        if m is not None and m.end() == n and not end and buf[n - 1] not in ' \t\n\r\f/>':
            m = None                    # '</script' at the end: cannot tell yet
        if m is None or (m.end() == n and buf[n - 1] not in ' \t\n\r\f/>'):
            if end:
                if n > i:
                    self.handle_data(buf[i:n])
                return n
            # Report what cannot belong to the end tag and keep the rest.
            k = buf.rfind('<', i)
            if k < 0:
                k = n
            if k > i:
                self.handle_data(buf[i:k])
                return k
            return -1
        j = m.start()
        if j > i:
            self.handle_data(buf[i:j])
            self._at = j
        k = self._parse_endtag(j, end)
        if k < 0:
            return j if j > i else -1
        return k

    # ---- Markup --------------------------------------------------------------------------

    def _parse_markup(self, i, end):
        buf = self._pending
        n = len(buf)
        start = self._markup_start(i)
        if start is None:
            if not end:
                return -1
            self.handle_data('<')
            return i + 1
        if not start:
            return self._parse_text(i, end)
        ch = buf[i + 1]
        if _is_letter(ch):
            return self._parse_starttag(i, end)
        if ch == '/':
            return self._parse_endtag(i, end)
        if ch == '!':
            return self._parse_bang(i, end)
        return self._parse_pi(i, end)

    def _scan_tag(self, i, name_start):
        """Read a tag name and attributes; (tag, attrs, end, selfclosing) or
        None when the input ends inside the tag."""
        buf = self._pending
        n = len(buf)
        j = name_start
        while j < n and buf[j] not in _WS and buf[j] not in '/>':
            j += 1
        tag = buf[name_start:j].lower()
        attrs = []
        selfclosing = False
        while True:
            while j < n and (buf[j] in _WS or
                             (buf[j] == '/' and j + 1 < n and buf[j + 1] != '>')):
                j += 1
            if j >= n:
                return None
            ch = buf[j]
            if ch == '>':
                return tag, attrs, j + 1, selfclosing
            if ch == '/':               # '/>'
                if j + 1 >= n:
                    return None
                return tag, attrs, j + 2, True
            k = j + 1                   # a name may start with '='
            while k < n and buf[k] not in _WS and buf[k] not in '/>=':
                k += 1
            name = buf[j:k].lower()
            j = k
            while j < n and buf[j] in _WS:
                j += 1
            if j >= n:
                return None
            if buf[j] != '=':
                attrs.append((name, None))
                continue
            j += 1
            while j < n and buf[j] in _WS:
                j += 1
            if j >= n:
                return None
            q = buf[j]
            if q == '"' or q == "'":
                k = buf.find(q, j + 1)
                if k < 0:
                    return None
                value = buf[j + 1:k]
                j = k + 1
            else:
                k = j
                while k < n and buf[k] not in _WS and buf[k] != '>':
                    k += 1
                value = buf[j:k]
                j = k
            if '&' in value:
                value = unescape(value)
            attrs.append((name, value))

    def _scan_tag_or_wait(self, i, name_start, end):
        """_scan_tag(), or None at once when no '>' has arrived since the
        last scan of this tag failed (it cannot be complete)."""
        buf = self._pending
        if not end and self._resume and buf.find('>', i + self._resume) < 0:
            return None
        scanned = self._scan_tag(i, name_start)
        if scanned is None and not end:
            self._resume = len(buf) - i
        return scanned

    def _parse_starttag(self, i, end):
        scanned = self._scan_tag_or_wait(i, i + 1, end)
        if scanned is None:
            if not end:
                return -1
            return len(self._pending)    # a tag cut off by the end is dropped
        tag, attrs, k, selfclosing = scanned
        self._opening_source = self._pending[i:k]
        if selfclosing:
            self.handle_startendtag(tag, attrs)
        else:
            self.handle_starttag(tag, attrs)
            if tag in self.CDATA_CONTENT_ELEMENTS:
                self._raw_until = tag
        return k

    def _parse_endtag(self, i, end):
        buf = self._pending
        n = len(buf)
        if i + 2 >= n:
            if not end:
                return -1
            self.handle_data(buf[i:n])
            return n
        ch = buf[i + 2]
        if ch == '>':                   # '</>' is nothing at all
            return i + 3
        if not _is_letter(ch):          # '</' and no name: a bogus comment
            return self._bogus_comment(i, i + 2, end)
        scanned = self._scan_tag_or_wait(i, i + 2, end)
        if scanned is None:
            if not end:
                return -1
            return n
        tag, attrs, k, selfclosing = scanned
        if self._raw_until is not None:
            if tag != self._raw_until:
                self.handle_data(buf[i:k])
                return k
            self._raw_until = None
        self.handle_endtag(tag)
        return k

    def _bogus_comment(self, i, start, end):
        buf = self._pending
        k = buf.find('>', start)
        if k < 0:
            if not end:
                return -1
            self.handle_comment(buf[start:])
            return len(buf)
        self.handle_comment(buf[start:k])
        return k + 1

    def _parse_bang(self, i, end):
        buf = self._pending
        n = len(buf)
        if buf.startswith('<!--', i):
            return self._parse_comment(i, end)
        if buf.startswith('<![', i):
            return self._parse_bracket_block(i, end)
        head = buf[i + 2:i + 9]
        if head.lower() == 'doctype':
            k = buf.find('>', i + 9)
            if k < 0:
                if not end:
                    return -1
                self.handle_decl(buf[i + 2:])
                return n
            self.handle_decl(buf[i + 2:k])
            return k + 1
        if not end and (n - i < 4 and '<!--'.startswith(buf[i:])
                        or 'doctype'.startswith(head.lower()) and i + 9 > n):
            return -1                   # could still become a comment or DOCTYPE
        return self._bogus_comment(i, i + 2, end)

    def _parse_comment(self, i, end):
        buf = self._pending
        n = len(buf)
        start = i + 4
        # '<!-->' and '<!--->' are empty comments.
        if buf.startswith('>', start):
            self.handle_comment('')
            return start + 1
        if buf.startswith('->', start):
            self.handle_comment('')
            return start + 2
        j = start
        if self._resume:
            j = max(start, i + self._resume - 3)
        while True:
            j = buf.find('--', j)
            if j < 0:
                break
            if buf.startswith('>', j + 2):
                self.handle_comment(buf[start:j])
                return j + 3
            if buf.startswith('!>', j + 2):
                self.handle_comment(buf[start:j])
                return j + 4
            j += 1
        if not end:
            self._resume = n - i
            return -1
        # At end of input the comment's text drops a closing it had begun
        # ("-", "--" or "--!").
        self.handle_comment(_UNFINISHED_CLOSE.sub('', buf[start:]))
        return n

    def _parse_bracket_block(self, i, end):
        buf = self._pending
        n = len(buf)
        start = i + 3
        terminator = ']]>' if buf.startswith('CDATA[', start) else ']>'
        k = buf.find(terminator, start)
        if k < 0:
            if not end:
                return -1
            self.unknown_decl(buf[start:])
            return n
        self.unknown_decl(buf[start:k])
        return k + len(terminator)

    def _parse_pi(self, i, end):
        buf = self._pending
        k = buf.find('>', i + 2)
        if k < 0:
            if not end:
                return -1
            self.handle_pi(buf[i + 2:])
            return len(buf)
        self.handle_pi(buf[i + 2:k])
        return k + 1

    # ---- Handlers: override these ----------------------------------------------------------

    def handle_startendtag(self, tag, attrs):
        """An XHTML-style empty tag <tag ... />: a start tag and its end."""
        self.handle_starttag(tag, attrs)
        self.handle_endtag(tag)

    def handle_starttag(self, tag, attrs):
        pass

    def handle_endtag(self, tag):
        pass

    def handle_charref(self, name):
        pass

    def handle_entityref(self, name):
        pass

    def handle_data(self, data):
        pass

    def handle_comment(self, data):
        pass

    def handle_decl(self, decl):
        pass

    def handle_pi(self, data):
        pass

    def unknown_decl(self, data):
        pass
