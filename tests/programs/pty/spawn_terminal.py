# pty.spawn with its default readers and a terminal as standard input: the
# input is raw while the child runs and its mode is put back afterwards;
# output longer than one read arrives whole; the result is the wait status,
# so a child killed by a signal shows as such.
import os
import pty
import tempfile
import termios

master, slave = pty.openpty()
before = termios.tcgetattr(slave)
lflags_seen = []

def watching_read(fd):
    lflags_seen.append(termios.tcgetattr(0)[3])
    return os.read(fd, 1024)

def run(argv, *readers):
    with tempfile.TemporaryFile() as out:
        saved_in, saved_out = os.dup(0), os.dup(1)
        os.dup2(slave, 0)
        os.dup2(out.fileno(), 1)
        try:
            status = pty.spawn(argv, *readers)
        finally:
            os.dup2(saved_in, 0)
            os.dup2(saved_out, 1)
            os.close(saved_in)
            os.close(saved_out)
        out.seek(0)
        return status, out.read()

status, data = run(["sh", "-c", "echo ready"], watching_read)
print(os.waitstatus_to_exitcode(status), data)
print(bool(lflags_seen), all(not (f & (termios.ICANON | termios.ECHO)) for f in lflags_seen))
print(termios.tcgetattr(slave) == before)

# 700 lines of "abc": 3500 bytes once the terminal writes CR LF.
status, data = run(["sh", "-c", 'i=0; while [ $i -lt 700 ]; do echo abc; i=$((i+1)); done'])
print(os.waitstatus_to_exitcode(status), len(data), data == b"abc\r\n" * 700)

status, data = run(["sh", "-c", "kill -TERM $$"])
print(os.WIFSIGNALED(status), os.WTERMSIG(status), os.waitstatus_to_exitcode(status))
print(termios.tcgetattr(slave) == before)
os.close(master)
os.close(slave)
