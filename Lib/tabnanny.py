"""Detect ambiguous indentation: lines whose nesting would change with the
size of a tab.

Run as "python -m tabnanny [-v] [-q] file_or_dir ..." or call check().
"""

# Design
# ------
# A margin is the run of blanks and tabs that starts a line, kept as a
# plain string; `_column` says where it ends for a given tab size.  Two
# margins are compared under every tab size from 1 to one past the longer
# margin's length: once the size exceeds that length, a margin ends at
# (number of tabs * size + blanks after its last tab), so larger sizes
# add nothing new.  A report names the sizes at which the comparison fails.
#
# `_statement_starts` reduces the token stream to one item per logical
# line: the token its margin is read from and how the block depth changes
# there (+1 when it opens a block, -n when it closes n, else 0).
# process_tokens keeps the margins of the open blocks: a line opening a
# block must end further right than the enclosing block under every tab
# size, any other line exactly where its block does.
#
# check() walks directories itself (in name order, never through a link)
# and hands each file to `_scan_file`, which reports to stdout what it
# finds in the indentation and to stderr why a file could not be read.

import getopt
import operator
import os
import sys
import tokenize

__all__ = ["check", "NannyNag", "process_tokens"]

verbose = 0
filename_only = 0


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


def _column(margin, tabsize):
    col = 0
    for ch in margin:
        col = (col // tabsize + 1) * tabsize if ch == "\t" else col + 1
    return col


def _margin(line):
    return line[:len(line) - len(line.lstrip(" \t"))]


def _failing_sizes(inner, outer, relation):
    """The tab sizes at which relation(column of inner, column of outer)
    is false."""
    last = max(len(inner), len(outer)) + 1
    return [size for size in range(1, last + 1)
            if not relation(_column(inner, size), _column(outer, size))]


def _size_list(sizes):
    return "at tab size%s %s" % ("s" if len(sizes) > 1 else "",
                                 ", ".join(map(str, sizes)))


# Tokens that never begin a logical line.
_LAYOUT = frozenset({tokenize.COMMENT, tokenize.NL, tokenize.ENCODING})


def _statement_starts(tokens):
    shift = 0
    in_line = False
    for token in tokens:
        kind = token[0]
        if kind == tokenize.NEWLINE:
            in_line = False
        elif kind == tokenize.DEDENT:
            shift -= 1
        elif kind == tokenize.INDENT:
            # The rest of the line adds nothing: its margin is this one.
            yield token, 1
            shift, in_line = 0, True
        elif not in_line and kind not in _LAYOUT:
            yield token, shift
            shift, in_line = 0, True


def process_tokens(tokens):
    """Check the indentation of a token stream (as tokenize gives it);
    raise NannyNag at the first ambiguous line."""
    open_blocks = []
    for token, shift in _statement_starts(tokens):
        if shift < 0:
            del open_blocks[shift:]
        line = token[4]
        here = _margin(line)
        outer = open_blocks[-1] if open_blocks else ""
        if shift > 0:
            sizes = _failing_sizes(here, outer, operator.gt)
            what = "indent not greater e.g. "
            open_blocks.append(here)
        else:
            sizes = _failing_sizes(here, outer, operator.eq)
            what = "indent not equal e.g. "
        if sizes:
            raise NannyNag(token[2][0], what + _size_list(sizes), line)


def _shown_name(path):
    # Plain report lines separate their fields with blanks, so a path that
    # holds one is put in double quotes.
    return '"%s"' % path if " " in path else path


def _tell_nag(path, nag):
    if verbose:
        print("%r: *** Line %d: trouble in tab city! ***"
              % (path, nag.get_lineno()))
        print("offending line: %r" % (nag.get_line(),))
        print(nag.get_msg())
    elif filename_only:
        print(_shown_name(path))
    else:
        print(_shown_name(path), nag.get_lineno(), repr(nag.get_line()))


# How a file that cannot be read as Python is reported; the first entry
# whose class matches names the failure.
_READ_FAILURES = (
    (tokenize.TokenError, "Token Error"),
    (IndentationError, "Indentation Error"),
    (SyntaxError, "Syntax Error"),
)


def _scan_file(path):
    try:
        source = tokenize.open(path)
    except OSError as err:
        print("%r: I/O Error: %s" % (path, err), file=sys.stderr)
        return
    if verbose > 1:
        print("checking %r ..." % (path,))
    with source:
        try:
            process_tokens(tokenize.generate_tokens(source.readline))
        except NannyNag as nag:
            _tell_nag(path, nag)
            return
        except (tokenize.TokenError, SyntaxError) as err:
            label = next(text for kind, text in _READ_FAILURES
                         if isinstance(err, kind))
            print("%r: %s: %s" % (path, label, err), file=sys.stderr)
            return
    if verbose:
        print("%r: Clean bill of health." % (path,))


def _is_real_dir(path):
    # Directories reached through a symbolic link are not entered.
    return os.path.isdir(path) and not os.path.islink(path)


def check(file):
    """Check a file, or every .py file under a directory, printing what
    is found (see the module flags verbose and filename_only)."""
    if not _is_real_dir(file):
        _scan_file(file)
        return
    if verbose:
        print("%r: listing directory" % (file,))
    for name in sorted(os.listdir(file)):
        path = os.path.join(file, name)
        if _is_real_dir(path):
            check(path)
        elif os.path.normcase(name).endswith(".py"):
            _scan_file(path)


def main():
    """The command line: [-v] [-q] file_or_dir ..."""
    global verbose, filename_only
    try:
        flags, paths = getopt.getopt(sys.argv[1:], "qv")
    except getopt.GetoptError as err:
        print(err, file=sys.stderr)
        return
    given = [flag for flag, _ in flags]
    verbose = verbose + given.count("-v")
    filename_only = filename_only + given.count("-q")
    if not paths:
        print("Usage: %s [-v] file_or_directory ..." % sys.argv[0],
              file=sys.stderr)
        return
    for path in paths:
        check(path)


if __name__ == "__main__":
    main()
