# Transport's connection handling, against a scripted HTTP/1.1 server that
# serves one connection at a time.  A connection is kept between calls when
# the last response was read to its end (a fault or an error page
# included); a connection kept from an earlier call that the server has
# closed is replaced once; a new connection that fails is not tried again,
# nor is one whose response could not be read to its end kept.
import gzip
import socket
import threading
import xmlrpc.client as xc


def response(body, status="200 OK", extra=""):
    return ("HTTP/1.1 %s\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n%s\r\n"
            % (status, len(body), extra)).encode() + body


def answer(value):
    return response(xc.dumps((value,), methodresponse=True).encode())


FAULT = response(xc.dumps(xc.Fault(3, "refused")).encode())
MISSING = response(b"no such page", "404 Not Found")
GZIPPED = response(gzip.compress(xc.dumps(("packed",), methodresponse=True).encode()),
                   extra="Content-Encoding: gzip\r\n")
# Malformed from its first bytes, and longer than the client reads at once.
BROKEN = response(b"<methodResponse><<" + b" " * 5000)

# One entry per connection, in the order they are accepted: the responses
# to its first requests, then "close" (close it at once) or "linger" (log
# further requests without answering them until the client hangs up).
script = [
    ([answer("one")], "close"),                  # dropped after one call
    ([answer("two")], "linger"),
    ([FAULT, MISSING, answer("three")], "linger"),
    ([GZIPPED, answer("four")], "linger"),
    ([BROKEN], "linger"),
    ([answer("five")], "linger"),
    ([], "close"),                               # a fresh connection that fails
    ([answer("six")], "linger"),
]
log = []


def read_call(stream):
    # The method name of the next request, or None at the end of the stream.
    if not stream.readline():
        return None
    length = 0
    for line in iter(stream.readline, b"\r\n"):
        if not line:
            return None
        name, _, value = line.decode().partition(":")
        if name.lower() == "content-length":
            length = int(value)
    return xc.loads(stream.read(length))[1]


def serve():
    for number, (replies, then) in enumerate(script):
        conn, _ = listener.accept()
        with conn, conn.makefile("rb") as stream:
            for reply in replies:
                log.append((number, read_call(stream)))
                conn.sendall(reply)
            while then == "linger":
                name = read_call(stream)
                if name is None:
                    break
                log.append((number, name, "unanswered"))


listener = socket.create_server(("127.0.0.1", 0))
worker = threading.Thread(target=serve)
worker.start()
url = "http://127.0.0.1:%d/RPC2" % listener.getsockname()[1]


def session(*names):
    # Call each name on one proxy; print the outcomes and the server's log.
    del log[:]
    outcomes = []
    with xc.ServerProxy(url) as proxy:
        for name in names:
            try:
                outcomes.append(getattr(proxy, name)())
            except xc.Fault as fault:
                outcomes.append("Fault %d" % fault.faultCode)
            except xc.ProtocolError as err:
                outcomes.append("ProtocolError %d" % err.errcode)
            except ConnectionError:
                outcomes.append("ConnectionError")
            except Exception as err:
                outcomes.append(type(err).__name__)
    print(outcomes, log)


session("first", "second")
session("fault", "missing", "after")
session("packed", "plain")
session("broken", "next")
session("lost", "again")
worker.join()
listener.close()
