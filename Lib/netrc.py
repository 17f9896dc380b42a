"""Read netrc files (the login data used by ftp and similar clients)."""

# Design
# - The whole file is read as text (UTF-8 first, the locale's encoding as a
#   fallback) and walked by a _Scanner holding the text, a position and the
#   current line number.  The scanner hands out words: a run of non-blank
#   characters or a double-quoted string, where a backslash makes the next
#   character literal in both.  A word starting with '#' read where a keyword
#   is expected is a comment running to the end of its line; a value (a host
#   name, login, password...) is taken as written, '#' included.
# - netrc._load drives the grammar: top-level keywords open a machine or
#   default entry, or a macro whose body is the raw lines up to a blank line.
#   An entry collects its fields in a dict until the next top-level keyword
#   or the end, then lands in self.hosts as (login, account, password).
# - When the file is the user's own ~/.netrc on POSIX, an entry with a
#   password (and a login other than "anonymous") requires the file to belong
#   to the user and to be closed to group and others.

import os
import stat

__all__ = ["netrc", "NetrcParseError"]


class NetrcParseError(Exception):
    """A netrc file could not be parsed."""

    def __init__(self, msg, filename=None, lineno=None):
        self.msg = msg
        self.filename = filename
        self.lineno = lineno
        Exception.__init__(self, msg)

    def __str__(self):
        return f"{self.msg} ({self.filename}, line {self.lineno})"


_BLANKS = frozenset(" \t\r\n")
_TOP_LEVEL = ("machine", "default", "macdef")
_FIELD_ALIASES = {"login": "login", "user": "login",
                  "account": "account", "password": "password"}


class _Scanner:
    def __init__(self, text):
        self.text = text
        self.pos = 0
        self.line = 1

    def _skip_blanks(self):
        text, pos, end = self.text, self.pos, len(self.text)
        while pos < end and text[pos] in _BLANKS:
            if text[pos] == "\n":
                self.line += 1
            pos += 1
        self.pos = pos

    def word(self, keyword_position=False):
        """Return the next word, or '' at the end of the text."""
        while True:
            self._skip_blanks()
            text, pos, end = self.text, self.pos, len(self.text)
            if pos >= end:
                return ""
            if keyword_position and text[pos] == "#":
                stop = text.find("\n", pos)
                self.pos = end if stop < 0 else stop
                continue
            break
        pieces = []
        quoted = text[pos] == '"'
        if quoted:
            pos += 1
        while pos < end:
            ch = text[pos]
            if quoted and ch == '"':
                pos += 1
                break
            if not quoted and ch in _BLANKS:
                break
            if ch == "\\" and pos + 1 < end:
                pos += 1
                ch = text[pos]
            if ch == "\n":
                self.line += 1
            pieces.append(ch)
            pos += 1
        self.pos = pos
        return "".join(pieces)

    def rest_of_line(self):
        """Skip to the start of the next line."""
        stop = self.text.find("\n", self.pos)
        if stop < 0:
            self.pos = len(self.text)
        else:
            self.pos = stop + 1
            self.line += 1

    def raw_line(self):
        """Return the next physical line with its newline ('' at the end)."""
        text, pos = self.text, self.pos
        stop = text.find("\n", pos)
        stop = len(text) if stop < 0 else stop + 1
        self.pos = stop
        piece = text[pos:stop]
        if piece.endswith("\n"):
            self.line += 1
        return piece


class netrc:
    """The parsed contents of a netrc file.

    hosts maps each machine name (and 'default') to a tuple
    (login, account, password); macros maps macro names to lists of lines.
    """

    def __init__(self, file=None):
        own_file = file is None
        if own_file:
            file = os.path.join(os.path.expanduser("~"), ".netrc")
        self.hosts = {}
        self.macros = {}
        with open(file, "rb") as stream:
            raw = stream.read()
            owner_fd = stream.fileno()
            try:
                text = raw.decode("utf-8")
            except UnicodeDecodeError:
                text = raw.decode(_locale_encoding())
            self._load(file, text, owner_fd if own_file else None)

    def _load(self, file, text, owner_fd):
        scan = _Scanner(text)
        word = scan.word(keyword_position=True)
        while word:
            where = scan.line
            if word == "macdef":
                name = scan.word()
                scan.rest_of_line()
                body = []
                while True:
                    line = scan.raw_line()
                    if not line:
                        raise NetrcParseError(
                            "Macro definition missing null line terminator.",
                            file, scan.line)
                    if line == "\n" or line == "\r\n":
                        break
                    body.append(line)
                self.macros[name] = body
                word = scan.word(keyword_position=True)
                continue
            if word == "machine":
                host = scan.word()
                if not host:
                    raise NetrcParseError("missing machine name", file, where)
            elif word == "default":
                host = "default"
            else:
                raise NetrcParseError(f"bad toplevel token {word!r}",
                                      file, where)
            fields = {"login": "", "account": "", "password": ""}
            saw_password = False
            while True:
                word = scan.word(keyword_position=True)
                if not word or word in _TOP_LEVEL:
                    break
                field = _FIELD_ALIASES.get(word)
                if field is None:
                    raise NetrcParseError(f"bad follower token {word!r}",
                                          file, scan.line)
                fields[field] = scan.word()
                if field == "password":
                    saw_password = True
            if (saw_password and owner_fd is not None and os.name == "posix"
                    and fields["login"] != "anonymous"):
                _check_private(owner_fd, file, where)
            self.hosts[host] = (fields["login"], fields["account"],
                                fields["password"])

    def authenticators(self, host):
        """Return (login, account, password) for host, else the default
        entry, else None."""
        found = self.hosts.get(host)
        if found is None:
            found = self.hosts.get("default")
        return found

    def __repr__(self):
        out = []
        for host, (login, account, password) in self.hosts.items():
            out.append(f"machine {host}\n\tlogin {login}\n")
            if account:
                out.append(f"\taccount {account}\n")
            out.append(f"\tpassword {password}\n")
        for name, lines in self.macros.items():
            out.append(f"macdef {name}\n")
            out.extend(lines)
            out.append("\n")
        return "".join(out)


def _locale_encoding():
    import locale
    return locale.getpreferredencoding(False)


def _check_private(fd, file, lineno):
    info = os.fstat(fd)
    me = os.getuid()
    if info.st_uid != me:
        raise NetrcParseError(
            f"~/.netrc file owner ({_user_name(info.st_uid)}) does not match"
            f" current user ({_user_name(me)})", file, lineno)
    if info.st_mode & (stat.S_IRWXG | stat.S_IRWXO):
        raise NetrcParseError(
            "~/.netrc access too permissive: access permissions must"
            " restrict access to only the owner", file, lineno)


def _user_name(uid):
    # The account name where the password database knows the id; the bare
    # number otherwise.
    try:
        from pwd import getpwuid
        entry = getpwuid(uid)
    except (ImportError, KeyError):
        return f"uid {uid}"
    return entry.pw_name


if __name__ == "__main__":
    print(netrc())
