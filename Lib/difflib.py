"""Compare sequences and report how they differ.

SequenceMatcher finds the blocks two sequences of hashable items have in
common.  Built on it: line deltas for people (Differ, ndiff, restore),
patch-style hunks (unified_diff, context_diff, diff_bytes), a search for
the closest strings (get_close_matches) and a side-by-side HTML view
(HtmlDiff).
"""

# How this module is built
# ------------------------
# The matcher.  SequenceMatcher keeps both sequences as given and indexes
# the second one each time it is set: b2j maps every item that may start a
# match to the ascending list of its positions in b; bjunk holds the items
# isjunk rejected and bpopular those the autojunk rule left out, and a
# tally of every item of b serves quick_ratio.  A longest-match query looks
# at the pairs (i, j) with a[i] == b[j] as points on the diagonals j - i
# and follows, per diagonal, the run of such points on consecutive rows
# (_diagonal_runs); the best run is then widened over equal neighbours
# (_widen), first over items that are not junk and then over junk.  The
# matching blocks come from an in-order walk over a stack of regions still
# to search and blocks waiting to be reported, so they come out sorted.
# The matching blocks and opcodes are kept once worked out, until either
# sequence is set again.
#
# Line deltas.  Differ.compare turns line opcodes into '- ', '+ ', '  '
# lines.  A replaced range is handled in two passes: _partners chooses
# which old and new lines belong together (the pairs of alike lines are
# scored through cheap bounds first, then taken best first as long as
# they keep both sides in order), then the lines between pairs are
# written as plain removals and additions and each pair as a changed line
# with '? ' guides drawn from a character-level match.
#
# Patch formats.  unified_diff and context_diff share _patch, which reads
# the hunks and writes the file header before the first one; each format
# has its own hunk writer.  diff_bytes runs either one on bytes decoded
# losslessly as ASCII with surrogateescape.
#
# HTML.  HtmlDiff drops each line's end and runs ndiff on the lines as
# given, so its rows pair up exactly as ndiff's output does (a tab is one
# character there, as everywhere else in this module); tabsize only
# affects how a line is laid out on the page.  ndiff's output is read back
# as entries (a line and its guide, if any).  Rows are made from those
# entries: common lines and changed pairs get a row each, and runs of lines
# that have no partner are set side by side in order.  A cell is a line
# number, a list of segments (text, CSS class or None) and the class of a
# wholly added or deleted line, so that layout and escaping work on plain
# text and the tags are written last.  Rows are then cut to the
# neighbourhood of changes (_rows_near_changes), and the cells left have
# their tabs widened to spaces and are wrapped (_lay_out).  Escaping keeps
# every character's width (see _CELL_HTML).  The table has one navigation
# column, then the number and text columns of each side; its heading row
# is always there and links to the first change.  Each stretch of rows
# between gaps of context mode is a <tbody> of its own, and _navigation
# fills the navigation cells: anchors above each change and the links
# between them.
# The ids (table, lines, changes) all start with the table's id,
# difflib_t<N>, N counting the tables made in the process.

import heapq
from bisect import bisect_left
from collections import Counter, namedtuple
from itertools import count, pairwise, zip_longest
from types import GenericAlias

__all__ = ["get_close_matches", "ndiff", "restore", "SequenceMatcher",
           "Differ", "IS_CHARACTER_JUNK", "IS_LINE_JUNK", "context_diff",
           "unified_diff", "diff_bytes", "HtmlDiff", "Match"]


# ---------------------------------------------------------------------------
# Junk predicates, offered as linejunk/charjunk arguments.

def IS_LINE_JUNK(line):
    """Return True for a line that is blank or holds a lone '#'."""
    return line.strip() in ('', '#')


def IS_CHARACTER_JUNK(ch):
    """Return True for a space or a tab."""
    return ch in ' \t'


# ---------------------------------------------------------------------------
# The matcher.

Match = namedtuple('Match', 'a b size')

# The kind of a stretch between two matching blocks, by whether it holds
# items of a and items of b.
_STRETCH_KIND = {(True, True): 'replace', (True, False): 'delete',
                 (False, True): 'insert'}


def _keep_last(op, n):
    # The last n items (fewer if the op is shorter) of an 'equal' op.
    tag, i1, i2, j1, j2 = op
    k = min(n, i2 - i1)
    return (tag, i2 - k, i2, j2 - k, j2)


def _keep_first(op, n):
    # The first n items (fewer if the op is shorter) of an 'equal' op.
    tag, i1, i2, j1, j2 = op
    k = min(n, i2 - i1)
    return (tag, i1, i1 + k, j1, j1 + k)


class SequenceMatcher:
    """Compare two sequences of hashable items.

    isjunk, when given, is called once for each distinct item of b; items
    it accepts never start a match.  With autojunk true and len(b) >= 200,
    items filling more than 1% of b are popular and never start a match
    either.  Both kinds may still extend a match next to them.
    """

    __class_getitem__ = classmethod(GenericAlias)

    def __init__(self, isjunk=None, a='', b='', autojunk=True):
        self.isjunk = isjunk
        self.autojunk = autojunk
        self.set_seqs(a, b)

    def set_seqs(self, a, b):
        """Set both sequences."""
        self.set_seq1(a)
        self.set_seq2(b)

    # Setting a sequence always takes it as it is now, even the same
    # object again after a change in place, and drops the answers
    # (matching blocks, opcodes) worked out for the old pair.

    def set_seq1(self, a):
        """Set the first sequence; the index of the second one is kept."""
        self.a = a
        self._blocks = self._ops = None

    def set_seq2(self, b):
        """Set the second sequence and index it."""
        self.b = b
        self._blocks = self._ops = None
        self._index_b()

    def _index_b(self):
        where = {}
        for pos, item in enumerate(self.b):
            spots = where.get(item)
            if spots is None:
                where[item] = [pos]
            else:
                spots.append(pos)
        # Every item of b is counted before junk and popular items leave
        # the index.
        self._b_tally = Counter({item: len(spots)
                                 for item, spots in where.items()})
        junk = set()
        if self.isjunk:
            junk.update([item for item in where if self.isjunk(item)])
            for item in junk:
                del where[item]
        popular = set()
        size = len(self.b)
        # The documented autojunk rule: in a b of at least 200 items, an
        # item whose repeats (the copies after its first) make up more
        # than 1% of b is popular.
        if self.autojunk and size >= 200:
            popular.update([item for item, spots in where.items()
                            if (len(spots) - 1) * 100 > size])
            for item in popular:
                del where[item]
        self.b2j = where
        self.bjunk = junk
        self.bpopular = popular

    # -- longest match ------------------------------------------------------

    def find_longest_match(self, alo=0, ahi=None, blo=0, bhi=None):
        """Return the longest Match inside a[alo:ahi] and b[blo:bhi].

        Among equally long blocks the one starting first in a wins, then
        the one starting first in b.  The block is found among items that
        may start a match and then grown over equal neighbours.
        """
        if ahi is None:
            ahi = len(self.a)
        if bhi is None:
            bhi = len(self.b)
        i, j, size = self._diagonal_runs(alo, ahi, blo, bhi)
        i, j, size = self._widen(i, j, size, alo, ahi, blo, bhi, False)
        i, j, size = self._widen(i, j, size, alo, ahi, blo, bhi, True)
        return Match(i, j, size)

    def _diagonal_runs(self, alo, ahi, blo, bhi):
        # Rows i of a are visited in order, and in each row the indexed
        # positions j of a[i] inside the b window in order.  A point (i, j)
        # lies on diagonal d = j - i; it continues the run on d when that
        # run reached row i - 1.  row_after[d] is the row that would
        # continue d's run and run_top[d] the row where the run began.  A
        # run only displaces the best one when strictly longer, so of
        # equally long runs the first met wins: lowest i, then lowest j.
        a, positions = self.a, self.b2j
        row_after, run_top = {}, {}
        best_i, best_j, best = alo, blo, 0
        for i in range(alo, ahi):
            spots = positions.get(a[i])
            if not spots:
                continue
            if spots[0] < blo or spots[-1] >= bhi:
                spots = spots[bisect_left(spots, blo):bisect_left(spots, bhi)]
            for j in spots:
                d = j - i
                if row_after.get(d) == i:
                    top = run_top[d]
                else:
                    top = run_top[d] = i
                row_after[d] = i + 1
                if i - top >= best:
                    best = i - top + 1
                    best_i, best_j = top, top + d
        return best_i, best_j, best

    def _widen(self, i, j, size, alo, ahi, blo, bhi, over_junk):
        # Grow the block backwards, then forwards, over equal items whose
        # junk status in b is over_junk.
        a, b, junk = self.a, self.b, self.bjunk
        while (i > alo and j > blo and (b[j - 1] in junk) == over_junk
               and a[i - 1] == b[j - 1]):
            i -= 1
            j -= 1
            size += 1
        while (i + size < ahi and j + size < bhi
               and (b[j + size] in junk) == over_junk
               and a[i + size] == b[j + size]):
            size += 1
        return i, j, size

    # -- whole-sequence answers ----------------------------------------------

    def get_matching_blocks(self):
        """Return the matching blocks as Match triples, in order.

        Blocks that touch are joined, and the list ends with
        Match(len(a), len(b), 0).
        """
        if self._blocks is None:
            self._blocks = self._walk_regions()
        return self._blocks

    def _walk_regions(self):
        # The stack holds regions (alo, ahi, blo, bhi) still to search and
        # found Match blocks still to report.  A searched region pushes,
        # in this order, the part after its match, the match and the part
        # before it, so everything left of a block is reported before the
        # block itself: blocks come out sorted and need no recursion.
        la, lb = len(self.a), len(self.b)
        blocks = []
        stack = [(0, la, 0, lb)]
        while stack:
            item = stack.pop()
            if isinstance(item, Match):
                last = blocks[-1] if blocks else None
                if (last and last.a + last.size == item.a
                        and last.b + last.size == item.b):
                    blocks[-1] = Match(last.a, last.b, last.size + item.size)
                else:
                    blocks.append(item)
                continue
            alo, ahi, blo, bhi = item
            if alo >= ahi or blo >= bhi:
                continue
            found = self.find_longest_match(alo, ahi, blo, bhi)
            if found.size:
                a_end, b_end = found.a + found.size, found.b + found.size
                stack.append((a_end, ahi, b_end, bhi))
                stack.append(found)
                stack.append((alo, found.a, blo, found.b))
        blocks.append(Match(la, lb, 0))
        return blocks

    def get_opcodes(self):
        """Return (tag, i1, i2, j1, j2) steps that turn a into b.

        tag is 'replace', 'delete', 'insert' or 'equal'.
        """
        ops = self._ops
        if ops is None:
            ops = []
            # Each block is preceded by the stretch since the end of the
            # block before it; a zero-sized block at the origin starts it.
            chain = [Match(0, 0, 0)] + self.get_matching_blocks()
            for (pa, pb, psize), (ba, bb, bsize) in pairwise(chain):
                a_from, b_from = pa + psize, pb + psize
                kind = _STRETCH_KIND.get((a_from < ba, b_from < bb))
                if kind:
                    ops.append((kind, a_from, ba, b_from, bb))
                if bsize:
                    ops.append(('equal', ba, ba + bsize, bb, bb + bsize))
            self._ops = ops
        return ops

    def get_grouped_opcodes(self, n=3):
        """Yield hunks of opcodes with at most n unchanged items of context.

        Unchanged stretches longer than 2*n split hunks; nothing is yielded
        when the sequences are equal.
        """
        ops = self.get_opcodes()
        last = len(ops) - 1
        hunk = None             # the hunk being built, None between hunks
        for k, op in enumerate(ops):
            if op[0] != 'equal':
                if hunk is None:
                    # A change opens a hunk, led in by the tail of the
                    # unchanged stretch before it.
                    hunk = []
                    if k and ops[k - 1][0] == 'equal':
                        hunk.append(_keep_last(ops[k - 1], n))
                hunk.append(op)
            elif hunk is not None:
                if k == last or op[2] - op[1] > 2 * n:
                    # Too long to bridge to the next change (or nothing
                    # follows): its head closes the hunk.
                    hunk.append(_keep_first(op, n))
                    yield hunk
                    hunk = None
                else:
                    hunk.append(op)
        if hunk:
            yield hunk

    def _share(self, common):
        # Items in common count once in each sequence: 2*common over the
        # length of both.  Two empty sequences are identical.
        total = len(self.a) + len(self.b)
        if not total:
            return 1.0
        return (common + common) / total

    def ratio(self):
        """Return 2.0*M/T: M matched items, T items in both sequences."""
        return self._share(sum(block.size
                               for block in self.get_matching_blocks()))

    def quick_ratio(self):
        """Return an upper bound on ratio() from item counts alone."""
        return self._share((Counter(self.a) & self._b_tally).total())

    def real_quick_ratio(self):
        """Return an upper bound on ratio() from the lengths alone."""
        return self._share(min(len(self.a), len(self.b)))


def _score_reaching(judge, floor):
    # The judge's ratio() if it reaches floor, else None. Each estimate is
    # an upper bound on the next, so the cheap ones turn most candidates
    # away before the full match count is made.
    score = None
    for estimate in (judge.real_quick_ratio, judge.quick_ratio, judge.ratio):
        score = estimate()
        if score < floor:
            return None
    return score


def get_close_matches(word, possibilities, n=3, cutoff=0.6):
    """Return up to n of possibilities most like word, best first.

    Only those whose ratio() against word is at least cutoff count.
    """
    if not n > 0:
        raise ValueError("n must be > 0: %r" % (n,))
    if not 0.0 <= cutoff <= 1.0:
        raise ValueError("cutoff must be [0.0, 1.0]: %r" % (cutoff,))
    judge = SequenceMatcher()
    judge.set_seq2(word)
    scored = []
    for candidate in possibilities:
        judge.set_seq1(candidate)
        score = _score_reaching(judge, cutoff)
        if score is not None:
            scored.append((score, candidate))
    return [candidate for _, candidate in heapq.nlargest(n, scored)]


# ---------------------------------------------------------------------------
# Line deltas for people.

# Two lines are shown as one changed line when they are alike: their
# character ratio(), 2*M/T for M matched characters out of T in both, is
# at least this fraction (numerator, denominator).
_ALIKE = (3, 4)

# A replaced range with at most this many (old line, new line) pairs has
# every pair scored.  In a larger one a new line is scored only against
# the old lines whose offset into the range is within _BAND_REACH of its
# own, give or take the lines one side has more than the other, which
# keeps the work close to linear when both sides are about as long.
_SCORE_ALL_UP_TO = 1024
_BAND_REACH = 6

# The guide symbol under characters of each kind of character opcode; an
# 'insert' covers no character of the old line and a 'delete' none of the
# new one, so one symbol per tag serves both lines.
_GUIDE_SYMBOL = {'equal': None, 'replace': '^', 'delete': '-',
                 'insert': '+'}


def _with_sign(sign, lines):
    return ('%s%s' % (sign, line) for line in lines)


def _loose_lines(removed, added):
    # Lines left without a partner between two pairs: the removals, then
    # the additions, in the order unified diffs and most readers expect.
    yield from _with_sign('- ', removed)
    yield from _with_sign('+ ', added)


def _needed_matches(total):
    # The fewest matched characters that make two lines of total
    # characters alike: the least M with 2*M*den >= num*total.
    num, den = _ALIKE
    return -(-num * total // (2 * den))


def _shared_count(tally, other):
    # How many characters two lines could match at most: per character,
    # the smaller of its counts in the two.
    if len(other) < len(tally):
        tally, other = other, tally
    shared = 0
    for ch, n in tally.items():
        m = other.get(ch)
        if m:
            shared += n if n < m else m
    return shared


def _scored_pairs(scorer, old, new):
    # [(-score, j, i)] for each old line i and new line j that are alike,
    # looked at in stages that each bound the matched characters from
    # above: the shorter line's length, then the characters the lines
    # share, and only then the matcher's count.
    found = []
    whole = len(old) * len(new) <= _SCORE_ALL_UP_TO
    extra_old = max(0, len(old) - len(new))
    extra_new = max(0, len(new) - len(old))
    old_tallies = {}
    for j, line in enumerate(new):
        if whole:
            lo, hi = 0, len(old)
        else:
            lo = max(0, j - extra_new - _BAND_REACH)
            hi = min(len(old), j + extra_old + _BAND_REACH + 1)
        tally = None
        indexed = False
        for i in range(lo, hi):
            other = old[i]
            total = len(other) + len(line)
            needed = _needed_matches(total)
            if min(len(other), len(line)) < needed:
                continue
            if tally is None:
                tally = Counter(line)
            if i not in old_tallies:
                old_tallies[i] = Counter(other)
            if _shared_count(old_tallies[i], tally) < needed:
                continue
            if not indexed:
                scorer.set_seq2(line)
                indexed = True
            scorer.set_seq1(other)
            matched = sum(block.size for block in scorer.get_matching_blocks())
            if matched >= needed:
                score = (matched + matched) / total if total else 1.0
                found.append((-score, j, i))
    return found


def _guide_under(text, spans):
    # One column per character of text.  spans are (symbol, start, stop)
    # covering text; a changed span shows its symbol, an unchanged one
    # blanks, except that whitespace is copied from text so that tabs keep
    # the guide aligned with the line above it.
    columns = list(text)
    for symbol, start, stop in spans:
        if symbol:
            columns[start:stop] = symbol * (stop - start)
            continue
        for k in range(start, stop):
            if not columns[k].isspace():
                columns[k] = ' '
    return ''.join(columns).rstrip()


class Differ:
    """Produce a delta of two lists of lines, one line of output per line.

    Output lines start with '- ' (only in the first list), '+ ' (only in
    the second), '  ' (in both) or '? ' (a guide to the changes inside the
    line above).  linejunk and charjunk filter lines and characters as
    SequenceMatcher's isjunk does.
    """

    def __init__(self, linejunk=None, charjunk=None):
        self.linejunk = linejunk
        self.charjunk = charjunk

    def compare(self, a, b):
        """Yield the delta that turns the lines a into the lines b."""
        lines = SequenceMatcher(self.linejunk, a, b)
        for tag, alo, ahi, blo, bhi in lines.get_opcodes():
            if tag == 'replace':
                yield from self._rework(a[alo:ahi], b[blo:bhi])
            elif tag == 'insert':
                yield from _with_sign('+ ', b[blo:bhi])
            else:
                yield from _with_sign('  ' if tag == 'equal' else '- ',
                                      a[alo:ahi])

    def _rework(self, old, new):
        # A replaced range: choose the pairs first, then write the loose
        # lines between pairs and each pair in turn.  The sentinels stand
        # for a pair just before the range and one just after it.
        scorer = SequenceMatcher(self.charjunk)
        pairs = self._partners(scorer, old, new)
        marks = [(-1, -1)] + pairs + [(len(old), len(new))]
        for (i0, j0), (i1, j1) in pairwise(marks):
            if i0 >= 0:
                yield from self._changed_line(scorer, old[i0], new[j0])
            yield from _loose_lines(old[i0 + 1:i1], new[j0 + 1:j1])

    @staticmethod
    def _partners(scorer, old, new):
        # The alike pairs are taken from the best score down (an earlier
        # new line, then an earlier old line, first among equals), each
        # only if it fits between the pairs already taken on both sides.
        # taken_old and taken_new list the chosen pairs' sides in order.
        taken_old, taken_new = [], []
        for _, j, i in sorted(_scored_pairs(scorer, old, new)):
            k = bisect_left(taken_old, i)
            if k < len(taken_old) and taken_old[k] == i:
                continue
            if k and taken_new[k - 1] >= j:
                continue
            if k < len(taken_new) and taken_new[k] <= j:
                continue
            taken_old.insert(k, i)
            taken_new.insert(k, j)
        return list(zip(taken_old, taken_new))

    @staticmethod
    def _changed_line(scorer, old, new):
        if old == new:
            yield '  ' + old
            return
        scorer.set_seqs(old, new)
        old_spans, new_spans = [], []
        for tag, i1, i2, j1, j2 in scorer.get_opcodes():
            symbol = _GUIDE_SYMBOL[tag]
            old_spans.append((symbol, i1, i2))
            new_spans.append((symbol, j1, j2))
        for sign, text, spans in (('- ', old, old_spans),
                                  ('+ ', new, new_spans)):
            yield sign + text
            guide = _guide_under(text, spans)
            if guide:
                yield '? %s\n' % guide


def ndiff(a, b, linejunk=None, charjunk=IS_CHARACTER_JUNK):
    """Return Differ(linejunk, charjunk).compare(a, b)."""
    return Differ(linejunk, charjunk).compare(a, b)


def restore(delta, which):
    """Yield the lines of sequence 1 or 2 (which) that a delta came from."""
    sign = {1: '- ', 2: '+ '}.get(int(which))
    if sign is None:
        raise ValueError('unknown delta choice (must be 1 or 2): %r'
                         % (which,))
    for line in delta:
        if line[:2] in ('  ', sign):
            yield line[2:]


# ---------------------------------------------------------------------------
# Patch formats.

def _span_unified(start, stop):
    # "first,count", or "first" for one line; an empty range names the
    # line before it.
    length = stop - start
    if length == 1:
        return '%d' % (start + 1)
    return '%d,%d' % (start + 1 if length else start, length)


def _span_context(start, stop):
    # "first,last", or one number for a single line or an empty range.
    first = start + 1 if stop > start else start
    if stop - start <= 1:
        return '%d' % first
    return '%d,%d' % (first, stop)


def _check_str_inputs(a, b, header_parts):
    # unified_diff and context_diff take lists of str and write str
    # headers. Every line is checked, not a sample: a line of another
    # type would otherwise fail only when it is written out, or pass
    # unnoticed when it sits outside every hunk. The texts say which
    # value was wrong.
    for lines in (a, b):
        for line in lines:
            if not isinstance(line, str):
                raise TypeError('lines to compare must be str, not %s (%r)'
                                % (type(line).__name__, line))
    for value in header_parts:
        if not isinstance(value, str):
            raise TypeError('all arguments must be str, not: %r' % (value,))


def _header(mark, name, date, lineterm):
    return '%s %s%s%s' % (mark, name, '\t' + date if date else '', lineterm)


def _patch(a, b, n, lineterm, heads, write_hunk):
    # The two file header lines go out with the first hunk, so equal
    # inputs give no output at all.
    hunks = SequenceMatcher(None, a, b).get_grouped_opcodes(n)
    first = next(hunks, None)
    if first is None:
        return
    for mark, name, date in heads:
        yield _header(mark, name, date, lineterm)
    yield from write_hunk(a, b, first, lineterm)
    for hunk in hunks:
        yield from write_hunk(a, b, hunk, lineterm)


def _unified_hunk(a, b, hunk, lineterm):
    yield '@@ -%s +%s @@%s' % (_span_unified(hunk[0][1], hunk[-1][2]),
                               _span_unified(hunk[0][3], hunk[-1][4]),
                               lineterm)
    for tag, i1, i2, j1, j2 in hunk:
        # Unchanged lines are listed once, from a; a change lists the old
        # lines and then the new ones.
        if tag == 'equal':
            shown = ((' ', a[i1:i2]),)
        else:
            shown = (('-', a[i1:i2]), ('+', b[j1:j2]))
        for sign, lines in shown:
            for line in lines:
                yield sign + line


def _context_hunk(a, b, hunk, lineterm):
    yield '***************' + lineterm
    for title, lines, at, own in (('*** %s ****', a, 1, '- '),
                                  ('--- %s ----', b, 3, '+ ')):
        spans = [(op[0], op[at], op[at + 1]) for op in hunk]
        yield title % _span_context(spans[0][1], spans[-1][2]) + lineterm
        # A side lists its lines only when some of its own lines changed.
        if not any(tag != 'equal' and lo < hi for tag, lo, hi in spans):
            continue
        for tag, lo, hi in spans:
            if tag == 'equal':
                sign = '  '
            elif tag == 'replace':
                sign = '! '
            else:
                sign = own
            for line in lines[lo:hi]:
                yield sign + line


def unified_diff(a, b, fromfile='', tofile='', fromfiledate='',
                 tofiledate='', n=3, lineterm='\n'):
    """Yield the lines of a unified diff of a and b with n lines of context."""
    _check_str_inputs(a, b,
                      (fromfile, tofile, fromfiledate, tofiledate, lineterm))
    heads = (('---', fromfile, fromfiledate), ('+++', tofile, tofiledate))
    yield from _patch(a, b, n, lineterm, heads, _unified_hunk)


def context_diff(a, b, fromfile='', tofile='', fromfiledate='',
                 tofiledate='', n=3, lineterm='\n'):
    """Yield the lines of a context diff of a and b with n lines of context."""
    _check_str_inputs(a, b,
                      (fromfile, tofile, fromfiledate, tofiledate, lineterm))
    heads = (('***', fromfile, fromfiledate), ('---', tofile, tofiledate))
    yield from _patch(a, b, n, lineterm, heads, _context_hunk)


def diff_bytes(dfunc, a, b, fromfile=b'', tofile=b'', fromfiledate=b'',
               tofiledate=b'', n=3, lineterm=b'\n'):
    """Run unified_diff or context_diff (dfunc) on bytes; yield bytes.

    Every byte passes through unchanged, whatever its encoding.
    """
    names = (fromfile, tofile, fromfiledate, tofiledate, lineterm)
    # Everything is checked before anything is compared.
    for group in (a, b, names):
        for value in group:
            if not isinstance(value, (bytes, bytearray)):
                raise TypeError('all arguments must be bytes, not %s (%r)'
                                % (type(value).__name__, value))
    old = [_bytes_to_text(line) for line in a]
    new = [_bytes_to_text(line) for line in b]
    texts = [_bytes_to_text(value) for value in names]
    for line in dfunc(old, new, *texts[:4], n, texts[4]):
        yield line.encode('ascii', 'surrogateescape')


def _bytes_to_text(value):
    # Each byte of 128 and above becomes a lone surrogate, which encoding
    # the same way turns back into that byte.
    return value.decode('ascii', 'surrogateescape')


# ---------------------------------------------------------------------------
# Side-by-side HTML.
#
# A cell is (number, segments, whole).  number is the line number, '>' on
# a row that carries the rest of a wrapped line, or '' in a blank cell.
# segments is a list of (text, css): css names the <span> class of changed
# text inside a changed line and is None elsewhere.  whole is 'diff_add' or
# 'diff_sub' for a line that has no partner on the other side, and None
# otherwise: such a line was added or deleted as a whole, so the class
# goes on its whole text cell.  That also gives an added or deleted empty
# line something to show: a coloured cell with nothing in it.

# CSS class of each guide symbol.
_GUIDE_CLASS = {'+': 'diff_add', '-': 'diff_sub', '^': 'diff_chg'}

# How a cell's text becomes HTML.  The rule is that every character of a
# line keeps its width on the page, at the end of the line as anywhere
# else, so that columns line up and nothing that was compared is hidden:
# a blank added at the end of a line is a real difference, and its
# highlight should cover something the reader can see.  A browser folds
# runs of blanks and drops those ending a cell, so each space (tabs are
# spaces by now) and each other ASCII blank becomes a non-breaking space;
# the three characters that HTML markup is made of are escaped.
_CELL_HTML = str.maketrans({'&': '&amp;', '<': '&lt;', '>': '&gt;',
                            ' ': '&nbsp;', '\n': '&nbsp;', '\r': '&nbsp;',
                            '\x0b': '&nbsp;', '\x0c': '&nbsp;'})

# Across from a line without partner, or from the rest of a wrapped line
# when the other side has run out: no number, no text.
_BLANK_CELL = ('', [], None)


def _line_body(line):
    # The line without its line end ('\r\n', '\n' or '\r').  The page does
    # not show line ends, so they take no part in the comparison either.
    if line.endswith('\r\n'):
        return line[:-2]
    if line.endswith(('\n', '\r')):
        return line[:-1]
    return line


def _text_segments(text):
    return [(text, None)] if text else []


def _guided_segments(text, guide):
    # Cut text where the guide symbol under it changes; guide has a column
    # per character of text and may stop early.
    classes = [_GUIDE_CLASS.get(symbol) for symbol in guide[:len(text)]]
    classes.extend([None] * (len(text) - len(classes)))
    segments = []
    start = 0
    for stop in range(1, len(text) + 1):
        if stop == len(text) or classes[stop] != classes[start]:
            segments.append((text[start:stop], classes[start]))
            start = stop
    return segments


def _entries(delta):
    # Read ndiff output back as [sign, text, guide]: a '? ' line belongs
    # to the line above it.
    entries = []
    for line in delta:
        if line[:1] == '?':
            entries[-1][2] = line[2:]
        else:
            entries.append([line[:1], line[2:], None])
    return entries


def _side_by_side(delta):
    """Lay ndiff output out as rows (left cell, right cell, changed)."""
    entries = _entries(delta)
    left_numbers, right_numbers = count(1), count(1)
    rows = []
    removed, added = [], []     # unpaired lines since the last row

    def settle():
        # Unpaired removals and additions share rows in order; the
        # shorter side is padded with blank cells.
        for old, new in zip_longest(removed, added):
            left = right = _BLANK_CELL
            if old is not None:
                left = (next(left_numbers), _text_segments(old), 'diff_sub')
            if new is not None:
                right = (next(right_numbers), _text_segments(new),
                         'diff_add')
            rows.append((left, right, True))
        removed.clear()
        added.clear()

    k = 0
    while k < len(entries):
        sign, text, guide = entries[k]
        after = entries[k + 1] if k + 1 < len(entries) else None
        # A removal and the addition right after it are one changed line
        # when either of them carries a guide.
        if (sign == '-' and after and after[0] == '+'
                and (guide is not None or after[2] is not None)):
            settle()
            sides = []
            for line, line_guide in ((text, guide), (after[1], after[2])):
                if line_guide is None:
                    sides.append(_text_segments(line))
                else:
                    sides.append(_guided_segments(line, line_guide))
            rows.append(((next(left_numbers), sides[0], None),
                         (next(right_numbers), sides[1], None), True))
            k += 2
            continue
        if sign == ' ':
            settle()
            segments = _text_segments(text)
            rows.append(((next(left_numbers), segments, None),
                         (next(right_numbers), segments, None), False))
        elif sign == '-':
            removed.append(text)
        else:
            added.append(text)
        k += 1
    settle()
    return rows


def _rows_near_changes(rows, numlines):
    """Keep rows within numlines of a change; a gap becomes a None row."""
    near = [False] * len(rows)
    last = None
    for k, row in enumerate(rows):
        if row[2]:
            last = k
        near[k] = last is not None and k - last <= numlines
    last = None
    for k in range(len(rows) - 1, -1, -1):
        if rows[k][2]:
            last = k
        if last is not None and last - k <= numlines:
            near[k] = True
    kept = []
    skipped = False
    for row, show in zip(rows, near):
        if not show:
            skipped = True
            continue
        if skipped:
            kept.append(None)
            skipped = False
        kept.append(row)
    return kept


def _navigation(changed, numlines, table_id):
    """The contents of each row's navigation cell; changed[k] tells
    whether row k shows a change.

    Every run of changed rows gets an anchor, an empty <a id=...>, in the
    cell numlines rows above the run's first row (the documented meaning
    of numlines for the links), so that a followed link leaves that many
    lines of context above the change. Anchors are elements of their own
    so that several can share a row. The first row of each run links on
    to the next run, the last run to the top of the table."""
    starts = [k for k, flag in enumerate(changed)
              if flag and not (k and changed[k - 1])]
    cells = [[] for _ in changed]
    for number, start in enumerate(starts):
        cells[max(0, start - numlines)].append(
            '<a id="%s_change%d"></a>' % (table_id, number))
    for number, start in enumerate(starts):
        if number + 1 < len(starts):
            link = '<a href="#%s_change%d">next</a>' % (table_id, number + 1)
        else:
            link = '<a href="#%s">top</a>' % table_id
        cells[start].append(link)
    return [''.join(parts) for parts in cells]


def _widen_tabs(segments, size):
    # Each tab becomes spaces up to the next multiple of size.  Columns are
    # counted from the start of the line and every other character takes
    # one: the page shows a line as one row, so nothing (not even '\r')
    # takes it back to the left edge.  A tab inside changed text keeps that
    # text's class over all of its width.
    if not any('\t' in text for text, _ in segments):
        return segments
    column = 0
    widened = []
    for text, css in segments:
        parts = text.split('\t')
        out = [parts[0]]
        column += len(parts[0])
        for part in parts[1:]:
            stop = column + size - column % size if size > 0 else column
            out.append(' ' * (stop - column))
            out.append(part)
            column = stop + len(part)
        widened.append((''.join(out), css))
    return widened


def _columns(segments, start, stop):
    # The segments' text between columns start and stop, classes kept.
    part = []
    offset = 0
    for text, css in segments:
        low, high = max(start - offset, 0), min(stop - offset, len(text))
        if low < high:
            part.append((text[low:high], css))
        offset += len(text)
    return part


def _cut_cell(cell, width):
    # A cell as one or more cells of at most width columns each; the
    # pieces after the first are numbered '>'.
    number, segments, whole = cell
    length = sum(len(text) for text, _ in segments)
    if length <= width:
        return [cell]
    return [(number if start == 0 else '>',
             _columns(segments, start, start + width), whole)
            for start in range(0, length, width)]


def _cell_pair(line_id, cell):
    # The line-number cell (with an id when it numbers a line) and the
    # text cell of one side of a row.
    number, segments, whole = cell
    label = ''
    if isinstance(number, int):
        label = ' id="%s_%d"' % (line_id, number)
    text_class = 'diff_text %s' % whole if whole else 'diff_text'
    parts = []
    for text, css in segments:
        html = text.translate(_CELL_HTML)
        if css:
            html = '<span class="%s">%s</span>' % (css, html)
        parts.append(html)
    return ('<td class="diff_header"%s>%s</td><td class="%s">%s</td>'
            % (label, str(number).translate(_CELL_HTML), text_class,
               ''.join(parts)))


# Tables get numbers from a counter shared by every HtmlDiff, so that
# several tables on one page keep their ids apart.
_table_numbers = count()

# The page make_file writes around the table: charset, style sheet,
# table, legend.
_PAGE_TEMPLATE = """<!DOCTYPE html>
<html>
<head>
  <meta http-equiv="Content-Type" content="text/html; charset=%s">
  <title>Differences</title>
  <style>%s
  </style>
</head>
<body>
%s%s
</body>
</html>
"""

# One rule per CSS class the table uses; a page that shows make_table's
# output on its own can style the same classes.
_PAGE_STYLE = """
    table.diff {border-collapse: collapse; font-family: monospace;}
    table.diff th, table.diff td {padding: 0 0.3em;}
    table.diff tbody + tbody td {border-top: 2px solid #909090;}
    .diff_header {background-color: #e4e4e4; text-align: right;}
    th.diff_header {text-align: center;}
    .diff_next {background-color: #c8c8c8; text-align: center;}
    .diff_add {background-color: #b8f0b8;}
    .diff_chg {background-color: #f6f08a;}
    .diff_sub {background-color: #f4b8b8;}
    p.diff_legend {font-family: sans-serif; font-size: smaller;}"""

_PAGE_LEGEND = """
<p class="diff_legend">
  Marks: <span class="diff_add">added</span>,
  <span class="diff_chg">changed</span>,
  <span class="diff_sub">deleted</span>.
  Links in the first column: <b>first</b> goes to the first change,
  <b>next</b> to the following one, <b>top</b> back to the table's top.
</p>"""


class HtmlDiff:
    """Build an HTML table (or a whole page) showing two texts side by side,
    with changed lines and the changes inside them highlighted."""

    def __init__(self, tabsize=8, wrapcolumn=None, linejunk=None,
                 charjunk=IS_CHARACTER_JUNK):
        self._tab_width = tabsize
        self._wrap_width = wrapcolumn
        self._line_filter = linejunk
        self._char_filter = charjunk

    def make_file(self, fromlines, tolines, fromdesc='', todesc='',
                  context=False, numlines=5, *, charset='utf-8'):
        """Return a complete HTML page with the table and a legend.

        Characters charset cannot encode become character references.
        """
        table = self.make_table(fromlines, tolines, fromdesc, todesc,
                                context=context, numlines=numlines)
        page = _PAGE_TEMPLATE % (charset, _PAGE_STYLE, table, _PAGE_LEGEND)
        return page.encode(charset, 'xmlcharrefreplace').decode(charset)

    def make_table(self, fromlines, tolines, fromdesc='', todesc='',
                   context=False, numlines=5):
        """Return an HTML table comparing two lists of lines.

        With context true only the changed lines and numlines lines around
        them are shown; numlines also sets how many lines are left above a
        change that a "next" link leads to.
        """
        table_id = 'difflib_t%d' % next(_table_numbers)
        old = [_line_body(line) for line in fromlines]
        new = [_line_body(line) for line in tolines]
        rows = _side_by_side(ndiff(old, new, self._line_filter,
                                   self._char_filter))
        if context:
            rows = _rows_near_changes(rows, numlines)
        rows = self._lay_out(rows)
        # Runs of rows between gaps; each becomes a <tbody> of its own.
        groups = [[]]
        for row in rows:
            if row is not None:
                groups[-1].append(row)
            elif groups[-1]:
                groups.append([])
        groups = [group for group in groups if group]
        shown = [row for group in groups for row in group]
        navigation = iter(_navigation([row[2] for row in shown], numlines,
                                      table_id))

        # The heading row always stands: its navigation cell leads to the
        # first change, and the column titles are written as given (they
        # are HTML), except that a tab becomes one non-breaking space rather
        # than folding into the blanks around it.
        first = ''
        if any(row[2] for row in shown):
            first = '<a href="#%s_change0">first</a>' % table_id
        titles = ''.join('<th class="diff_header" colspan="2">%s</th>'
                         % desc.replace('\t', '&nbsp;')
                         for desc in (fromdesc, todesc))
        out = ['<table class="diff" id="%s">\n' % table_id,
               '  <thead>\n',
               '    <tr><th class="diff_next">%s</th>%s</tr>\n'
               % (first, titles),
               '  </thead>\n']
        if not groups:
            note = 'No Differences Found' if context else 'Empty File'
            blank = '<td class="diff_text" colspan="2">%s</td>' % note
            out.extend(['  <tbody>\n',
                        '    <tr><td class="diff_next"></td>%s%s</tr>\n'
                        % (blank, blank),
                        '  </tbody>\n'])
        for group in groups:
            out.append('  <tbody>\n')
            for left, right, _ in group:
                out.append('    <tr><td class="diff_next">%s</td>%s%s</tr>\n'
                           % (next(navigation),
                              _cell_pair(table_id + '_old', left),
                              _cell_pair(table_id + '_new', right)))
            out.append('  </tbody>\n')
        out.append('</table>\n')
        return ''.join(out)

    def _lay_out(self, rows):
        # Widen the tabs of every cell, then, with a positive wrapcolumn,
        # cut each side into pieces of that many columns; a row becomes as
        # many rows as its longer side needs and the shorter side goes on
        # with blank cells.  Gap markers (None) pass through.
        size = self._tab_width
        width = self._wrap_width
        laid = []
        for row in rows:
            if row is None:
                laid.append(row)
                continue
            left, right, changed = row
            sides = [(number, _widen_tabs(segments, size), whole)
                     for number, segments, whole in (left, right)]
            if not width or width <= 0:
                laid.append((sides[0], sides[1], changed))
                continue
            for pair in zip_longest(_cut_cell(sides[0], width),
                                    _cut_cell(sides[1], width),
                                    fillvalue=_BLANK_CELL):
                laid.append(pair + (changed,))
        return laid
