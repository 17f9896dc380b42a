"""A lexical analyser for shell-like syntax: split command lines into
words, quote strings for the shell, and a configurable tokenizer."""

import os
import re
import sys
from collections import deque
from io import StringIO

__all__ = ["shlex", "split", "quote", "join"]


class shlex:
    """A tokenizer for shell-like text. In POSIX mode quotes may appear
    within words and are removed, and the escape character works; in
    compatibility mode (the default) quotes are kept in the tokens."""

    def __init__(self, instream=None, infile=None, posix=False,
                 punctuation_chars=False):
        if isinstance(instream, str):
            instream = StringIO(instream)
        if instream is not None:
            self.instream = instream
            self.infile = infile
        else:
            self.instream = sys.stdin
            self.infile = None
        self.posix = posix
        self.eof = None if posix else ''
        self.commenters = '#'
        self.wordchars = ('abcdfeghijklmnopqrstuvwxyz'
                          'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_')
        if self.posix:
            self.wordchars += ('ßàáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ'
                               'ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ')
        self.whitespace = ' \t\r\n'
        self.whitespace_split = False
        self.quotes = '\'"'
        self.escape = '\\'
        self.escapedquotes = '"'
        self.state = ' '
        self.pushback = deque()
        self.lineno = 1
        self.debug = 0
        self.token = ''
        self.filestack = deque()
        self.source = None
        if not punctuation_chars:
            punctuation_chars = ''
        elif punctuation_chars is True:
            punctuation_chars = '();<>|&'
        self._punctuation_chars = punctuation_chars
        self._pending = []          # characters read ahead and given back
        if punctuation_chars:
            # Characters common in file names and options join words.
            self.wordchars += '~-./*?='
            self.wordchars = ''.join(c for c in self.wordchars
                                     if c not in punctuation_chars)

    @property
    def punctuation_chars(self):
        return self._punctuation_chars

    def push_token(self, tok):
        """Push a token back; the next get_token() returns it."""
        self.pushback.appendleft(tok)

    def push_source(self, newstream, newfile=None):
        """Read from newstream until it ends, then go back to the current
        input."""
        if isinstance(newstream, str):
            newstream = StringIO(newstream)
        self.filestack.appendleft((self.infile, self.instream, self.lineno))
        self.infile = newfile
        self.instream = newstream
        self.lineno = 1

    def pop_source(self):
        """Close the current input and go back to the one before it."""
        self.instream.close()
        (self.infile, self.instream, self.lineno) = self.filestack.popleft()
        self.state = ' '

    def get_token(self):
        """The next token: a pushed-back one, or one read from the input
        (following source inclusions); eof at the end."""
        if self.pushback:
            return self.pushback.popleft()
        raw = self.read_token()
        if self.source is not None:
            while raw == self.source:
                spec = self.sourcehook(self.read_token())
                if spec:
                    newfile, newstream = spec
                    self.push_source(newstream, newfile)
                raw = self.get_token()
        while raw == self.eof:
            if not self.filestack:
                return self.eof
            self.pop_source()
            raw = self.get_token()
        return raw

    # -- reading characters

    def _getc(self):
        if self._pending:
            c = self._pending.pop()
        else:
            c = self.instream.read(1)
            if c == '\n':
                self.lineno += 1
        return c

    def _ungetc(self, c):
        if c:
            self._pending.append(c)

    def _skip_comment(self):
        self.instream.readline()
        self.lineno += 1

    # -- tokens

    def read_token(self):
        """Read one raw token from the input (no pushback, no source
        inclusion)."""
        if self.state is None:
            return self.eof
        while True:
            c = self._getc()
            if c == '':
                self.state = None
                return self.eof
            if c in self.whitespace:
                continue
            if c in self.commenters:
                self._skip_comment()
                continue
            break
        self.state = ' '
        if c in self._punctuation_chars:
            token = c
            while True:
                n = self._getc()
                if n and n in self._punctuation_chars:
                    token += n
                else:
                    self._ungetc(n)
                    return token
        if self.posix:
            return self._read_posix_word(c)
        return self._read_compat_word(c)

    def _word_char(self, c):
        if c in self.wordchars:
            return True
        return (self.whitespace_split and c not in self.whitespace
                and c not in self._punctuation_chars and c not in self.commenters)

    def _read_compat_word(self, c):
        if c in self.quotes:
            token = c
            while True:
                n = self._getc()
                if n == '':
                    raise ValueError("No closing quotation")
                token += n
                if n == c:
                    return token
        if not self._word_char(c):
            return c
        token = c
        while True:
            n = self._getc()
            if n == '':
                return token
            if n in self.whitespace:
                return token
            if n in self.commenters:
                self._skip_comment()
                return token
            if self._word_char(n) or n in self.quotes:
                token += n
            else:
                self._ungetc(n)
                return token

    def _read_posix_word(self, c):
        parts = []
        quoted = False
        while True:
            if c == '':
                break
            if c in self.quotes:
                quoted = True
                self._read_quoted(c, parts)
            elif c in self.escape:
                n = self._getc()
                if n == '':
                    raise ValueError("No escaped character")
                parts.append(n)
            elif self._word_char(c):
                parts.append(c)
            elif c in self.whitespace:
                break
            elif c in self.commenters:
                self._skip_comment()
                break
            else:
                if not parts and not quoted:
                    return c
                self._ungetc(c)
                break
            c = self._getc()
        return ''.join(parts)

    def _read_quoted(self, quote, parts):
        escapes = quote in self.escapedquotes
        while True:
            n = self._getc()
            if n == '':
                raise ValueError("No closing quotation")
            if n == quote:
                return
            if escapes and n in self.escape:
                m = self._getc()
                if m == '':
                    raise ValueError("No escaped character")
                # Within these quotes the escape only protects the quote
                # itself and the escape character.
                if m != quote and m not in self.escape:
                    parts.append(n)
                parts.append(m)
            else:
                parts.append(n)

    def sourcehook(self, newfile):
        """(name, open file) for a source request."""
        if newfile[0] == '"':
            newfile = newfile[1:-1]
        if isinstance(self.infile, str) and not os.path.isabs(newfile):
            newfile = os.path.join(os.path.dirname(self.infile), newfile)
        return (newfile, open(newfile, "r"))

    def error_leader(self, infile=None, lineno=None):
        """A leader for error messages in the format of C compilers."""
        if infile is None:
            infile = self.infile
        if lineno is None:
            lineno = self.lineno
        return "\"%s\", line %d: " % (infile, lineno)

    def __iter__(self):
        return self

    def __next__(self):
        token = self.get_token()
        if token == self.eof:
            raise StopIteration
        return token


def split(s, comments=False, posix=True):
    """Split s into words as a POSIX shell would."""
    if s is None:
        raise ValueError("s argument must not be None")
    lex = shlex(s, posix=posix)
    lex.whitespace_split = True
    if not comments:
        lex.commenters = ''
    return list(lex)


def join(split_command):
    """The words quoted for a shell and joined by spaces."""
    return ' '.join(quote(arg) for arg in split_command)


_find_unsafe = re.compile(r'[^\w@%+=:,./-]', re.ASCII).search


def quote(s):
    """s made safe as a single shell word."""
    if not s:
        return "''"
    if not isinstance(s, str):
        raise TypeError("expected string object, got %r" % type(s).__name__)
    if _find_unsafe(s) is None:
        return s
    # Single quotes protect everything but a single quote, which is
    # closed, given in double quotes, and reopened.
    return "'" + s.replace("'", "'\"'\"'") + "'"
