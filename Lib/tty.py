"""Terminal modes: putting a terminal into raw or cbreak mode, over the
termios module (whose names this module also exports)."""

from termios import *

__all__ = ["cfmakeraw", "cfmakecbreak", "setraw", "setcbreak"]

# Indices into the attribute list of termios.tcgetattr().
IFLAG = 0
OFLAG = 1
CFLAG = 2
LFLAG = 3
ISPEED = 4
OSPEED = 5
CC = 6


def cfmakeraw(mode):
    """Change the attribute list mode (as tcgetattr returns it) in place to
    raw mode: no input or output processing, no echo, no signals from
    special characters, 8-bit characters, reads return after one byte."""
    mode[IFLAG] &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON)
    mode[OFLAG] &= ~OPOST
    mode[CFLAG] &= ~(CSIZE | PARENB)
    mode[CFLAG] |= CS8
    mode[LFLAG] &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN)
    # A copy of the control characters, so that a list shared with the
    # caller's earlier copy is not changed.
    mode[CC] = list(mode[CC])
    mode[CC][VMIN] = 1
    mode[CC][VTIME] = 0


def cfmakecbreak(mode):
    """Change the attribute list mode in place to cbreak mode: no echo, no
    line editing (reads return after one byte), signals still raised."""
    mode[LFLAG] &= ~(ECHO | ICANON)
    mode[CC] = list(mode[CC])
    mode[CC][VMIN] = 1
    mode[CC][VTIME] = 0


def setraw(fd, when=TCSAFLUSH):
    """Put the terminal fd into raw mode; return its attributes from
    before the change."""
    mode = tcgetattr(fd)
    new = list(mode)
    cfmakeraw(new)
    tcsetattr(fd, when, new)
    return mode


def setcbreak(fd, when=TCSAFLUSH):
    """Put the terminal fd into cbreak mode; return its attributes from
    before the change."""
    mode = tcgetattr(fd)
    new = list(mode)
    cfmakecbreak(new)
    tcsetattr(fd, when, new)
    return mode
