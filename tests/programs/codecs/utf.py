# UTF-8, UTF-16 and UTF-32: byte order marks, partial input, error reasons
# and ranges, and the encoders with each error handler.
import _codecs as c

def attempt(f, *args):
    try:
        print('ok', repr(f(*args)))
    except UnicodeError as e:
        print(type(e).__name__, e.encoding, e.reason, e.start, e.end)
    except Exception as e:
        print(type(e).__name__ + ':', e)

# Byte order of the _ex_ decoders: (text, consumed, order).
for data, order in [(b'\xff\xfeA\x00', 0), (b'\xfe\xff\x00A', 0), (b'A\x00', 0),
                    (b'\xff\xfeA\x00', 1), (b'\x00A', 1), (b'A\x00', -1), (b'\xff', 0)]:
    attempt(c.utf_16_ex_decode, data, None, order)
attempt(c.utf_32_ex_decode, b'\x00\x00\xfe\xff\x00\x00\x00A', None, 0)
attempt(c.utf_32_ex_decode, b'\xff\xfe\x00\x00A\x00\x00\x00', None, 0)
attempt(c.utf_16_decode, b'\xff\xfe')
attempt(c.utf_16_decode, b'\xff\xfeA\x00\xff\xfe')
attempt(c.utf_32_decode, b'A\x00\x00\x00')

# Partial input stops when not final; errors when final.
attempt(c.utf_8_decode, b'a\xe2\x82', None, False)
attempt(c.utf_8_decode, b'a\xe2\x82', None, True)
attempt(c.utf_8_decode, b'\xed\xa0', None, False)
attempt(c.utf_8_decode, b'\xed\xa0A', None, False)
attempt(c.utf_8_decode, b'\x80')
attempt(c.utf_16_le_decode, b'A\x00=\xd8', None, False)
attempt(c.utf_16_le_decode, b'=\xd8', None, True)
attempt(c.utf_16_le_decode, b'A\x00B', None, False)
attempt(c.utf_16_le_decode, b'A\x00B', None, True)
attempt(c.utf_16_le_decode, b'\x00\xdc')
attempt(c.utf_16_le_decode, b'=\xd8A\x00')
attempt(c.utf_16_be_decode, b'\xd8=\xde\x00')
attempt(c.utf_32_le_decode, b'\x00\x00\x11\x00')
attempt(c.utf_32_le_decode, b'\x00\xd8\x00\x00')
attempt(c.utf_32_le_decode, b'A\x00\x00', None, False)
attempt(c.utf_32_le_decode, b'A\x00\x00', None, True)
attempt(c.utf_32_be_decode, b'\x00\x01\xf6\x00')
attempt(c.utf_8_decode, b'x', None, 'yes')
attempt(c.utf_8_decode, 'text')
attempt(c.utf_8_decode, bytearray(b'\xc3\xa9'))
attempt(c.utf_8_decode, memoryview(b'\xc3\xa9!'))

# Decoding with the fast handlers.
for errors in ['replace', 'ignore', 'backslashreplace', 'surrogateescape']:
    attempt(c.utf_16_le_decode, b'A\x00\x00\xdcB\x00', errors, True)
attempt(c.utf_16_le_decode, b'\x00\xd8', 'surrogatepass', True)
attempt(c.utf_32_be_decode, b'\x00\x00\xdc\x00', 'surrogatepass', True)
attempt(c.utf_8_decode, b'\xed\xa0\x80', 'surrogatepass', True)

# Encoders.
attempt(c.utf_16_encode, 'A')
attempt(c.utf_16_le_encode, '\U0001f600')
attempt(c.utf_16_be_encode, '\U0001f600')
attempt(c.utf_32_encode, 'A')
attempt(c.utf_32_be_encode, '\U0001f600')
attempt(c.utf_8_encode, '\xe9\U0001f600')
attempt(c.utf_16_encode, 'A', None, 1)
attempt(c.utf_16_encode, b'A')
for errors in ['strict', 'ignore', 'replace', 'backslashreplace', 'xmlcharrefreplace',
               'surrogatepass', 'surrogateescape']:
    attempt(c.utf_16_le_encode, 'a\ud800\udc80b', errors)
attempt(c.utf_16_le_encode, 'a\udc80b', 'surrogateescape')
attempt(c.utf_32_be_encode, 'a\ud800', 'surrogatepass')
attempt(c.utf_8_encode, 'a\ud800', 'surrogatepass')
attempt(c.utf_8_encode, 'a\ud800', 'strict')
attempt(c.utf_8_encode, 'a\udc80b', 'surrogateescape')
c.register_error('three', lambda e: (b'xyz', e.end))
c.register_error('e_acute', lambda e: ('\xe9', e.end))
c.register_error('lone', lambda e: ('\udc00', e.end))
attempt(c.utf_16_le_encode, '\ud800', 'three')
attempt(c.utf_16_le_encode, '\ud800', 'e_acute')
attempt(c.utf_16_le_encode, '\ud800', 'lone')
attempt(c.utf_32_le_encode, '\ud800', 'three')

# Through str.encode and bytes.decode.
print('h\xe9llo'.encode('utf-16'), 'h\xe9llo'.encode('utf_32_be'))
print(b'\xff\xfeh\x00i\x00'.decode('utf-16'), b'h\x00i\x00'.decode('UTF-16LE'))
print(b'\x00h\xd8'.decode('utf-16-be', 'replace'))
