# The termios module object: its constants, its error class, and the
# errors on a descriptor that is not a terminal.
import os
import termios as T

ints = [n for n, v in vars(T).items() if type(v) is int]
print(len(ints), ints[0], ints[-1])
print(T.CRTSCTS, T.CBAUD, T.CIBAUD, T.B57600, T.NCCS, T.TIOCINQ == T.FIONREAD == 21531)
print(T.TAB3 == T.XTABS == T.TABDLY == 6144, T.VSWTC, T.VSWTCH, T.IBSHIFT, T.TCGETS, T.TIOCGWINSZ)
print(T.TCSANOW, T.TCSADRAIN, T.TCSAFLUSH, T.VMIN, T.VTIME, T.ICANON, T.B0, T.B38400)
print(T.error.__module__, T.error.__name__, issubclass(T.error, Exception), issubclass(T.error, OSError))
print(all(v >= 0 for n, v in vars(T).items() if type(v) is int))

r, w = os.pipe()
for f, args in ((T.tcgetattr, ()), (T.tcsendbreak, (0,)), (T.tcdrain, ()), (T.tcflush, (T.TCIFLUSH,)),
                (T.tcflow, (T.TCOON,)), (T.tcgetwinsize, ()), (T.tcsetwinsize, ((1, 2),)),
                (T.tcsetattr, (T.TCSANOW, [0] * 6 + [[b"\0"] * 32]))):
    try:
        f(r, *args)
    except T.error as e:
        print(f.__name__, e.args)
os.close(r)
try:
    T.tcgetattr(r)
except T.error as e:
    print(e.args)
os.close(w)
