from urllib.parse import (quote, quote_plus, quote_from_bytes, unquote, unquote_plus,
                          unquote_to_bytes, urlencode, parse_qs, parse_qsl, unwrap)

# Quoting: always-safe characters, the safe argument, encodings.
print(quote('a b/c~_.-!'), quote('a/b', safe=''), quote('ä€'), quote('ä', encoding='latin-1'))
print(quote(b'\x00\xff/'), quote(''), quote('ü', safe='ü'), quote('x:y', safe=b':'))
print(quote('\udcff', errors='surrogateescape'), quote('é', encoding='ascii', errors='replace'))
print(quote_plus('a b+c/d'), quote_plus('a b/c', safe='/'), quote_plus(b'x y'))
print(quote_from_bytes(b'a&\xef'), quote_from_bytes(bytearray(b'~ ')))
for call in [lambda: quote(b'x', encoding='utf-8'), lambda: quote(b'x', errors='strict'),
             lambda: quote_from_bytes('str'), lambda: quote('é', encoding='ascii')]:
    try:
        call()
    except (TypeError, UnicodeEncodeError) as e:
        print(type(e).__name__)

# Unquoting: runs of escapes decode together; bad escapes stay as they are.
print(unquote('%E2%82%AC%20x'), unquote('%zz%4'), unquote('100%'), unquote('%e2%82'))
print(unquote('%E9', encoding='latin-1'), unquote('a%E9b'), unquote(b'%41%e2%82%ac'))
print(unquote_plus('a+b%2Bc'), unquote_to_bytes('%41%zz%ff'), unquote_to_bytes('€%41'), unquote_to_bytes(''))

# Query strings.
print(parse_qs('a=1&a=2&b=x+y&c=%3D&d&e='))
print(parse_qs('a=1&e=', keep_blank_values=True))
print(parse_qsl('a=1;b=2&c=3', separator=';'), parse_qsl('=v&k=', keep_blank_values=True))
print(parse_qsl(b'a=%ff+1&b'), parse_qsl('n=%E9', encoding='latin-1'), parse_qsl(''))
for kw in [dict(strict_parsing=True), dict(max_num_fields=2), dict(separator=None)]:
    try:
        parse_qsl('a=1&b&c=3', **kw)
    except ValueError as e:
        print('ValueError', e)
print(parse_qsl('a=1&&b=2'), parse_qsl('a=1&b=2', max_num_fields=2))

# Encoding a query.
print(urlencode({'a': 1, 'b': 'x y&z', b'c': b'\xff'}))
print(urlencode([('k', [1, 'two']), ('s', 'ab')], doseq=True), urlencode([('k', [1, 2])]))
print(urlencode({'p': 'a/b c'}, safe='/', quote_via=quote), urlencode({'e': 'é'}, encoding='latin-1'))
print(urlencode({'n': 5}, doseq=True), urlencode([]))
try:
    urlencode('abc')
except TypeError as e:
    print('TypeError', e)

print(unwrap('<URL:http://a/b>'), unwrap(' http://x '))

# The safe argument as str, bytes or bytearray; non-ASCII entries in it are
# ignored; a safe set used before does not leak into a later call.
print(quote('a:b;c', safe=bytearray(b':')), quote_from_bytes(b'\xe9 /', safe=b'\xe9 '),
      quote('\xe9/', safe='\xe9'), quote_from_bytes(b'a/b', safe=''))
print(quote('a b', safe=' '), quote('a b', safe=b' '), quote('a b'), quote('~x_y', safe='~_'))
print(unquote(bytearray(b'%41')), unquote(b''))
for bad in [None, 5]:
    try:
        unquote(bad)
    except TypeError:
        print('TypeError')
