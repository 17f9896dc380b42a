# Request bodies over HTTP: content codings (one that cannot be undone is
# refused with the reason in the status line and an empty body), errors of
# the server itself, faults made from failing calls, and compressed requests.
import gzip
import http.client
import threading
import xmlrpc.client as xc
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer


class Handler(SimpleXMLRPCRequestHandler):
    def decode_request_content(self, data):
        self.server.codings.append(self.headers.get("Content-Encoding"))
        if self.headers.get("X-Break"):
            raise RuntimeError("broken")
        return super().decode_request_content(data)


def fail():
    raise KeyError("k")


server = SimpleXMLRPCServer(("127.0.0.1", 0), Handler, logRequests=False)
server.codings = []
server.register_function(lambda *values: list(values), "echo")
server.register_function(lambda: None, "nothing")
server.register_function(fail)
worker = threading.Thread(target=server.serve_forever, daemon=True)
worker.start()
port = server.server_address[1]

call = xc.dumps((1, "two"), "echo").encode()
cases = [
    ("gzip", gzip.compress(call), {"Content-Encoding": "gzip"}),
    ("bad-gzip", b"not gzip at all", {"Content-Encoding": "gzip"}),
    ("unknown", call, {"Content-Encoding": "br"}),
    ("broken", call, {"X-Break": "1"}),
]
conn = http.client.HTTPConnection("127.0.0.1", port)
for label, body, headers in cases:
    conn.request("POST", "/RPC2", body, headers)
    reply = conn.getresponse()
    raw = reply.read()
    shown = xc.loads(raw)[0] if reply.status == 200 else raw
    print(label, reply.status, reply.reason, reply.getheader("Content-Type"),
          reply.getheader("Content-Length") == str(len(raw)), shown)
# No Content-Length at all.
conn.putrequest("POST", "/RPC2")
conn.endheaders()
reply = conn.getresponse()
print("no-length", reply.status, reply.read())
conn.close()

# A call that raises, and a result the server cannot send, come back as
# faults with code 1.
proxy = xc.ServerProxy("http://127.0.0.1:%d/" % port)
for name in ("fail", "nothing"):
    try:
        getattr(proxy, name)()
    except xc.Fault as fault:
        print(fault.faultCode, fault.faultString)

# A transport with an encode_threshold compresses long request bodies only.
server.codings.clear()
squeezing = xc.Transport()
squeezing.encode_threshold = 200
proxy = xc.ServerProxy("http://127.0.0.1:%d/" % port, transport=squeezing)
print(proxy.echo("a" * 500) == ["a" * 500], proxy.echo("b"), server.codings)

server.shutdown()
worker.join()
server.server_close()
