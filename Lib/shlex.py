"""A lexical analyser for shell-like syntax, and split/join/quote helpers."""

# How this module is put together
#
# A shlex object reads its input one character at a time through _take(),
# which serves characters given back by _give_back() first and counts the
# newlines it reads into lineno.  Each input source is that stream plus its
# name, line number and given-back characters; push_source() saves the four
# on _saved_sources and pop_source() restores them.
#
# read_token() scans one token by hand-written descent rather than a table:
# _scan() skips blanks and comments and looks at the first character, then
# hands over to _word() (a run of word characters, with quoted and escaped
# pieces in POSIX mode), _quoted() (up to the closing quote), _escaped() (the
# character after an escape) or _punctuation() (a run of punctuation_chars).
# They all append to one list of characters, which read_token() joins into
# the token; when scanning fails, that list is left in the token attribute so
# that the caller can see how far the lexer got.
#
# get_token() adds the two things read_token() ignores: tokens pushed back by
# push_token() (kept on _pushed, last in first out) and source requests.

import os
import sys
from io import StringIO

__all__ = ["shlex", "split", "quote", "join"]

_ASCII_WORD = ("abcdefghijklmnopqrstuvwxyz"
               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
# The Latin-1 letters that POSIX mode adds: U+00C0-U+00FF without the
# multiplication and division signs.
_LATIN1_WORD = "".join(chr(c) for c in range(0xC0, 0x100) if c not in (0xD7, 0xF7))
_SHELL_PUNCTUATION = "();<>|&"
# Characters that join words when punctuation_chars is used, so that file
# names and globs stay whole.
_PUNCTUATION_WORD_EXTRA = "~-./*?="


class shlex:
    """A lexer for simple shell-like syntax, reading from a string or a stream."""

    def __init__(self, instream=None, infile=None, posix=False,
                 punctuation_chars=False):
        if isinstance(instream, str):
            instream = StringIO(instream)
        elif instream is None:
            instream = sys.stdin
        self.instream = instream
        self.infile = infile
        self.posix = posix
        self.eof = None if posix else ""
        self.commenters = "#"
        self.wordchars = _ASCII_WORD + _LATIN1_WORD if posix else _ASCII_WORD
        self.whitespace = " \t\r\n"
        self.whitespace_split = False
        self.quotes = "'\""
        self.escape = "\\"
        self.escapedquotes = '"'
        self.lineno = 1
        self.debug = 0
        self.token = ""
        self.source = None
        if punctuation_chars is True:
            punctuation_chars = _SHELL_PUNCTUATION
        elif not punctuation_chars:
            punctuation_chars = ""
        self._punctuation_chars = punctuation_chars
        if punctuation_chars:
            self.wordchars = "".join(
                c for c in self.wordchars + _PUNCTUATION_WORD_EXTRA
                if c not in punctuation_chars)
        self._pushed = []
        self._given_back = []
        self._saved_sources = []

    @property
    def punctuation_chars(self):
        """The characters whose runs form tokens of their own (read-only)."""
        return self._punctuation_chars

    # -- tokens ------------------------------------------------------------

    def push_token(self, tok):
        """Push tok back; the next get_token() returns it."""
        if self.debug >= 1:
            print(f"shlex: push_token {tok!r}")
        self._pushed.append(tok)

    def get_token(self):
        """Return the next token, or eof at the end of all input."""
        if self._pushed:
            tok = self._pushed.pop()
            if self.debug >= 1:
                print(f"shlex: get_token returns pushed {tok!r}")
            return tok
        while True:
            tok = self.read_token()
            if self.source is not None and tok == self.source:
                request = self.sourcehook(self.read_token())
                if request:
                    newfile, newstream = request
                    self.push_source(newstream, newfile)
                continue
            if tok == self.eof and self._saved_sources:
                self.pop_source()
                continue
            if self.debug >= 1:
                print(f"shlex: get_token returns {tok!r}")
            return tok

    def read_token(self):
        """Scan one raw token, ignoring pushed tokens and source requests."""
        chars = []
        try:
            found = self._scan(chars)
        except BaseException:
            self.token = "".join(chars)
            raise
        self.token = ""
        if not found:
            return self.eof
        return "".join(chars)

    def __iter__(self):
        return self

    def __next__(self):
        tok = self.get_token()
        if tok == self.eof:
            raise StopIteration
        return tok

    # -- sources -----------------------------------------------------------

    def sourcehook(self, newfile):
        """Open the file a source request names; return (name, stream)."""
        if newfile[:1] == '"':
            newfile = newfile[1:-1]
        # A relative name is taken from the directory of the file that
        # asked for it, when the current input is a named file.
        if isinstance(self.infile, str) and not os.path.isabs(newfile):
            newfile = os.path.join(os.path.dirname(self.infile), newfile)
        return (newfile, open(newfile, "r"))

    def push_source(self, newstream, newfile=None):
        """Read from newstream (a stream or a string) until it ends."""
        if isinstance(newstream, str):
            newstream = StringIO(newstream)
        self._saved_sources.append(
            (self.instream, self.infile, self.lineno, self._given_back))
        self.instream = newstream
        self.infile = newfile
        self.lineno = 1
        self._given_back = []
        if self.debug >= 1:
            where = newfile if newfile is not None else newstream
            print(f"shlex: reading from {where!r}")

    def pop_source(self):
        """Close the current input and go back to the one it interrupted."""
        self.instream.close()
        (self.instream, self.infile, self.lineno,
         self._given_back) = self._saved_sources.pop()
        if self.debug >= 1:
            print(f"shlex: back to {self.instream!r}, line {self.lineno}")

    def error_leader(self, infile=None, lineno=None):
        """Return the '"file", line N: ' prefix for an error message."""
        if infile is None:
            infile = self.infile
        if lineno is None:
            lineno = self.lineno
        return '"%s", line %d: ' % (infile, lineno)

    # -- characters --------------------------------------------------------

    def _take(self):
        # The next character, or "" at the end of the input.
        if self._given_back:
            return self._given_back.pop()
        c = self.instream.read(1)
        if c == "\n":
            self.lineno += 1
        return c

    def _give_back(self, c):
        self._given_back.append(c)

    def _skip_comment(self):
        # Drop the rest of the line; its newline still counts.
        if self.instream.readline().endswith("\n"):
            self.lineno += 1

    # -- the scanner -------------------------------------------------------

    def _scan(self, chars):
        # Fill chars with the next token; False when the input ends first.
        while True:
            c = self._take()
            if not c:
                return False
            if c in self.whitespace:
                continue
            if c in self.commenters:
                self._skip_comment()
                continue
            break
        if self.posix and c in self.escape:
            self._escaped(chars, c, None)
            self._word(chars)
        elif c in self.wordchars:
            chars.append(c)
            self._word(chars)
        elif c in self._punctuation_chars:
            chars.append(c)
            self._punctuation(chars)
        elif c in self.quotes:
            if self.posix:
                self._quoted(chars, c)
                self._word(chars)
            else:
                # Outside POSIX mode the quotes stay in the token, and the
                # closing one ends it.
                chars.append(c)
                self._quoted(chars, c)
        else:
            chars.append(c)
            if self.whitespace_split:
                self._word(chars)
        return True

    def _word(self, chars):
        # Continue a word up to whitespace, a comment or a character that
        # cannot be part of it (given back to start the next token).
        posix = self.posix
        while True:
            c = self._take()
            if not c or c in self.whitespace:
                return
            if c in self.commenters:
                self._skip_comment()
                return
            if posix and c in self.quotes:
                self._quoted(chars, c)
            elif posix and c in self.escape:
                self._escaped(chars, c, None)
            elif (c in self.wordchars or c in self.quotes
                  or (self.whitespace_split and c not in self._punctuation_chars)):
                chars.append(c)
            else:
                self._give_back(c)
                return

    def _quoted(self, chars, quote):
        # The text after an opening quote, up to and without the closing one
        # (which is kept outside POSIX mode).
        escapes = self.posix and quote in self.escapedquotes
        while True:
            c = self._take()
            if not c:
                raise ValueError("No closing quotation")
            if c == quote:
                if not self.posix:
                    chars.append(c)
                return
            if escapes and c in self.escape:
                self._escaped(chars, c, quote)
            else:
                chars.append(c)

    def _escaped(self, chars, escape, quote):
        # The character after an escape.  Inside quotes the escape only
        # works before that quote or another escape; otherwise it is kept.
        c = self._take()
        if not c:
            raise ValueError("No escaped character")
        if quote is not None and c != quote and c != escape:
            chars.append(escape)
        chars.append(c)

    def _punctuation(self, chars):
        # A run of punctuation characters; the character that ends it is
        # given back unless it is whitespace.
        while True:
            c = self._take()
            if not c:
                return
            if c in self._punctuation_chars:
                chars.append(c)
            else:
                if c not in self.whitespace:
                    self._give_back(c)
                return


def split(s, comments=False, posix=True):
    """Split the string s into words as a POSIX shell would."""
    if s is None:
        raise ValueError("s argument must not be None")
    lexer = shlex(s, posix=posix)
    lexer.whitespace_split = True
    if not comments:
        lexer.commenters = ""
    return list(lexer)


def join(split_command):
    """Join a list of words into one shell command line, quoting each."""
    return " ".join(quote(word) for word in split_command)


# Characters that never need quoting for a POSIX shell: ASCII letters and
# digits and a few marks.  str.translate() with this table deletes them, so
# a word that translates to nothing can go unquoted.
_UNQUOTED = dict.fromkeys(map(ord, _ASCII_WORD + "@%+=:,./-"))


def quote(s):
    """Return s quoted so that a POSIX shell reads it as one word."""
    if not isinstance(s, str):
        raise TypeError(f"quote() argument must be str, not {type(s).__name__}")
    if not s:
        return "''"
    if not s.translate(_UNQUOTED):
        return s
    # Inside single quotes nothing is special but the single quote, which
    # is written as the closing quote, a double-quoted one and a reopening.
    return "'" + s.replace("'", "'\"'\"'") + "'"
