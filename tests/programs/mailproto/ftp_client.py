# ftplib against a small FTP server on loopback that keeps its files in a
# dict, prints every command it gets and serves passive (PASV) and active
# (PORT) data connections.
import ftplib, io, socket, threading

class FileServer:
    def __init__(self, conn, tls=None):
        self.conn, self.tls = conn, tls
        self.files = {"a.txt": b"hello", "sub/x": b""}
        self.user = None
        self.rest = 0
        self.passive = self.active = None
        self.private = False

    def say(self, *lines):
        self.conn.sendall("".join(l + "\r\n" for l in lines).encode())

    def data(self):
        if self.passive is not None:
            conn, _ = self.passive.accept()
            self.passive.close()
            self.passive = None
        else:
            conn = socket.create_connection(self.active)
        if self.private:
            conn = self.tls.wrap_socket(conn, server_side=True)
        return conn

    def send_data(self, payload, note=""):
        self.say("150 Opening data connection" + note)
        with self.data() as conn:
            conn.sendall(payload)
            if self.private:
                conn.unwrap()
        self.say("226 Transfer complete.")

    def run(self):
        self.say("220 test FTP ready")
        f = self.conn.makefile("rb")
        while line := f.readline():
            text = line.decode().rstrip("\r\n")
            cmd, _, arg = text.partition(" ")
            print("got", text if cmd != "PORT" else "PORT ...")
            handler = getattr(self, "do_" + cmd, None)
            if handler is None:
                self.say("500 Unknown command.")
            elif handler(arg) == "stop":
                return f

    def do_USER(self, arg):
        self.user = arg
        self.say("331 Password required for " + arg)
    def do_PASS(self, arg):
        if arg == "bad":
            self.say("530 Login incorrect.")
        else:
            self.say("332 Need account." if self.user == "acct" else "230 Logged in.")
    def do_ACCT(self, arg):
        self.say("230 Account accepted.")
    def do_PWD(self, arg):
        self.say('257 "/dir with ""quote""" is the current directory')
    def do_CWD(self, arg):
        self.say("250 Directory changed." if arg in ("sub", "/") else "550 No such directory.")
    def do_CDUP(self, arg):
        self.say("200 Up we go.")
    def do_MKD(self, arg):
        self.say('257 "/%s" created' % arg)
    def do_RMD(self, arg):
        self.say("250 Removed.")
    def do_DELE(self, arg):
        self.say("250 Deleted." if self.files.pop(arg, None) is not None else "550 No such file.")
    def do_RNFR(self, arg):
        self.renaming = arg
        self.say("350 Ready for RNTO." if arg in self.files else "550 No such file.")
    def do_RNTO(self, arg):
        self.files[arg] = self.files.pop(self.renaming)
        self.say("250 Renamed.")
    def do_SIZE(self, arg):
        self.say("213 %d" % len(self.files[arg]) if arg in self.files else "550 No such file.")
    def do_TYPE(self, arg):
        self.say("200 Type set to " + arg)
    def do_NOOP(self, arg):
        self.say("200-first line", "200 last line")
    def do_SITE(self, arg):
        self.say("421 Service busy." if arg == "BUSY" else "600 Odd reply.")
    def do_PASV(self, arg):
        self.passive = socket.create_server(("127.0.0.1", 0), backlog=1)
        port = self.passive.getsockname()[1]
        # A wrong address: the client is to use the control connection's peer.
        self.say("227 Entering Passive Mode (10,1,2,3,%d,%d)." % (port >> 8, port & 255))
    def do_PORT(self, arg):
        n = arg.split(",")
        self.active = (".".join(n[:4]), int(n[4]) * 256 + int(n[5]))
        if self.passive is not None:
            self.passive.close()
            self.passive = None
        print("server: active port given", n[:4])
        self.say("200 PORT command successful.")
    def do_REST(self, arg):
        self.rest = int(arg)
        self.say("350 Restarting at %s." % arg)
    def do_RETR(self, arg):
        if arg not in self.files:
            return self.say("550 No such file.")
        payload = self.files[arg][self.rest:]
        self.rest = 0
        self.send_data(payload, " for %s (%d bytes)." % (arg, len(payload)))
    def do_STOR(self, arg):
        self.say("150 Ok to send data.")
        chunks = []
        with self.data() as conn:
            while chunk := conn.recv(65536):
                chunks.append(chunk)
            if self.private:
                conn.unwrap()
        self.files[arg] = b"".join(chunks)
        print("server: stored", arg, len(self.files[arg]), self.files[arg][:20])
        self.say("226 Transfer complete.")
    def do_NLST(self, arg):
        self.send_data(b"".join(n.encode() + b"\r\n" for n in sorted(self.files)))
    def do_LIST(self, arg):
        self.send_data(b"".join(b"-rw-r--r-- 1 u g %5d %s\r\n" % (len(v), k.encode())
                                for k, v in sorted(self.files.items()) if k.startswith(arg)))
    def do_OPTS(self, arg):
        self.say("200 " + arg)
    def do_MLSD(self, arg):
        self.send_data(b"type=cdir;size=0; .\r\n"
                       + b"".join(b"Type=file;Size=%d; %s\r\n" % (len(v), k.encode())
                                  for k, v in sorted(self.files.items())))
    def do_QUIT(self, arg):
        self.say("221 Goodbye.")
        return "stop"

def serve(make=FileServer, **kw):
    listener = socket.create_server(("127.0.0.1", 0))
    def run():
        conn, _ = listener.accept()
        try:
            make(conn, **kw).run()
        except Exception as e:
            print("server:", type(e).__name__, e)
        finally:
            conn.close()
            listener.close()
    t = threading.Thread(target=run)
    t.start()
    return listener.getsockname()[1], t

port, t = serve()
ftp = ftplib.FTP()
print(ftp.connect("127.0.0.1", port), ftp.getwelcome() == ftp.welcome)
print(ftp.login("alice", "pw"))
print(ftp.pwd())
print(ftp.cwd("sub"), ftp.cwd(".."), sep="\n")
try:
    ftp.cwd("nowhere")
except ftplib.error_perm as e:
    print("error_perm", e)
print(ftp.mkd("new"), ftp.rmd("new"))
print(ftp.size("a.txt"))
try:
    ftp.size("missing")
except ftplib.error_perm as e:
    print("error_perm", e)

# Binary transfers: blocks to and from the server, and a restart offset.
blocks = []
print(ftp.storbinary("STOR b.bin", io.BytesIO(b"\x00\x01" * 5000), 4096, lambda b: blocks.append(len(b))))
print(blocks)
got = []
print(ftp.retrbinary("RETR b.bin", got.append))
print(b"".join(got) == b"\x00\x01" * 5000)
got = []
ftp.retrbinary("RETR b.bin", got.append, rest=9995)
print(b"".join(got))

# Line transfers: line ends become CRLF on the way out and are stripped on
# the way in; the default callback prints.
print(ftp.storlines("STOR t.txt", io.BytesIO(b"one\ntwo\r\nthree")))
print(ftp.retrlines("RETR t.txt"))
# Only one line end (CRLF or LF) comes off each line; other CRs stay.
print(ftp.storbinary("STOR r.txt", io.BytesIO(b"p\r\r\nq\n\nr\r")))
lines = []
print(ftp.retrlines("RETR r.txt", lines.append), lines)
print(ftp.delete("r.txt"))

# Listings.
print(ftp.nlst())
ftp.dir()
lines = []
print(ftp.dir("sub", lines.append), lines)
print(list(ftp.mlsd(facts=["type", "size"])))

# The data socket itself, with the size from the 150 reply.
conn, size = ftp.ntransfercmd("RETR a.txt")
print(size, conn.recv(100))
conn.close()
print(ftp.voidresp())

print(ftp.rename("t.txt", "u.txt"))
print(ftp.delete("u.txt"))
for call in (lambda: ftp.delete("u.txt"), lambda: ftp.rename("nope", "x"),
             lambda: ftp.retrbinary("RETR nope", print)):
    try:
        call()
    except ftplib.error_perm as e:
        print("error_perm", e)

# Active mode: the server connects to a port the client announced with its
# own address.
ftp.set_pasv(False)
print(ftp.nlst())
got = []
print(ftp.retrbinary("RETR a.txt", got.append), got)
ftp.set_pasv(True)

# Replies: multi-line, 4xx, not 1-5, and a 3xx where 2xx is wanted.
print(repr(ftp.sendcmd("NOOP")))
for cmd in ("SITE BUSY", "SITE ODD", "XYZZY"):
    try:
        ftp.sendcmd(cmd)
    except ftplib.all_errors as e:
        print(type(e).__name__, e)
try:
    ftp.voidcmd("REST 0")
except ftplib.error_reply as e:
    print("error_reply", e)
try:
    ftp.sendcmd("NOOP\r\nDELE a.txt")
except ValueError as e:
    print("ValueError", e)
print(ftp.quit(), ftp.sock)
t.join()

# Logging in: anonymous, with an account, refused; the context manager
# sends QUIT.
for user, passwd in (("", ""), ("acct", "pw"), ("bob", "bad")):
    port, t = serve()
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", port)
        try:
            print(ftp.login(user, passwd, "acc"))
        except ftplib.error_perm as e:
            print("error_perm", e)
    t.join()
    print(ftp.sock)

print([c.__name__ for c in ftplib.all_errors], ftplib.FTP_PORT,
      [issubclass(c, ftplib.Error) for c in (ftplib.error_reply, ftplib.error_temp,
                                           ftplib.error_perm, ftplib.error_proto)])
