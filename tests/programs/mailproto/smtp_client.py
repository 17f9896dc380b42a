# smtplib against a scripted SMTP server on loopback: greeting, EHLO
# features, a mail transaction, refusals, authentication, LMTP.
import base64, hmac, os, smtplib, socket, tempfile, threading

class Peer:
    """The server's side of one connection: read lines, write replies."""
    def __init__(self, conn):
        self.conn = conn
        self.f = conn.makefile("rb")
    def line(self):
        return self.f.readline().decode()
    def say(self, *lines):
        self.conn.sendall("".join(l + "\r\n" for l in lines).encode())
    def data(self):
        chunks = []
        while (l := self.f.readline()) != b".\r\n":
            chunks.append(l)
        return b"".join(chunks)

def serve(script, family=socket.AF_INET, path=None):
    if family == socket.AF_UNIX:
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(path)
        listener.listen()
        where = path
    else:
        listener = socket.create_server(("127.0.0.1", 0))
        where = listener.getsockname()[1]
    def run():
        conn, _ = listener.accept()
        try:
            script(Peer(conn))
        except Exception as e:
            print("server:", type(e).__name__, e)
        finally:
            conn.close()
            listener.close()
    t = threading.Thread(target=run)
    t.start()
    return where, t

FEATURES = ["250-mail.test greets you", "250-SIZE 1000", "250-8BITMIME",
            "250-AUTH=LOGIN", "250-auth PLAIN CRAM-MD5", "250 HELP"]

# A whole transaction: the EHLO features, the SIZE option, CRLF line ends,
# dot-stuffing, a refused recipient reported in the result.
def transaction(p):
    p.say("220 mail.test ESMTP")
    print("got", p.line().split()[0])
    p.say(*FEATURES)
    print("got", p.line().strip())
    p.say("250 sender ok")
    print("got", p.line().strip())
    p.say("250 ok")
    print("got", p.line().strip())
    p.say("550 5.1.1 no such user")
    print("got", p.line().strip())
    p.say("354 go ahead")
    print("data", p.data())
    p.say("250 queued")
    print("got", p.line().strip())
    p.say("221 bye")

port, t = serve(transaction)
s = smtplib.SMTP("127.0.0.1", port, local_hostname="client.test")
print(s.ehlo())
features = dict(s.esmtp_features)
print(sorted(features.pop("auth").split()), sorted(features.items()), s.does_esmtp)
print(s.has_extn("size"), s.has_extn("AUTH"), s.has_extn("starttls"))
msg = "Subject: hi\n\n.one\r\nline\r..two\n"
print(s.sendmail("a@x.test", ["b@x.test", "Bob <c@x.test>"], msg))
print(s.quit(), s.sock)
t.join()

# Refusals: each raises its exception with the server's code and text; the
# client resets the transaction after a refusal.
def refusals(p):
    p.say("220 hi")
    p.line(); p.say("250 plain")          # EHLO without extensions
    print("got", p.line().strip()); p.say("553 not you")
    print("got", p.line().strip()); p.say("250 reset")
    p.line(); p.say("250 ok")
    p.line(); p.say("550 nobody"); p.line(); p.say("551 elsewhere")
    print("got", p.line().strip()); p.say("250 reset")
    p.line(); p.say("250 ok"); p.line(); p.say("250 ok")
    print("got", p.line().strip()); p.say("554 no data today")
    print("got", p.line().strip()); p.say("250 reset")
    p.line(); p.say("250 ok"); p.line(); p.say("250 ok"); p.line(); p.say("354 go")
    p.data(); p.say("452-too much", "452 try later")
    p.line(); p.say("250 reset")
    p.line(); p.say("421 closing down")

port, t = serve(refusals)
s = smtplib.SMTP("127.0.0.1", port)
try:
    s.sendmail("me@x.test", "you@x.test", b"x")
except smtplib.SMTPSenderRefused as e:
    print("SMTPSenderRefused", e.smtp_code, e.smtp_error, e.sender, e.args)
try:
    s.sendmail("me@x.test", ["p@x.test", "q@x.test"], b"x")
except smtplib.SMTPRecipientsRefused as e:
    print("SMTPRecipientsRefused", e.recipients, e.args == (e.recipients,))
try:
    s.sendmail("me@x.test", ["p@x.test"], b"x")
except smtplib.SMTPDataError as e:
    print("SMTPDataError", e.smtp_code, e.smtp_error)
try:
    s.sendmail("me@x.test", ["p@x.test"], b"x")
except smtplib.SMTPDataError as e:
    print("SMTPDataError", e.smtp_code, e.smtp_error)
print(s.noop())
try:
    s.noop()
except smtplib.SMTPServerDisconnected as e:
    print("SMTPServerDisconnected")
print(s.sock)
t.join()

# The exception classes' places in the hierarchy.
print([c.__name__ for c in smtplib.SMTPAuthenticationError.__mro__[:4]])
print(issubclass(smtplib.SMTPNotSupportedError, smtplib.SMTPException),
      issubclass(smtplib.SMTPConnectError, smtplib.SMTPResponseException),
      issubclass(smtplib.SMTPHeloError, smtplib.SMTPResponseException))

# A greeting that is not 220 refuses the connection; EHLO refused falls back
# to HELO; VRFY, a multi-line reply and the context manager's QUIT.
def unwelcome(p):
    p.say("554 go away")
port, t = serve(unwelcome)
try:
    smtplib.SMTP("127.0.0.1", port)
except smtplib.SMTPConnectError as e:
    print("SMTPConnectError", e.smtp_code, e.smtp_error)
t.join()

def old_server(p):
    p.say("220 old")
    print("got", p.line().strip()); p.say("500 what?")
    print("got", p.line().strip()); p.say("250 old.test")
    print("got", p.line().strip()); p.say("250-Fred <fred@x.test>", "250 that's him")
    print("got", p.line().strip()); p.say("550 unknown")
    print("got", p.line().strip()); p.say("221 bye")

port, t = serve(old_server)
with smtplib.SMTP(f"127.0.0.1:{port}", local_hostname="c.test") as s:
    s.ehlo_or_helo_if_needed()
    print(s.helo_resp, s.ehlo_resp, s.does_esmtp, s.esmtp_features)
    print(s.verify("Fred <fred@x.test>"))
    print(s.verify("nobody"))
print(s.sock)
t.join()

# Not connected yet.
s = smtplib.SMTP()
try:
    s.noop()
except smtplib.SMTPServerDisconnected as e:
    print("SMTPServerDisconnected", e)

# Authentication: the best mechanism both know (CRAM-MD5 here, with the
# exchange of RFC 2195), PLAIN with its initial response, LOGIN by
# challenges, a refusal, and servers without AUTH or without a known
# mechanism.
def auth_server(offer, steps):
    def script(p):
        p.say("220 hi")
        p.line(); p.say("250-hi", "250 AUTH " + offer)
        for challenge, answer in steps:
            got = p.line().split()
            print("got", got[:2], [base64.b64decode(w) for w in got[2:]])
            while challenge:
                p.say("334 " + base64.b64encode(challenge.pop(0)).decode())
                print("answer", base64.b64decode(p.line()))
            p.say(answer)
    return script

port, t = serve(auth_server("LOGIN PLAIN CRAM-MD5", [
    ([b"<1896.697170952@postoffice.reston.mci.net>"], "235 welcome")]))
s = smtplib.SMTP("127.0.0.1", port)
print(s.login("tim", "tanstaaftanstaaf"))
t.join(); s.close()

port, t = serve(auth_server("PLAIN LOGIN", [([], "235 ok")]))
s = smtplib.SMTP("127.0.0.1", port)
print(s.login("user", "pw"))
t.join(); s.close()

port, t = serve(auth_server("LOGIN", [([b"Username:", b"Password:"], "235 ok")]))
s = smtplib.SMTP("127.0.0.1", port)
print(s.login("user", "pw", initial_response_ok=False))
t.join(); s.close()

port, t = serve(auth_server("PLAIN LOGIN", [([], "535 5.7.8 bad"), ([b"Password:"], "535 5.7.8 still bad")]))
s = smtplib.SMTP("127.0.0.1", port)
try:
    s.login("user", "wrong")
except smtplib.SMTPAuthenticationError as e:
    print("SMTPAuthenticationError", e.smtp_code, e.smtp_error)
t.join(); s.close()

port, t = serve(auth_server("GSSAPI", []))
s = smtplib.SMTP("127.0.0.1", port)
try:
    s.login("user", "pw")
except smtplib.SMTPException as e:
    print(type(e).__name__, e)
t.join(); s.close()

def no_auth(p):
    p.say("220 hi"); p.line(); p.say("250-hi", "250 SIZE")
port, t = serve(no_auth)
s = smtplib.SMTP("127.0.0.1", port)
for call in (lambda: s.login("u", "p"), lambda: s.starttls(),
             lambda: s.sendmail("a@x.test", "b@x.test", b"x", mail_options=["SMTPUTF8"])):
    try:
        call()
    except smtplib.SMTPNotSupportedError as e:
        print("SMTPNotSupportedError", e)
t.join(); s.close()

# auth() with a callable of our own, answering each challenge.
port, t = serve(auth_server("X-ECHO", [([b"one", b"two"], "235 done")]))
s = smtplib.SMTP("127.0.0.1", port)
s.ehlo()
print(s.auth("x-echo", lambda challenge=None: "start" if challenge is None else challenge.decode().upper()))
t.join(); s.close()

# The mechanisms' answers on their own: CRAM-MD5 has no initial response,
# and credentials outside ASCII are used as UTF-8.
s = smtplib.SMTP()
s.user, s.password = "j\u00fcrgen", "p\u00e4ss"
print(s.auth_cram_md5(), s.auth_cram_md5(b"<1.2@x.test>"), repr(s.auth_plain()))

# LMTP over a Unix socket: LHLO, and one reply per accepted recipient after
# the data; a recipient refused there is reported like one refused at RCPT.
def lmtp(p):
    p.say("220 lmtp")
    print("got", p.line().strip()); p.say("250-lmtp.test", "250 PIPELINING")
    p.line(); p.say("250 ok")
    for reply in ("250 ok", "550 gone", "250 ok"):
        p.line(); p.say(reply)
    p.line(); p.say("354 go")
    p.data()
    p.say("250 delivered to a", "452 c is over quota")

with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "lmtp.sock")
    where, t = serve(lmtp, socket.AF_UNIX, path)
    s = smtplib.LMTP(path, local_hostname="c.test")
    print(s.sendmail("me@x.test", ["a@x.test", "b@x.test", "c@x.test"], "hello\n"))
    s.close()
    t.join()
