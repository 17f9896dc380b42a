# pty.spawn relays what stdin_read returns to the child (the terminal echoes
# it); the end of that input does not end the relay, which runs until the
# child is done.
import os
import pty
import tempfile

given = [b"hello\n"]
asked = []
def stdin_read(fd):
    asked.append(fd)
    return given.pop() if given else b""

with tempfile.TemporaryFile() as out:
    saved = os.dup(1)
    os.dup2(out.fileno(), 1)
    try:
        status = pty.spawn(["sh", "-c", "read line; sleep 0.2; echo got $line"], stdin_read=stdin_read)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
    out.seek(0)
    print(out.read())
print(os.waitstatus_to_exitcode(status), set(asked), len(asked))
