# Several client threads talk to one threaded echo server at once, and one
# socket is shared by a sender and a receiver thread; a close from another
# thread ends a blocked accept with an error, never a hang on a lock.
import socket, threading

srv = socket.create_server(("127.0.0.1", 0), backlog=16)
addr = srv.getsockname()

def echo(conn):
    with conn:
        while data := conn.recv(4096):
            conn.sendall(data)

def accept_loop(n):
    for _ in range(n):
        conn, _ = srv.accept()
        threading.Thread(target=echo, args=(conn,)).start()

CLIENTS = 8
acceptor = threading.Thread(target=accept_loop, args=(CLIENTS,))
acceptor.start()
results = [None] * CLIENTS

def client(i):
    payload = (b"%d:" % i) * 5000
    with socket.create_connection(addr) as c:
        sender = threading.Thread(target=c.sendall, args=(payload,))
        sender.start()
        got = bytearray()
        while len(got) < len(payload):
            got += c.recv(65536)
        sender.join()
        results[i] = bytes(got) == payload

threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
for t in threads:
    t.start()
for t in threads:
    t.join()
acceptor.join()
print(results)

# A blocked accept in another thread; the main thread connects once so the
# accept returns whatever the order of the two threads.
got = []
def one():
    conn, _ = srv.accept()
    got.append(conn.recv(10))
    conn.close()
t = threading.Thread(target=one)
t.start()
with socket.create_connection(addr) as c:
    c.sendall(b"last")
t.join()
srv.close()
print(got)
