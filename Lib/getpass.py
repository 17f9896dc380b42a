"""Reading a password without echoing it, and the login name of the user.

getpass() prompts on the controlling terminal (/dev/tty) with echo turned
off through termios. Without a terminal it warns (GetPassWarning) and
reads a line from sys.stdin, which then echoes."""

import io
import os
import sys

__all__ = ["getpass", "getuser", "GetPassWarning"]


class GetPassWarning(UserWarning):
    pass


def _check_echo_char(echo_char):
    if echo_char is None:
        return
    if not isinstance(echo_char, str):
        raise TypeError("'echo_char' must be a str or None, not %s" % type(echo_char).__name__)
    if not (echo_char.isascii() and echo_char.isprintable() and echo_char):
        raise ValueError("'echo_char' must be a printable ASCII string, got: %r" % (echo_char,))


def _write_prompt(stream, prompt):
    try:
        stream.write(prompt)
    except UnicodeEncodeError:
        # The prompt as the stream's encoding can carry it.
        encoding = getattr(stream, "encoding", None) or "ascii"
        stream.write(prompt.encode(encoding, "replace").decode(encoding))
    stream.flush()


def _read_masked(fd, stream, echo_char, erase):
    # Reads a line one byte at a time (the terminal is in non-canonical
    # mode), writing echo_char for each character and taking back the last
    # one for the erase character.
    chars = []
    while True:
        b = os.read(fd, 1)
        if not b or b in (b"\n", b"\r"):
            break
        if b == b"\x03":
            raise KeyboardInterrupt
        if b in (erase, b"\x7f", b"\x08"):
            if chars:
                chars.pop()
                stream.write("\b \b" * len(echo_char))
                stream.flush()
            continue
        chars.append(b)
        stream.write(echo_char)
        stream.flush()
    return b"".join(chars).decode("utf-8", "replace")


def _tty_getpass(fd, stream, prompt, echo_char=None):
    # The password from the terminal fd, with echo off while it is typed
    # (or echo_char for each character); the terminal's settings are put
    # back whatever happens.
    import termios
    old = termios.tcgetattr(fd)
    new = list(old)
    new[3] &= ~termios.ECHO
    if echo_char is not None:
        new[3] &= ~termios.ICANON
        new[6] = list(old[6])
        new[6][termios.VMIN] = 1
        new[6][termios.VTIME] = 0
    try:
        termios.tcsetattr(fd, termios.TCSAFLUSH, new)
        _write_prompt(stream, prompt)
        if echo_char is not None:
            erase = old[6][termios.VERASE]
            if isinstance(erase, int):
                erase = bytes([erase])
            return _read_masked(fd, stream, echo_char, erase)
        line = b""
        while not line.endswith(b"\n"):
            chunk = os.read(fd, 1024)
            if not chunk:
                if not line:
                    raise EOFError
                break
            line += chunk
        return line.decode("utf-8", "replace").rstrip("\n").rstrip("\r")
    finally:
        termios.tcsetattr(fd, termios.TCSAFLUSH, old)
        stream.write("\n")
        stream.flush()


def _fallback_getpass(prompt, stream):
    import warnings
    warnings.warn("Can not control echo on the terminal.", GetPassWarning, stacklevel=3)
    if stream is None:
        stream = sys.stderr
    print("Warning: Password input may be echoed.", file=stream)
    _write_prompt(stream, prompt)
    line = sys.stdin.readline()
    if not line:
        raise EOFError
    return line[:-1] if line.endswith("\n") else line


def getpass(prompt="Password: ", stream=None, *, echo_char=None):
    """Prompt for a password on the terminal with echo turned off (or with
    echo_char shown for each character) and return it without its line
    end. The prompt goes to stream, by default the terminal. EOFError at
    the end of the input."""
    _check_echo_char(echo_char)
    try:
        fd = os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY)
    except OSError:
        return _fallback_getpass(prompt, stream)
    try:
        import termios
        try:
            termios.tcgetattr(fd)
        except termios.error:
            return _fallback_getpass(prompt, stream)
        if stream is None:
            tty_out = io.TextIOWrapper(io.FileIO(os.dup(fd), "w"), encoding="utf-8", errors="replace")
            try:
                return _tty_getpass(fd, tty_out, prompt, echo_char)
            finally:
                tty_out.close()
        return _tty_getpass(fd, stream, prompt, echo_char)
    finally:
        os.close(fd)


def getuser():
    """The login name of the user: the first non-empty one of the
    environment variables LOGNAME, USER, LNAME and USERNAME, else the name
    of the real user id in the password database. OSError when neither
    gives one."""
    for name in ("LOGNAME", "USER", "LNAME", "USERNAME"):
        user = os.environ.get(name)
        if user:
            return user
    try:
        import pwd
        return pwd.getpwuid(os.getuid())[0]
    except (ImportError, KeyError) as e:
        raise OSError("No username set in the environment") from e
