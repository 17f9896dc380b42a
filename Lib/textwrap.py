"""Wrap and fill paragraphs of text, and add or remove indentation."""

# How this module works
#
# TextWrapper keeps its options as plain instance attributes; wrap() makes
# two passes over the text:
#
#   _tokens()      expands tabs, then cuts the text into pieces: each run of
#                  whitespace is one piece (turned into spaces when
#                  replace_whitespace is set) and each run of other
#                  characters is one word.  With break_on_hyphens a word
#                  is cut further by _cut_hyphenated(): after a hyphen that
#                  joins two words ("well-" "known") and around a dash of two
#                  or more hyphens between words ("this" "--" "that").
#                  fix_sentence_endings widens to two spaces the single
#                  space after a piece that ends a sentence.
#   _lay_out()     fills lines greedily from the list of pieces, walking it
#                  with an index.  A piece wider than a whole line is split
#                  in place (the rest stays in the list for the next line).
#                  When max_lines is reached with text left, _close_with()
#                  ends the output with the placeholder.
#
# Only the ASCII whitespace characters separate words: any other character,
# a no-break space included, is part of a word.

import re

__all__ = ['TextWrapper', 'wrap', 'fill', 'shorten', 'dedent', 'indent']

_SPACE_CHARS = '\t\n\x0b\x0c\r '
_RUN = re.compile('[%s]+|[^%s]+' % (_SPACE_CHARS, _SPACE_CHARS))

# Characters that may stand right before a dash between words.
_BEFORE_DASH = '!"\'&.,?'


def _wordchar(c):
    return c.isalnum() or c == '_'


def _letter(c):
    # A word character that is not a decimal digit.
    return (c.isalnum() or c == '_') and not c.isdecimal()


def _joins_words(word, i):
    # Whether the lone hyphen word[i] is a place to break: two letters (or a
    # letter, a hyphen and a letter) stand before it, and a letter, maybe a
    # hyphen, and a letter after it.
    n = len(word)
    if i < 2 or i + 2 >= n or not _letter(word[i - 1]) or not _letter(word[i + 1]):
        return False
    if not _letter(word[i - 2]):
        if word[i - 2] != '-' or i < 3 or not _letter(word[i - 3]):
            return False
    after = word[i + 2]
    if _letter(after):
        return True
    return after == '-' and i + 3 < n and _letter(word[i + 3])


def _cut_hyphenated(word, out):
    # Append to out the pieces of a word that holds at least one '-'.
    n = len(word)
    start = 0
    i = word.find('-')
    while i >= 0:
        j = i + 1
        while j < n and word[j] == '-':
            j += 1
        if j == i + 1:
            if _joins_words(word, i):
                out.append(word[start:j])
                start = j
        elif (i > 0 and j < n and _wordchar(word[j])
              and (_wordchar(word[i - 1]) or word[i - 1] in _BEFORE_DASH)):
            if start < i:
                out.append(word[start:i])
            out.append(word[i:j])
            start = j
        i = word.find('-', j)
    if start < n:
        out.append(word[start:])


def _ends_sentence(word):
    # A lowercase ASCII letter, then '.', '!' or '?', then maybe a quote.
    if word.endswith(('"', "'")):
        word = word[:-1]
    return len(word) > 1 and word[-1] in '.!?' and 'a' <= word[-2] <= 'z'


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
        return self._lay_out(self._tokens(text))

    def fill(self, text):
        """Return text wrapped into one string of newline-separated lines."""
        return '\n'.join(self._lay_out(self._tokens(text)))

    def _tokens(self, text):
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
                _cut_hyphenated(run, pieces)
            else:
                pieces.append(run)
        if self.fix_sentence_endings:
            for k in range(len(pieces) - 1):
                if pieces[k + 1] == ' ' and _ends_sentence(pieces[k]):
                    pieces[k + 1] = '  '
        return pieces

    def _lay_out(self, pieces):
        width = self.width
        if width <= 0:
            raise ValueError('invalid width %r (must be > 0)' % (width,))
        limit = self.max_lines
        if limit is not None:
            lead = self.subsequent_indent if limit > 1 else self.initial_indent
            if len(lead) + len(self.placeholder.lstrip()) > width:
                raise ValueError('placeholder too large for max width')
        trim = self.drop_whitespace
        lines = []
        at = 0
        total = len(pieces)
        while at < total:
            lead = self.subsequent_indent if lines else self.initial_indent
            room = width - len(lead)
            # Whitespace where a line break fell is dropped, except before
            # the first line.
            if trim and lines and pieces[at].isspace():
                at += 1
            line = []
            used = 0
            while at < total and used + len(pieces[at]) <= room:
                line.append(pieces[at])
                used += len(pieces[at])
                at += 1
            if at < total and len(pieces[at]) > room:
                piece = pieces[at]
                if self.break_long_words:
                    take = room - used if room > 0 else 1
                    if self.break_on_hyphens:
                        # Prefer to break right after a hyphen that follows
                        # something other than hyphens.
                        dash = piece.rfind('-', 0, take)
                        if dash > 0 and piece[:dash].strip('-'):
                            take = dash + 1
                    line.append(piece[:take])
                    used += len(line[-1])
                    if take < len(piece):
                        pieces[at] = piece[take:]
                    else:
                        at += 1
                elif not line:
                    line.append(piece)
                    used = len(piece)
                    at += 1
            if trim and line and not line[-1].strip():
                used -= len(line.pop())
            if not line:
                continue
            if limit is not None and len(lines) + 1 >= limit:
                rest_blank = at == total or (
                    trim and at == total - 1 and pieces[at].isspace())
                if not rest_blank or used > room:
                    self._close_with(lines, line, used, room, lead)
                    break
            lines.append(lead + ''.join(line))
        return lines

    def _close_with(self, lines, line, used, room, lead):
        # The last line allowed has been reached with text left over: keep
        # as much of line as leaves room for the placeholder, ending on a
        # word; failing that, append the placeholder to the line before.
        mark = self.placeholder
        keep = len(line)
        while keep:
            last = line[keep - 1]
            if last.strip() and used + len(mark) <= room:
                lines.append(lead + ''.join(line[:keep]) + mark)
                return
            used -= len(last)
            keep -= 1
        if lines:
            before = lines[-1].rstrip()
            if len(before) + len(mark) <= self.width:
                lines[-1] = before + mark
                return
        lines.append(lead + mark.lstrip())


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
    shortener = TextWrapper(width=width, max_lines=1, **kwargs)
    return shortener.fill(' '.join(text.strip().split()))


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
