# termios on a pseudo-terminal from os.openpty: attributes read and written
# back, non-canonical cc items, window size, line controls, and the errors
# of each argument.
import os
import termios as T

master, slave = os.openpty()
print(os.get_inheritable(master), os.get_inheritable(slave), os.isatty(slave), os.isatty(master))

class Fd:
    def fileno(self):
        return slave

a = T.tcgetattr(slave)
print(type(a).__name__, len(a), len(a[6]), a[4] == a[5], a == T.tcgetattr(Fd()))
print(all(type(x) is int for x in a[:6]), all(type(c) is bytes and len(c) == 1 for c in a[6]))
print(a[3] & T.ICANON != 0)
T.tcsetattr(slave, T.TCSANOW, a)
print(T.tcgetattr(slave) == a)

# Non-canonical: VMIN and VTIME read back as ints.
raw = list(a)
raw[3] &= ~(T.ICANON | T.ECHO)
raw[6] = list(a[6])
raw[6][T.VMIN] = 1
raw[6][T.VTIME] = b"\x02"
T.tcsetattr(slave, T.TCSADRAIN, raw)
r = T.tcgetattr(slave)
print(r[6][T.VMIN], r[6][T.VTIME], type(r[6][T.VINTR]).__name__, r[3] & T.ECHO)

# Speeds: ispeed 0 keeps the output speed; both land in the CBAUD bits.
sp = list(r)
sp[4] = 0
sp[5] = T.B9600
T.tcsetattr(slave, T.TCSANOW, sp)
s = T.tcgetattr(slave)
print(s[4] == s[5] == T.B9600, s[2] & T.CBAUD == T.B9600)
T.tcsetattr(slave, T.TCSAFLUSH, a)
print(T.tcgetattr(slave) == a)

T.tcsetwinsize(slave, (24, 80))
print(T.tcgetwinsize(slave), T.tcgetwinsize(master))
T.tcsetwinsize(master, [50, 132])
print(T.tcgetwinsize(slave))

T.tcflush(slave, T.TCIOFLUSH)
T.tcflow(slave, T.TCOON)
T.tcdrain(slave)
print("line controls done")

def attempt(f, *args):
    try:
        f(*args)
        print("ok")
    except T.error as e:
        print("termios.error", e.args[0], e.args[1].endswith(" (os error %d)" % e.args[0]))
    except Exception as e:
        print(type(e).__name__, e)

attempt(T.tcsetattr, slave, 3, a)
attempt(T.tcsetattr, slave, T.TCSANOW, tuple(a))
attempt(T.tcsetattr, slave, T.TCSANOW, a[:6])
attempt(T.tcsetattr, slave, T.TCSANOW, a[:6] + [a[6][:31]])
attempt(T.tcsetattr, slave, T.TCSANOW, a[:6] + [a[6][:31] + ["a"]])
attempt(T.tcsetattr, slave, T.TCSANOW, a[:6] + [a[6][:31] + [300]])
attempt(T.tcsetattr, slave, T.TCSANOW, a[:6] + [a[6][:31] + [-1]])
attempt(T.tcsetattr, slave, T.TCSANOW, a[:6] + [a[6][:31] + [b"ab"]])
attempt(T.tcsetattr, slave, T.TCSANOW, a[:6] + [tuple(a[6])])
attempt(T.tcsetattr, slave, T.TCSANOW, [-1] + a[1:])
attempt(T.tcsetattr, slave, T.TCSANOW, [2**32] + a[1:])
attempt(T.tcsetattr, slave, T.TCSANOW, a[:5] + [12345, a[6]])
attempt(T.tcsetattr, slave, 1.0, a)
attempt(T.tcflush, slave, 99)
attempt(T.tcsetwinsize, slave, (24,))
attempt(T.tcsetwinsize, slave, (-1, 80))
attempt(T.tcsetwinsize, slave, (65536, 80))
attempt(T.tcsetwinsize, slave, 5)
attempt(T.tcgetattr, -1)
attempt(T.tcgetattr, "0")
attempt(T.tcgetattr)
attempt(T.tcgetattr, slave, 1)
print(T.tcgetattr(slave) == a, T.tcgetwinsize(slave))
os.close(slave)
os.close(master)
