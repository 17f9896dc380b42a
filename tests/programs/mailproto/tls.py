# The mail and file clients over TLS against loopback servers with a
# certificate made here, the client verifying the server against the test
# CA: SMTP STARTTLS and SMTP_SSL, POP3 STLS and POP3_SSL, FTP_TLS, IMAP4
# STARTTLS and IMAP4_SSL.
import ftplib, imaplib, io, poplib, smtplib, socket, ssl, subprocess, tempfile, threading

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30", "-subj", "/CN=Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
with open(f"{d}/srv.ext", "w") as f:
    f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
openssl("req", *EC, "-keyout", f"{d}/srv.key", "-out", f"{d}/srv.csr", "-subj", "/CN=localhost")
openssl("x509", "-req", "-in", f"{d}/srv.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
        "-CAcreateserial", "-out", f"{d}/srv.pem", "-days", "30", "-extfile", f"{d}/srv.ext")

server_ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
server_ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key")
client_ctx = ssl.create_default_context(cafile=f"{d}/ca.pem")

def serve(script):
    listener = socket.create_server(("127.0.0.1", 0))
    def run():
        conn, _ = listener.accept()
        try:
            script(conn)
        except Exception as e:
            print("server:", type(e).__name__, e)
        finally:
            conn.close()
            listener.close()
    t = threading.Thread(target=run)
    t.start()
    return listener.getsockname()[1], t

def mode(sock):
    return "tls" if getattr(sock, "version", lambda: None)() else "clear"

def answer(conn, *replies):
    # For each reply: read one command line, then send the reply lines.
    f = conn.makefile("rb")
    for lines in replies:
        print("got", f.readline().decode().strip(), mode(conn))
        conn.sendall("".join(r + "\r\n" for r in lines).encode())
    f.close()

def starttls(conn):
    conn.sendall(b"220 hi\r\n")
    answer(conn, ["250-hi", "250 STARTTLS"], ["220 go ahead"])
    tls = server_ctx.wrap_socket(conn, server_side=True)
    answer(tls, ["250-hi again", "250 AUTH PLAIN"], ["235 ok"], ["221 bye"])
    tls.close()

port, t = serve(starttls)
s = smtplib.SMTP("127.0.0.1", port, local_hostname="c.test")
print(s.starttls(context=client_ctx))
print(s.ehlo_resp, s.esmtp_features, type(s.sock).__name__, s.sock.version() is not None)
print(s.login("u", "p"))
print(s.esmtp_features, s.quit())
t.join()

# TLS from the first byte.
def implicit(conn):
    tls = server_ctx.wrap_socket(conn, server_side=True)
    tls.sendall(b"220 secure\r\n")
    answer(tls, ["250 hi"], ["221 bye"])
    tls.close()

port, t = serve(implicit)
with smtplib.SMTP_SSL("127.0.0.1", port, local_hostname="c.test", context=client_ctx) as s:
    print(s.default_port, type(s.sock).__name__, s.ehlo())
t.join()

# A server whose certificate the client cannot verify: the handshake fails.
def untrusted(conn):
    try:
        server_ctx.wrap_socket(conn, server_side=True)
    except ssl.SSLError:
        pass

port, t = serve(untrusted)
try:
    smtplib.SMTP_SSL("127.0.0.1", port)  # no context: the server is verified
except ssl.SSLCertVerificationError as e:
    print("SSLCertVerificationError", e.verify_message)
t.join()

# POP3: STLS after CAPA offers it, then the session goes on over TLS; a
# second STLS is refused by the client itself.
def pop3_stls(conn):
    conn.sendall(b"+OK ready\r\n")
    answer(conn, ["+OK", "STLS", "USER", "."], ["+OK begin TLS"])
    tls = server_ctx.wrap_socket(conn, server_side=True)
    answer(tls, ["+OK 0 0"], ["+OK bye"])
    tls.close()

port, t = serve(pop3_stls)
p = poplib.POP3("127.0.0.1", port)
print(p.stls(client_ctx), type(p.sock).__name__)
try:
    p.stls(client_ctx)
except poplib.error_proto as e:
    print("error_proto", e)
print(p.stat(), p.quit())
t.join()

def pop3_implicit(conn):
    tls = server_ctx.wrap_socket(conn, server_side=True)
    tls.sendall(b"+OK secure\r\n")
    answer(tls, ["+OK bye"])
    tls.close()

port, t = serve(pop3_implicit)
p = poplib.POP3_SSL("127.0.0.1", port, context=client_ctx)
print(p.getwelcome(), type(p.sock).__name__)
try:
    p.stls()
except poplib.error_proto as e:
    print("error_proto", e)
print(p.quit())
t.join()

# FTP_TLS: login secures the control connection first; after prot_p the
# data connections are TLS too (both sides end them with close_notify),
# after prot_c they are clear again; ccc returns the control connection to
# clear text.
class FTPControl:
    def __init__(self, sock):
        self.use(sock)
    def use(self, sock):
        self.sock, self.f = sock, sock.makefile("rb")
    def step(self, reply):
        print("got", self.f.readline().decode().strip(), mode(self.sock))
        self.sock.sendall(reply.encode() + b"\r\n")
    def transfer(self, verb, private, outgoing=None):
        self.step("200 type set")
        listener = socket.create_server(("127.0.0.1", 0))
        port = listener.getsockname()[1]
        self.step("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        self.step("150 " + verb)
        data, _ = listener.accept()
        listener.close()
        if private:
            data = server_ctx.wrap_socket(data, server_side=True)
        if outgoing is None:
            received = b""
            while chunk := data.recv(100):
                received += chunk
            print("server: received", received, "over", mode(data))
        else:
            data.sendall(outgoing)
        if private:
            data.unwrap()
        data.close()
        self.sock.sendall(b"226 done\r\n")

def ftp_tls(conn):
    c = FTPControl(conn)
    conn.sendall(b"220 ready\r\n")
    c.step("234 AUTH TLS ok")
    c.use(server_ctx.wrap_socket(conn, server_side=True))
    c.step("331 password")
    c.step("230 in")
    c.step("200 PBSZ=0")
    c.step("200 PROT now Private")
    c.transfer("send it", True)
    c.transfer("names follow", True, b"a.txt\r\nb.txt\r\n")
    c.step("200 PROT now Clear")
    c.transfer("names follow", False, b"c.txt\r\n")
    c.step("200 CCC ok")
    c.use(c.sock.unwrap())
    c.step("221 bye")

port, t = serve(ftp_tls)
ftp = ftplib.FTP_TLS(context=client_ctx)
print(ftp.connect("127.0.0.1", port))
print(ftp.login("u", "p"), mode(ftp.sock))
try:
    ftp.auth()
except ValueError as e:
    print("ValueError", e)
print(ftp.prot_p())
print(ftp.storbinary("STOR x", io.BytesIO(b"secret data")))
print(ftp.nlst())
print(ftp.prot_c())
print(ftp.nlst())
print(ftp.ccc(), mode(ftp.sock))
try:
    ftp.ccc()
except ValueError as e:
    print("ValueError", e)
print(ftp.quit())
t.join()

# IMAP4: STARTTLS, after which the client asks for the capabilities again;
# IMAP4_SSL from the first byte.
def imap_answer(sock, f, *responses):
    for lines in responses:
        tag, _, text = f.readline().rstrip(b"\r\n").partition(b" ")
        print("got", text.decode(), mode(sock))
        sock.sendall(b"".join(l + b"\r\n" for l in lines[:-1]) + tag + b" " + lines[-1] + b"\r\n")

def imap_starttls(conn):
    conn.sendall(b"* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] hi\r\n")
    f = conn.makefile("rb")
    imap_answer(conn, f, [b"OK begin TLS"])
    f.close()
    tls = server_ctx.wrap_socket(conn, server_side=True)
    f = tls.makefile("rb")
    imap_answer(tls, f, [b"* CAPABILITY IMAP4rev1 AUTH=PLAIN", b"OK done"],
                [b"* BYE see you", b"OK done"])
    tls.close()

port, t = serve(imap_starttls)
M = imaplib.IMAP4("127.0.0.1", port)
print(M.starttls(client_ctx), M.capabilities)
try:
    M.starttls(client_ctx)
except M.abort as e:
    print("abort", e)
print(M.logout())
t.join()

def imap_implicit(conn):
    tls = server_ctx.wrap_socket(conn, server_side=True)
    tls.sendall(b"* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n")
    imap_answer(tls, tls.makefile("rb"), [b"* BYE see you", b"OK done"])
    tls.close()

port, t = serve(imap_implicit)
with imaplib.IMAP4_SSL("127.0.0.1", port, ssl_context=client_ctx) as M:
    print(M.state, mode(M.socket()))
    try:
        M.starttls()
    except M.abort as e:
        print("abort", e)
t.join()
