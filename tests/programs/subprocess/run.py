# subprocess.run and the older helpers: results, captured output, input,
# check, timeouts, and the errors of a child that never ran its program.
import subprocess as sp

print(sp.run(["/bin/true"]))
print(sp.run(["/bin/false"]).returncode)
print(sp.run(["sh", "-c", "echo out; echo err >&2; exit 4"], capture_output=True))
print(sp.run(["cat"], input=b"abc", stdout=sp.PIPE).stdout)
# Text mode decodes and translates line ends.
print(repr(sp.run(["cat"], input="x\r\ny\rz\n", capture_output=True, text=True).stdout))
print(repr(sp.run(["printf", "a\\r\\nb"], stdout=sp.PIPE, universal_newlines=True).stdout))
print(sp.run(["sh", "-c", "echo both; echo err >&2"], stdout=sp.PIPE, stderr=sp.STDOUT).stdout)
print(sp.run(["sh", "-c", "echo hidden"], stdout=sp.DEVNULL).stdout)
r = sp.run(["cat"], stdin=sp.DEVNULL, capture_output=True)
print(r.stdout, r.stderr)

try:
    sp.run(["sh", "-c", "echo some; exit 2"], check=True, capture_output=True)
except sp.CalledProcessError as e:
    print(e)
    print(e.returncode, e.cmd, e.output, e.stdout, e.stderr)
print(sp.run(["sh", "-c", "exit 2"]).check_returncode.__name__)
try:
    sp.run(["sh", "-c", "exit 2"]).check_returncode()
except sp.CalledProcessError as e:
    print("check_returncode:", e.returncode)

# A timeout kills the child; the output read so far is on the exception.
try:
    sp.run(["sh", "-c", "echo partial; exec sleep 5"], timeout=0.5, capture_output=True)
except sp.TimeoutExpired as e:
    print(e)
    print(e.stdout, e.stderr, e.timeout)

# A program that cannot run: the error names the program.
for args, kw in [(["/nonexistent/prog"], {}), (["no-such-program-dz"], {}),
                 (["true"], {"cwd": "/nonexistent/dir"}), (["/etc/passwd"], {}),
                 # A descriptor to pass that is not open: no file is named.
                 (["true"], {"pass_fds": [250]})]:
    try:
        sp.run(args, **kw)
    except OSError as e:
        print(type(e).__name__, e.errno, e.filename)

# Argument conflicts.
for kw in [{"input": b"x", "stdin": sp.PIPE}, {"capture_output": True, "stdout": sp.PIPE}]:
    try:
        sp.run(["true"], **kw)
    except ValueError as e:
        print("ValueError:", e)
try:
    sp.run(["true"], text=True, universal_newlines=False)
except sp.SubprocessError as e:
    print(type(e).__name__ + ":", e)

print(sp.call(["sh", "-c", "exit 5"]))
print(sp.check_call(["true"]))
try:
    sp.check_call(["sh", "-c", "exit 6"])
except sp.CalledProcessError as e:
    print(e)
print(sp.check_output(["echo", "hi"]))
print(sp.check_output(["cat"], input=None))
print(repr(sp.check_output(["cat"], input=None, text=True)))
# check_output sets stdout and check itself: giving either, even as None or
# False, is refused, stdout named first when both are given.
for kw in [{"stdout": sp.PIPE}, {"stdout": None}, {"check": False},
           {"check": True, "stdout": None}]:
    try:
        sp.check_output(["true"], **kw)
    except ValueError as e:
        print("ValueError:", e)
print(sp.getoutput("echo a; echo b >&2"))
print(sp.getstatusoutput("echo x; exit 3"))
print(sp.getstatusoutput("true"))

# A child killed by a signal.
print(sp.run(["sh", "-c", "kill -9 $$"]).returncode)
try:
    sp.check_call(["sh", "-c", "kill -15 $$"])
except sp.CalledProcessError as e:
    print(e)
print(repr(sp.CompletedProcess(["a"], 0, b"o", None)))
print(sp.CompletedProcess[bytes], sp.Popen[str])

# getoutput/getstatusoutput drop exactly one final newline, report a
# signal as a negative status, and decode with the given encoding/errors.
print(sp.getstatusoutput("printf 'a\\n\\n'"), repr(sp.getoutput("printf 'no end'")))
print(sp.getstatusoutput("echo gone; kill -9 $$"))
print(sp.getoutput("printf '\\351'", encoding="latin-1"),
      sp.getstatusoutput("printf '\\351'; exit 1", errors="replace"))
try:
    sp.getoutput("true", encoding="no-such-codec")
except LookupError:
    print("LookupError")
# The repr leaves out stdout and stderr only while they are None.
for fields in [("x", 1, None, b"e"), (["a"], -2, b"", ""), ("x", None)]:
    print(repr(sp.CompletedProcess(*fields)))
# check_returncode keeps the captured output on the error.
try:
    sp.CompletedProcess(["c"], 3, "out", "err").check_returncode()
except sp.CalledProcessError as e:
    print(e.returncode, e.cmd, e.stdout, e.stderr)
print(sp.CompletedProcess(["c"], 0, "out").check_returncode())
