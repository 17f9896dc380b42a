# Commands whose untagged answer is named apart from the command (GETACL is
# answered by ACL lines, GETQUOTA and SETQUOTA by QUOTA, the annotation
# commands by ANNOTATION), and the audit event of opening a connection.
import imaplib, socket, sys, threading

events = []
sys.addaudithook(lambda name, args: name == "imaplib.open" and events.append(args[1:]))

listener = socket.create_server(("127.0.0.1", 0))
port = listener.getsockname()[1]
ANSWERS = {
    b"GETACL": b'* ACL INBOX fred rwipslda',
    b"GETQUOTA": b'* QUOTA "" (STORAGE 10 512)',
    b"SETQUOTA": b'* QUOTA "" (STORAGE 0 100)',
    b"GETANNOTATION": b'* ANNOTATION INBOX "/comment" ("value.priv" "hi")',
    b"SETANNOTATION": b'* ANNOTATION INBOX "/comment" ("value.priv" "set")',
    b"MYRIGHTS": b'* MYRIGHTS INBOX rw',
}

def serve():
    conn, _ = listener.accept()
    f = conn.makefile("rb")
    conn.sendall(b"* PREAUTH [CAPABILITY IMAP4rev1 ACL QUOTA] hi\r\n")
    while line := f.readline():
        tag, verb = line.split()[:2]
        if verb == b"LOGOUT":
            conn.sendall(b"* BYE\r\n" + tag + b" OK bye\r\n")
            break
        conn.sendall(ANSWERS.get(verb, b"* OK") + b"\r\n" + tag + b" OK done\r\n")
    conn.close()
    listener.close()

t = threading.Thread(target=serve)
t.start()
with imaplib.IMAP4("127.0.0.1", port) as M:
    print(M.getacl("INBOX"))
    print(M.getquota('""'))
    print(M.setquota('""', "(STORAGE 100)"))
    print(M.getannotation("INBOX", '"/comment"', '"value.priv"'))
    print(M.setannotation("INBOX", '"/comment"', '("value.priv" "set")'))
    print(M.myrights("INBOX"))
t.join()
print(events == [("127.0.0.1", port)])
