# SSLContext settings: the defaults of each protocol selector, the rules
# tying check_hostname to verify_mode, and the errors of the setters.
import os, ssl, stat, tempfile, warnings

warnings.simplefilter("error", DeprecationWarning)

client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
print(repr(client), repr(server))
print(client.verify_mode == ssl.CERT_REQUIRED, client.check_hostname)
print(server.verify_mode == ssl.CERT_NONE, server.check_hostname)
print(client.minimum_version is ssl.TLSVersion.MINIMUM_SUPPORTED,
      client.maximum_version is ssl.TLSVersion.MAXIMUM_SUPPORTED)
print(bool(client.options & ssl.OP_NO_COMPRESSION), bool(client.options & ssl.OP_NO_SSLv3),
      bool(client.options & ssl.OP_CIPHER_SERVER_PREFERENCE))
print(client.verify_flags == ssl.VERIFY_X509_TRUSTED_FIRST, client.post_handshake_auth,
      client.keylog_filename, client.sni_callback, client.num_tickets)

# create_default_context: verification, host names, the strict flags.
d = ssl.create_default_context()
print(d.protocol is ssl.PROTOCOL_TLS_CLIENT, d.verify_mode is ssl.CERT_REQUIRED, d.check_hostname)
print(bool(d.verify_flags & ssl.VERIFY_X509_STRICT), bool(d.verify_flags & ssl.VERIFY_X509_PARTIAL_CHAIN))
print(d.keylog_filename)
s = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
print(s.protocol is ssl.PROTOCOL_TLS_SERVER, s.verify_mode is ssl.CERT_NONE, s.check_hostname)

# check_hostname and verify_mode change together.
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.check_hostname = True
print(ctx.verify_mode == ssl.CERT_REQUIRED)
try:
    ctx.verify_mode = ssl.CERT_NONE
except ValueError as e:
    print(e)
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE
print(ctx.verify_mode == ssl.CERT_NONE)

def attempt(label, fn):
    try:
        fn()
        print(label, "ok")
    except Exception as e:
        print(label, type(e).__name__, e)

def setter(obj, name, value):
    return lambda: setattr(obj, name, value)

attempt("verify_mode 3", setter(ctx, "verify_mode", 3))
attempt("check_hostname str", setter(ctx, "check_hostname", "yes"))
attempt("options -1", setter(ctx, "options", -1))
attempt("num_tickets -1", setter(server, "num_tickets", -1))
attempt("num_tickets client", setter(client, "num_tickets", 1))
attempt("num_tickets server", setter(server, "num_tickets", 1))
attempt("minimum_version 1", setter(ctx, "minimum_version", 1))
attempt("minimum_version TLSv1", setter(ctx, "minimum_version", ssl.TLSVersion.TLSv1))
attempt("OP_NO_TLSv1_2", lambda: setattr(ctx, "options", ctx.options | ssl.OP_NO_TLSv1_2))
attempt("sni_callback 5", setter(ctx, "sni_callback", 5))
attempt("del keylog", lambda: delattr(ctx, "keylog_filename"))
attempt("del _host_flags", lambda: delattr(ctx, "_host_flags"))
attempt("protocol 1", lambda: ssl.SSLContext(1))
attempt("protocol TLSv1", lambda: ssl.SSLContext(ssl.PROTOCOL_TLSv1))
attempt("protocol TLS", lambda: ssl.SSLContext(ssl.PROTOCOL_TLS))
attempt("no protocol", lambda: ssl.SSLContext())
print(ctx.minimum_version, server.num_tickets)
v = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
v.minimum_version = ssl.TLSVersion.MAXIMUM_SUPPORTED
v.maximum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
print(v.minimum_version.name, v.maximum_version.name)
v.minimum_version = 0
v.maximum_version = 0
print(v.minimum_version.name, v.maximum_version.name)

# The key log file is created readable by its owner only, with a header.
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "keys.log")
    ctx.keylog_filename = path
    print(ctx.keylog_filename == path, oct(stat.S_IMODE(os.stat(path).st_mode)))
    with open(path) as f:
        print(repr(f.read()))
    ctx.keylog_filename = None
    print(ctx.keylog_filename)

# SSLKEYLOGFILE asks create_default_context for a key log.
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "env.log")
    os.environ["SSLKEYLOGFILE"] = path
    print(ssl.create_default_context().keylog_filename == path)
    print(ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT).keylog_filename)
    del os.environ["SSLKEYLOGFILE"]

# A subclass whose __init__ takes arguments of its own.
class Tagged(ssl.SSLContext):
    def __init__(self, protocol, tag, *, note=None):
        super().__init__()
        self.tag = (tag, note)

tagged = Tagged(ssl.PROTOCOL_TLS_CLIENT, "edge", note="n")
print(type(tagged).__name__, tagged.tag, tagged.protocol == ssl.PROTOCOL_TLS_CLIENT, tagged.check_hostname)
