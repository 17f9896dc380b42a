# pty.fork: the child's standard streams are the new terminal and it leads
# its own session; the parent reads what it writes from the master end.
# pty.spawn: a program's output relayed to standard output, its status
# returned.
import os
import pty
import tempfile

print(pty.STDIN_FILENO, pty.STDOUT_FILENO, pty.STDERR_FILENO, pty.CHILD)

def read_all(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            # The end of the child's terminal shows as EIO on Linux.
            break
        if not chunk:
            break
        data += chunk
    return data

pid, fd = pty.fork()
if pid == pty.CHILD:
    os.write(1, b"child %d %d\n" % (os.isatty(0) and os.isatty(1) and os.isatty(2), os.getsid(0) == os.getpid()))
    os._exit(7)
print(pid > 0, os.isatty(fd))
print(read_all(fd))
os.close(fd)
print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))

master, slave = pty.openpty()
print(os.isatty(master), os.isatty(slave), os.ttyname(slave).startswith("/dev/pts/"))
os.close(master)
os.close(slave)

# spawn with standard output sent to a file for the duration; the terminal
# turns each newline into CR LF.
seen = []
def master_read(fd):
    data = os.read(fd, 1024)
    seen.append(data)
    return data

def no_input(fd):
    return b""

with tempfile.TemporaryFile() as f:
    saved = os.dup(1)
    os.dup2(f.fileno(), 1)
    try:
        status = pty.spawn(["sh", "-c", "echo spawned; exit 3"], master_read, no_input)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
    f.seek(0)
    print(f.read(), b"".join(seen))
print(os.waitstatus_to_exitcode(status))
