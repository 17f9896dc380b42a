# tty on a pseudo-terminal: raw and cbreak modes set and undone, the
# attribute list changes of cfmakeraw and cfmakecbreak, and data through
# the pair in each mode.
import os
import termios
import tty

master, slave = os.openpty()
original = termios.tcgetattr(slave)

def read_n(n):
    # The terminal may hand the bytes over in more than one read.
    data = b""
    while len(data) < n:
        data += os.read(slave, n - len(data))
    return data

print(original[tty.LFLAG] & termios.ICANON != 0, original[tty.LFLAG] & termios.ECHO != 0)

old = tty.setraw(slave)
raw = termios.tcgetattr(slave)
print(old == original)
print(raw[tty.LFLAG] & (termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN | termios.ECHONL))
print(raw[tty.OFLAG] & termios.OPOST, raw[tty.IFLAG] & (termios.ICRNL | termios.IXON | termios.ISTRIP))
print(raw[tty.CFLAG] & termios.CSIZE == termios.CS8, raw[tty.CFLAG] & termios.PARENB)
print(raw[tty.CC][termios.VMIN], raw[tty.CC][termios.VTIME])
# Raw: a carriage return arrives unchanged and nothing is echoed back.
os.write(master, b"ab\r")
print(read_n(3))

termios.tcsetattr(slave, termios.TCSANOW, original)
old = tty.setcbreak(slave, termios.TCSANOW)
cbreak = termios.tcgetattr(slave)
print(old == original, cbreak[tty.LFLAG] & (termios.ICANON | termios.ECHO), cbreak[tty.LFLAG] & termios.ISIG != 0)
print(cbreak[tty.IFLAG] & termios.ICRNL != 0, cbreak[tty.CC][termios.VMIN], cbreak[tty.CC][termios.VTIME])
# Cbreak: input processing stays, so the carriage return becomes a newline.
os.write(master, b"x\r")
print(read_n(2))
termios.tcsetattr(slave, termios.TCSANOW, original)
print(termios.tcgetattr(slave) == original)

# The list functions change their argument only.
mode = [0, termios.OPOST, termios.CS7 | termios.PARENB, termios.ECHO | termios.ICANON | termios.ISIG, 0, 0, [b"\0"] * 32]
cc = mode[tty.CC]
tty.cfmakeraw(mode)
print(mode[:6] == [0, 0, termios.CS8, 0, 0, 0], mode[tty.CC][termios.VMIN], cc[termios.VMIN])
mode = [termios.ICRNL, 0, 0, termios.ECHO | termios.ICANON | termios.ISIG, 0, 0, [b"\0"] * 32]
tty.cfmakecbreak(mode)
print(mode[0] == termios.ICRNL, mode[3] == termios.ISIG, mode[6][termios.VMIN], mode[6][termios.VTIME])
print(tty.TCSAFLUSH == termios.TCSAFLUSH, tty.IFLAG, tty.CC, sorted(tty.__all__))
os.close(slave)
os.close(master)
