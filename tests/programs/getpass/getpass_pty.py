# getpass: the login name from the environment and the password database,
# the echo_char checks, and the terminal routine on a pseudo-terminal:
# nothing typed is echoed (or each character shows as echo_char), the
# prompt goes to the given stream, and the settings come back afterwards.
import getpass
import io
import os
import termios

saved = {k: os.environ.pop(k) for k in ("LOGNAME", "USER", "LNAME", "USERNAME") if k in os.environ}
os.environ["USERNAME"] = "fourth"
print(getpass.getuser())
os.environ["LNAME"] = "third"
print(getpass.getuser())
os.environ["LOGNAME"] = ""
print(getpass.getuser())
os.environ["LOGNAME"] = "first"
print(getpass.getuser())
for k in ("LOGNAME", "LNAME", "USERNAME"):
    del os.environ[k]
import pwd
print(getpass.getuser() == pwd.getpwuid(os.getuid()).pw_name)
os.environ.update(saved)

print(issubclass(getpass.GetPassWarning, UserWarning), sorted(getpass.__all__))
for bad in (1, "", "\u00e9", "\n"):
    try:
        getpass.getpass(echo_char=bad)
    except (TypeError, ValueError) as e:
        print(type(e).__name__)

master, slave = os.openpty()
original = termios.tcgetattr(slave)

def drain():
    os.set_blocking(master, False)
    data = b""
    try:
        while True:
            data += os.read(master, 100)
    except BlockingIOError:
        pass
    os.set_blocking(master, True)
    return data

import threading

def type_when_quiet(data):
    # TCSAFLUSH drops what was typed before the echo went off: type once the
    # terminal no longer echoes.
    def typist():
        while termios.tcgetattr(slave)[3] & termios.ECHO:
            pass
        os.write(master, data)
    t = threading.Thread(target=typist)
    t.start()
    return t

out = io.StringIO()
t = type_when_quiet(b"s3cret\n")
print(repr(getpass._tty_getpass(slave, out, "Key: ")), repr(out.getvalue()))
print(drain(), termios.tcgetattr(slave) == original)

t.join()
out = io.StringIO()
t = type_when_quiet(b"abc\x7fd\n")
print(repr(getpass._tty_getpass(slave, out, "Pin: ", "*")), repr(out.getvalue()))
print(drain(), termios.tcgetattr(slave) == original)
t.join()
os.close(slave)
os.close(master)
