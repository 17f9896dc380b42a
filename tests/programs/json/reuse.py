# dumps, dump, loads and load answer every call as that call's own options
# say, whatever calls came before it with the same or other options.
import io
import json


class Thing:
    pass


# A fresh default= or hook on each call is the one used, also past the
# first few dozen distinct ones
print([json.dumps(Thing(), default=lambda o, n=n: n) for n in range(3)])
print(all(json.dumps([Thing()], default=lambda o, n=n: n) == '[%d]' % n
          for n in range(100)))
print([json.loads('{}', object_hook=lambda d, n=n: n) for n in range(3)])
print(json.loads('[7, 1.5]', parse_int=str), json.loads('[7, 1.5]'),
      json.loads('[7, 1.5]', parse_float=str))

# Option values that compare equal but act apart, and unhashable ones
print(repr(json.dumps([1], indent=2)), repr(json.dumps([1], indent=True)))
for indent in (2.0, 1.0):
    try:
        json.dumps([1], indent=indent)
    except TypeError:
        print('indent', indent, 'TypeError')
print(json.dumps({'a': [1, 2]}, separators=[',', ':']),
      json.dumps({'a': [1, 2]}, separators=[',', ':']))


class Hook:
    __hash__ = None

    def __init__(self, word):
        self.word = word

    def __call__(self, value):
        return self.word


print(json.loads('{}', object_hook=Hook('one')), json.loads('{}', object_hook=Hook('two')),
      json.dumps(Thing(), default=Hook('three')))

# strict= goes back and forth
for strict in (False, True, False):
    try:
        print(repr(json.loads('"a\tb"', strict=strict)))
    except json.JSONDecodeError as e:
        print('rejected at', e.pos)

# A failing constructor's error stands alone, with no lookup behind it
for seps in ((',',), [',']):
    try:
        json.dumps(1, separators=seps)
    except ValueError as e:
        print('ValueError', e.__context__)

# A cls of the caller's own is made anew for every call
made = []


class CountingEncoder(json.JSONEncoder):
    def __init__(self, **kw):
        made.append('enc')
        super().__init__(**kw)


class CountingDecoder(json.JSONDecoder):
    def __init__(self, **kw):
        made.append('dec')
        super().__init__(**kw)


json.dumps(1, cls=CountingEncoder)
json.dumps(1, cls=CountingEncoder)
json.dump(1, io.StringIO(), cls=CountingEncoder)
json.loads('1', cls=CountingDecoder)
json.loads('1', cls=CountingDecoder)
json.load(io.StringIO('1'), cls=CountingDecoder)
print(made)

# The same options through dump and dumps, in turn
out = io.StringIO()
for opts in ({'indent': 1}, {}, {'sort_keys': True}, {'indent': 1}):
    json.dump({'b': 1, 'a': 2}, out, **opts)
    out.write(' | ' + json.dumps({'b': 1, 'a': 2}, **opts) + '\n')
print(out.getvalue(), end='')
