# A child that enabled the fault handler and is killed by SIGSEGV writes
# the fatal report to its standard error and dies of the signal; one that
# is told to dump on a timeout with exit=True ends with status 1 after the
# report.
import _thread
import faulthandler
import os
import signal
import time

path = "/tmp/dz_faulthandler_crash_%d" % os.getpid()

def report(ident_of_child):
    with open(path) as r:
        text = r.read()
    os.unlink(path)
    for line in text.split("\n")[:-1]:
        if line.startswith("qemu: "):
            continue  # the emulator's own note of the signal, under qemu-arm
        at = line.find(" 0x")
        if at >= 0:
            same = int(line[at + 3:at + 11], 16) == ident_of_child
            line = line[:at] + (" <child>" if same else " <unknown>") + line[at + 11:]
        print(line)

def child_stderr_to_file():
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.dup2(fd, 2)
    os.close(fd)

def crash():
    os.kill(os.getpid(), signal.SIGSEGV)

# The fork child is the same thread as its parent (its id is the parent's).
ident = _thread.get_ident() & 0xFFFFFFFF
pid = os.fork()
if pid == 0:
    child_stderr_to_file()
    faulthandler.enable()
    crash()
    os._exit(3)
_, status = os.waitpid(pid, 0)
print("signalled", os.WIFSIGNALED(status), os.WTERMSIG(status) == signal.SIGSEGV)
report(ident)

# all_threads=False: the short header.
pid = os.fork()
if pid == 0:
    child_stderr_to_file()
    faulthandler.enable(all_threads=False)
    os.kill(os.getpid(), signal.SIGABRT)
    os._exit(3)
_, status = os.waitpid(pid, 0)
print("signalled", os.WIFSIGNALED(status), os.WTERMSIG(status) == signal.SIGABRT)
report(ident)

def wait_in_child():
    time.sleep(60)

pid = os.fork()
if pid == 0:
    child_stderr_to_file()
    faulthandler.dump_traceback_later(0.2, exit=True)
    wait_in_child()
    os._exit(3)
_, status = os.waitpid(pid, 0)
print("exited", os.WIFEXITED(status), os.WEXITSTATUS(status))
report(ident)

# A fault raised by the processor: after the report the signal goes on to
# the interpreter's own fault handler, which reports an internal fault and
# aborts.
pid = os.fork()
if pid == 0:
    child_stderr_to_file()
    faulthandler.enable()
    faulthandler._sigsegv()
    os._exit(3)
_, status = os.waitpid(pid, 0)
print("signalled", os.WIFSIGNALED(status), os.WTERMSIG(status) == signal.SIGABRT)
report(ident)
