# Documented rules that the other urllib programs leave open.
import pickle
import warnings
from urllib.parse import (urljoin, urlparse, urlsplit, urldefrag, urlencode,
                          parse_qs, parse_qsl, quote_plus, SplitResult)

# Resolution without an authority keeps the root (RFC 3986 section 5.2.4);
# a same-scheme reference with nothing else takes the base's path and query
# but never its fragment.
print(urljoin('file:///a/b', '../../x'), urljoin('file:///a/b/', './c/../d'))
print(urljoin('http://a/b?q#f', 'http:'), urljoin('http://a/b?q#f', 'http:?r'))

# Parameters belong to the last path segment only.
print(urlparse('http://h/a;x/b').path, urlparse('http://h/a;x/b;y;z').params)
print(urlsplit('HtTp://h/').scheme, urlsplit('sip:a;b').path, urlparse('mailto:a;b').params == '')

# Without fragments a "#" stays in the path and "?" still starts the query.
print(urlsplit('http://a/p#x?y', allow_fragments=False))

# An empty password is present; a missing one is None.  Bytes ports report
# the bytes they could not read.
print(repr(urlsplit('http://u:@h').password), urlsplit('http://u@h').password)
try:
    urlsplit(b'http://h:x/').port
except ValueError as e:
    print(e)
try:
    urlsplit('http://[zz]/')
except ValueError:
    print('ValueError')

# Results are named tuples: pickled, _asdict, subscriptable for typing.
for r in [urlsplit('http://h/p?q'), urlparse(b'ftp://h/;t=a'), urldefrag('a#b')]:
    back = pickle.loads(pickle.dumps(r))
    print(back == r, type(back) is type(r))
print(urlsplit('http://h')._asdict(), SplitResult[str])

# urlencode hands bytes to quote_via with safe only, and anything else as
# text with safe, encoding and errors; a sequence must hold pairs.
def show(value, safe, *rest):
    return '<%r %r %r>' % (value, safe, rest)
print(urlencode([(b'k', 1)], safe='/', encoding='latin-1', quote_via=show))
for bad in [{1, 2}, [['a', 1]], 5]:
    try:
        urlencode(bad)
    except TypeError as e:
        print('TypeError', e)
print(quote_plus('a+b c', safe='+'), quote_plus('a+b c'))

# Query parsing: a bytes separator for text, bytes-like queries stay bytes,
# a strict parse refuses an empty field; a false non-string is deprecated.
print(parse_qsl('a=1;b=2', separator=b';'), parse_qs(memoryview(b'a=1&a=%41')))
try:
    parse_qsl('a=1&&b=2', strict_parsing=True)
except ValueError as e:
    print(e)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    print(parse_qsl(0), parse_qs(None), [w.category.__name__ for w in caught])

# quote_plus turns every space into "+", even one named in safe; unquote
# leaves non-ASCII text alone around the escapes it decodes.
print(quote_plus('a b', safe=' '), quote_plus(b'a b+', safe=b'+'), repr(quote_plus('')))
from urllib.parse import unquote, unquote_plus
print(unquote('\xe9%20\u20ac%41+'), unquote_plus('\u20ac+%2B'))
# Raw bytes in a bytes query come back unchanged; a text separator serves it.
print(parse_qsl(b'k=\xe9+%41;z=%zz', separator=';'))
# Merging drops empty segments of the combined path.
print(urljoin('http://a/b//c', 'd'), urljoin('http://a/b/c', 'x//y/./'))
# Scheme names take digits, "+", "." and "-"; without fragments the
# authority still ends at "#".
print(urlsplit('Svn+SSH.x-1://h/p')[:3], urlsplit('http://h#f', allow_fragments=False)[1:3])

# The deprecation warning for a false non-string query names the line that
# called parse_qs or parse_qsl.
import sys
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    here = sys._getframe().f_lineno
    parse_qs(0)
    parse_qsl(0)
print([w.lineno - here for w in caught])
