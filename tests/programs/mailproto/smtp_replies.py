# smtplib reply handling against scripted servers: how EHLO lines become
# esmtp_features, broken replies, AUTH refused with 503, an SMTPUTF8
# transaction and a server closing down in the middle of RCPT.
import smtplib, socket, threading

def serve(script):
    listener = socket.create_server(("127.0.0.1", 0))
    def run():
        conn, _ = listener.accept()
        f = conn.makefile("rb")
        def say(*lines):
            conn.sendall(b"".join(l + b"\r\n" for l in lines))
        try:
            script(f, say)
        except Exception as e:
            print("server:", type(e).__name__, e)
        finally:
            f.close()
            conn.close()
            listener.close()
    t = threading.Thread(target=run)
    t.start()
    return listener.getsockname()[1], t

# Feature lines: the first names the server; a keyword offered again adds
# the parameters it did not offer before; "KEYWORD=params" is read like
# "KEYWORD params"; lines not starting with a letter or digit are no
# extensions.
def features(f, say):
    say(b"220 hi")
    f.readline()
    say(b"250-mx.test Hello", b"250-SIZE 2000", b"250-X-LIST a b",
        b"250-x-list c", b"250-AUTH=LOGIN", b"250-AUTH PLAIN",
        b"250-AUTH LOGIN CRAM-MD5", b"250-X-LIST b a",
        b"250--dash", b"250-\xc3\xbcmlaut", b"250- spaced", b"250 STARTTLS")
    f.readline()
    say(b"221 bye")

port, t = serve(features)
with smtplib.SMTP("127.0.0.1", port, local_hostname="c.test") as s:
    code, _ = s.ehlo()
    print(code, sorted(s.esmtp_features.items()))
t.join()

# Without local_hostname the client introduces itself with the name
# socket.getfqdn() gives; a name set later is used by the next greeting.
greetings = []
def greet(f, say):
    say(b"220 hi")
    for _ in range(2):
        greetings.append(f.readline())
        say(b"250 hi")

port, t = serve(greet)
s = smtplib.SMTP("127.0.0.1", port)
print(s.local_hostname == socket.getfqdn())
s.ehlo()
s.local_hostname = "other.test"
s.helo()
t.join(); s.close()
print(greetings[0] == b"ehlo " + socket.getfqdn().encode() + b"\r\n", greetings[1])

# Broken replies: a code that is not a number, a reply line far too long,
# a server that hangs up.  The last two close the connection.
cases = [
    (b"2x0 odd", None),
    (b"250 " + b"a" * 9000, smtplib.SMTPResponseException),
    (None, smtplib.SMTPServerDisconnected),
]
for line, error in cases:
    def script(f, say, line=line):
        say(b"220 hi")
        f.readline()
        if line is not None:
            say(line)
    port, t = serve(script)
    s = smtplib.SMTP("127.0.0.1", port, local_hostname="c.test")
    try:
        print(s.noop())
    except error as e:
        print(type(e).__name__, e.args, s.sock)
    t.join()
    s.close()

try:
    smtplib.SMTP().connect("127.0.0.1:smtp")
except OSError as e:
    print("OSError", e)

# 503 to AUTH is a refusal like any other.
def twice(f, say):
    say(b"220 hi")
    f.readline(); say(b"250-hi", b"250 AUTH PLAIN")
    f.readline(); say(b"503 5.5.1 already authenticated")

port, t = serve(twice)
s = smtplib.SMTP("127.0.0.1", port, local_hostname="c.test")
try:
    s.login("u", "p")
except smtplib.SMTPAuthenticationError as e:
    print("SMTPAuthenticationError", e.smtp_code, e.smtp_error)
t.join(); s.close()

# SMTPUTF8: the transaction's commands go out as UTF-8; once it is over,
# commands are ASCII again.  Then a 421 during RCPT: the remaining
# recipients are not tried and the connection is closed.
def utf8(f, say):
    say(b"220 hi")
    f.readline(); say(b"250-hi", b"250 SMTPUTF8")
    for reply in (b"250 ok", b"250 ok", b"354 go"):
        print("got", f.readline())
        say(reply)
    while f.readline() != b".\r\n":
        pass
    say(b"250 queued")
    print("got", f.readline()); say(b"250 ok")
    print("got", f.readline()); say(b"421 closing")

port, t = serve(utf8)
s = smtplib.SMTP("127.0.0.1", port, local_hostname="c.test")
print(s.sendmail("a@x.test", ["j\u00fcrgen@x.test"], b"hi\r\n", mail_options=["SMTPUTF8"]))
try:
    s.verify("j\u00fcrgen@x.test")
except UnicodeEncodeError as e:
    print("UnicodeEncodeError", e.encoding)
try:
    s.sendmail("a@x.test", ["b@x.test", "c@x.test"], b"hi\r\n")
except smtplib.SMTPRecipientsRefused as e:
    print("SMTPRecipientsRefused", e.recipients, s.sock)
t.join()
