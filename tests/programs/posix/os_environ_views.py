# os.environ and os.environb: two views of one environment that children
# inherit; putenv bypasses them; the dict operators; PATH search order of
# the exec family; popen and spawn results for a killed child.
import os, subprocess, sys

def child_sees(name):
    return subprocess.run(["sh", "-c", 'printf "%s" "${%s-unset}"' % ("%s", name)],
                          capture_output=True).stdout

os.environ["DZ_ENV_A"] = "x\udcff"           # a surrogate-escaped byte
print(os.environb[b"DZ_ENV_A"], child_sees("DZ_ENV_A"))
os.environb[b"DZ_ENV_B"] = b"\xc3\xa9"
print(ascii(os.environ["DZ_ENV_B"]), child_sees("DZ_ENV_B"))
del os.environb[b"DZ_ENV_B"]
print("DZ_ENV_B" in os.environ, child_sees("DZ_ENV_B"))
os.putenv("DZ_ENV_C", "direct")
print("DZ_ENV_C" in os.environ, child_sees("DZ_ENV_C"))
os.unsetenv("DZ_ENV_C")

for bad in [lambda: os.environb.__setitem__("k", b"v"), lambda: 1 in os.environ,
            lambda: os.environ.__setitem__("DZ_ENV_D", b"v")]:
    try:
        bad()
    except TypeError as e:
        print("TypeError", e)

merged = os.environ | {"DZ_ENV_E": "1"}
print(type(merged).__name__, merged["DZ_ENV_E"], "DZ_ENV_E" in os.environ, ({"Q": "1"} | os.environ)["DZ_ENV_A"] == "x\udcff")
env = os.environ
env |= {"DZ_ENV_E": "2"}
print(env is os.environ, os.environ["DZ_ENV_E"], child_sees("DZ_ENV_E"))
os.environ.update(DZ_ENV_F="f")
os.environ.update([("DZ_ENV_G", "g")])
print(os.environ.pop("DZ_ENV_G"), "DZ_ENV_G" in os.environ.keys(), ("DZ_ENV_E", "2") in os.environ.items())
print(os.environ.pop("DZ_ENV_F"), os.environ.pop("DZ_ENV_F", "gone"), child_sees("DZ_ENV_F"))
r = repr(os.environ)
print(r.startswith("environ({"), "'DZ_ENV_E': '2'" in r, "b'DZ_ENV_E': b'2'" in repr(os.environb))
print(os.get_exec_path({b"PATH": b"/b1:/b2"}), os.get_exec_path({"PATH": ""}))

# PATH search: a permission error is remembered and wins over "not found",
# but a later directory that has the program still runs it.
base = "/tmp/dz_env_views_%d" % os.getpid()
os.makedirs(base + "/noexec")
with open(base + "/noexec/dzprog", "w") as f:
    f.write("#!/bin/sh\necho wrong\n")
os.makedirs(base + "/good")
with open(base + "/good/dzprog", "w") as f:
    f.write("#!/bin/sh\necho right $1\n")
os.chmod(base + "/good/dzprog", 0o755)

def run(fn):
    sys.stdout.flush()
    pid = os.fork()
    if pid == 0:
        try:
            fn()
        except OSError as e:
            print(type(e).__name__)
            sys.stdout.flush()
        os._exit(0)
    os.waitpid(pid, 0)

run(lambda: os.execvpe("dzprog", ["dzprog", "one"], {"PATH": "/nonexistent:%s/noexec:%s/good" % (base, base)}))
run(lambda: os.execvpe("dzprog", ["dzprog"], {"PATH": "%s/noexec:/nonexistent" % base}))
run(lambda: os.execvpe(b"dzprog", [b"dzprog", b"bytes"], {"PATH": "%s/good" % base}))

# A child killed by a signal: spawn gives -signal, popen's close() the same.
print(os.spawnv(os.P_WAIT, "/bin/sh", ["sh", "-c", "kill -9 $$"]))
print(os.popen("kill -15 $$").close())
f = os.popen("echo a; echo b")
print(list(f), f.close())
for args in [(3,), ("true", "rb"), ("true", "r", 0)]:
    try:
        os.popen(*args)
    except (TypeError, ValueError) as e:
        print(type(e).__name__)
try:
    os.fdopen("1")
except TypeError:
    print("TypeError")

for name in ["DZ_ENV_A", "DZ_ENV_E"]:
    del os.environ[name]
os.unlink(base + "/noexec/dzprog")
os.unlink(base + "/good/dzprog")
os.rmdir(base + "/noexec")
os.rmdir(base + "/good")
os.rmdir(base)
import collections.abc
print(isinstance(os.environ, collections.abc.MutableMapping), os.environ == dict(os.environ), os.environ != {})
