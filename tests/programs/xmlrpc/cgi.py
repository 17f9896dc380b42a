# CGIXMLRPCRequestHandler answering on the standard streams.
import io
import os
import sys
import xmlrpc.client as xc
from xmlrpc.server import CGIXMLRPCRequestHandler

handler = CGIXMLRPCRequestHandler(allow_none=True)
handler.register_function(lambda *a: list(a), "gather")
handler.register_multicall_functions()


def answer(method, body=None, text=None):
    saved = sys.stdin, sys.stdout, dict(os.environ)
    sys.stdin = io.TextIOWrapper(io.BytesIO(body or b""))
    sys.stdout = io.TextIOWrapper(io.BytesIO())
    os.environ["REQUEST_METHOD"] = method
    if body is not None:
        os.environ["CONTENT_LENGTH"] = str(len(body))
    try:
        handler.handle_request(text)
        sys.stdout.flush()
        return sys.stdout.buffer.getvalue()
    finally:
        sys.stdin, sys.stdout = saved[0], saved[1]
        os.environ.clear()
        os.environ.update(saved[2])


out = answer("POST", xc.dumps((1, None, "\xe9"), "gather", allow_none=True).encode())
head, _, body = out.partition(b"\n\n")
print(head.decode().splitlines()[0], head.split(b"\n")[1].startswith(b"Content-Length: "),
      int(head.split(b": ")[-1]) == len(body))
print(xc.loads(body))

# The request text may be given directly.
out = answer("POST", text=xc.dumps(([{"methodName": "gather", "params": [2]},
                                     {"methodName": "nope", "params": []}],),
                                   "system.multicall"))
print(xc.loads(out.partition(b"\n\n")[2]))

# A GET is refused with 400.
out = answer("GET")
head, _, page = out.partition(b"\n\n")
lines = head.decode().splitlines()
print(lines[:2], int(lines[2].split(": ")[1]) == len(page))
print(b"<p>Error code: 400</p>" in page, b"Message: Bad Request." in page)
