# binascii: base64, hex, checksums, uuencode and quoted-printable, with the
# module's errors.
import binascii
from binascii import *

print(issubclass(Error, ValueError), issubclass(Incomplete, Exception), Error.__module__, Error.__name__)
print(b2a_base64(b"abc"), b2a_base64(b"ab"), b2a_base64(b""), b2a_base64(b"a", newline=False), b2a_base64(bytearray(b"\xff\xfe\xfd")))
print(a2b_base64(b"YWJj"), a2b_base64(s="YWJj"), a2b_base64("YWJj\n"), a2b_base64(b"YQ==="), a2b_base64(b"Y W\nJ j"))
# Outside strict mode a completed padding ends the data.
print(a2b_base64(b"YQ==YQ=="), a2b_base64(b"YWI=", strict_mode=True))
cases = [(b"YQ", False), (b"YQ=", False), (b"Y", False), (b"YWJjZ", False),
         (b"=YQ==", True), (b"YWJj=", True), (b"YQ===", True), (b"YQ==YQ==", True),
         (b"YW=J", True), (b"YQ==\n", True), (b"YW Jj", True), (b"Y=", True)]
for data, strict in cases:
    try:
        print(data, strict, a2b_base64(data, strict_mode=strict))
    except Error as e:
        print(data, strict, "->", e)

print(hexlify(b"\xb9\x01\xef"), hexlify(b"\xb9\x01\xef", ":"), b2a_hex(b"\xb9\x01\xef", b"_", 2),
      hexlify(b"\xb9\x01\xef", b"_", -2), hexlify(b"\xb9\x01\xef", "_", 3), hexlify(b"\xb9\x01\xef", "_", 5),
      hexlify(b"\xb9\x01\xef", "_", 0), hexlify(b"", "_"), hexlify(memoryview(b"\x00\x10")))
print(unhexlify("0A0b"), a2b_hex(b"ff00"), unhexlify(bytearray(b"")))
for f, arg in [(unhexlify, b"abc"), (unhexlify, b"zz"), (a2b_hex, "0g")]:
    try:
        f(arg)
    except Error as e:
        print(e)
for sep in ["ab", b"\xff", b""]:
    try:
        hexlify(b"a", sep)
    except ValueError as e:
        print(type(e).__name__, e)

print(crc32(b""), hex(crc32(b"123456789")), hex(crc32(b"a")), crc32(b"6789", crc32(b"12345")) == crc32(b"123456789"))
print(crc32(b"a", -1) == crc32(b"a", 0xFFFFFFFF), crc32(b"a", 2**32) == crc32(b"a"), crc32(bytearray(b"123456789")) == 0xCBF43926)
print(hex(crc_hqx(b"123456789", 0)), hex(crc_hqx(b"", 0x12345)), crc_hqx(b"", -1))

print(b2a_uu(b"Cat"), b2a_uu(b""), b2a_uu(b"", backtick=True), b2a_uu(b"\x00\x00\x00", backtick=True), b2a_uu(b"\x00"))
print(a2b_uu(b"#0V%T\n"), a2b_uu("#0V%T"), a2b_uu(b"!0P\n"), a2b_uu(b"$0V%T"), a2b_uu(b"#"))
for data in [b"", b"#0V~T\n", b"!0V%\n"]:
    try:
        a2b_uu(data)
    except Error as e:
        print(data, "->", e)
try:
    b2a_uu(b"x" * 46)
except Error as e:
    print(e)
print(len(b2a_uu(b"x" * 45)))

print(b2a_qp(b"a=b\tc \n"), b2a_qp(b"a b_c", header=True), b2a_qp(b"x\r\ny"), b2a_qp(b"a\nb", istext=False))
print(b2a_qp(b"a\tb", quotetabs=True), b2a_qp(b"."), b2a_qp(b"end "), b2a_qp(b"\xe9t\xe9"), b2a_qp(data=b"x"))
print(b2a_qp(b"a" * 80) == b"a" * 75 + b"=\n" + b"a" * 5, b2a_qp(b"a" * 80 + b"\r\n") == b"a" * 75 + b"=\r\n" + b"a" * 5 + b"\r\n")
print(a2b_qp(b"a=3Db=\nc=\r\nd==e=zz_", header=True), a2b_qp(b"ab="), a2b_qp("x=41"), a2b_qp(data=b"_"))

for call in [lambda: a2b_base64("\xe9"), lambda: a2b_qp("\xe9"), lambda: unhexlify("\xe9\xe9")]:
    try:
        call()
    except ValueError as e:
        print(type(e).__name__, e)
for call in [lambda: b2a_base64(b"a", False), lambda: hexlify(data=b"a"), lambda: crc32(b"a", 1.0),
             lambda: crc_hqx(b"a"), lambda: b2a_base64("text"), lambda: a2b_base64(3),
             lambda: b2a_qp(b"a", True), lambda: b2a_uu(b"a", backtick=1.5)]:
    try:
        call()
        print("accepted")
    except TypeError:
        print("TypeError")
# a2b_uu reads every group: the low bits of the last character used are not
# examined, bytes past the length must come from zero values, and an illegal
# character after the needed groups is still an illegal character.
print(a2b_uu(b"!8A"), a2b_uu(b"!81``"))
for data in [b"#0V%T x", b"#0V%T !"]:
    try:
        a2b_uu(data)
    except Error as e:
        print(data, "->", e)
