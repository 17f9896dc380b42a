# The TLS exception classes: their bases, how they print, and the module
# constants that number them.
import ssl, _ssl

print(ssl.SSLError.__bases__ == (OSError,))
for cls in (ssl.SSLZeroReturnError, ssl.SSLWantReadError, ssl.SSLWantWriteError,
            ssl.SSLSyscallError, ssl.SSLEOFError, ssl.SSLCertVerificationError):
    print(cls.__name__, cls.__bases__ == (ssl.SSLError,), cls.__module__)
print(issubclass(ssl.SSLCertVerificationError, ValueError))
print(ssl.CertificateError is ssl.SSLCertVerificationError)

# str() shows the text without the errno prefix OSError would add.
e = ssl.SSLWantReadError(2, "The operation did not complete (read)")
print(str(e), e.errno, e.strerror)
for args in [("one text",), (), (1, 2, 3)]:
    print(repr(str(ssl.SSLError(*args))))
e = ssl.SSLError("x")
try:
    e.reason
except AttributeError:
    print("no reason attribute")

class MyError(ssl.SSLError):
    pass
m = MyError(1, "mine")
m.extra = 5
print(str(m), m.extra)

print(_ssl.PROTOCOL_SSLv23 == _ssl.PROTOCOL_TLS == 2, _ssl.SSL_ERROR_INVALID_ERROR_CODE)
print(_ssl.OP_NO_SSLv2, _ssl.OP_SINGLE_DH_USE, _ssl.OP_SINGLE_ECDH_USE, _ssl.OP_ALL)
print(int(ssl.SSLErrorNumber.SSL_ERROR_EOF), ssl.AlertDescription.ALERT_DESCRIPTION_UNKNOWN_CA.value)
print(ssl.TLSVersion.TLSv1_3.value, ssl.TLSVersion.MINIMUM_SUPPORTED.value)
print(ssl.HAS_TLSv1, ssl.HAS_TLSv1_1, ssl.HAS_TLSv1_2, ssl.HAS_TLSv1_3, ssl.HAS_SNI, ssl.HAS_ALPN)
# The version attributes tell the library actually linked.
print(ssl.OPENSSL_VERSION.startswith("OpenSSL 3."), ssl.OPENSSL_VERSION_INFO[0], len(ssl.OPENSSL_VERSION_INFO))
print(ssl.OPENSSL_VERSION_NUMBER >> 28)
major, minor, fix, patch, status = ssl.OPENSSL_VERSION_INFO
print(ssl.OPENSSL_VERSION.startswith("OpenSSL %d.%d.%d " % (major, minor, patch)),
      ssl.OPENSSL_VERSION_NUMBER == (major << 28) | (minor << 20) | (fix << 12) | (patch << 4) | status)

# SSLError.__str__ only serves exception instances.
try:
    ssl.SSLError.__str__(1)
except TypeError:
    print("__str__ refuses a non-exception")
print(ssl.SSLError.__str__(KeyError("k")))
