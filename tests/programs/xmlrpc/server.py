# A SimpleXMLRPCServer on a loopback port, called through ServerProxy.
import datetime
import http.client
import threading
import xmlrpc.client as xc
from xmlrpc.server import (MultiPathXMLRPCServer, SimpleXMLRPCDispatcher,
                           SimpleXMLRPCRequestHandler, SimpleXMLRPCServer,
                           list_public_methods, resolve_dotted_attribute)


class Calculator:
    """Methods reached through the registered instance."""

    def __init__(self):
        self.inner = Inner()

    def multiply(self, a, b):
        """Multiply two numbers."""
        return a * b

    def _hidden(self):
        return "never"


class Inner:
    def depth(self):
        return "inner reached"


server = SimpleXMLRPCServer(("127.0.0.1", 0), logRequests=False, allow_none=True)
server.register_introspection_functions()
server.register_multicall_functions()
server.register_function(pow)
server.register_function(lambda a, b: a + b, "add")


@server.register_function
def echo(*values):
    """Give the arguments back."""
    return values


@server.register_function(name="fail.value")
def fail_value():
    raise ValueError("bad value")


@server.register_function(name="fail.fault")
def fail_fault():
    raise xc.Fault(99, "custom fault")


@server.register_function
def kinds(*values):
    return [type(v).__name__ for v in values]


print(echo.__name__, fail_value.__name__)
server.register_instance(Calculator())
port = server.server_address[1]
worker = threading.Thread(target=server.serve_forever, daemon=True)
worker.start()
url = "http://127.0.0.1:%d" % port

with xc.ServerProxy(url, allow_none=True) as proxy:
    print(proxy.add(2, 3), proxy.pow(2, 10), proxy.multiply(6, 7))
    when = datetime.datetime(2020, 5, 17, 8, 30, 0)
    print(proxy.echo("text", 1.5, [1, {"k": None}], True))
    print(proxy.echo())
    print(proxy.kinds(when, b"raw", xc.Binary(b"b"), None, {"a": 1}, (1,)))
    got = proxy.echo(when, b"\x00\x01")
    print(type(got[0]).__name__, got[0], type(got[1]).__name__, got[1].data)
    print(proxy.system.listMethods())
    print(repr(proxy.system.methodHelp("echo")), repr(proxy.system.methodHelp("multiply")),
          repr(proxy.system.methodHelp("nothing")))
    print(proxy.system.methodSignature("add"))
    for call in (lambda: proxy.fail.value(), lambda: proxy.fail.fault(),
                 lambda: proxy.missing(1), lambda: proxy._hidden(),
                 lambda: proxy.inner.depth(), lambda: proxy.add(1)):
        try:
            call()
        except xc.Fault as fault:
            print(fault.faultCode, fault.faultString)

    multi = xc.MultiCall(proxy)
    multi.add(1, 2)
    multi.fail.value()
    multi.pow(3, 2)
    multi.fail.fault()
    results = multi()
    print(results[0], results[2])
    collected = []
    try:
        for value in results:
            collected.append(value)
    except xc.Fault as fault:
        collected.append(repr(fault))
    print(collected)
    print(repr(multi).startswith("<MultiCall at 0x"))

# Builtin types and datetimes on the client side.
proxy = xc.ServerProxy(url, use_builtin_types=True)
got = proxy.echo(datetime.datetime(2021, 1, 2, 3, 4, 5), b"bytes")
print(got)
proxy = xc.ServerProxy(url, use_datetime=True)
print(proxy.echo(xc.DateTime("20210102T03:04:05")))
proxy("close")()

# None is refused unless allow_none is set on the proxy.
try:
    xc.ServerProxy(url).echo(None)
except TypeError as err:
    print("TypeError:", err)

# A non-200 reply: ProtocolError; a GET is not allowed.
lost = xc.ServerProxy(url + "/elsewhere")
for attempt in range(2):
    try:
        lost.add(1, 2)
    except xc.ProtocolError as err:
        print(err.errcode, err.errmsg, err.url == "127.0.0.1:%d/elsewhere" % port)
conn = http.client.HTTPConnection("127.0.0.1", port)
conn.request("GET", "/")
reply = conn.getresponse()
print(reply.status)
reply.read()
conn.request("POST", "/RPC2", "<methodCall><methodName>add</methodName><params>"
             "<param><value><int>4</int></value></param><param><value>"
             "<int>5</int></value></param></params></methodCall>")
reply = conn.getresponse()
print(reply.status, reply.getheader("Content-Type"), xc.loads(reply.read()))
conn.request("POST", "/", "this is not xml")
reply = conn.getresponse()
print(reply.status, end=" ")
try:
    xc.loads(reply.read())
except xc.Fault as fault:
    print(fault.faultCode, fault.faultString.split(":")[0])
conn.close()

# A large reply is gzip-compressed for a client that accepts it.
big = proxy.echo("x" * 5000)
print(len(big[0]))
conn = http.client.HTTPConnection("127.0.0.1", port)
conn.request("POST", "/", xc.dumps(("y" * 5000,), "echo"), {"Accept-Encoding": "gzip"})
reply = conn.getresponse()
body = reply.read()
print(reply.getheader("Content-Encoding"), len(body) < 5000,
      xc.loads(xc.gzip_decode(body))[0][0][0] == "y" * 5000)
conn.close()

server.shutdown()
worker.join()
server.server_close()

# Dotted names reach nested objects only when allowed.
server = SimpleXMLRPCServer(("127.0.0.1", 0), logRequests=False)
server.register_instance(Calculator(), allow_dotted_names=True)
worker = threading.Thread(target=server.serve_forever, daemon=True)
worker.start()
proxy = xc.ServerProxy("http://127.0.0.1:%d/RPC2" % server.server_address[1])
print(proxy.inner.depth())
try:
    proxy.inner._secret()
except xc.Fault as fault:
    print(fault.faultString)
server.shutdown()
worker.join()
server.server_close()

# An instance with _dispatch answers every name; a MultiPathXMLRPCServer
# routes by path.


class Router:
    def _dispatch(self, method, params):
        return "%s%r" % (method, params)


server = MultiPathXMLRPCServer(("127.0.0.1", 0), logRequests=False)
first = server.add_dispatcher("/one", SimpleXMLRPCDispatcher())
first.register_instance(Router())
second = server.add_dispatcher("/two", SimpleXMLRPCDispatcher())
second.register_function(lambda: "from two", "where")
print(server.get_dispatcher("/one") is first)


class AnyPath(SimpleXMLRPCRequestHandler):
    rpc_paths = ()


server.RequestHandlerClass = AnyPath
worker = threading.Thread(target=server.serve_forever, daemon=True)
worker.start()
base = "http://127.0.0.1:%d" % server.server_address[1]
print(xc.ServerProxy(base + "/one").any.name(1, "a"))
print(xc.ServerProxy(base + "/two").where())
try:
    xc.ServerProxy(base + "/three").where()
except xc.Fault as fault:
    print(fault.faultCode, fault.faultString)
server.shutdown()
worker.join()
server.server_close()

# The module-level helpers.
calc = Calculator()
print(list_public_methods(calc), resolve_dotted_attribute(calc, "inner.depth")())
for args in ((calc, "_hidden"), (calc, "inner._x"), (calc, "inner.depth", False)):
    try:
        resolve_dotted_attribute(*args)
    except AttributeError as err:
        print("AttributeError:", err)

# A server subclass with its own _dispatch sees every call, those made
# through system.multicall included; the base _dispatch still finds
# registered functions and the registered instance.


class Watching(SimpleXMLRPCServer):
    def _dispatch(self, method, params):
        self.seen.append((method, params))
        return super()._dispatch(method, params)


server = Watching(("127.0.0.1", 0), logRequests=False)
server.seen = []
server.register_function(pow)
server.register_instance(Calculator())
server.register_multicall_functions()
worker = threading.Thread(target=server.serve_forever, daemon=True)
worker.start()
proxy = xc.ServerProxy("http://127.0.0.1:%d" % server.server_address[1])
multi = xc.MultiCall(proxy)
multi.pow(2, 5)
multi.missing()
print(proxy.pow(2, 3), proxy.multiply(2, 5), multi()[0])
print(server.seen)
server.shutdown()
worker.join()
server.server_close()
