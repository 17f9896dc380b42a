# A write past the file-size limit (RLIMIT_FSIZE) fails with OSError EFBIG:
# SIGXFSZ is ignored from the start, so the signal does not end the process.
import errno
import os
import resource
import signal
import tempfile

print(signal.getsignal(signal.SIGXFSZ) == signal.SIG_IGN, signal.getsignal(signal.SIGPIPE) == signal.SIG_IGN)
soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
fd, path = tempfile.mkstemp()
try:
    resource.setrlimit(resource.RLIMIT_FSIZE, (1000, hard))
    # The write that crosses the limit is cut short at it; the next fails.
    print(os.write(fd, b"a" * 600), os.write(fd, b"b" * 600))
    try:
        os.write(fd, b"c")
    except OSError as e:
        print(type(e).__name__, e.errno == errno.EFBIG)
    with open(path, "ab", buffering=0) as f:
        try:
            f.write(b"d" * 50)
        except OSError as e:
            print(type(e).__name__, e.errno == errno.EFBIG)
    resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
    print(os.path.getsize(path))
finally:
    os.close(fd)
    os.unlink(path)
