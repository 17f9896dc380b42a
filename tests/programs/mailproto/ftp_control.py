# The control-connection calls that scripts make directly: a raw command
# sent with putcmd or putline and its reply read with getresp, getline,
# getmultiline or voidresp; the error class of each kind of reply; the
# maxline limit; sanitize and the debugging output.
import ftplib, socket, threading

REPLIES = {
    "SITE": ["214-The following SITE commands are recognized:",
             " CHMOD IDLE",
             "214-not the end yet",
             "214 Direct comments to the admin."],
    "NOOP": ["200 NOOP ok."],
    "BUSY": ["421 Service not available."],
    "NOPE": ["550 No such file."],
    "ODD": ["xyz not a reply"],
    "USER": ["331 Password required."],
    "LONG": ["200 " + "x" * 40],
    "PASS": ["230 Logged in."],
}
# ABOR gets these answers in turn.
ABORTS = [b"426 Transfer aborted.\r\n226 Abort done.\r\n", b"225 No transfer to abort.\r\n",
          b"500 Not understood.\r\n", b"421 Going down.\r\n", b"150 Odd.\r\n"]

listener = socket.create_server(("127.0.0.1", 0))

def serve():
    conn, _ = listener.accept()
    # ABOR comes as urgent data: keep its last byte in the stream.
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_OOBINLINE, 1)
    with conn, conn.makefile("rb") as f:
        conn.sendall(b"220 ready\r\n")
        for line in f:
            verb = line.decode().split()[0]
            if verb == "QUIT":
                conn.sendall(b"221 bye\r\n")
                break
            if verb == "ABOR":
                conn.sendall(ABORTS.pop(0))
                continue
            conn.sendall("".join(r + "\r\n" for r in REPLIES[verb]).encode())
    listener.close()

server = threading.Thread(target=serve)
server.start()
ftp = ftplib.FTP()
print(ftp.connect("127.0.0.1", listener.getsockname()[1]))

ftp.putcmd("SITE HELP")
print(ftp.getresp())
ftp.putline("NOOP")
print(repr(ftp.getline()))
ftp.putcmd("NOOP")
print(repr(ftp.getmultiline()))
for verb, error in [("BUSY", ftplib.error_temp), ("NOPE", ftplib.error_perm),
                    ("ODD", ftplib.error_proto)]:
    ftp.putcmd(verb)
    try:
        ftp.getresp()
    except error as e:
        print(type(e).__name__, e)
ftp.putcmd("USER me")
try:
    ftp.voidresp()
except ftplib.error_reply as e:
    print("error_reply", e)
try:
    ftp.putcmd("NOOP\r\nDELE x")
except ValueError as e:
    print("ValueError", e)

# abort: 225 or 226 completes it, and a 426 (a transfer was cut off) comes
# back with the 226 left for the caller; other replies raise as for any
# command.  At debugging level 1 ABOR shows like every command.  lastresp
# is the code of the latest reply, af the control connection's family.
ftp.set_debuglevel(1)
print(ftp.abort(), ftp.lastresp)
ftp.set_debuglevel(0)
print(ftp.voidresp(), ftp.lastresp)
print(ftp.abort())
for error in (ftplib.error_perm, ftplib.error_temp, ftplib.error_reply):
    try:
        ftp.abort()
    except error as e:
        print(type(e).__name__, e, ftp.lastresp)
print(ftp.af == socket.AF_INET, ftplib.FTP().af, ftplib.FTP().lastresp)

print(ftp.maxline)
ftp.maxline = 20
ftp.putcmd("LONG")
try:
    ftp.getline()
except ftplib.Error as e:
    print("Error", e)
ftp.close()
server.join()

print(ftplib.FTP().sanitize("PASS secret\r\n"), ftplib.FTP().sanitize("pass ab"),
      ftplib.FTP().sanitize("USER me"))
