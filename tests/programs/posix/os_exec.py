# The os-level exec and spawn helpers: PATH search, environments, and the
# P_WAIT / P_NOWAIT modes.
import os, sys

def run_in_child(fn):
    sys.stdout.flush()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.dup2(w, 1)
        try:
            fn()
        finally:
            os._exit(99)
    os.close(w)
    out = b""
    while part := os.read(r, 100):
        out += part
    os.close(r)
    _, st = os.waitpid(pid, 0)
    return out, os.waitstatus_to_exitcode(st)

print(run_in_child(lambda: os.execlp("echo", "echo", "execlp")))
print(run_in_child(lambda: os.execl("/bin/echo", "echo", "execl")))
print(run_in_child(lambda: os.execle("/bin/sh", "sh", "-c", "echo $V", {"V": "execle"})))
print(run_in_child(lambda: os.execvpe("sh", ["sh", "-c", "echo $V"], {"V": "execvpe", "PATH": "/nonexistent:/bin"})))
print(run_in_child(lambda: os.execlpe("sh", "sh", "-c", "echo $V", {"V": "execlpe", "PATH": "/usr/bin:/bin"})))
# Not found anywhere on PATH: the last error is raised in the child.
def missing():
    try:
        os.execvp("no-such-program-dz", ["x"])
    except FileNotFoundError:
        os.write(1, b"not found\n")
        os._exit(3)
print(run_in_child(missing))

print(os.spawnv(os.P_WAIT, "/bin/sh", ["sh", "-c", "exit 4"]))
print(os.spawnlp(os.P_WAIT, "sh", "sh", "-c", "exit 5"))
print(os.spawnle(os.P_WAIT, "/bin/sh", "sh", "-c", "exit $V", {"V": "6"}))
pid = os.spawnvp(os.P_NOWAIT, "sh", ["sh", "-c", "exit 7"])
print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
print(os.spawnv(os.P_WAIT, "/nonexistent/x", ["x"]))
try:
    os.spawnv(os.P_WAIT, "/bin/true", "true")
except TypeError as e:
    print("TypeError:", e)
