# The module's own layer without a peer: the enum views of settings and
# constants, Purpose, the context's checks and unsupported features, the
# rules of wrap_socket()/wrap_bio() before any handshake, certificate
# times and the default verify paths.
import os, socket, ssl, tempfile, warnings, _ssl

# ---- constants and settings as enum members ----
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
print(repr(ssl.PROTOCOL_TLS_CLIENT), ctx.protocol is ssl.PROTOCOL_TLS_SERVER,
      ssl.PROTOCOL_SSLv23 is ssl.PROTOCOL_TLS)
print(ssl.CERT_REQUIRED is ssl.VerifyMode.CERT_REQUIRED, type(ctx.verify_mode).__name__,
      type(ctx.options).__name__, type(ctx.verify_flags).__name__,
      type(ctx.minimum_version).__name__, type(ctx.maximum_version).__name__)
print(ssl.SSLErrorNumber.SSL_ERROR_WANT_READ == ssl.SSL_ERROR_WANT_READ == 2,
      ssl.ALERT_DESCRIPTION_UNKNOWN_CA is ssl.AlertDescription.ALERT_DESCRIPTION_UNKNOWN_CA,
      ssl.OP_NO_TICKET in ssl.Options, ssl.VERIFY_CRL_CHECK_LEAF in ssl.VerifyFlags)
ctx.options |= ssl.OP_NO_TICKET
ctx.verify_mode = ssl.CERT_OPTIONAL
print(bool(ctx.options & ssl.OP_NO_TICKET), ctx.verify_mode is ssl.CERT_OPTIONAL)
try:
    ctx.protocol = ssl.PROTOCOL_TLS_CLIENT
except AttributeError:
    print("protocol is read-only")
print(ssl.TLSVersion.TLSv1_2 < ssl.TLSVersion.TLSv1_3, ssl.CHANNEL_BINDING_TYPES,
      ssl.HAS_NEVER_CHECK_COMMON_NAME, ssl.CertificateError is ssl.SSLCertVerificationError)

# ---- Purpose: object identifiers that are tuples ----
server_auth = ssl.Purpose.SERVER_AUTH
print(isinstance(server_auth, tuple), server_auth.oid, server_auth.shortname,
      ssl.Purpose.CLIENT_AUTH.oid)

# ---- the context's checks and what is not supported ----
for label, call in (("create_default_context('x')", lambda: ssl.create_default_context("x")),
                    ("create_default_context(code signing)",
                     lambda: ssl.create_default_context(ssl._ASN1Object(*_ssl.txt2obj("1.3.6.1.5.5.7.3.3")))),
                    ("create_default_context(object like CLIENT_AUTH)",
                     lambda: ssl.create_default_context(ssl._ASN1Object(*ssl.Purpose.CLIENT_AUTH)).check_hostname),
                    ("load_default_certs(None)", lambda: ctx.load_default_certs(None)),
                    ("alpn ''", lambda: ctx.set_alpn_protocols(["h2", ""])),
                    ("alpn bytes", lambda: ctx.set_alpn_protocols([b"h2"])),
                    ("psk client", lambda: ctx.set_psk_client_callback(print)),
                    ("psk server", lambda: ctx.set_psk_server_callback(print))):
    try:
        call()
        print(label, "ok")
    except Exception as e:
        print(label, type(e).__name__)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    try:
        ctx.set_npn_protocols(["h2"])
    except NotImplementedError:
        print("npn NotImplementedError", ssl.HAS_NPN, [str(w.message) for w in caught])
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    ctx.load_default_certs()
    plain = ssl.SSLContext()
    print(plain.protocol is ssl.PROTOCOL_TLS, [w.category.__name__ for w in caught][:1])

c = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
print(c.hostname_checks_common_name, end=" ")
c.hostname_checks_common_name = False
print(c.hostname_checks_common_name, end=" ")
c.hostname_checks_common_name = True
print(c.hostname_checks_common_name)

# ---- wrapping before any handshake ----
def fails(call):
    try:
        call()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

print(fails(ssl.SSLSocket))
print(fails(lambda: ssl.SSLObject(1, 2)))
server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
bio = ssl.MemoryBIO
print(fails(lambda: server.wrap_bio(bio(), bio(), server_side=True, server_hostname="a.example")))
print(fails(lambda: server.wrap_socket(socket.socket(), server_side=True, server_hostname="a.example")))
print(fails(lambda: c.wrap_socket(socket.socket())))
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
print(fails(lambda: c.wrap_socket(udp, server_hostname="a.example")))
udp.close()
# A non-ASCII host name is kept as its IDNA A-label.
obj = c.wrap_bio(bio(), bio(), server_hostname="bücher.example")
print(obj.server_hostname, obj.server_side, obj.context is c, obj.version(), obj.cipher())
with c.wrap_socket(socket.socket(), server_hostname="bücher.example") as s:
    print(type(s).__name__, s.server_hostname, s.server_side, s.context is c)
    print(s.version(), s.cipher(), s.pending(), s.session, s.get_channel_binding(), s.get_unverified_chain())
    print(fails(s.getpeercert).split(":")[0], fails(s.do_handshake).split(":")[0])
    print(fails(lambda: s.get_channel_binding("tls-exporter")).split(":")[0])
    print(fails(s.unwrap).startswith("ValueError: No SSL wrapper around <ssl.SSLSocket"))
    print(fails(s.dup))
    print(fails(lambda: s.recvmsg(10)).startswith("NotImplementedError: recvmsg not allowed"))
    other = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    s.context = other
    print(s.context is other)
with server.wrap_socket(socket.socket(), server_side=True) as s:
    print(fails(lambda: s.connect(("127.0.0.1", 9))))

# Each context's wrap calls make its sslsocket_class and sslobject_class.
class MySocket(ssl.SSLSocket):
    pass
class MyObject(ssl.SSLObject):
    pass
c.sslsocket_class = MySocket
c.sslobject_class = MyObject
with c.wrap_socket(socket.socket(), server_hostname="a.example") as s:
    print(type(s).__name__, type(c.wrap_bio(bio(), bio(), server_hostname="a.example")).__name__,
          type(ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT).wrap_bio(bio(), bio(), server_hostname="a")).__name__)

# ---- certificate times ----
for text in ("Jan  5 09:34:43 2018 GMT", "Jan 5 09:34:43 2018 GMT", "May  9 00:00:00 2007 GMT",
             "Dec 31 23:59:59 1969 GMT", "Feb 29 12:00:00 2024 GMT"):
    print(repr(text), ssl.cert_time_to_seconds(text))
for text in ("Jan  5 09:34:43 2018", "Foo  5 09:34:43 2018 GMT",
             "Feb 30 00:00:00 2020 GMT", "Jan  5 24:00:00 2018 GMT", "Jan  5 09:34:43 18 GMT", ""):
    print(repr(text), fails(lambda: ssl.cert_time_to_seconds(text)).split(":")[0])

# ---- default verify paths follow the environment ----
with tempfile.TemporaryDirectory() as tmp:
    cafile = os.path.join(tmp, "ca.pem")
    open(cafile, "w").close()
    os.environ["SSL_CERT_FILE"] = cafile
    os.environ["SSL_CERT_DIR"] = tmp
    paths = ssl.get_default_verify_paths()
    print(paths.cafile == cafile, paths.capath == tmp, paths.openssl_cafile_env, paths.openssl_capath_env)
    print(ssl.DefaultVerifyPaths._fields)
