# imaplib's handling of the course of a session against scripted servers on
# loopback: the greeting, LOGOUT answered by BYE (also when the server then
# closes at once) or by nothing, recent() asking with NOOP only when no
# RECENT is filed, a literal or an IDLE the server refuses, and tags.
import imaplib, socket, threading

tags = []

class Peer:
    def __init__(self, conn):
        self.conn, self.f = conn, conn.makefile("rb")
    def say(self, *lines):
        self.conn.sendall(b"".join(l + b"\r\n" for l in lines))
    def command(self):
        line = self.f.readline()
        if not line:
            print("server: client closed")
            return None, None
        tag, _, rest = line.rstrip(b"\r\n").partition(b" ")
        tags.append(tag)
        print("got", rest.decode())
        return tag, rest

def serve(script):
    listener = socket.create_server(("127.0.0.1", 0))
    def run():
        conn, _ = listener.accept()
        try:
            script(Peer(conn))
        finally:
            conn.close()
            listener.close()
    t = threading.Thread(target=run)
    t.start()
    return listener.getsockname()[1], t

# Greetings: OK and PREAUTH set the first state; any other greeting, or a
# server without IMAP4rev1 or IMAP4, fails the constructor, which closes
# the connection.
GREETINGS = [
    b"* OK [CAPABILITY IMAP4rev1] hi",
    b"* PREAUTH [CAPABILITY IMAP4 IMAP4rev1] hi",
    b"* ok [CAPABILITY IMAP4] hi",
    b"* BYE too busy",
    b"* OK [CAPABILITY IMAP2] hi",
    b"+ hi",
]
for greeting in GREETINGS:
    def greet(p):
        p.say(greeting)
        tag, _ = p.command()
        if tag is not None:
            p.say(b"* BYE", tag + b" OK bye")
    port, t = serve(greet)
    try:
        M = imaplib.IMAP4("127.0.0.1", port)
    except imaplib.IMAP4.error as e:
        t.join()
        print("error", e)
    else:
        print(M.state, M.PROTOCOL_VERSION, M.welcome == greeting)
        print(M.logout())
        t.join()

# LOGOUT: the BYE is the answer, whether the completion follows it or the
# server closes the connection right away; without a BYE the lost
# connection is an error, and the connection is closed all the same.
def bye_then_close(p):
    p.say(b"* PREAUTH [CAPABILITY IMAP4rev1] hi")
    p.command()
    p.say(b"* BYE closing now")

def silent_close(p):
    p.say(b"* PREAUTH [CAPABILITY IMAP4rev1] hi")
    p.command()

port, t = serve(bye_then_close)
M = imaplib.IMAP4("127.0.0.1", port)
print(M.logout(), M.state)
t.join()
port, t = serve(silent_close)
M = imaplib.IMAP4("127.0.0.1", port)
try:
    M.logout()
except imaplib.IMAP4.abort as e:
    print("abort", e, M.state, M.socket().fileno())
t.join()
# Leaving a with block closes a connection the server dropped silently.
port, t = serve(silent_close)
with imaplib.IMAP4("127.0.0.1", port) as M:
    pass
print("left", M.state, M.socket().fileno())
t.join()

# recent(): a filed RECENT is handed back without asking; otherwise a NOOP
# asks, and its answer (None when the server reports nothing new, the
# NOOP's own reply when it fails) is the result.
def recent(p):
    p.say(b"* PREAUTH [CAPABILITY IMAP4rev1] hi")
    tag, _ = p.command()
    p.say(b"* 4 EXISTS", b"* 1 RECENT", tag + b" OK done")
    for answer in ([b"* 2 RECENT"], [], [b"* 3 EXISTS"]):
        tag, _ = p.command()
        p.say(*answer, tag + b" OK NOOP completed")
    tag, _ = p.command()
    p.say(tag + b" NO busy")
    tag, _ = p.command()
    p.say(b"* BYE", tag + b" OK bye")

port, t = serve(recent)
with imaplib.IMAP4("127.0.0.1", port) as M:
    M.select()
    print(M.recent())
    print(M.recent())
    print(M.recent())
    print(M.recent(), M.response("EXISTS"))
    print(M.recent())
t.join()

# A literal the server refuses instead of asking for it is not sent; an
# IDLE the server refuses raises, and what arrived meanwhile stays filed.
# Every command has a tag of its own; a completion under a tag the client
# never sent breaks the connection.
def refusals(p):
    p.say(b"* PREAUTH [CAPABILITY IMAP4rev1 IDLE] hi")
    tag, _ = p.command()
    p.say(tag + b" NO [TRYCREATE] no such mailbox")
    tag, _ = p.command()
    p.say(tag + b" OK NOOP completed")
    tag, _ = p.command()
    p.say(b"* 7 EXISTS", tag + b" NO not now")
    tag, _ = p.command()
    p.say(tag + b" OK NOOP completed")
    p.command()
    p.say(b"zz9 OK NOOP completed")
    p.command()

tags.clear()
port, t = serve(refusals)
M = imaplib.IMAP4("127.0.0.1", port)
print(M.append("Nowhere", None, None, b"Subject: x\r\n\r\nbody\r\n"))
print(M.noop())
try:
    with M.idle():
        print("not reached")
except M.error as e:
    print("error", e)
print(M.response("EXISTS"), M.noop())
try:
    M.noop()
except M.abort as e:
    print("abort", e)
M.shutdown()
t.join()
print(len(tags), len(set(tags)), all(tag and b"+" not in tag for tag in tags))
