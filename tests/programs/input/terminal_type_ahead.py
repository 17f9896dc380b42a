# Lines typed ahead while input() edits a line on a terminal: the line
# editor takes the first, and sys.stdin.readline() then gets the others
# with their "\n" line ends, whether the keyboard sent carriage returns or
# line feeds. A child interpreter runs on a new pseudo-terminal (not as its
# session's leader, so input() edits); the lines are written to the master
# end all at once, once the terminal is in the editor's mode. Two EOF keys
# follow, so that a read waiting for a line end that never comes ends.
import os
import select
import sys
import termios

if os.environ.get("DZ_EMULATOR"):
    print("SKIP: a child interpreter cannot be started under the emulator")
    sys.exit(0)

CHILD = b"""
import sys
first = input("> ")
print("INPUT", repr(first))
rest = [sys.stdin.readline(), sys.stdin.readline()]
print("GOT", repr(rest))
"""


class Terminal:
    """The master end of a pseudo-terminal and what came out of it."""

    def __init__(self, fd):
        self.fd = fd
        self.seen = b""

    def wait_for(self, mark, after=b""):
        # Reads until `mark` has come out (after `after`, when given); False
        # when the child's side ends first (or nothing comes for a minute).
        while True:
            start = self.seen.find(after)
            if start >= 0 and mark in self.seen[start:]:
                return True
            ready, _, _ = select.select([self.fd], [], [], 60)
            if not ready:
                return False
            try:
                chunk = os.read(self.fd, 1024)
            except OSError:  # Linux: EIO once the child's side is closed
                return False
            if not chunk:
                return False
            self.seen += chunk

    def line(self, head):
        # The whole output line that starts with `head`.
        self.wait_for(b"\n", after=head)
        for line in self.seen.decode().splitlines():
            if line.startswith(head.decode()):
                return line.rstrip("\r")
        return None


def run(typed):
    program_r, program_w = os.pipe()
    master, slave = os.openpty()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.close(program_w)
            # A new session on the terminal; its leader starts the
            # interpreter as a child, which reads its program from the pipe
            # and then uses the terminal as its standard input.
            os.login_tty(slave)
            child = os.fork()
            if child == 0:
                os.dup2(program_r, 0)
                os.execve(sys.executable, [sys.executable], dict(os.environ, TERM="xterm"))
            os.close(program_r)
            status = os.waitpid(child, 0)[1]
            os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
        finally:
            os._exit(70)
    os.close(program_r)
    os.write(program_w, CHILD)
    os.close(program_w)
    term = Terminal(master)
    term.wait_for(b"> ")
    # The editor shows the prompt, then takes the terminal out of its line
    # mode: the lines are to arrive after that.
    for _ in range(2000):
        if not termios.tcgetattr(slave)[3] & termios.ICANON:
            break
        select.select([], [], [], 0.001)
    os.write(master, typed)
    first = term.line(b"INPUT")
    os.write(master, b"\x04\x04")
    rest = term.line(b"GOT")
    os.waitpid(pid, 0)
    os.close(master)
    os.close(slave)
    return first, rest


for name, typed in (("line feeds", b"one\ntwo\nthree\n"), ("carriage returns", b"one\rtwo\rthree\r")):
    print(name, *run(typed))
