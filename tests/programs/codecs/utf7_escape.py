# UTF-7, the escape codecs and the single-byte codecs.
import _codecs as c
import _warnings

def attempt(f, *args):
    try:
        print('ok', repr(f(*args)))
    except UnicodeError as e:
        print(type(e).__name__, e.encoding, e.reason, e.start, e.end)
    except Exception as e:
        print(type(e).__name__ + ':', e)

# UTF-7.
for text in ['A+B', '~', '\u20ac', '\u20ac.', '\u20aca', '\U0001f600', 'Hi Mom -\u263a-!', '']:
    attempt(c.utf_7_encode, text)
attempt(c.utf_7_encode, 'a', 'nonexistent')
for data, final in [(b'+AGEAYgBj-', True), (b'+AGE', False), (b'a+AGE', False), (b'+A-', True),
                    (b'+AGF-', True), (b'+!', True), (b'\xe9', True), (b'+2D0', True),
                    (b'+', True), (b'+-+ImM', True), (b'+2D3eAA-x', True), (b'~\\', True)]:
    attempt(c.utf_7_decode, data, None, final)
attempt(c.utf_7_decode, b'a\xe9b+!c', 'replace', True)
print('\u20ac+x'.encode('utf-7'), b'+IKw-+-x'.decode('utf7'))

# unicode_escape and raw_unicode_escape.
attempt(c.unicode_escape_encode, '\t\'"\\\xe9\x7f\u20ac\U0001f600 ')
attempt(c.raw_unicode_escape_encode, 'a\xe9\u20ac\ud800\U0001f600')
for data, final in [(b'\\x4', False), (b'\\x4', True), (b'\\x41\\u20ac\\U0001F600', True),
                    (b'\\N{LATIN SMALL LETTER A}', True), (b'\\N{}', True), (b'\\N{NOPE}', True),
                    (b'\\N{latin small letter b}', True), (b'\\N', False), (b'\\N{abc', False),
                    (b'\\N{abc', True), (b'\\Nx', True), (b'\\U00110000', True),
                    (b'a\\', False), (b'a\\', True), (b'\\\n\\t\\101\\0', True), ('\\x41\xe9', True)]:
    attempt(c.unicode_escape_decode, data, None, final)
attempt(c.unicode_escape_decode, b'\\x4g\\u12', 'replace')
for data, final in [(b'\\\\u0041', True), (b'\\u0041\\x41', True), (b'ab\\', False),
                    (b'ab\\', True), (b'\\u00', False), (b'\\u00', True), (b'\\U00110000', True)]:
    attempt(c.raw_unicode_escape_decode, data, None, final)
print('\u20ac\n'.encode('unicode_escape'), b'\\u20ac'.decode('unicode-escape'))

# escape_encode / escape_decode (bytes to bytes).
attempt(c.escape_encode, b"\x00'\"\\\t\x7fa")
attempt(c.escape_encode, bytearray(b'x'))
for data, errors in [(b'\\x4', 'replace'), (b'\\x4g', 'ignore'), (b'\\x4', 'strict'),
                     (b'a\\x41\\n\\101\\\n', None), (b'a\\', 'ignore'), (b'x', 'bogus')]:
    attempt(c.escape_decode, data, errors)
attempt(c.escape_decode, 'a\\x41')

# Invalid escapes warn once per call, naming the first one.
_warnings.filters.insert(0, ('error', None, DeprecationWarning, None, 0))
_warnings._filters_mutated_lock_held()
attempt(c.unicode_escape_decode, b'\\q\\w')
attempt(c.unicode_escape_decode, b'\\777')
attempt(c.escape_decode, b'\\400')
attempt(c.escape_decode, b'\\z')
del _warnings.filters[0]
_warnings._filters_mutated_lock_held()

# ASCII and Latin-1.
attempt(c.ascii_decode, b'A\xffB\xff', 'replace')
attempt(c.ascii_decode, b'A\xffB\xff')
attempt(c.ascii_decode, b'A', None, True)
attempt(c.ascii_encode, 'a\xe9\xe8b', 'replace')
attempt(c.ascii_encode, 'a\xe9\xe8b', 'backslashreplace')
c.register_error('e9', lambda e: (b'\xe9', e.end))
attempt(c.ascii_encode, 'a\xe9b', 'e9')
attempt(c.latin_1_encode, '\xe9')
attempt(c.latin_1_encode, '\u20ac')
c.register_error('euro', lambda e: ('\u20ac', e.end))
attempt(c.latin_1_encode, '\u20ac', 'euro')
attempt(c.latin_1_decode, b'\xe9A')

# The charmap functions need the pure-Python _pycodecs module.
attempt(c.charmap_decode, b'a')
attempt(c.charmap_decode, b'a')
attempt(c.charmap_build, 'abc')
try:
    c.charmap_decode(b'a', errors='strict')
except TypeError as e:
    print('TypeError')
