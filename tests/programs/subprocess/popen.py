# Popen: pipes as file objects, communicate, waiting and
# signalling, the child's environment, directory, descriptors, session and
# preexec_fn; os.popen over it.
import os, subprocess as sp, threading

with sp.Popen(["cat"], stdin=sp.PIPE, stdout=sp.PIPE) as p:
    print(p.args, p.pid > 0, p.returncode)
    p.stdin.write(b"hello")
    p.stdin.close()
    print(p.stdout.read())
print(p.returncode, p.stdout.closed)

# Text-mode streams.
p = sp.Popen(["cat"], stdin=sp.PIPE, stdout=sp.PIPE, text=True)
p.stdin.write("line one\n")
p.stdin.flush()
print(repr(p.stdout.readline()))
p.stdin.close()
print(repr(p.stdout.read()), p.wait(), p.universal_newlines)
p.stdout.close()

# communicate with input and two pipes; called again after it finished.
p = sp.Popen(["sh", "-c", "cat; echo done >&2"], stdin=sp.PIPE, stdout=sp.PIPE, stderr=sp.PIPE)
print(p.communicate(b"x" * 100000)[0] == b"x" * 100000, p.returncode)
# Input and both outputs in flight together: a megabyte each way, the child
# writing every block to both pipes while still reading.
blob = bytes(range(256)) * 4096
out, err = sp.Popen(["tee", "/dev/stderr"], stdin=sp.PIPE, stdout=sp.PIPE,
                    stderr=sp.PIPE).communicate(blob)
print(out == blob, err == blob)
# A timeout leaves the child running; a second call goes on with it.
p = sp.Popen(["sh", "-c", "echo first; exec sleep 5"], stdout=sp.PIPE, stderr=sp.PIPE, text=True)
try:
    p.communicate(timeout=0.5)
except sp.TimeoutExpired as e:
    print("timeout:", repr(e.stdout), p.poll())
# communicate works in the calling thread: no thread is left behind.
print("threads:", threading.active_count())
try:
    p.communicate(input="late")
except ValueError as e:
    print("ValueError:", e)
p.kill()
print(p.communicate(), p.returncode)

# wait, poll and the signals.
p = sp.Popen(["sleep", "10"])
print(p.poll())
try:
    p.wait(timeout=0.05)
except sp.TimeoutExpired as e:
    print(e)
p.terminate()
print(p.wait(), p.poll())
p.send_signal(9)  # after the end: nothing happens
p = sp.Popen(["sleep", "10"])
p.kill()
print(p.wait())
p = sp.Popen(["sleep", "10"])
p.send_signal(2)
print(p.wait())
print(repr(sp.Popen(["true"])).startswith("<Popen: returncode: None args: ['true']"))

# env, cwd, shell, executable.
print(sp.run("echo $FOO $HOME", shell=True, env={"FOO": "bar"}, capture_output=True).stdout)
print(sp.run(["pwd"], cwd="/", capture_output=True).stdout)
print(sp.run(["sh", "-c", "echo $0"], executable="/bin/sh", capture_output=True).stdout)
print(sp.run("echo $0", shell=True, executable="/bin/sh", capture_output=True).stdout)
print(sp.run(["printf", "%s|", "a b", "c"], capture_output=True).stdout)

# pass_fds keeps a descriptor open in the child; close_fds closes others.
r, w = os.pipe()
r2, w2 = os.pipe()
os.set_inheritable(w2, True)
sp.run(["sh", "-c", "echo via-fd >&%d; echo no >&%d" % (w, w2)], pass_fds=[w], stderr=sp.DEVNULL)
os.close(w)
os.close(w2)
print(os.read(r, 100), os.read(r2, 100))
os.close(r)
os.close(r2)

# preexec_fn runs in the child before the program.
def pre():
    os.environ["FROM_PREEXEC"] = "set"
    os.putenv("FROM_PREEXEC", "set")
print(sp.run(["sh", "-c", "echo $FROM_PREEXEC"], preexec_fn=pre, capture_output=True).stdout)
print("FROM_PREEXEC" in os.environ)
def fails():
    raise ValueError("in the child")
try:
    sp.run(["true"], preexec_fn=fails)
except sp.SubprocessError as e:
    print(type(e).__name__ + ":", e)

# A new session: the child leads it.
def session_of(stat):
    return int(stat[stat.rindex(b")") + 2:].split()[3])
for kw in [{"start_new_session": True}, {}]:
    p = sp.Popen(["cat", "/proc/self/stat"], stdout=sp.PIPE, **kw)
    print("leader" if session_of(p.communicate()[0]) == p.pid else "same session")

# os.popen: the shell's output as text; close gives None or the status.
f = os.popen("echo popen; exit 0")
print(repr(f.read()), f.close())
with os.popen("exit 3") as f:
    pass
print(os.popen("exit 3").close())
f = os.popen("cat > /dev/null", "w")
f.write("data")
print(f.close())

# A child whose Popen object went away unwaited is reaped by a later Popen.
p = sp.Popen(["true"])
pid = p.pid
del p
pause = __import__("_thread").allocate_lock()
pause.acquire()
pause.acquire(True, 0.2)
sp.Popen(["true"]).wait()
try:
    os.waitpid(pid, os.WNOHANG)
except ChildProcessError:
    print("reaped")

# communicate() after part of a pipe was read through its file object
# returns the rest, in text mode with line ends made "\n"; a timeout's
# partial text output is translated the same way, a last "\r" (which may
# begin "\r\n") held back until more comes or the pipe ends.
for mode in [{}, {"text": True}]:
    p = sp.Popen(["sh", "-c", "printf 'one\\r\\ntwo\\r\\n'; echo e >&2"],
                 stdout=sp.PIPE, stderr=sp.PIPE, **mode)
    print(repr(p.stdout.readline()), p.communicate())
p = sp.Popen(["sh", "-c", "printf 'a\\r\\nb\\r'; exec sleep 5"], stdout=sp.PIPE, text=True)
try:
    p.communicate(timeout=0.5)
except sp.TimeoutExpired as e:
    print(repr(e.stdout))
p.kill()
print(p.communicate(), p.returncode)

# A Popen's repr is cut to 80 characters, the last four being "...>".
p = sp.Popen(["true"])
p.wait()
for width in (49, 50):
    p.args = "x" * width
    print(repr(p), len(repr(p)))
# universal_newlines reads and sets the text mode as a bool.
p.universal_newlines = "yes"
print(p.universal_newlines)

# Constructor arguments refused before anything starts, and the two that
# only warn.
import warnings
for kw in [{"bufsize": "8"}, {"startupinfo": object()}, {"creationflags": 1},
           {"text": False, "universal_newlines": True}, {"user": 1.5},
           {"group": 1.5}]:
    try:
        sp.Popen(["true"], **kw)
    except Exception as e:
        print(type(e).__name__ + ":", e)
try:
    sp.Popen(["true"], extra_groups=["no-such-group-dz"])
except KeyError:
    print("KeyError")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    with sp.Popen(["echo", "w"], stdout=sp.PIPE, bufsize=1) as p:
        print(type(p.stdout).__name__, p.stdout.read(), p.encoding, p.errors)
    sp.Popen(["true"], pass_fds=[0], close_fds=False, bufsize=None).wait()
for w in caught:
    print(w.category.__name__ + ":", w.message)
# Any of text, universal_newlines, encoding and errors gives text streams;
# without an encoding the locale's is used.
for kw in [{"universal_newlines": 1}, {"errors": "strict"}, {"encoding": "ascii"}]:
    with sp.Popen(["true"], stdout=sp.PIPE, **kw) as p:
        print(p.universal_newlines, type(p.stdout).__name__, p.encoding is not None, p.errors)

# The child's ids, umask and process group.
import pwd, grp
p = sp.Popen(["sh", "-c", "umask; id -u; id -g; cat /proc/$$/stat"],
             stdout=sp.PIPE, umask=0o27, process_group=0,
             user=pwd.getpwuid(os.getuid()).pw_name,
             group=grp.getgrgid(os.getgid()).gr_name)
mask, uid, gid, stat = p.communicate()[0].split(b"\n", 3)
print(mask, int(uid) == os.getuid(), int(gid) == os.getgid(),
      int(stat[stat.rindex(b")") + 2:].split()[2]) == p.pid)
try:
    ids = sp.run(["id", "-G"], extra_groups=[4242], capture_output=True).stdout
    print(b"4242" in ids.split())
except PermissionError:
    print(True)  # only a privileged parent may set them

# stderr=STDOUT follows stdout wherever it goes: a file, or /dev/null.
import tempfile
with tempfile.TemporaryFile() as f:
    sp.run(["sh", "-c", "echo o; echo e >&2"], stdout=f, stderr=sp.STDOUT)
    f.seek(0)
    print(f.read())
print(sp.run(["sh", "-c", "echo e >&2"], stdout=sp.DEVNULL, stderr=sp.STDOUT).returncode)

# A text pipe that cannot be made leaves no descriptor open and closes none
# twice: a pipe opened while the failure is handled outlives its cleanup.
try:
    sp.Popen(["true"], stdin=sp.PIPE, stdout=sp.PIPE, encoding="no-such-codec")
except LookupError:
    r, w = os.pipe()
import gc
gc.collect()
os.write(w, b"ok")
print(os.read(r, 2))
os.close(r)
os.close(w)
# pipesize sets the size of every pipe made.
import fcntl
with sp.Popen(["cat"], stdin=sp.PIPE, stdout=sp.PIPE, stderr=sp.PIPE,
              pipesize=1 << 18) as p:
    print(p.pipesize, [fcntl.fcntl(f, fcntl.F_GETPIPE_SZ) for f in (p.stdin, p.stdout, p.stderr)])
