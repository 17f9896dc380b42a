# imaplib against a scripted IMAP server on loopback (the server prints
# each command without its tag), through a command's pipes with
# IMAP4_stream, and the module's date and flag helpers.
import datetime, imaplib, os, socket, tempfile, threading, time

class Peer:
    def __init__(self, conn):
        self.conn, self.f = conn, conn.makefile("rb")
    def say(self, *lines):
        self.conn.sendall(b"".join(l + b"\r\n" for l in lines))
    def command(self):
        line = self.f.readline().rstrip(b"\r\n")
        tag, _, rest = line.partition(b" ")
        print("got", (rest or tag).decode())
        return tag, rest

def serve(script):
    listener = socket.create_server(("127.0.0.1", 0))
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
    return listener.getsockname()[1], t

# Each entry: the untagged lines, then the tagged status and text.
SESSION = [
    ([], b"NO [AUTHENTICATIONFAILED] no"),
    ([], b"OK LOGIN completed"),
    ([b'* LIST (\\HasNoChildren) "/" INBOX', b'* LIST (\\Noselect) "/" "Sent Items"'], b"OK done"),
    ([], b"OK CREATE completed"),
    ([], b"OK RENAME completed"),
    ([b'* LSUB () "/" Drafts'], b"OK done"),
    ([b"* STATUS INBOX (MESSAGES 2 UNSEEN 1)"], b"OK done"),
    ([b"* 2 EXISTS", b"* 0 RECENT", b"* OK [UIDVALIDITY 3857529045] UIDs valid",
      b"* FLAGS (\\Answered \\Seen)"], b"OK [READ-WRITE] SELECT completed"),
    ([b"* SEARCH 2"], b"OK done"),
    ([b"* SEARCH"], b"OK done"),
    ([b"* 1 FETCH (FLAGS (\\Seen) BODY[] {12}", b"Hello\r\nWorld)",
      b'* 2 FETCH (INTERNALDATE "17-Jul-1996 02:44:25 -0700")'], b"OK done"),
    ([b"* 1 FETCH (FLAGS (\\Seen \\Deleted))"], b"OK done"),
    ([], b"NO [TRYCREATE] no such mailbox"),
    ([b"* 1 EXPUNGE"], b"OK done"),
    ([b"* 1 FETCH (UID 5 FLAGS ())"], b"OK done"),
    ("literal", b"OK [APPENDUID 1 6] APPEND completed"),
    ([b"* 3 EXISTS"], b"OK NOOP completed"),
    ([], b"BAD unknown"),
    ([], b"OK CLOSE completed"),
    ([b"* BYE logging out"], b"OK LOGOUT completed"),
]

def session(p):
    p.say(b"* OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN ENABLE] ready")
    for untagged, status in SESSION:
        tag, line = p.command()
        if untagged == "literal":
            size = int(line[line.rindex(b"{") + 1:-1])
            p.say(b"+ go ahead")
            print("server: literal", p.f.read(size + 2))
            untagged = []
        p.say(*untagged, tag + b" " + status)

port, t = serve(session)
M = imaplib.IMAP4("127.0.0.1", port)
print(M.welcome, M.capabilities, M.PROTOCOL_VERSION, M.state)
try:
    M.select()
except M.error as e:
    print("error", e)
try:
    M.login("me", "bad")
except M.error as e:
    print("error", e)
print(M.login("me", 'pass "word"'), M.state)
print(M.list())
print(M.create("Sent Items"))
print(M.rename("Sent Items", "Sent"))
print(M.lsub())
print(M.status("INBOX", "(MESSAGES UNSEEN)"))
print(M.select(), M.state)
print(M.response("UIDVALIDITY"), M.response("READ-WRITE"), M.recent())
print(imaplib.ParseFlags(b"FLAGS " + M.response("FLAGS")[1][0]))
print(M.search(None, "UNSEEN"))
print(M.search("UTF-8", "SUBJECT", "x"))
typ, data = M.fetch("1:2", "(FLAGS BODY[] INTERNALDATE)")
print(typ, data)
print(int(time.mktime(imaplib.Internaldate2tuple(data[2]))))
print(M.store("1", "+FLAGS", "\\Deleted"))
print(M.copy("1", "Sent Items"))
print(M.expunge())
print(M.uid("fetch", "5", "(FLAGS)"))
try:
    M.uid("bogus", "1")
except M.error as e:
    print("error", e)
print(M.append("INBOX", "\\Seen", '"01-Jan-2000 00:00:00 +0000"', b"Subject: x\n\nbody\n"))
print(M.response("APPENDUID"))
print(M.noop(), M.response("EXISTS"))
try:
    M.xatom("xbogus", "1")
except M.error as e:
    print("error", e)
print(M.close(), M.state)
print(M.logout(), M.state)
t.join()

# A greeting without capabilities (the client asks for them); SASL PLAIN by
# authenticate(), CRAM-MD5 with the exchange of RFC 2195, a refusal.
import base64
def sasl(p):
    p.say(b"* OK hello")
    tag, _ = p.command()
    p.say(b"* CAPABILITY IMAP4rev1 AUTH=PLAIN AUTH=CRAM-MD5", tag + b" OK done")
    tag, _ = p.command()
    p.say(b"+ ")
    print("server: answer", base64.b64decode(p.f.readline()))
    p.say(tag + b" NO try again")
    tag, _ = p.command()
    p.say(b"+ " + base64.b64encode(b"<1896.697170952@postoffice.reston.mci.net>"))
    print("server: answer", base64.b64decode(p.f.readline()))
    p.say(tag + b" OK welcome tim")
    tag, _ = p.command()
    p.say(b"* BYE server shutting down")

port, t = serve(sasl)
M = imaplib.IMAP4("127.0.0.1", port)
print(M.capabilities, M.state)
try:
    M.authenticate("plain", lambda challenge: "\0me\0pw")
except M.error as e:
    print("error", e)
print(M.login_cram_md5("tim", "tanstaaftanstaaf"), M.state)
try:
    M.noop()
except M.abort as e:
    print("abort", e)
t.join()
M.shutdown()

# A read-only mailbox selected for writing.
def read_only(p):
    p.say(b"* PREAUTH [CAPABILITY IMAP4rev1] hi")
    tag, _ = p.command()
    p.say(b"* 1 EXISTS", tag + b" OK [READ-ONLY] done")
    tag, _ = p.command()
    p.say(b"* 1 EXISTS", tag + b" OK [READ-ONLY] done")
    tag, _ = p.command()
    p.say(b"* BYE", tag + b" OK bye")

port, t = serve(read_only)
with imaplib.IMAP4("127.0.0.1", port) as M:
    print(M.state)
    try:
        with M.idle():
            pass
    except M.error as e:
        print("error", e)
    try:
        M.select("Archive")
    except imaplib.IMAP4.readonly as e:
        print("readonly", e, isinstance(e, imaplib.IMAP4.abort))
    print(M.select("Archive", readonly=True))
print(M.state)
t.join()

# IMAP4_stream: a pre-authenticated server (a shell loop) on the pipes of a
# command.
with tempfile.TemporaryDirectory() as d:
    server = os.path.join(d, "server.sh")
    with open(server, "w") as f:
        f.write("printf '* PREAUTH [CAPABILITY IMAP4rev1] ready\\r\\n'\n"
                "while read -r tag cmd rest; do\n"
                "  cmd=$(printf %s \"$cmd\" | tr -d '\\r')\n"
                "  if [ \"$cmd\" = LOGOUT ]; then\n"
                "    printf '* BYE done\\r\\n%s OK bye\\r\\n' \"$tag\"; exit 0\n"
                "  fi\n"
                "  printf '* 4 EXISTS\\r\\n%s OK %s done\\r\\n' \"$tag\" \"$cmd\"\n"
                "done\n")
    M = imaplib.IMAP4_stream("sh " + server)
    print(M.state, M.capabilities)
    print(M.noop(), M.response("exists"))
    try:
        M.idle(5)
    except M.error as e:
        print("error", e)
    print(M.logout(), M.process.returncode)

# IDLE: responses come from the iteration in arrival order (those before the
# server's "+" included); the ones not iterated stay for response(); a
# burst takes what has arrived together; a duration ends the waiting.
def idling(p):
    p.say(b"* PREAUTH [CAPABILITY IMAP4rev1 IDLE] hi")
    tag, _ = p.command()
    p.say(b"* 3 EXISTS", tag + b" OK done")
    tag, _ = p.command()
    p.say(b"* 4 EXISTS", b"+ idling", b"* 1 EXPUNGE", b"* 5 EXISTS")
    p.command()
    p.say(b"* 6 EXISTS", tag + b" OK IDLE terminated")
    tag, _ = p.command()
    p.say(b"+ idling", b"* 2 EXPUNGE", b"* 3 EXPUNGE", b"* 1 FETCH (FLAGS (\\Seen))")
    p.command()
    p.say(tag + b" OK IDLE terminated")
    tag, _ = p.command()
    p.say(b"+ idling")
    p.command()
    p.say(tag + b" OK IDLE terminated")
    tag, _ = p.command()
    p.say(b"* BYE", tag + b" OK bye")

port, t = serve(idling)
with imaplib.IMAP4("127.0.0.1", port) as M:
    M.select()
    with M.idle() as idler:
        print(next(idler), next(idler))
    print(M.response("EXISTS"), M.response("EXPUNGE"))
    with M.idle(duration=60) as idler:
        print(list(idler.burst()))
    with M.idle(duration=0.2) as idler:
        print(list(idler))
t.join()

# The helpers.
print(imaplib.Int2AP(0), imaplib.Int2AP(255), imaplib.Int2AP(4096), imaplib.Int2AP(0xABC))
print(imaplib.ParseFlags(b'1 (FLAGS (\\Seen \\Answered) UID 4)'), imaplib.ParseFlags(b"1 (UID 4)"))
zone = datetime.timezone(datetime.timedelta(hours=-7, minutes=-30))
print(imaplib.Time2Internaldate(datetime.datetime(2000, 1, 2, 3, 4, 5, tzinfo=zone)))
print(imaplib.Time2Internaldate('"02-Jan-2000 03:04:05 +0000"'))
for value in (datetime.datetime(2000, 1, 2), [1]):
    try:
        imaplib.Time2Internaldate(value)
    except ValueError as e:
        print("ValueError", e)
# Seconds, a struct_time and a plain local time tuple name the same moment.
texts = {imaplib.Time2Internaldate(v) for v in (86400 * 200, time.localtime(86400 * 200),
                                                tuple(time.localtime(86400 * 200)))}
print(len(texts), [int(time.mktime(imaplib.Internaldate2tuple(b"INTERNALDATE " + t.encode())))
                   for t in texts])
print(imaplib.Internaldate2tuple(b'1 (INTERNALDATE "17-Jul-1996 09:44:25 +0000")')[:6]
      == time.localtime(837596665)[:6], imaplib.Internaldate2tuple(b"1 (UID 4)"))
print(imaplib.IMAP4_PORT, imaplib.IMAP4_SSL_PORT, issubclass(imaplib.IMAP4_SSL, imaplib.IMAP4))
