# The codec registry: search functions, the cache of their results,
# normalised names, and _codecs.encode / decode with their result checks.
import _codecs

calls = []
def enc(obj, errors=None):
    return ('E:' + obj + ':' + str(errors), 1)
def dec(obj, errors=None):
    return ('D:' + str(obj), 1)
record = (enc, dec, None, None)

def search(name):
    calls.append(name)
    if name == 'my_codec':
        return record
    if name == 'three':
        return (enc, dec, None)
    if name == 'bad_result':
        return (lambda o, e=None: 'not a tuple', dec, None, None)
    if name == 'raising':
        return (lambda o, e=None: 1 / 0, dec, None, None)
    return None

def attempt(f, *args):
    try:
        print('ok', repr(f(*args)))
    except Exception as e:
        print(type(e).__name__ + ':', e, getattr(e, '__notes__', ''))

# Without a search function: only the built-in codecs are known.
attempt(_codecs.lookup, 'no-such')
attempt(_codecs.register, 42)
attempt(_codecs.lookup, 'a\0b')

_codecs.register(search)
# Three spellings, one normalised name, one search call, one cache entry.
r1 = _codecs.lookup('My-Codec')
r2 = _codecs.lookup(' my codec ')
r3 = _codecs.lookup('my--codec')
print(r1 is record, r2 is r1, r3 is r1, calls)

# A 3-tuple is refused and not cached: the next lookup searches again.
calls.clear()
attempt(_codecs.lookup, 'three')
attempt(_codecs.lookup, 'three')
print(calls)

# encode / decode through the registry.
print(_codecs.encode('x', 'my_codec'))
print(_codecs.encode('x', 'my_codec', 'strict'))
print(_codecs.decode(b'y', encoding='my_codec', errors='ignore'))
attempt(_codecs.encode, 'x', 'bad_result')
attempt(_codecs.encode, 'x', 'raising')
attempt(_codecs.decode, b'x', 'no-such')
attempt(_codecs.decode, b'\xff', 'ascii')
attempt(_codecs.encode, 'x', 1)
# No encoding: utf-8, and the encoder gets one argument.
print(_codecs.encode('\xe9'), _codecs.decode(b'\xc3\xa9'))

# _forget_codec drops one entry, under its normalised name.
calls.clear()
print(_codecs._forget_codec('MY-CODEC'), _codecs._forget_codec('never-cached'))
_codecs.lookup('my_codec')
print(calls)

# unregister: an unknown function leaves the cache, a registered one empties it.
calls.clear()
_codecs.unregister(len)
_codecs.lookup('my_codec')
print(calls)
_codecs.register(search)
_codecs.unregister(search)
_codecs.lookup('my_codec')
print(calls)
_codecs.unregister(search)
attempt(_codecs.lookup, 'my_codec')

# The built-in codecs are found under their usual names and aliases.
for name in ['utf-8', 'UTF8', 'utf_16_le', 'utf-16BE', 'U32', 'latin-1', 'ISO-8859-1',
             'us-ascii', 'ascii', 'utf-7', 'unicode_escape', 'raw-unicode-escape']:
    info = _codecs.lookup(name)
    print(name, info.name, len(info), isinstance(info, tuple))
print(_codecs.lookup('utf-16').encode('A'), _codecs.lookup('utf-16').decode(b'\xfe\xff\x00A'))

# A search function registered later does not take over a name that the
# encodings package (registered at start-up) answers first.
def override(name):
    return record if name == 'latin_1' else None
_codecs.register(override)
_codecs._forget_codec('latin-1')
print(_codecs.lookup('latin-1') is record)
print(_codecs.encode('z', 'latin-1'))
