# The base64 module: Base64 (standard, URL-safe, alternative characters,
# validation), Base32 and its hex alphabet, Base16, Ascii85, Base85, Z85 and
# the line-oriented legacy interface.
import base64
import binascii
import io
from base64 import *

print(b64encode(b"hello"), b64encode(b"\xfb\xff", altchars=b"-_"), urlsafe_b64encode(b"\xfb\xff"), standard_b64encode(b""))
print(b64decode(b"aGVs\nbG8="), b64decode("aGVsbG8="), b64decode(b"-_8=", altchars=b"-_"), urlsafe_b64decode("-_8="), standard_b64decode(b"YQ=="))
print(b64decode(bytearray(b"YWJj"), validate=True), b64decode(memoryview(b"YWJj")))
for call in [lambda: b64decode(b"aGVs\nbG8=", validate=True), lambda: b64decode(b"YQ"), lambda: b64decode(b"YQ=", validate=True)]:
    try:
        call()
    except binascii.Error as e:
        print("Error", e)

print(b32encode(b"a"), b32encode(b"ab"), b32encode(b"abc"), b32encode(b"abcd"), b32encode(b"abcde"), b32encode(b""), b32encode(b"hello"))
for enc in [b"a", b"ab", b"abc", b"abcd", b"abcde", b"hello", bytes(range(256))]:
    assert b32decode(b32encode(enc)) == enc and b32hexdecode(b32hexencode(enc)) == enc, enc
print(b32decode(b"NBSWY3DP"), b32decode(b"me======", casefold=True), b32decode(b"0E======", map01=b"L"), b32decode("MFRGGZA="))
print(b32hexencode(b"hello"), b32hexdecode(b"d1imor3f", casefold=True))
for data in [b"ME=====", b"M1======", b"me======", b"M=E=====", b"========"]:
    try:
        b32decode(data)
    except binascii.Error as e:
        print(data, "->", e)

print(b16encode(b"\x01\xab"), b16decode("01AB"), b16decode(b"01ab", casefold=True))
for data in [b"01ab", b"0G", b"ABC"]:
    try:
        b16decode(data)
    except binascii.Error as e:
        print(data, "->", e)

print(a85encode(b"Man "), a85encode(b"\0\0\0\0"), a85encode(b"    ", foldspaces=True), a85encode(b"\0"), a85encode(b"\0", pad=True), a85encode(b"Man ", adobe=True))
print(a85encode(b"Man Man ", wrapcol=4), a85encode(b"Man ", adobe=True, wrapcol=7))
print(a85decode(b"9jqo^"), a85decode(b"<~9jqo^~>", adobe=True), a85decode(b"9j qo\n^"), a85decode(b"z!!"), a85decode(b"y", foldspaces=True), a85decode(b"s8W-!"))
for b in [bytes(range(256)), b"x", b"xy", b"xyz", b"\0" * 9, b" " * 8]:
    assert a85decode(a85encode(b)) == b and a85decode(a85encode(b, foldspaces=True, adobe=True, wrapcol=5), foldspaces=True, adobe=True) == b, b
for call in [lambda: a85decode(b"!z"), lambda: a85decode(b"!y", foldspaces=True), lambda: a85decode(b"9jqo^", adobe=True),
             lambda: a85decode(b's8W-"'), lambda: a85decode(b"9jqov")]:
    try:
        call()
    except ValueError as e:
        print("ValueError", e)

print(b85encode(b"Man "), b85decode(b"O<`^z"), b85encode(b"\0"), b85encode(b"\0", pad=True), b85decode(b"|NsC0"))
for b in [bytes(range(256)), b"x", b"xy", b"xyz", b""]:
    assert b85decode(b85encode(b)) == b and z85decode(z85encode(b)) == b, b
for call in [lambda: b85decode(b"|NsC1"), lambda: b85decode(b'00"00'), lambda: z85decode(b'00"00')]:
    try:
        call()
    except ValueError as e:
        print("ValueError", e)
print(z85encode(b"\x86\x4f\xd2\x6f\xb5\x59\xf7\x5b"), z85decode("HelloWorld"), z85encode(b"Man "))

lines = encodebytes(b"a" * 60)
print(lines == b"YWFh" * 19 + b"\n" + b"YWFh\n", decodebytes(lines) == b"a" * 60, encodebytes(b""), decodebytes(bytearray(b"YQ==\n")))
out = io.BytesIO()
encode(io.BytesIO(b"hello"), out)
back = io.BytesIO()
decode(io.BytesIO(out.getvalue()), back)
print(out.getvalue(), back.getvalue())

for call in [lambda: b64encode("text"), lambda: b64decode(3), lambda: encodebytes("x"), lambda: b64decode("\xe9")]:
    try:
        call()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
print(sorted(base64.__all__) == sorted(["encode", "decode", "encodebytes", "decodebytes", "b64encode", "b64decode",
      "b32encode", "b32decode", "b32hexencode", "b32hexdecode", "b16encode", "b16decode", "b85encode", "b85decode",
      "a85encode", "a85decode", "z85encode", "z85decode", "standard_b64encode", "standard_b64decode",
      "urlsafe_b64encode", "urlsafe_b64decode"]))
