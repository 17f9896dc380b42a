# fcntl.ioctl: window-size requests on a pseudo-terminal with mutable,
# immutable and integer arguments; a mutable buffer shorter or longer than
# what the device writes; the argument errors.
import fcntl as F
import os
import termios

master, slave = os.openpty()

def size_bytes(rows, cols):
    return rows.to_bytes(2, "little") + cols.to_bytes(2, "little") + bytes(4)

print(F.ioctl(slave, termios.TIOCSWINSZ, size_bytes(24, 80)))
buf = bytearray(8)
print(F.ioctl(slave, termios.TIOCGWINSZ, buf), buf[:4] == size_bytes(24, 80)[:4])
buf2 = bytearray(8)
print(F.ioctl(slave, termios.TIOCGWINSZ, buf2, False) == size_bytes(24, 80), buf2 == bytearray(8))
print(F.ioctl(slave, termios.TIOCGWINSZ, bytes(8)) == size_bytes(24, 80))
print(F.ioctl(slave, termios.TIOCGWINSZ, memoryview(bytearray(8))) == 0)

# The device writes its whole 8-byte record: a 2-byte buffer gets its first
# two bytes, and nothing beyond it is touched.
short = bytearray(2)
print(F.ioctl(slave, termios.TIOCGWINSZ, short), short == bytearray(b"\x18\x00"))
print(F.ioctl(slave, termios.TIOCGWINSZ, b"\xff\xff") == b"\x18\x00")

# Mutable buffers have no 1024-byte limit.
r, w = os.pipe()
os.write(w, b"hello")
big = bytearray(b"\xee" * 2000)
print(F.ioctl(r, termios.FIONREAD, big), big[:4] == (5).to_bytes(4, "little"), big[4:] == b"\xee" * 1996)
print(len(F.ioctl(r, termios.FIONREAD, bytes(1024))))

def attempt(f, *args):
    try:
        print(f(*args))
    except OSError as e:
        print(type(e).__name__, e.errno)
    except Exception as e:
        print(type(e).__name__, e)

attempt(F.ioctl, r, termios.FIONREAD, bytes(1025))
attempt(F.ioctl, r, termios.FIONREAD, bytearray(1025), False)
attempt(F.ioctl, r, termios.FIONREAD, 2**40)
attempt(F.ioctl, r, termios.FIONREAD, [0])
try:
    F.ioctl(r, -1)
except OSError as e:
    # No device knows the request with all 32 bits set.
    print(type(e).__name__)
attempt(F.ioctl, r, 2**63)
attempt(F.ioctl, r, 1.0)
attempt(F.ioctl, r, termios.FIONREAD, bytearray(4), 1.5)
attempt(F.ioctl, r, termios.TIOCGWINSZ, bytearray(8))
attempt(F.ioctl, slave, termios.TIOCGWINSZ, "abcdefgh")
for fd in (r, w, master, slave):
    os.close(fd)
