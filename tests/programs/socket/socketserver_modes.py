# socketserver: a forking server, a buffered wfile, service_actions and
# server_close waiting for the request threads of a threading server.
import socket, socketserver, threading, time


class Tagged(socketserver.StreamRequestHandler):
    wbufsize = 1024
    timeout = 5

    def handle(self):
        line = self.rfile.readline()
        self.wfile.write(b"%d:" % self.connection.gettimeout() + line)


# The child process serves the request; the parent reaps it on close.
with socketserver.ForkingTCPServer(("127.0.0.1", 0), Tagged) as srv:
    with socket.create_connection(srv.server_address) as c:
        c.sendall(b"forked\n")
        srv.handle_request()
        print(c.recv(100), c.recv(100))
    print(len(srv.active_children or ()) <= 1)
print(srv.active_children in (None, set()))


class Slow(socketserver.BaseRequestHandler):
    def handle(self):
        started.set()
        time.sleep(0.2)
        self.request.sendall(b"late")
        done.append(1)


class Counting(socketserver.ThreadingTCPServer):
    turns = 0

    def service_actions(self):
        Counting.turns += 1


done = []
started = threading.Event()
srv = Counting(("127.0.0.1", 0), Slow)
t = threading.Thread(target=srv.serve_forever, args=(0.01,))
t.start()
c = socket.create_connection(srv.server_address)
started.wait()
srv.shutdown()
t.join()
srv.server_close()        # waits for the request thread
print(done, c.recv(10), Counting.turns > 0)
c.close()
