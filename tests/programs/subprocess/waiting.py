# Popen waiting from several threads, statuses taken by someone else, the
# order in which a with-block closes pipes, buffered and unbuffered text
# stdin, communicate after earlier writes, and descriptors left behind.
import os
import signal
import subprocess as sp
import threading

# Several threads wait for one child while poll() keeps answering.
p = sp.Popen(["cat"], stdin=sp.PIPE)
codes = []
waiters = [threading.Thread(target=lambda: codes.append(p.wait())) for _ in range(3)]
for t in waiters:
    t.start()
print(p.poll(), p.poll())
try:
    p.wait(timeout=0.01)
except sp.TimeoutExpired as e:
    print(e)
p.stdin.close()
for t in waiters:
    t.join()
print(codes, p.poll(), p.wait(timeout=0))

# A status collected elsewhere: the child counts as ended with code 0, and
# signalling it does nothing.
p = sp.Popen(["sh", "-c", "exit 7"])
pid, status = os.waitpid(p.pid, 0)
print(os.waitstatus_to_exitcode(status), p.poll(), p.wait())
p.send_signal(signal.SIGTERM)
old = signal.signal(signal.SIGCHLD, signal.SIG_IGN)
print(sp.call(["sh", "-c", "exit 3"]))
p = sp.Popen(["true"])
while True:
    try:
        os.kill(p.pid, 0)
    except ProcessLookupError:
        break
p.terminate()
print(p.returncode)
signal.signal(signal.SIGCHLD, old)

# A with-block closes the read ends before flushing stdin: a child that
# fills its stdout pipe dies of SIGPIPE instead of blocking our flush.
with sp.Popen(["cat"], stdin=sp.PIPE, stdout=sp.PIPE, bufsize=1 << 20) as p:
    p.stdin.write(b"y" * 300000)
print(p.returncode, p.stdin.closed, p.stdout.closed)
with sp.Popen(["true"], stdin=sp.PIPE) as p:
    p.wait()
    p.stdin.write(b"lost")
print(p.returncode)

# Text stdin: line buffering (bufsize=1) and unbuffered (bufsize=0) pass
# each line on without a flush.
for size in (1, 0):
    with sp.Popen(["cat"], stdin=sp.PIPE, stdout=sp.PIPE, text=True, bufsize=size) as p:
        p.stdin.write("first\n")
        print(size, repr(p.stdout.readline()))
        p.stdin.write("x")
        p.stdin.write("y\n")
        print(size, repr(p.stdout.readline()))
        p.stdin.close()

# communicate sends what was written before it first, then its input.
p = sp.Popen(["cat"], stdin=sp.PIPE, stdout=sp.PIPE, encoding="utf-8")
p.stdin.write("head\n")
out, err = p.communicate("é" * 100000)
print(out[:6], len(out), err, p.returncode)
p = sp.Popen(["cat"], stdin=sp.PIPE, stdout=sp.PIPE, text=True)
try:
    p.communicate(b"bytes")
except TypeError as e:
    print("TypeError", e)
p.wait()
p = sp.Popen(["cat"], stdin=sp.PIPE, stdout=sp.PIPE)
print(p.communicate(bytearray(b"array")), p.communicate())

# No descriptor stays open in the parent after children with pipes,
# DEVNULL and a failed start.
before = sorted(os.listdir("/proc/self/fd"))
sp.run(["cat"], stdin=sp.DEVNULL, stdout=sp.DEVNULL, stderr=sp.DEVNULL)
sp.run(["sh", "-c", "cat; echo e >&2"], input=b"in", capture_output=True)
sp.run(["true"], stdout=sp.PIPE, stderr=sp.STDOUT)
try:
    sp.Popen(["/nonexistent/prog"], stdin=sp.PIPE, stdout=sp.DEVNULL, stderr=sp.PIPE)
except FileNotFoundError as e:
    print("FileNotFoundError", e.filename)
print(sorted(os.listdir("/proc/self/fd")) == before)

# check_output(input=None) gives an empty stdin, so stdin may not be given.
try:
    sp.check_output(["cat"], input=None, stdin=sp.PIPE)
except ValueError as e:
    print("ValueError", e)
print(sp.check_output(["cat"], input=None, stdin=None))
# check_call and call take timeout too; the child is killed and collected.
try:
    sp.check_call(["sleep", "10"], timeout=0.05)
except sp.TimeoutExpired as e:
    print(e)
# An infinite timeout waits as long as it takes.
p = sp.Popen(["sleep", "0.1"], stdout=sp.PIPE)
print(p.communicate(timeout=float("inf")), p.wait(timeout=float("inf")))
