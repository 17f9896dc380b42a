# The PATH search of os.execvpe / spawnvpe: directories tried in order past
# ones that lack the program or cannot run it, a name holding a separator
# run as it stands, bytes names, and the error when nothing could be run:
# PermissionError when a candidate exists but is not executable, wherever
# it is on PATH; FileNotFoundError when no directory holds the name.
import os, sys

base = "/tmp/dz_exec_search_%d" % os.getpid()
for d in ("noexec", "bin", "empty"):
    os.makedirs(os.path.join(base, d))
for d, mode in (("noexec", 0o644), ("bin", 0o755)):
    with open(os.path.join(base, d, "dzprog"), "w") as f:
        f.write("#!/bin/sh\necho from %s\n" % d)
    os.chmod(os.path.join(base, d, "dzprog"), mode)
os.chdir(base)
B = lambda d: os.path.join(base, d)


def run_in_child(name, path_value):
    sys.stdout.flush()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.dup2(w, 1)
        try:
            os.execvpe(name, [name], {"PATH": path_value})
        except OSError as e:
            os.write(1, type(e).__name__.encode())
        finally:
            os._exit(3)
    os.close(w)
    out = b""
    while part := os.read(r, 100):
        out += part
    os.close(r)
    os.waitpid(pid, 0)
    return out.decode().strip()


for name, dirs in [
    ("dzprog", [B("noexec"), B("bin")]),
    ("dzprog", ["/nonexistent", B("empty"), B("bin")]),
    ("dzprog", [B("noexec"), "/nonexistent"]),
    ("dzprog", ["/nonexistent", B("noexec"), B("empty")]),
    ("dzprog", ["/nonexistent", B("empty")]),
    ("bin/dzprog", [B("noexec")]),
    ("./dzprog", [B("bin")]),
    (b"dzprog", [B("empty"), B("bin")]),
    (b"./bin/dzprog", ["/nonexistent"]),
]:
    print(name, [os.path.basename(d) for d in dirs], run_in_child(name, ":".join(dirs)))

sys.stdout.flush()
print(os.spawnvpe(os.P_WAIT, "dzprog", ["dzprog"], {"PATH": B("noexec") + ":" + B("bin")}))
print(os.spawnvpe(os.P_WAIT, "dzprog", ["dzprog"], {"PATH": B("noexec")}))

for d in ("noexec", "bin"):
    os.unlink(os.path.join(base, d, "dzprog"))
for d in ("noexec", "bin", "empty"):
    os.rmdir(B(d))
os.chdir("/")
os.rmdir(base)
