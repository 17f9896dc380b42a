# execv/execve in forked children, posix_spawn with file actions, and the
# waits that report resource usage.
import os, sys

def wait_code(pid):
    p, st = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(st)

sys.stdout.flush()
# execv replaces the child: its status is the program's.
pid = os.fork()
if pid == 0:
    os.execv("/bin/sh", ["sh", "-c", "exit 7"])
    os._exit(99)
print("execv:", wait_code(pid))

# execve with an environment: an exact dict, and os.environ read through
# its _data dict.
r, w = os.pipe()
pid = os.fork()
if pid == 0:
    os.dup2(w, 1)
    os.execve("/bin/sh", ("sh", "-c", "echo \"$A-$B\""), {"A": "one", b"B": b"two"})
os.close(w)
print("execve:", os.read(r, 100), wait_code(pid))
os.close(r)

# A missing program: the exec returns and raises, with no filename.
try:
    os.execv("/nonexistent/program", ["program"])
except FileNotFoundError as e:
    print("FileNotFoundError", e.errno, e.filename)

# Argument checks come before any exec.
cases = [
    (os.execv, ("/bin/true", [])),
    (os.execv, ("/bin/true", [""])),
    (os.execv, ("/bin/true", "true")),
    (os.execve, ("/bin/true", ["true"], 5)),
    (os.execve, ("/bin/true", ["true"], {"A=B": "x"})),
    (os.execve, ("/bin/true", ["true"], {"": "x"})),
    (os.execve, ("/bin/true", ["true"], {"A": 1})),
    (os.execve, ("/bin/true", ["true"], {"A": "a\0b"})),
    (os.execve, ("/bin/true", [], {})),
]
for fn, args in cases:
    try:
        fn(*args)
    except (TypeError, ValueError) as e:
        print(type(e).__name__ + ":", e)

# posix_spawn: the child's output goes where the file actions put it.
out = "/tmp/dz_spawn_%d.txt" % os.getpid()
pid = os.posix_spawn("/bin/sh", ["sh", "-c", "echo to-file; echo to-err >&2"], {},
                     file_actions=[(os.POSIX_SPAWN_OPEN, 1, out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
                                   (os.POSIX_SPAWN_DUP2, 1, 2),
                                   (os.POSIX_SPAWN_CLOSE, 0)])
p, st, ru = os.wait4(pid, 0)
print("wait4:", p == pid, st, type(ru).__name__, len(ru), type(ru.ru_utime).__name__)
with open(out) as f:
    print(f.read(), end="")
os.unlink(out)

# posix_spawnp searches PATH; env None passes this process's environment.
os.environ["DZ_SPAWN_VAR"] = "inherited"
r, w = os.pipe()
pid = os.posix_spawnp("sh", ["sh", "-c", "echo $DZ_SPAWN_VAR"], None,
                      file_actions=[(os.POSIX_SPAWN_DUP2, w, 1)])
os.close(w)
print(os.read(r, 100), wait_code(pid))
os.close(r)

# A missing program: the path given is the filename. Where the C library
# reports a failed exec as the child's exit status 127 instead (as under an
# emulator that turns its vfork into a fork), the line is the same.
try:
    pid = os.posix_spawn("/nonexistent/prog", ["prog"], {}, setsid=True)
except FileNotFoundError as e:
    print("FileNotFoundError", e.filename)
else:
    print("FileNotFoundError" if wait_code(pid) == 127 else "ran", "/nonexistent/prog")

cases = [
    ((iter(["x"]),), {}),
    (([],), {"file_actions": [(3,)]}),
    (([],), {"file_actions": [(1,)]}),
    (([],), {"file_actions": [()]}),
    (([],), {"file_actions": ["x"]}),
    (([],), {"file_actions": 5}),
    (([],), {"setsigdef": [0]}),
    (([],), {"setsigmask": [32]}),
    (([],), {"scheduler": (0, None)}),
    (([],), {"scheduler": (0,)}),
    (([],), {"scheduler": 1}),
]
for args, kw in cases:
    try:
        os.posix_spawn("/bin/true", args[0], {}, **kw)
    except Exception as e:
        print(type(e).__name__ + ":", e)
try:
    os.posix_spawn("/bin/true", ["true"], 5)
except TypeError as e:
    print("TypeError:", e)
class Env(dict):
    def items(self):
        return 5
try:
    os.posix_spawn("/bin/true", ["true"], Env())
except TypeError as e:
    print("TypeError:", e)
for env in [{"A=": "b"}]:
    try:
        os.posix_spawn("/bin/true", ["true"], env)
    except ValueError as e:
        print("ValueError:", e)

# wait3 and wait4 with WNOHANG while a child runs: nothing to report yet.
r, w = os.pipe()
pid = os.posix_spawn("/bin/sh", ["sh", "-c", "read x"], None, file_actions=[(os.POSIX_SPAWN_DUP2, r, 0)])
p, st, ru = os.wait3(os.WNOHANG)
print("wait3 WNOHANG:", p, st, ru.ru_utime, ru.ru_maxrss)
p, st, ru = os.wait4(pid, os.WNOHANG)
print("wait4 WNOHANG:", p, st)
os.write(w, b"go\n")
os.close(w)
os.close(r)
p, st, ru = os.wait3(0)
print("wait3:", p == pid, st)
try:
    os.wait3(0)
except ChildProcessError as e:
    print("ChildProcessError", e.errno)
