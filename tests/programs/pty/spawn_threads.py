# pty.spawn where select cannot be imported: the same relay both ways, the
# child's exit status returned.
import sys
sys.modules["select"] = None
import os
import pty
import tempfile

given = [b"hello\n"]
def stdin_read(fd):
    return given.pop() if given else b""

with tempfile.TemporaryFile() as out:
    saved = os.dup(1)
    os.dup2(out.fileno(), 1)
    try:
        status = pty.spawn(["sh", "-c", "read line; echo got $line; exit 5"], stdin_read=stdin_read)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
    out.seek(0)
    print(out.read())
print(os.waitstatus_to_exitcode(status))
