"""Wrap and fill paragraphs of text, and add or remove indentation."""

# How this module works
#
# TextWrapper keeps its options as plain instance attributes.  wrap() runs
# three steps, each a method:
#
#   _tokens()    expands tabs, then cuts the text into pieces: each run of
#                whitespace is one piece (turned into spaces when
#                replace_whitespace is set) and each run of other characters
#                is a word, which _split_word() may cut further at its
#                hyphens.  fix_sentence_endings widens to two spaces the
#                single space after a piece that ends a sentence.  The pieces
#                come back glued into one string, with the offset at which
#                each piece starts.
#   _spans()     fills lines greedily.  A line is a span of offsets into that
#                string; a piece wider than a whole line is cut at the offset
#                _cut_point() picks and the next line goes on from there.
#                Whitespace dropped at the ends of a line (drop_whitespace)
#                is taken off a span once the span is complete.
#   _truncate()  runs when max_lines is set and the finished spans hold more
#                lines than allowed, or the last allowed line is wider than
#                its room: it chooses where the placeholder goes.
#
# Only the ASCII whitespace characters separate words: any other character,
# a no-break space included, is part of a word.
#
# Where a word may break (break_on_hyphens).  _split_word() reads the word
# once, from left to right, and sorts each run of hyphens it meets:
#   - a lone hyphen with two letters (str.isalpha) right before it and two
#     letters right after it joins a compound word; the word is cut after
#     the hyphen: "well-" "known", but "x-ray", "e-", "12-34" stay whole;
#   - a run of two or more hyphens with some other character on both sides
#     is a dash and becomes a piece of its own: "this" "--" "that", while
#     "--all" and "so--" stay whole;
#   - no other hyphen breaks the word.
# A piece wider than a whole line is cut right after the last hyphen that
# fits on the line, when something other than hyphens stands before that
# hyphen in the piece; otherwise it is cut at the edge of the line.

import re

__all__ = ['TextWrapper', 'wrap', 'fill', 'shorten', 'dedent', 'indent']

_SPACE_CHARS = '\t\n\x0b\x0c\r '
_RUN = re.compile('[%s]+|[^%s]+' % (_SPACE_CHARS, _SPACE_CHARS))


def _split_word(word, out):
    # Append to out the pieces of word, which holds at least one '-'.
    n = len(word)
    begin = 0
    i = word.find('-')
    while i >= 0:
        stop = i + 1
        while stop < n and word[stop] == '-':
            stop += 1
        if stop - i > 1:
            if i > 0 and stop < n:
                out.append(word[begin:i])
                out.append(word[i:stop])
                begin = stop
        elif (i >= 2 and stop + 2 <= n and word[i - 2:i].isalpha()
              and word[stop:stop + 2].isalpha()):
            out.append(word[begin:stop])
            begin = stop
        i = word.find('-', stop)
    # Neither kind of cut happens at the very end, so something is left.
    out.append(word[begin:])


def _ends_sentence(word):
    # A lowercase ASCII letter, then '.', '!' or '?', then maybe a quote.
    if word.endswith(('"', "'")):
        word = word[:-1]
    return len(word) > 1 and word[-1] in '.!?' and 'a' <= word[-2] <= 'z'


def _cut_point(text, start, free, hyphens):
    # Offset at which to cut the overlong piece that goes on from
    # text[start], leaving at most free of its characters on the current
    # line.  free <= 0 means the line has no room at all: one character is
    # taken anyway so that the text moves on.
    edge = start + (free if free > 0 else 1)
    if hyphens:
        word_from = start
        while word_from < edge and text[word_from] == '-':
            word_from += 1
        dash = text.rfind('-', word_from + 1, edge)
        if dash >= 0:
            return dash + 1
    return edge


class TextWrapper:
    """Wraps text to lines of at most width characters.

    The options are attributes of the instance and may be changed between
    calls: width, initial_indent, subsequent_indent, expand_tabs, tabsize,
    replace_whitespace, fix_sentence_endings, break_long_words,
    drop_whitespace, break_on_hyphens, max_lines and placeholder.
    """

    def __init__(self, width=70, initial_indent='', subsequent_indent='',
                 expand_tabs=True, replace_whitespace=True,
                 fix_sentence_endings=False, break_long_words=True,
                 drop_whitespace=True, break_on_hyphens=True, tabsize=8,
                 *, max_lines=None, placeholder=' [...]'):
        self.width = width
        self.initial_indent = initial_indent
        self.subsequent_indent = subsequent_indent
        self.expand_tabs = expand_tabs
        self.replace_whitespace = replace_whitespace
        self.fix_sentence_endings = fix_sentence_endings
        self.break_long_words = break_long_words
        self.drop_whitespace = drop_whitespace
        self.break_on_hyphens = break_on_hyphens
        self.tabsize = tabsize
        self.max_lines = max_lines
        self.placeholder = placeholder

    def wrap(self, text):
        """Return text wrapped into a list of lines, without newlines."""
        width = self.width
        if width <= 0:
            raise ValueError('invalid width %r (must be > 0)' % (width,))
        limit = self.max_lines
        if limit is not None:
            # The last line allowed must at least hold its indent and the
            # bare placeholder, the narrowest way the output can end.
            lead = self.subsequent_indent if limit > 1 else self.initial_indent
            if len(lead) + len(self.placeholder.lstrip()) > width:
                raise ValueError('placeholder too large for max width')
        text, starts = self._tokens(text)
        spans = self._spans(text, starts)
        if limit is not None:
            last = limit if limit > 1 else 1
            if len(spans) > last or (len(spans) == last and
                                     self._overflows(spans[-1])):
                return self._truncate(text, starts, spans[:last])
        return [lead + text[lo:hi] for lead, lo, hi, _ in spans]

    def fill(self, text):
        """Return text wrapped into one string of newline-separated lines."""
        return '\n'.join(self.wrap(text))

    def _tokens(self, text):
        # Return the text as the layout sees it and the offsets at which its
        # pieces start, ending with the length of the text.
        if self.expand_tabs:
            text = text.expandtabs(self.tabsize)
        spaces = self.replace_whitespace
        hyphens = self.break_on_hyphens
        pieces = []
        for run in _RUN.findall(text):
            if run[0] in _SPACE_CHARS:
                if spaces and run != ' ':
                    run = ' ' * len(run)
                pieces.append(run)
            elif hyphens and '-' in run:
                _split_word(run, pieces)
            else:
                pieces.append(run)
        if self.fix_sentence_endings:
            for k in range(len(pieces) - 1):
                if pieces[k + 1] == ' ' and _ends_sentence(pieces[k]):
                    pieces[k + 1] = '  '
        starts = []
        offset = 0
        for piece in pieces:
            starts.append(offset)
            offset += len(piece)
        starts.append(offset)
        return ''.join(pieces), starts

    def _spans(self, text, starts):
        # Lay text out in lines.  Each line kept is (lead, lo, hi, k): its
        # indent, the span text[lo:hi] it shows, and the piece k that holds
        # offset lo.  Lines that drop_whitespace leaves empty are not kept.
        width = self.width
        trim = self.drop_whitespace
        cut_long = self.break_long_words
        hyphens = self.break_on_hyphens
        spans = []
        count = len(starts) - 1
        k = 0
        pos = 0
        while k < count:
            lead = self.subsequent_indent if spans else self.initial_indent
            room = width - len(lead)
            # Whitespace at the break before this line will be dropped, so
            # it takes no room; the paragraph's own leading whitespace does.
            lo = pos
            if trim and spans and text[pos] in _SPACE_CHARS:
                k += 1
                lo = starts[k]
            first = k
            hi = lo
            while k < count and starts[k + 1] - lo <= room:
                k += 1
                hi = starts[k]
            if k < count and starts[k + 1] - hi > room:
                # The next piece is wider than a whole line.
                free = room - (hi - lo)
                if cut_long:
                    if free > 0 or hi == lo:
                        hi = _cut_point(text, hi, free, hyphens)
                        if hi == starts[k + 1]:
                            k += 1
                elif hi == lo:
                    k += 1
                    hi = starts[k]
            pos = hi
            if trim:
                while hi > lo and text[hi - 1] in _SPACE_CHARS:
                    hi -= 1
            if hi > lo:
                spans.append((lead, lo, hi, first))
        return spans

    def _overflows(self, span):
        # A line can be wider than its room: a word kept whole, or an indent
        # that leaves no room at all.
        lead, lo, hi, _ = span
        return hi - lo > self.width - len(lead)

    def _truncate(self, text, starts, spans):
        # spans are the lines allowed, the last of which has to end with the
        # placeholder.  Prefer keeping words of that line; failing that, put
        # the placeholder after the line before it, or on a line of its own.
        mark = self.placeholder
        lines = [lead + text[lo:hi] for lead, lo, hi, _ in spans[:-1]]
        lead, lo, hi, k = spans[-1]
        budget = self.width - len(lead) - len(mark)
        # The line may be cut only where one of its pieces ends, after a word.
        keep = lo
        k += 1
        while starts[k] < hi and starts[k] - lo <= budget:
            if text[starts[k] - 1] not in _SPACE_CHARS:
                keep = starts[k]
            k += 1
        if hi - lo <= budget and text[hi - 1] not in _SPACE_CHARS:
            keep = hi
        if keep > lo:
            lines.append(lead + text[lo:keep] + mark)
            return lines
        if lines:
            before = lines[-1].rstrip()
            if len(before) + len(mark) <= self.width:
                lines[-1] = before + mark
                return lines
        lines.append(lead + mark.lstrip())
        return lines


def wrap(text, width=70, **kwargs):
    """Wrap text into lines of at most width characters; return the list.

    Keyword arguments set the other TextWrapper options.
    """
    return TextWrapper(width=width, **kwargs).wrap(text)


def fill(text, width=70, **kwargs):
    """Wrap text like wrap() and return the lines joined by newlines."""
    return TextWrapper(width=width, **kwargs).fill(text)


def shorten(text, width, **kwargs):
    """Collapse the whitespace of text and cut it to fit width.

    Words that do not fit are replaced by the placeholder (' [...]' unless
    given otherwise).
    """
    # One line at most: the words, single-spaced, laid out by a wrapper
    # allowed a single line (it places the placeholder).
    single = TextWrapper(width=width, max_lines=1, **kwargs)
    lines = single.wrap(" ".join(text.split()))
    return lines[0] if lines else ""


def dedent(text):
    """Remove the leading spaces and tabs common to every line of text.

    Lines holding only whitespace do not count, and come out empty.
    """
    if not isinstance(text, str):
        raise TypeError('expected str object, not %r' % type(text).__qualname__)
    lines = text.split('\n')
    margin = None
    for line in lines:
        if not line or line.isspace():
            continue
        if margin is None:
            depth = len(line) - len(line.lstrip(' \t'))
            margin = line[:depth]
        elif not line.startswith(margin):
            k = 0
            while k < len(margin) and line[k] == margin[k]:
                k += 1
            margin = margin[:k]
        if not margin:
            break
    cut = len(margin) if margin else 0
    return '\n'.join(['' if line.isspace() else line[cut:] for line in lines])


def indent(text, prefix, predicate=None):
    """Put prefix before the lines of text.

    By default only lines that hold something besides whitespace get it;
    predicate(line), if given, chooses the lines instead.
    """
    out = []
    for line in text.splitlines(True):
        if predicate(line) if predicate is not None else line.strip():
            out.append(prefix + line)
        else:
            out.append(line)
    return ''.join(out)
