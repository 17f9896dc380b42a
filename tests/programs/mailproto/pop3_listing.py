# poplib details: listings whose lines end in LF or CRLF (the octet
# count includes each line end as sent and excludes stuffing dots), and the
# debug trace, which hides the password.
import contextlib, io, poplib, socket, threading

def serve(replies):
    listener = socket.create_server(("127.0.0.1", 0))
    def run():
        conn, _ = listener.accept()
        f = conn.makefile("rb")
        conn.sendall(b"+OK ready\r\n")
        for reply in replies:
            print("got", f.readline())
            conn.sendall(reply)
        f.close()
        conn.close()
        listener.close()
    t = threading.Thread(target=run)
    t.start()
    return listener.getsockname()[1], t

port, t = serve([b"+OK 3 lines\n" b"a\n" b"..b\n" b"c\r\n" b".\r\n",
                 b"+OK\r\n", b"-ERR no\r\n", b"+OK bye\r\n"])
p = poplib.POP3("127.0.0.1", port)
print(p.retr(1))
trace = io.StringIO()
with contextlib.redirect_stderr(trace):
    p.set_debuglevel(1)
    p.user("me")
    try:
        p.pass_("secret")
    except poplib.error_proto as e:
        print("error_proto", e)
    p.set_debuglevel(0)
print(trace.getvalue(), end="")
print(p.quit(), p.sock)
t.join()
