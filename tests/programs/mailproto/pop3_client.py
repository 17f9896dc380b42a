# poplib against a small POP3 server on loopback that keeps a mailbox of
# two messages and prints every command it gets.
import hashlib, poplib, socket, threading

MESSAGES = [b"From: a@x.test\r\nSubject: one\r\n\r\nfirst line\r\n..dotted\r\n.\r\nlast\r\n",
            b"Subject: two\r\n\r\nbody\r\n"]
STAMP = b"<1896.697170952@dbc.mtview.ca.us>"

def mailbox_server(conn, greeting=b"+OK POP3 ready " + STAMP):
    f = conn.makefile("rb")
    deleted = set()
    def say(*lines):
        conn.sendall(b"".join(l + b"\r\n" for l in lines))
    def listing(status, lines):
        stuffed = [b"." + l if l.startswith(b".") else l for l in lines]
        say(status, *stuffed, b".")
    say(greeting)
    while line := f.readline():
        words = line.decode().split()
        print("got", words)
        cmd, args = words[0], words[1:]
        live = [i for i in range(len(MESSAGES)) if i not in deleted]
        if cmd == "CAPA":
            listing(b"+OK", [b"TOP", b"UIDL", b"SASL PLAIN LOGIN", b"UTF8 USER"])
        elif cmd in ("USER", "UTF8", "NOOP", "RPOP"):
            say(b"+OK " + cmd.encode())
        elif cmd == "PASS":
            say(b"+OK maildrop locked" if args == ["secret"] else b"-ERR [AUTH] invalid password")
        elif cmd == "APOP":
            good = hashlib.md5(STAMP + b"tanstaaf").hexdigest()
            say(b"+OK welcome" if args == ["mrose", good] else b"-ERR no")
        elif cmd == "STAT":
            say(b"+OK %d %d" % (len(live), sum(len(MESSAGES[i]) for i in live)))
        elif cmd in ("LIST", "UIDL"):
            value = (lambda i: b"%d" % len(MESSAGES[i])) if cmd == "LIST" else (lambda i: b"uid-%d" % i)
            if args:
                i = int(args[0]) - 1
                say(b"+OK %d %s" % (i + 1, value(i)) if i in live else b"-ERR no such message")
            else:
                listing(b"+OK %d messages" % len(live), [b"%d %s" % (i + 1, value(i)) for i in live])
        elif cmd in ("RETR", "TOP"):
            text = MESSAGES[int(args[0]) - 1].split(b"\r\n")[:-1]
            if cmd == "TOP":
                blank = text.index(b"")
                text = text[:blank + 1 + int(args[1])]
            listing(b"+OK message follows", text)
        elif cmd == "DELE":
            deleted.add(int(args[0]) - 1)
            say(b"+OK marked")
        elif cmd == "RSET":
            deleted.clear()
            say(b"+OK reset")
        elif cmd == "QUIT":
            say(b"+OK bye, %d deleted" % len(deleted))
            break
        else:
            say(b"-ERR unknown command")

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

port, t = serve(mailbox_server)
p = poplib.POP3("127.0.0.1", port)
print(p.getwelcome())
print(p.capa())
print(p.user("me"))
try:
    p.pass_("wrong")
except poplib.error_proto as e:
    print("error_proto", e.args)
print(p.pass_("secret"))
print(p.stat())
print(p.list())
print(p.list(2))
resp, lines, octets = p.retr(1)
print(resp, lines, octets, octets == len(MESSAGES[0]))
print(p.top(1, 1))
print(p.top(2, 0))
print(p.uidl())
print(p.uidl(1))
print(p.dele(1), p.stat(), p.list())
try:
    p.list(1)
except poplib.error_proto as e:
    print("error_proto", e)
print(p.rset(), p.stat())
print(p.noop(), p.utf8(), p.rpop("x"))
try:
    p.stls()
except poplib.error_proto as e:
    print("error_proto", e)
print(p.dele(2), p.quit(), p.sock)
t.join()

# APOP with the time stamp of the greeting (the exchange of RFC 1939), and a
# greeting without one.
port, t = serve(mailbox_server)
p = poplib.POP3("127.0.0.1", port)
print(p.apop("mrose", "tanstaaf"))
p.quit()
t.join()

port, t = serve(lambda conn: mailbox_server(conn, b"+OK plain"))
p = poplib.POP3("127.0.0.1", port)
try:
    p.apop("mrose", "tanstaaf")
except poplib.error_proto as e:
    print("error_proto", e)
p.quit()
t.join()

# A refusing greeting, a server that goes away, an overlong line.
for script in (lambda c: c.sendall(b"-ERR busy\r\n"),
               lambda c: c.sendall(b"+OK hi\r\n") or c.makefile("rb").readline(),
               lambda c: c.sendall(b"+OK hi\r\n" + b"+" * 3000 + b"\r\n") or c.makefile("rb").readline()):
    port, t = serve(script)
    try:
        p = poplib.POP3("127.0.0.1", port)
        p.noop()
    except poplib.error_proto as e:
        print("error_proto", e)
    t.join()
    p.close()

print(poplib.POP3_PORT, poplib.POP3_SSL_PORT, issubclass(poplib.POP3_SSL, poplib.POP3))
try:
    poplib.POP3("127.0.0.1", 1, timeout=0)
except ValueError as e:
    print("ValueError", e)
