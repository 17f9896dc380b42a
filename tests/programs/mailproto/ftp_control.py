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

listener = socket.create_server(("127.0.0.1", 0))

def serve():
    conn, _ = listener.accept()
    with conn, conn.makefile("rb") as f:
        conn.sendall(b"220 ready\r\n")
        for line in f:
            verb = line.decode().split()[0]
            if verb == "QUIT":
                conn.sendall(b"221 bye\r\n")
                break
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
