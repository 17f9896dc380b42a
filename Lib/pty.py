"""Pseudo-terminal utilities: opening a pair, forking a child whose
controlling terminal is a new pseudo-terminal, and running a program on
one with its input and output relayed to this process's own."""

# How spawn() works: the child execs the program on the slave end; the
# parent switches its own standard input to raw mode when it is a terminal
# (_raw_stdin gives back the mode to put back, or None), relays bytes both
# ways until the child's side ends, then closes the master end, puts the
# terminal mode back and reaps the child. The two ways are _Direction
# records (source, reader, sink, whether its end is the child's end); the
# relay loops over those ready to read, with select (_relay_select) or, where
# select is missing, with threads (_relay_threads). Readers not given by the
# caller are _default_read.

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


class _Direction:
    # One way bytes travel during spawn(): read from `source` with `read`,
    # written whole to `sink`. `from_child` marks the child's output: its
    # end (an empty read, or the EIO Linux gives once the child's side of
    # the terminal is closed) ends the relay, while the end of standard
    # input only stops that direction.
    __slots__ = ("source", "read", "sink", "from_child")

    def __init__(self, source, read, sink, from_child):
        self.source, self.read, self.sink, self.from_child = source, read, sink, from_child

    def carry(self):
        # Moves what one read gives; False once the source has ended.
        try:
            data = self.read(self.source)
        except OSError:
            if not self.from_child:
                raise
            data = b""
        if not data:
            return False
        view = memoryview(data)
        while view:
            view = view[os.write(self.sink, view):]
        return True


def _default_read(fd):
    return os.read(fd, _CHUNK)


def _relay_select(select, directions):
    # The child's output first when both sides are ready, so what it wrote
    # last is shown before its end stops the relay.
    live = list(directions)
    while True:
        ready = select.select([d.source for d in live], [], [])[0]
        for d in [d for d in live if d.source in ready]:
            if d.carry():
                continue
            if d.from_child:
                return
            live.remove(d)


def _relay_threads(directions):
    # Without select: a daemon thread for each direction that may stop on
    # its own (its errors end it quietly), this thread for the child's
    # output.
    import threading

    def run(direction):
        try:
            while direction.carry():
                pass
        except OSError:
            pass

    for d in directions:
        if not d.from_child:
            threading.Thread(target=run, args=(d,), daemon=True).start()
    for d in directions:
        if d.from_child:
            while d.carry():
                pass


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
    directions = (
        _Direction(master_fd, _default_read if master_read is None else master_read, STDOUT_FILENO, True),
        _Direction(STDIN_FILENO, _default_read if stdin_read is None else stdin_read, master_fd, False),
    )
    saved_mode = _raw_stdin()
    try:
        try:
            import select
        except ImportError:
            _relay_threads(directions)
        else:
            _relay_select(select, directions)
    finally:
        os.close(master_fd)
        if saved_mode is not None:
            # TCSAFLUSH drops keys typed in raw mode that the child never
            # took, so they do not reach the next reader as commands.
            tty.tcsetattr(STDIN_FILENO, tty.TCSAFLUSH, saved_mode)
    _, status = os.waitpid(pid, 0)
    return status
