"""Helpers for computing differences between sequences.

`SequenceMatcher` finds the longest contiguous matching blocks free of
"junk" elements, then does the same to the left and right of each block,
giving a human-friendly alignment (it is not a minimal edit script).  On
top of it: `Differ` and `ndiff` (line deltas with "?" guide lines),
`unified_diff` and `context_diff` (the patch formats), `diff_bytes`,
`restore`, `get_close_matches` and `HtmlDiff` (side-by-side tables).

Nothing here recurses on the size of its input: matching uses an explicit
work list, so long or pathological inputs cost time but never exhaust the
interpreter's recursion limit.
"""

from collections import namedtuple as _namedtuple
from heapq import nlargest as _nlargest
from types import GenericAlias

__all__ = ["get_close_matches", "ndiff", "restore", "SequenceMatcher",
           "Differ", "IS_CHARACTER_JUNK", "IS_LINE_JUNK", "context_diff",
           "unified_diff", "diff_bytes", "HtmlDiff", "Match"]

Match = _namedtuple("Match", "a b size")


def _ratio(matches, length):
    if length:
        return 2.0 * matches / length
    return 1.0


class SequenceMatcher:
    """Compares pairs of sequences of hashable elements.

    isjunk, if given, is called with an element of b and returns true for
    elements to ignore when looking for matches.  With autojunk true, an
    element of a b of 200 or more items that occurs more often than 1% of
    its length (plus one) is "popular" and also not used to start a match.
    """

    def __init__(self, isjunk=None, a="", b="", autojunk=True):
        self.isjunk = isjunk
        self.autojunk = autojunk
        self.a = self.b = None
        self.set_seqs(a, b)

    def set_seqs(self, a, b):
        """Set both sequences to compare."""
        self.set_seq1(a)
        self.set_seq2(b)

    def set_seq1(self, a):
        """Set the first sequence; the index of the second one is kept."""
        if a is self.a:
            return
        self.a = a
        self.matching_blocks = self.opcodes = None

    def set_seq2(self, b):
        """Set the second sequence, which is indexed for matching."""
        if b is self.b:
            return
        self.b = b
        self.matching_blocks = self.opcodes = None
        self.fullbcount = None
        self._index_b()

    def _index_b(self):
        # b2j maps each usable element of b to the ascending list of its
        # positions; junk and popular elements are left out of it.
        b = self.b
        b2j = {}
        for pos, elt in enumerate(b):
            where = b2j.get(elt)
            if where is None:
                b2j[elt] = [pos]
            else:
                where.append(pos)
        junk = set()
        if self.isjunk is not None:
            isjunk = self.isjunk
            for elt in list(b2j):
                if isjunk(elt):
                    junk.add(elt)
                    del b2j[elt]
        popular = set()
        n = len(b)
        if self.autojunk and n >= 200:
            limit = n // 100 + 1
            for elt, where in list(b2j.items()):
                if len(where) > limit:
                    popular.add(elt)
                    del b2j[elt]
        self.b2j = b2j
        self.bjunk = junk
        self.bpopular = popular

    def find_longest_match(self, alo=0, ahi=None, blo=0, bhi=None):
        """Longest matching block in a[alo:ahi] and b[blo:bhi].

        Of the longest blocks free of junk, the one starting earliest in a
        (then earliest in b) is taken, then widened on both sides by equal
        popular elements and finally by equal junk elements.  Returns
        Match(a=i, b=j, size=k); size is 0, at (alo, blo), when nothing
        matches.
        """
        a = self.a
        b = self.b
        b2j = self.b2j
        junk = self.bjunk
        if ahi is None:
            ahi = len(a)
        if bhi is None:
            bhi = len(b)
        besti, bestj, bestsize = alo, blo, 0
        # run[j] = length of the match ending at a[i-1] and b[j], for the
        # previous i; rebuilt for each i.
        run = {}
        empty = ()
        for i in range(alo, ahi):
            nxt = {}
            for j in b2j.get(a[i], empty):
                if j < blo:
                    continue
                if j >= bhi:
                    break
                k = run.get(j - 1, 0) + 1
                nxt[j] = k
                if k > bestsize:
                    besti = i - k + 1
                    bestj = j - k + 1
                    bestsize = k
            run = nxt

        # Popular elements never start a match; let equal ones extend it.
        while besti > alo and bestj > blo and b[bestj - 1] not in junk \
                and a[besti - 1] == b[bestj - 1]:
            besti -= 1
            bestj -= 1
            bestsize += 1
        while besti + bestsize < ahi and bestj + bestsize < bhi \
                and b[bestj + bestsize] not in junk \
                and a[besti + bestsize] == b[bestj + bestsize]:
            bestsize += 1
        # Then take in equal junk on both sides, so that runs of blanks
        # next to a match are shown as matching rather than changed.
        while besti > alo and bestj > blo and b[bestj - 1] in junk \
                and a[besti - 1] == b[bestj - 1]:
            besti -= 1
            bestj -= 1
            bestsize += 1
        while besti + bestsize < ahi and bestj + bestsize < bhi \
                and b[bestj + bestsize] in junk \
                and a[besti + bestsize] == b[bestj + bestsize]:
            bestsize += 1
        return Match(besti, bestj, bestsize)

    def get_matching_blocks(self):
        """List of Match triples (i, j, n) with a[i:i+n] == b[j:j+n].

        Triples increase in i and j, adjacent ones are never contiguous,
        and the last is the dummy (len(a), len(b), 0).
        """
        if self.matching_blocks is not None:
            return self.matching_blocks
        la = len(self.a)
        lb = len(self.b)
        todo = [(0, la, 0, lb)]
        found = []
        while todo:
            alo, ahi, blo, bhi = todo.pop()
            i, j, k = m = self.find_longest_match(alo, ahi, blo, bhi)
            if k:
                found.append(m)
                if alo < i and blo < j:
                    todo.append((alo, i, blo, j))
                if i + k < ahi and j + k < bhi:
                    todo.append((i + k, ahi, j + k, bhi))
        found.sort()
        blocks = []
        i1 = j1 = k1 = 0
        for i2, j2, k2 in found:
            if i1 + k1 == i2 and j1 + k1 == j2:
                k1 += k2
            else:
                if k1:
                    blocks.append(Match(i1, j1, k1))
                i1, j1, k1 = i2, j2, k2
        if k1:
            blocks.append(Match(i1, j1, k1))
        blocks.append(Match(la, lb, 0))
        self.matching_blocks = blocks
        return blocks

    def get_opcodes(self):
        """List of (tag, i1, i2, j1, j2) turning a into b.

        tag is 'replace', 'delete', 'insert' or 'equal'; the ranges of one
        tuple start where the previous one ended.
        """
        if self.opcodes is not None:
            return self.opcodes
        i = j = 0
        codes = []
        for ai, bj, size in self.get_matching_blocks():
            if i < ai:
                tag = "replace" if j < bj else "delete"
            elif j < bj:
                tag = "insert"
            else:
                tag = None
            if tag is not None:
                codes.append((tag, i, ai, j, bj))
            i = ai + size
            j = bj + size
            if size:
                codes.append(("equal", ai, i, bj, j))
        self.opcodes = codes
        return codes

    def get_grouped_opcodes(self, n=3):
        """Generate groups of opcodes with up to n items of context.

        Long equal stretches are cut so that each group keeps n items of
        context on each side, as the hunks of a unified diff do.
        """
        codes = list(self.get_opcodes())
        if not codes:
            codes = [("equal", 0, 1, 0, 1)]
        tag, i1, i2, j1, j2 = codes[0]
        if tag == "equal":
            codes[0] = (tag, max(i1, i2 - n), i2, max(j1, j2 - n), j2)
        tag, i1, i2, j1, j2 = codes[-1]
        if tag == "equal":
            codes[-1] = (tag, i1, min(i2, i1 + n), j1, min(j2, j1 + n))
        gap = n + n
        group = []
        for tag, i1, i2, j1, j2 in codes:
            if tag == "equal" and i2 - i1 > gap:
                group.append((tag, i1, min(i2, i1 + n), j1, min(j2, j1 + n)))
                yield group
                group = []
                i1 = max(i1, i2 - n)
                j1 = max(j1, j2 - n)
            group.append((tag, i1, i2, j1, j2))
        if group and not (len(group) == 1 and group[0][0] == "equal"):
            yield group

    def ratio(self):
        """Similarity in [0, 1]: 2.0*M/T, M matched elements, T in all."""
        matches = 0
        for block in self.get_matching_blocks():
            matches += block[2]
        return _ratio(matches, len(self.a) + len(self.b))

    def quick_ratio(self):
        """An upper bound on ratio(), from the common multiset of elements."""
        counts = self.fullbcount
        if counts is None:
            counts = {}
            for elt in self.b:
                counts[elt] = counts.get(elt, 0) + 1
            self.fullbcount = counts
        left = {}
        matches = 0
        for elt in self.a:
            have = left.get(elt)
            if have is None:
                have = counts.get(elt, 0)
            left[elt] = have - 1
            if have > 0:
                matches += 1
        return _ratio(matches, len(self.a) + len(self.b))

    def real_quick_ratio(self):
        """An upper bound on ratio() from the lengths alone."""
        la = len(self.a)
        lb = len(self.b)
        return _ratio(min(la, lb), la + lb)

    __class_getitem__ = classmethod(GenericAlias)


def get_close_matches(word, possibilities, n=3, cutoff=0.6):
    """The best at most n "good enough" matches of word in possibilities.

    A possibility is kept when its similarity ratio with word is at least
    cutoff; the result is ordered by ratio, best first.
    """
    if not n > 0:
        raise ValueError("n must be > 0: %r" % (n,))
    if not 0.0 <= cutoff <= 1.0:
        raise ValueError("cutoff must be in [0.0, 1.0]: %r" % (cutoff,))
    scored = []
    s = SequenceMatcher()
    s.set_seq2(word)
    for x in possibilities:
        s.set_seq1(x)
        if s.real_quick_ratio() >= cutoff and s.quick_ratio() >= cutoff:
            r = s.ratio()
            if r >= cutoff:
                scored.append((r, x))
    return [x for score, x in _nlargest(n, scored)]


def IS_LINE_JUNK(line, pat=None):
    """True for a line that is blank or holds only a '#' (and whitespace)."""
    if pat is not None:
        return pat(line) is not None
    s = line.strip()
    return s == "" or s == "#"


def IS_CHARACTER_JUNK(ch, ws=" \t"):
    """True for a space or a tab."""
    return ch in ws


def _keep_whitespace(line, tags):
    # Under unchanged characters, keep the line's own tabs and spaces so
    # that the guide lines up with it.
    return "".join(c if t == " " and c.isspace() else t
                   for c, t in zip(line, tags))


class Differ:
    """Line-by-line deltas with intraline hints.

    Each output line starts with a two-letter code: '- ' (only in a),
    '+ ' (only in b), '  ' (in both) or '? ' (a guide to the changed
    characters of the line above, in neither input).
    """

    # Lines at least this similar are shown as a changed pair.
    _CUTOFF = 0.74999
    # How far from its expected place a line is looked for in a changed
    # block; keeps very long changed blocks from costing quadratic time.
    _WINDOW = 10

    def __init__(self, linejunk=None, charjunk=None):
        self.linejunk = linejunk
        self.charjunk = charjunk

    def compare(self, a, b):
        """Generate the delta between two sequences of lines."""
        matcher = SequenceMatcher(self.linejunk, a, b)
        for tag, alo, ahi, blo, bhi in matcher.get_opcodes():
            if tag == "replace":
                yield from self._fancy_replace(a, alo, ahi, b, blo, bhi)
            elif tag == "delete":
                yield from self._dump("-", a, alo, ahi)
            elif tag == "insert":
                yield from self._dump("+", b, blo, bhi)
            elif tag == "equal":
                yield from self._dump(" ", a, alo, ahi)
            else:
                raise ValueError("unknown tag %r" % (tag,))

    def _dump(self, tag, x, lo, hi):
        for i in range(lo, hi):
            yield "%s %s" % (tag, x[i])

    def _plain_replace(self, a, alo, ahi, b, blo, bhi):
        # The shorter side first: easier to read when the sizes differ a lot.
        if bhi - blo < ahi - alo:
            yield from self._dump("+", b, blo, bhi)
            yield from self._dump("-", a, alo, ahi)
        else:
            yield from self._dump("-", a, alo, ahi)
            yield from self._dump("+", b, blo, bhi)

    def _fancy_replace(self, a, alo, ahi, b, blo, bhi):
        # Walk the b lines in order; for each, find the most similar a line
        # near where it would be.  A pair above the cutoff is shown as a
        # changed line with guides; what lies between two such pairs is
        # shown as plain deletions and insertions.
        matcher = SequenceMatcher(self.charjunk)
        ai, bj = alo, blo          # first lines not yet written
        window = self._WINDOW
        for j in range(blo, bhi):
            lo = max(ai, ai + (j - bj) - window)
            hi = min(ahi, ai + (j - bj) + window + 1)
            if lo >= hi:
                if ai >= ahi:
                    break
                continue
            matcher.set_seq2(b[j])
            best = self._CUTOFF
            best_i = -1
            for i in range(lo, hi):
                matcher.set_seq1(a[i])
                if matcher.real_quick_ratio() > best \
                        and matcher.quick_ratio() > best:
                    r = matcher.ratio()
                    if r > best:
                        best = r
                        best_i = i
            if best_i < 0:
                continue
            if ai < best_i or bj < j:
                yield from self._plain_replace(a, ai, best_i, b, bj, j)
            yield from self._pair(matcher, a[best_i], b[j])
            ai = best_i + 1
            bj = j + 1
        if ai < ahi or bj < bhi:
            yield from self._plain_replace(a, ai, ahi, b, bj, bhi)

    def _pair(self, matcher, aline, bline):
        if aline == bline:
            yield "  " + aline
            return
        matcher.set_seqs(aline, bline)
        atags = []
        btags = []
        for tag, i1, i2, j1, j2 in matcher.get_opcodes():
            la = i2 - i1
            lb = j2 - j1
            if tag == "replace":
                atags.append("^" * la)
                btags.append("^" * lb)
            elif tag == "delete":
                atags.append("-" * la)
            elif tag == "insert":
                btags.append("+" * lb)
            else:
                atags.append(" " * la)
                btags.append(" " * lb)
        yield from self._qformat(aline, bline, "".join(atags), "".join(btags))

    def _qformat(self, aline, bline, atags, btags):
        atags = _keep_whitespace(aline, atags).rstrip()
        btags = _keep_whitespace(bline, btags).rstrip()
        yield "- " + aline
        if atags:
            yield "? %s\n" % atags
        yield "+ " + bline
        if btags:
            yield "? %s\n" % btags


def ndiff(a, b, linejunk=None, charjunk=IS_CHARACTER_JUNK):
    """Differ-style delta of two lists of lines.

    By default blanks and tabs are junk when comparing characters and no
    line is junk.
    """
    return Differ(linejunk, charjunk).compare(a, b)


def restore(delta, which):
    """Take back sequence 1 or 2 from a Differ or ndiff delta."""
    try:
        tag = {1: "- ", 2: "+ "}[int(which)]
    except (KeyError, ValueError, TypeError):
        raise ValueError("unknown delta choice (must be 1 or 2): %r"
                         % (which,)) from None
    for line in delta:
        prefix = line[:2]
        if prefix == "  " or prefix == tag:
            yield line[2:]


def _unified_range(start, stop):
    # "start,length" counted from 1; a single line is just its number; an
    # empty range names the line before it.
    first = start + 1
    length = stop - start
    if length == 1:
        return "%d" % first
    if not length:
        first -= 1
    return "%d,%d" % (first, length)


def _context_range(start, stop):
    # "first,last" counted from 1; empty ranges name the line before.
    first = start + 1
    length = stop - start
    if not length:
        first -= 1
    if length <= 1:
        return "%d" % first
    return "%d,%d" % (first, first + length - 1)


def _check_types(a, b, *args):
    # The line lists must hold str, as must the names, dates and line
    # terminator; bytes go through diff_bytes().
    if a and not isinstance(a[0], str):
        raise TypeError("lines to compare must be str, not %s (%r)"
                        % (type(a[0]).__name__, a[0]))
    if b and not isinstance(b[0], str):
        raise TypeError("lines to compare must be str, not %s (%r)"
                        % (type(b[0]).__name__, b[0]))
    for arg in args:
        if not isinstance(arg, str):
            raise TypeError("all arguments must be str, not: %r" % (arg,))


def unified_diff(a, b, fromfile="", tofile="", fromfiledate="",
                 tofiledate="", n=3, lineterm="\n"):
    """Unified-format delta of two lists of lines, with n lines of context.

    Nothing is produced when the lists are equal.  Each file line is
    "--- name" or "+++ name", with a tab and the date when one is given.
    """
    _check_types(a, b, fromfile, tofile, fromfiledate, tofiledate, lineterm)
    started = False
    for group in SequenceMatcher(None, a, b).get_grouped_opcodes(n):
        if not started:
            started = True
            fromdate = "\t" + fromfiledate if fromfiledate else ""
            todate = "\t" + tofiledate if tofiledate else ""
            yield "--- %s%s%s" % (fromfile, fromdate, lineterm)
            yield "+++ %s%s%s" % (tofile, todate, lineterm)
        first = group[0]
        last = group[-1]
        yield "@@ -%s +%s @@%s" % (_unified_range(first[1], last[2]),
                                   _unified_range(first[3], last[4]), lineterm)
        for tag, i1, i2, j1, j2 in group:
            if tag == "equal":
                for line in a[i1:i2]:
                    yield " " + line
                continue
            if tag != "insert":
                for line in a[i1:i2]:
                    yield "-" + line
            if tag != "delete":
                for line in b[j1:j2]:
                    yield "+" + line


_CONTEXT_PREFIX = {"insert": "+ ", "delete": "- ", "replace": "! ",
                   "equal": "  "}


def context_diff(a, b, fromfile="", tofile="", fromfiledate="",
                 tofiledate="", n=3, lineterm="\n"):
    """Context-format delta of two lists of lines, with n lines of context.

    Changed lines are marked '! ', deleted '- ', inserted '+ '; a side
    with nothing but context in a hunk is left out of it.
    """
    _check_types(a, b, fromfile, tofile, fromfiledate, tofiledate, lineterm)
    started = False
    for group in SequenceMatcher(None, a, b).get_grouped_opcodes(n):
        if not started:
            started = True
            fromdate = "\t" + fromfiledate if fromfiledate else ""
            todate = "\t" + tofiledate if tofiledate else ""
            yield "*** %s%s%s" % (fromfile, fromdate, lineterm)
            yield "--- %s%s%s" % (tofile, todate, lineterm)
        first = group[0]
        last = group[-1]
        yield "***************" + lineterm
        yield "*** %s ****%s" % (_context_range(first[1], last[2]), lineterm)
        if any(code[0] == "replace" or code[0] == "delete" for code in group):
            for tag, i1, i2, _, _ in group:
                if tag != "insert":
                    prefix = _CONTEXT_PREFIX[tag]
                    for line in a[i1:i2]:
                        yield prefix + line
        yield "--- %s ----%s" % (_context_range(first[3], last[4]), lineterm)
        if any(code[0] == "replace" or code[0] == "insert" for code in group):
            for tag, _, _, j1, j2 in group:
                if tag != "delete":
                    prefix = _CONTEXT_PREFIX[tag]
                    for line in b[j1:j2]:
                        yield prefix + line


def diff_bytes(dfunc, a, b, fromfile=b"", tofile=b"", fromfiledate=b"",
               tofiledate=b"", n=3, lineterm=b"\n"):
    """Run dfunc (unified_diff or context_diff) over lists of bytes.

    Every argument but n is bytes.  The bytes go through latin-1, which
    maps each byte to one character and back, so lines of unknown or mixed
    encodings come out exactly as they went in.
    """
    def text(s):
        if not isinstance(s, (bytes, bytearray)):
            raise TypeError("all arguments must be bytes, not %s (%r)"
                            % (type(s).__name__, s))
        return s.decode("latin-1")

    a = [text(x) for x in a]
    b = [text(x) for x in b]
    lines = dfunc(a, b, text(fromfile), text(tofile), text(fromfiledate),
                  text(tofiledate), n, text(lineterm))
    for line in lines:
        yield line.encode("latin-1")


class HtmlDiff:
    """Side-by-side comparison of two lists of lines as an HTML table.

    Each row shows the line numbers and texts of both sides; changed
    characters are marked with spans of class diff_add (added), diff_chg
    (changed) and diff_sub (deleted), and links in the diff_next column
    jump from one change to the next.  Tabs are expanded to tabsize
    columns and, with wrapcolumn, long lines are wrapped.
    """

    _style = """
        table.diff {font-family: Courier, monospace; border: medium;}
        .diff_header {background-color: #e0e0e0;}
        td.diff_header {text-align: right;}
        .diff_next {background-color: #c0c0c0;}
        .diff_add {background-color: #aaffaa;}
        .diff_chg {background-color: #ffff77;}
        .diff_sub {background-color: #ffaaaa;}"""

    _legend = """
    <table class="diff" summary="Legends">
        <tr> <th colspan="2"> Legends </th> </tr>
        <tr> <td> <table border="" summary="Colors">
                      <tr><th> Colors </th> </tr>
                      <tr><td class="diff_add">&nbsp;Added&nbsp;</td></tr>
                      <tr><td class="diff_chg">Changed</td> </tr>
                      <tr><td class="diff_sub">Deleted</td> </tr>
                  </table></td>
             <td> <table border="" summary="Links">
                      <tr><th colspan="2"> Links </th> </tr>
                      <tr><td>(f)irst change</td> </tr>
                      <tr><td>(n)ext change</td> </tr>
                      <tr><td>(t)op</td> </tr>
                  </table></td> </tr>
    </table>"""

    _counter = 0

    def __init__(self, tabsize=8, wrapcolumn=None, linejunk=None,
                 charjunk=IS_CHARACTER_JUNK):
        self._tabsize = tabsize
        self._wrapcolumn = wrapcolumn
        self._linejunk = linejunk
        self._charjunk = charjunk

    def make_file(self, fromlines, tolines, fromdesc="", todesc="",
                  context=False, numlines=5, *, charset="utf-8"):
        """A complete HTML document holding the table and a legend."""
        table = self.make_table(fromlines, tolines, fromdesc, todesc,
                                context=context, numlines=numlines)
        return (
            '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN"\n'
            '          "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">\n'
            "\n<html>\n\n<head>\n"
            '    <meta http-equiv="Content-Type"\n'
            '          content="text/html; charset=%s" />\n'
            "    <title></title>\n"
            '    <style type="text/css">%s\n    </style>\n'
            "</head>\n\n<body>\n%s%s\n</body>\n\n</html>\n"
            % (charset, self._style, table, self._legend))

    def make_table(self, fromlines, tolines, fromdesc="", todesc="",
                   context=False, numlines=5):
        """The <table> comparing the two lists of lines.

        With context true only the changes and numlines lines around each
        are shown.
        """
        HtmlDiff._counter += 1
        prefix = "difflib_chg_to%d__" % HtmlDiff._counter
        a = [self._expand(line) for line in fromlines]
        b = [self._expand(line) for line in tolines]
        rows = self._rows(a, b)
        changes = [k for k, row in enumerate(rows) if row[4]]
        if context:
            keep = set()
            for k in changes:
                keep.update(range(max(0, k - numlines),
                                  min(len(rows), k + numlines + 1)))
        else:
            keep = None

        # Anchor and "next" link for each block of consecutive changes.
        anchor = {}
        starts = [k for k in changes if k - 1 not in changes]
        for n, k in enumerate(starts):
            anchor[k] = n
        out = ['    <table class="diff" id="%stop"\n' % prefix,
               '           cellspacing="0" cellpadding="0" rules="groups" >\n',
               '        <colgroup></colgroup> <colgroup></colgroup> '
               '<colgroup></colgroup>\n',
               '        <colgroup></colgroup> <colgroup></colgroup> '
               '<colgroup></colgroup>\n']
        if fromdesc or todesc:
            out.append('        <thead><tr><th class="diff_next"><br /></th>'
                       '<th colspan="2" class="diff_header">%s</th>'
                       '<th class="diff_next"><br /></th>'
                       '<th colspan="2" class="diff_header">%s</th>'
                       '</tr></thead>\n' % (fromdesc, todesc))
        out.append("        <tbody>\n")
        if not changes:
            out.append('            <tr><td class="diff_next"><a href="#%st0">f</a></td>'
                       '<td></td><td>&nbsp;No Differences Found&nbsp;</td>'
                       '<td class="diff_next"><a href="#%st0">f</a></td>'
                       '<td></td><td>&nbsp;No Differences Found&nbsp;</td></tr>\n'
                       % (prefix, prefix))
        skipped = False
        for k, (anum, atext, bnum, btext, changed) in enumerate(rows):
            if keep is not None and k not in keep:
                if not skipped:
                    skipped = True
                    out.append("        </tbody>\n        <tbody>\n")
                continue
            skipped = False
            if k in anchor:
                n = anchor[k]
                nxt = ('<a href="#%s%d">n</a>' % (prefix, n + 1)
                       if n + 1 < len(starts) else '<a href="#%stop">t</a>' % prefix)
                link = '<td class="diff_next" id="%s%d">%s</td>' % (prefix, n, nxt)
            else:
                link = '<td class="diff_next"></td>'
            out.append("            <tr>%s%s%s%s</tr>\n" % (
                link, self._cells(anum, atext), '<td class="diff_next"></td>',
                self._cells(bnum, btext)))
        out.append("        </tbody>\n    </table>")
        return "".join(out)

    def _expand(self, line):
        line = line.rstrip("\r\n").expandtabs(self._tabsize)
        return line

    @staticmethod
    def _escape(text):
        return (text.replace("&", "&amp;").replace("<", "&lt;")
                .replace(">", "&gt;").replace(" ", "&nbsp;"))

    def _cells(self, num, parts):
        if num is None:
            return '<td class="diff_header"></td><td nowrap="nowrap"></td>'
        html = []
        column = 0
        wrap = self._wrapcolumn
        for cls, text in parts:
            chunks = [text]
            if wrap:
                chunks = []
                while column + len(text) > wrap:
                    cut = wrap - column
                    chunks.append(text[:cut])
                    chunks.append(None)       # line break
                    text = text[cut:]
                    column = 0
                chunks.append(text)
                column += len(text)
            for chunk in chunks:
                if chunk is None:
                    html.append("<br />")
                elif cls:
                    html.append('<span class="%s">%s</span>'
                                % (cls, self._escape(chunk)))
                else:
                    html.append(self._escape(chunk))
        return ('<td class="diff_header">%d</td><td nowrap="nowrap">%s</td>'
                % (num, "".join(html)))

    def _rows(self, a, b):
        # (from number, from parts, to number, to parts, changed); parts
        # are (class, text) pairs, class None for unchanged text.
        rows = []
        matcher = SequenceMatcher(self._linejunk, a, b)
        chars = SequenceMatcher(self._charjunk)
        for tag, i1, i2, j1, j2 in matcher.get_opcodes():
            if tag == "equal":
                for k in range(i2 - i1):
                    rows.append((i1 + k + 1, [(None, a[i1 + k])],
                                 j1 + k + 1, [(None, b[j1 + k])], False))
                continue
            count = max(i2 - i1, j2 - j1)
            for k in range(count):
                i = i1 + k
                j = j1 + k
                if i < i2 and j < j2:
                    chars.set_seqs(a[i], b[j])
                    if chars.ratio() <= Differ._CUTOFF:
                        # Too different for character marks: the whole
                        # of each line is shown as removed and added.
                        rows.append((i + 1, [("diff_sub", a[i])],
                                     j + 1, [("diff_add", b[j])], True))
                        continue
                    left = []
                    right = []
                    for op, p1, p2, q1, q2 in chars.get_opcodes():
                        if op == "equal":
                            left.append((None, a[i][p1:p2]))
                            right.append((None, b[j][q1:q2]))
                        else:
                            if p1 < p2:
                                left.append(("diff_chg" if op == "replace"
                                             else "diff_sub", a[i][p1:p2]))
                            if q1 < q2:
                                right.append(("diff_chg" if op == "replace"
                                              else "diff_add", b[j][q1:q2]))
                    rows.append((i + 1, left, j + 1, right, True))
                elif i < i2:
                    rows.append((i + 1, [("diff_sub", a[i])], None, None, True))
                else:
                    rows.append((None, None, j + 1, [("diff_add", b[j])], True))
        return rows
