"""Detect ambiguous indentation: lines whose nesting would change with the
size of a tab.

Run as "python -m tabnanny [-v] [-q] file_or_dir ..." or call check().
"""

# Design
# ------
# An indentation is a string of blanks and tabs; `_Margin` holds it and can
# tell its column under any tab size.  Two margins are compared for every
# tab size from 1 up to one more than the longer margin's length: past
# that, every tab reaches the next multiple of the size and the columns
# grow linearly, so the sizes checked decide all the larger ones.  The
# sizes at which a comparison fails are the "witnesses" that the message
# names.
#
# process_tokens walks the tokens keeping a stack of the margins of open
# blocks: an INDENT must be deeper than the block it opens under every tab
# size, and the first token of a logical line must sit exactly at the open
# block's margin under every tab size.

import os
import sys
import tokenize

__all__ = ["check", "NannyNag", "process_tokens"]

verbose = 0
filename_only = 0


def _complain(*args):
    """Write the arguments to standard error, space-separated."""
    sys.stderr.write(" ".join(str(arg) for arg in args) + "\n")


class NannyNag(Exception):
    """Raised by process_tokens on ambiguous indentation."""

    def __init__(self, lineno, msg, line):
        self.lineno, self.msg, self.line = lineno, msg, line

    def get_lineno(self):
        return self.lineno

    def get_msg(self):
        return self.msg

    def get_line(self):
        return self.line


class _Margin:
    """The leading blanks and tabs of a line."""

    def __init__(self, text):
        end = 0
        while end < len(text) and text[end] in " \t":
            end += 1
        self.text = text[:end]

    def column(self, tabsize):
        col = 0
        for ch in self.text:
            if ch == "\t":
                col = (col // tabsize + 1) * tabsize
            else:
                col += 1
        return col

    def _sizes(self, other):
        return range(1, max(len(self.text), len(other.text)) + 2)

    def unequal_at(self, other):
        """Tab sizes at which the two margins reach different columns."""
        return [t for t in self._sizes(other)
                if self.column(t) != other.column(t)]

    def not_shallower_at(self, other):
        """Tab sizes at which this margin is not left of other."""
        return [t for t in self._sizes(other)
                if self.column(t) >= other.column(t)]


def _witness_text(sizes):
    return "at tab size%s %s" % ("s" if len(sizes) > 1 else "",
                                 ", ".join(str(t) for t in sizes))


_SKIPPED = frozenset({tokenize.COMMENT, tokenize.NL})


def process_tokens(tokens):
    """Check the indentation of a token stream (as tokenize gives it);
    raise NannyNag at the first ambiguous line."""
    blocks = [_Margin("")]
    line_starts = False
    for kind, _, start, _, line in tokens:
        if kind == tokenize.NEWLINE:
            # The next token that is not a comment begins a logical line.
            line_starts = True
        elif kind == tokenize.INDENT:
            line_starts = False
            margin = _Margin(line)
            bad = blocks[-1].not_shallower_at(margin)
            if bad:
                raise NannyNag(start[0],
                               "indent not greater e.g. " + _witness_text(bad),
                               line)
            blocks.append(margin)
        elif kind == tokenize.DEDENT:
            line_starts = True
            del blocks[-1]
        elif line_starts and kind not in _SKIPPED:
            line_starts = False
            bad = blocks[-1].unequal_at(_Margin(line))
            if bad:
                raise NannyNag(start[0],
                               "indent not equal e.g. " + _witness_text(bad),
                               line)


def check(file):
    """Check a file, or every .py file under a directory, printing what
    is found (see the module flags verbose and filename_only)."""
    if os.path.isdir(file) and not os.path.islink(file):
        if verbose:
            print("%r: listing directory" % (file,))
        for name in os.listdir(file):
            path = os.path.join(file, name)
            if ((os.path.isdir(path) and not os.path.islink(path))
                    or os.path.normcase(name[-3:]) == ".py"):
                check(path)
        return

    try:
        source = tokenize.open(file)
    except OSError as err:
        _complain("%r: I/O Error: %s" % (file, err))
        return
    if verbose > 1:
        print("checking %r ..." % file)
    try:
        with source:
            process_tokens(tokenize.generate_tokens(source.readline))
    except tokenize.TokenError as err:
        _complain("%r: Token Error: %s" % (file, err))
        return
    except IndentationError as err:
        _complain("%r: Indentation Error: %s" % (file, err))
        return
    except SyntaxError as err:
        _complain("%r: Syntax Error: %s" % (file, err))
        return
    except NannyNag as nag:
        lineno, line = nag.get_lineno(), nag.get_line()
        if verbose:
            print("%r: *** Line %d: trouble in tab city! ***" % (file, lineno))
            print("offending line: %r" % (line,))
            print(nag.get_msg())
        else:
            shown = '"%s"' % file if " " in file else file
            if filename_only:
                print(shown)
            else:
                print(shown, lineno, repr(line))
        return
    if verbose:
        print("%r: Clean bill of health." % (file,))


def main():
    """The command line: [-v] [-q] file_or_dir ..."""
    import getopt
    global verbose, filename_only
    try:
        opts, args = getopt.getopt(sys.argv[1:], "qv")
    except getopt.error as err:
        _complain(err)
        return
    for opt, _ in opts:
        if opt == "-q":
            filename_only += 1
        elif opt == "-v":
            verbose += 1
    if not args:
        _complain("Usage:", sys.argv[0], "[-v] file_or_directory ...")
        return
    for arg in args:
        check(arg)


if __name__ == "__main__":
    main()
