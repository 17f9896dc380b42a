"""Pseudo-terminal utilities: opening a pair, forking a child whose
controlling terminal is a new pseudo-terminal, and running a program on
one with its input and output relayed to this process's own."""

# How spawn() works: the child execs the program on the slave end; the
# parent switches its own standard input to raw mode when it is a terminal
# (_raw_stdin gives back the mode to put back, or None), relays bytes both
# ways until the child's side ends (_relay_select, or _relay_threads where
# select is missing), then closes the master end, puts the terminal mode
# back and reaps the child. Readers not given by the caller are
# _read_chunk.

import os
import sys
import tty

__all__ = ["openpty", "fork", "spawn"]

# Names programs use for the standard descriptors and for the pid that
# fork() gives the child.
STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO = range(3)
CHILD = 0

# The most one default read takes.
_CHUNK = 1024


def openpty():
    """Open a new pseudo-terminal pair; return (master_fd, slave_fd)."""
    return os.openpty()


def fork():
    """Fork, making the child's controlling terminal (and its standard
    input, output and error) the slave end of a new pseudo-terminal.

    Returns (pid, fd): in the parent, the child's pid and the master end,
    connected to the child's terminal; in the child, CHILD and a file
    descriptor that is not open."""
    if hasattr(os, "forkpty"):
        return os.forkpty()
    master_fd, slave_fd = openpty()
    pid = os.fork()
    if pid == CHILD:
        os.close(master_fd)
        # A new session with the slave as its controlling terminal and as
        # the standard streams; the slave descriptor itself is closed.
        os.login_tty(slave_fd)
    else:
        os.close(slave_fd)
    return pid, master_fd


def _read_chunk(fd):
    return os.read(fd, _CHUNK)


def _write_all(fd, data):
    while data:
        n = os.write(fd, data)
        data = data[n:]


def _relay_select(select, master_fd, master_read, stdin_read):
    fds = [master_fd, STDIN_FILENO]
    while master_fd in fds:
        readable = select.select(fds, [], [])[0]
        if master_fd in readable:
            try:
                data = master_read(master_fd)
            except OSError:
                # Linux reports the end of the child's terminal as EIO.
                data = b""
            if not data:
                return
            os.write(STDOUT_FILENO, data)
        if STDIN_FILENO in readable:
            data = stdin_read(STDIN_FILENO)
            if not data:
                fds.remove(STDIN_FILENO)
            else:
                _write_all(master_fd, data)


def _relay_threads(master_fd, master_read, stdin_read):
    # Without select, a daemon thread carries standard input to the child
    # while this thread carries the child's output back.
    import threading

    def pump_stdin():
        try:
            while True:
                data = stdin_read(STDIN_FILENO)
                if not data:
                    return
                _write_all(master_fd, data)
        except OSError:
            return

    threading.Thread(target=pump_stdin, daemon=True).start()
    while True:
        try:
            data = master_read(master_fd)
        except OSError:
            data = b""
        if not data:
            return
        os.write(STDOUT_FILENO, data)


def _raw_stdin():
    # Raw mode for standard input while the child owns the keyboard; the
    # earlier mode, or None when standard input is no terminal.
    if not os.isatty(STDIN_FILENO):
        return None
    return tty.setraw(STDIN_FILENO)


def spawn(argv, master_read=None, stdin_read=None):
    """Run the program argv (a list, or a string naming the program) on a
    new pseudo-terminal, relaying this process's standard input to it and
    its output to this process's standard output.

    master_read(fd) reads the child's output from the master end and
    stdin_read(fd) reads standard input; each returns bytes, and an empty
    result means end of file. Left out, each reads up to 1024 bytes at a
    time. Returns the child's wait status as os.waitpid() gives it."""
    if isinstance(argv, str):
        argv = (argv,)
    sys.audit("pty.spawn", argv)
    pid, master_fd = fork()
    if pid == CHILD:
        try:
            os.execlp(argv[0], *argv)
        finally:
            os._exit(127)
    if master_read is None:
        master_read = _read_chunk
    if stdin_read is None:
        stdin_read = _read_chunk
    saved_mode = _raw_stdin()
    try:
        try:
            import select
        except ImportError:
            _relay_threads(master_fd, master_read, stdin_read)
        else:
            _relay_select(select, master_fd, master_read, stdin_read)
    finally:
        os.close(master_fd)
        if saved_mode is not None:
            # TCSAFLUSH drops keys typed in raw mode that the child never
            # took, so they do not reach the next reader as commands.
            tty.tcsetattr(STDIN_FILENO, tty.TCSAFLUSH, saved_mode)
    _, status = os.waitpid(pid, 0)
    return status
