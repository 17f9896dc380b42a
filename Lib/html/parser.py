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

__all__ = ['HTMLParser']

_WS = ' \t\n\r\f'


def _is_letter(ch):
    return ('a' <= ch <= 'z') or ('A' <= ch <= 'Z')


class HTMLParser:
    """Find tags and other markup and call handler methods.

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
        self.rawdata = ''
        self.lasttag = '???'
        self.cdata_elem = None
        self.lineno = 1
        self.offset = 0
        self.__starttag_text = None
        # When the construct at the start of the buffer is incomplete: how far
        # (from its start) it has been scanned without finding its end, so the
        # next feed() does not scan that part again.
        self._resume = 0

    def feed(self, data):
        """Give the parser more text; whatever forms complete markup is
        reported now, the rest waits for more text or close()."""
        self.rawdata = self.rawdata + data
        self.goahead(False)

    def close(self):
        """Report everything still buffered, as if the input ended here."""
        self.goahead(True)

    def getpos(self):
        """(line, offset) of the start of the markup being reported; lines
        count from 1, offsets from 0."""
        return self.lineno, self.offset

    def get_starttag_text(self):
        """The source text of the most recent start tag."""
        return self.__starttag_text

    def set_cdata_mode(self, elem):
        self.cdata_elem = elem.lower()

    def clear_cdata_mode(self):
        self.cdata_elem = None

    # ---- Position bookkeeping ----------------------------------------------------------

    def updatepos(self, i, j):
        if i >= j:
            return j
        rawdata = self.rawdata
        nlines = rawdata.count('\n', i, j)
        if nlines:
            self.lineno = self.lineno + nlines
            pos = rawdata.rindex('\n', i, j)
            self.offset = j - (pos + 1)
        else:
            self.offset = self.offset + j - i
        return j

    # ---- The main loop -----------------------------------------------------------------

    def goahead(self, end):
        rawdata = self.rawdata
        i = 0
        n = len(rawdata)
        while i < n:
            if self.cdata_elem is not None:
                k = self._parse_cdata_content(i, end)
            elif rawdata[i] == '<':
                k = self._parse_markup(i, end)
            elif rawdata[i] == '&' and not self.convert_charrefs:
                k = self._parse_ref(i, end)
            else:
                k = self._parse_text(i, end)
            if k < 0:
                break                   # incomplete: wait for more input
            self._resume = 0
            i = k
        self.rawdata = rawdata[i:]

    def _markup_start(self, i):
        """Whether the '<' at i starts markup (True), plain text (False), or
        cannot be told yet (None)."""
        rawdata = self.rawdata
        if i + 1 >= len(rawdata):
            return None
        ch = rawdata[i + 1]
        return _is_letter(ch) or ch in '/!?'

    def _parse_text(self, i, end):
        """Text from i up to the next markup (or reference, when those are
        reported). Text is reported as soon as it is known to be complete;
        only a '<' that may still start markup, or (when references are
        converted) a trailing '&' that may still become a reference, waits
        for more input."""
        rawdata = self.rawdata
        n = len(rawdata)
        j = i
        while True:
            if self.convert_charrefs:
                j = rawdata.find('<', j)
            else:
                lt = rawdata.find('<', j)
                amp = rawdata.find('&', j)
                j = lt if amp < 0 else amp if lt < 0 else min(lt, amp)
            if j < 0:
                j = n
                if not end and self.convert_charrefs:
                    # A reference never spans an '&', so only the last one
                    # can be cut off; it is at most 32 characters long.
                    amp = rawdata.rfind('&', max(i, n - 34))
                    if amp >= 0:
                        tail = rawdata[amp + 1:]
                        if not any(c in tail for c in ' \t\n\r\f;'):
                            j = amp
                break
            if rawdata[j] == '&':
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
        text = rawdata[i:j]
        if self.convert_charrefs:
            text = unescape(text)
        self.handle_data(text)
        return self.updatepos(i, j)

    def _parse_ref(self, i, end):
        """A reference at '&' when references are reported, not converted."""
        rawdata = self.rawdata
        n = len(rawdata)
        j = i + 1
        if j < n and rawdata[j] == '#':
            j += 1
            hexa = j < n and rawdata[j] in 'xX'
            if hexa:
                j += 1
            digits = '0123456789abcdefABCDEF' if hexa else '0123456789'
            k = j
            while k < n and rawdata[k] in digits:
                k += 1
            if k == n and not end:
                return -1
            if k > j:
                name = rawdata[i + 2:k]
                if k < n and rawdata[k] == ';':
                    k += 1
                self.handle_charref(name)
                return self.updatepos(i, k)
        else:
            k = j
            while k < n and (rawdata[k].isalnum() and rawdata[k].isascii() or rawdata[k] in '-.'):
                k += 1
            if k == n and not end:
                return -1
            if k > j and _is_letter(rawdata[j]):
                name = rawdata[j:k]
                if k < n and rawdata[k] == ';':
                    k += 1
                self.handle_entityref(name)
                return self.updatepos(i, k)
        self.handle_data('&')
        return self.updatepos(i, i + 1)

    _cdata_end_cache = {}

    def _parse_cdata_content(self, i, end):
        """Raw text inside script or style, up to its end tag."""
        rawdata = self.rawdata
        n = len(rawdata)
        pattern = self._cdata_end_cache.get(self.cdata_elem)
        if pattern is None:
            pattern = re.compile(r'</%s(?:[ \t\n\r\f/>]|\Z)' % re.escape(self.cdata_elem), re.I)
            self._cdata_end_cache[self.cdata_elem] = pattern
        m = pattern.search(rawdata, i)
        if m is not None and m.end() == n and not end and rawdata[n - 1] not in ' \t\n\r\f/>':
            m = None                    # '</script' at the end: cannot tell yet
        if m is None or (m.end() == n and rawdata[n - 1] not in ' \t\n\r\f/>'):
            if end:
                if n > i:
                    self.handle_data(rawdata[i:n])
                return self.updatepos(i, n)
            # Report what cannot belong to the end tag and keep the rest.
            k = rawdata.rfind('<', i)
            if k < 0:
                k = n
            if k > i:
                self.handle_data(rawdata[i:k])
                return self.updatepos(i, k)
            return -1
        j = m.start()
        if j > i:
            self.handle_data(rawdata[i:j])
            self.updatepos(i, j)
        k = self._parse_endtag(j, end)
        if k < 0:
            return j if j > i else -1
        return k

    # ---- Markup --------------------------------------------------------------------------

    def _parse_markup(self, i, end):
        rawdata = self.rawdata
        n = len(rawdata)
        start = self._markup_start(i)
        if start is None:
            if not end:
                return -1
            self.handle_data('<')
            return self.updatepos(i, i + 1)
        if not start:
            return self._parse_text(i, end)
        ch = rawdata[i + 1]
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
        rawdata = self.rawdata
        n = len(rawdata)
        j = name_start
        while j < n and rawdata[j] not in _WS and rawdata[j] not in '/>':
            j += 1
        tag = rawdata[name_start:j].lower()
        attrs = []
        selfclosing = False
        while True:
            while j < n and (rawdata[j] in _WS or
                             (rawdata[j] == '/' and j + 1 < n and rawdata[j + 1] != '>')):
                j += 1
            if j >= n:
                return None
            ch = rawdata[j]
            if ch == '>':
                return tag, attrs, j + 1, selfclosing
            if ch == '/':               # '/>'
                if j + 1 >= n:
                    return None
                return tag, attrs, j + 2, True
            k = j + 1                   # a name may start with '='
            while k < n and rawdata[k] not in _WS and rawdata[k] not in '/>=':
                k += 1
            name = rawdata[j:k].lower()
            j = k
            while j < n and rawdata[j] in _WS:
                j += 1
            if j >= n:
                return None
            if rawdata[j] != '=':
                attrs.append((name, None))
                continue
            j += 1
            while j < n and rawdata[j] in _WS:
                j += 1
            if j >= n:
                return None
            q = rawdata[j]
            if q == '"' or q == "'":
                k = rawdata.find(q, j + 1)
                if k < 0:
                    return None
                value = rawdata[j + 1:k]
                j = k + 1
            else:
                k = j
                while k < n and rawdata[k] not in _WS and rawdata[k] != '>':
                    k += 1
                value = rawdata[j:k]
                j = k
            if '&' in value:
                value = unescape(value)
            attrs.append((name, value))

    def _scan_tag_or_wait(self, i, name_start, end):
        """_scan_tag(), or None at once when no '>' has arrived since the
        last scan of this tag failed (it cannot be complete)."""
        rawdata = self.rawdata
        if not end and self._resume and rawdata.find('>', i + self._resume) < 0:
            return None
        scanned = self._scan_tag(i, name_start)
        if scanned is None and not end:
            self._resume = len(rawdata) - i
        return scanned

    def _parse_starttag(self, i, end):
        scanned = self._scan_tag_or_wait(i, i + 1, end)
        if scanned is None:
            if not end:
                return -1
            return self.updatepos(i, len(self.rawdata))    # a tag cut off by the end is dropped
        tag, attrs, k, selfclosing = scanned
        self.__starttag_text = self.rawdata[i:k]
        self.lasttag = tag
        if selfclosing:
            self.handle_startendtag(tag, attrs)
        else:
            self.handle_starttag(tag, attrs)
            if tag in self.CDATA_CONTENT_ELEMENTS:
                self.set_cdata_mode(tag)
        return self.updatepos(i, k)

    def _parse_endtag(self, i, end):
        rawdata = self.rawdata
        n = len(rawdata)
        if i + 2 >= n:
            if not end:
                return -1
            self.handle_data(rawdata[i:n])
            return self.updatepos(i, n)
        ch = rawdata[i + 2]
        if ch == '>':                   # '</>' is nothing at all
            return self.updatepos(i, i + 3)
        if not _is_letter(ch):          # '</' and no name: a bogus comment
            return self._bogus_comment(i, i + 2, end)
        scanned = self._scan_tag_or_wait(i, i + 2, end)
        if scanned is None:
            if not end:
                return -1
            return self.updatepos(i, n)
        tag, attrs, k, selfclosing = scanned
        if self.cdata_elem is not None:
            if tag != self.cdata_elem:
                self.handle_data(rawdata[i:k])
                return self.updatepos(i, k)
            self.clear_cdata_mode()
        self.handle_endtag(tag)
        return self.updatepos(i, k)

    def _bogus_comment(self, i, start, end):
        rawdata = self.rawdata
        k = rawdata.find('>', start)
        if k < 0:
            if not end:
                return -1
            self.handle_comment(rawdata[start:])
            return self.updatepos(i, len(rawdata))
        self.handle_comment(rawdata[start:k])
        return self.updatepos(i, k + 1)

    def _parse_bang(self, i, end):
        rawdata = self.rawdata
        n = len(rawdata)
        if rawdata.startswith('<!--', i):
            return self._parse_comment(i, end)
        if rawdata.startswith('<![', i):
            return self._parse_marked_section(i, end)
        head = rawdata[i + 2:i + 9]
        if head.lower() == 'doctype':
            k = rawdata.find('>', i + 9)
            if k < 0:
                if not end:
                    return -1
                self.handle_decl(rawdata[i + 2:])
                return self.updatepos(i, n)
            self.handle_decl(rawdata[i + 2:k])
            return self.updatepos(i, k + 1)
        if not end and (n - i < 4 and '<!--'.startswith(rawdata[i:])
                        or 'doctype'.startswith(head.lower()) and i + 9 > n):
            return -1                   # could still become a comment or DOCTYPE
        return self._bogus_comment(i, i + 2, end)

    def _parse_comment(self, i, end):
        rawdata = self.rawdata
        n = len(rawdata)
        start = i + 4
        # '<!-->' and '<!--->' are empty comments.
        if rawdata.startswith('>', start):
            self.handle_comment('')
            return self.updatepos(i, start + 1)
        if rawdata.startswith('->', start):
            self.handle_comment('')
            return self.updatepos(i, start + 2)
        j = start
        if self._resume:
            j = max(start, i + self._resume - 3)
        while True:
            j = rawdata.find('--', j)
            if j < 0:
                break
            if rawdata.startswith('>', j + 2):
                self.handle_comment(rawdata[start:j])
                return self.updatepos(i, j + 3)
            if rawdata.startswith('!>', j + 2):
                self.handle_comment(rawdata[start:j])
                return self.updatepos(i, j + 4)
            j += 1
        if not end:
            self._resume = n - i
            return -1
        body = rawdata[start:]
        for tail in ('--!', '--', '-'):
            if body.endswith(tail):
                body = body[:-len(tail)]
                break
        self.handle_comment(body)
        return self.updatepos(i, n)

    def _parse_marked_section(self, i, end):
        rawdata = self.rawdata
        n = len(rawdata)
        start = i + 3
        terminator = ']]>' if rawdata.startswith('CDATA[', start) else ']>'
        k = rawdata.find(terminator, start)
        if k < 0:
            if not end:
                return -1
            self.unknown_decl(rawdata[start:])
            return self.updatepos(i, n)
        self.unknown_decl(rawdata[start:k])
        return self.updatepos(i, k + len(terminator))

    def _parse_pi(self, i, end):
        rawdata = self.rawdata
        k = rawdata.find('>', i + 2)
        if k < 0:
            if not end:
                return -1
            self.handle_pi(rawdata[i + 2:])
            return self.updatepos(i, len(rawdata))
        self.handle_pi(rawdata[i + 2:k])
        return self.updatepos(i, k + 1)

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
