# fork, the fork handlers, the status words of waited-for children, system.
import os, sys

# The child's exit status, through waitpid and the decoding functions.
sys.stdout.flush()
pid = os.fork()
if pid == 0:
    os._exit(5)
p, st = os.waitpid(pid, 0)
print(p == pid, st, os.WIFEXITED(st), os.WEXITSTATUS(st), os.waitstatus_to_exitcode(st))

# A child killed by a signal.
pid = os.fork()
if pid == 0:
    os.kill(os.getpid(), 9)
    os._exit(0)
p, st = os.waitpid(pid, 0)
print(os.WIFSIGNALED(st), os.WTERMSIG(st), os.waitstatus_to_exitcode(st))

# Handlers: before runs newest first, the after handlers in registration
# order, each only in its own process. A child reports through a pipe.
log = []
r, w = os.pipe()
os.register_at_fork(before=lambda: log.append("before A"),
                    after_in_parent=lambda: log.append("parent A"),
                    after_in_child=lambda: os.write(w, b"child A\n"))
os.register_at_fork(before=lambda: log.append("before B"),
                    after_in_parent=lambda: log.append("parent B"),
                    after_in_child=lambda: os.write(w, b"child B\n"))
def failing():
    raise ValueError("handler failed")
seen = []
sys.unraisablehook = lambda u: seen.append((u.err_msg, u.object is failing, type(u.exc_value).__name__))
os.register_at_fork(before=failing)
pid = os.fork()
if pid == 0:
    os.write(w, b"child runs\n")
    os._exit(0)
os.close(w)
os.waitpid(pid, 0)
print(log)
print(seen)
out = b""
while chunk := os.read(r, 100):
    out += chunk
os.close(r)
print(out.decode(), end="")

# Argument errors of register_at_fork.
for kwargs in [{}, {"before": None}, {"after_in_child": 5}]:
    try:
        os.register_at_fork(**kwargs)
    except TypeError as e:
        print("TypeError:", e)
try:
    os.register_at_fork(print)
except TypeError:
    print("positional argument refused")

# system: the shell's raw wait status.
print(os.system("exit 3"), os.system("true"))
try:
    os.system(b"true")
except TypeError:
    print("system of bytes: TypeError")
try:
    os.system("true\0false")
except ValueError as e:
    print("ValueError:", e)
# A command with non-ASCII text reaches the shell as UTF-8.
print(os.system("test \"$(printf '\\303\\251')\" = \"\u00e9\""))
# A surrogate-escaped byte goes back to the byte itself, not to its WTF-8 form.
print(os.system("test \"$(printf '\\377')\" = '\udcff'"))
