# select, poll, epoll and selectors over connected sockets: a peer's
# half-close reported as POLLRDHUP/EPOLLRDHUP with the full event bits, and
# a selectors echo round trip over a loopback TCP connection.
import select
import selectors
import socket

a, b = socket.socketpair()
p = select.poll()
p.register(a, select.POLLIN | 0x2000)
print(p.poll(0))
b.shutdown(socket.SHUT_WR)
print(p.poll(0) == [(a.fileno(), select.POLLIN | 0x2000)])
p.modify(a, 0x2000)
print(p.poll(0) == [(a.fileno(), 0x2000)])

ep = select.epoll()
ep.register(a, select.EPOLLRDHUP)
print(ep.poll(0) == [(a.fileno(), select.EPOLLRDHUP)])
ep.close()
a.close()
b.close()

# An echo round trip through each selector class.
for cls in (selectors.SelectSelector, selectors.PollSelector, selectors.EpollSelector):
    ls = socket.socket()
    ls.bind(("127.0.0.1", 0))
    ls.listen()
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(ls.getsockname())
    with cls() as sel:
        sel.register(ls, selectors.EVENT_READ, "listen")
        sel.register(c, selectors.EVENT_WRITE, "client")
        replies = []
        conns = []
        while not replies:
            for key, ev in sel.select(5):
                if key.data == "listen":
                    s, _ = ls.accept()
                    s.setblocking(False)
                    conns.append(s)
                    sel.register(s, selectors.EVENT_READ, "server")
                elif key.data == "client" and ev & selectors.EVENT_WRITE:
                    c.send(b"ping")
                    sel.modify(c, selectors.EVENT_READ, "client")
                elif key.data == "client":
                    replies.append(c.recv(16))
                else:
                    key.fileobj.send(key.fileobj.recv(16).upper())
        print(cls.__name__, replies)
    for s in conns + [c, ls]:
        s.close()
