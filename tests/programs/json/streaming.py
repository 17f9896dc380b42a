# iterencode() and dump(): the text comes in pieces as it is produced, and
# joined it is what encode() and dumps() give, failures included.
import io
import json


class Thing:
    pass


class Pairs(dict):
    def items(self):
        return [('b', 1), ('a', [2])]


class Backwards(list):
    # Overridden iteration does not change how a list is written.
    def __iter__(self):
        return reversed(list.copy(self))


nan = float('nan')
docs = [
    None, True, 0, -3, 2 ** 70, 1.5, -0.0, 'caf\xe9 \U0001f600 \x7f\n"',
    [], {}, [[], {}], (1, (2, 3)), {'k': [1, {'n': None}], '': 'e'},
    {2: 'i', 1.5: 'f', True: 't', None: 'n', 'z': 's'}, [nan, float('-inf')],
    {float('inf'): 0, False: (1,)},
    Pairs(q=0), Backwards([1, 2, 3]), [Thing(), {'t': Thing()}],
]
options = [
    {}, {'indent': 2}, {'indent': '\t', 'sort_keys': True}, {'indent': 0},
    {'indent': -1}, {'separators': (';', '=')}, {'ensure_ascii': False},
    {'default': lambda o: 'T'}, {'default': repr, 'indent': 1},
    {'skipkeys': True}, {'allow_nan': False}, {'sort_keys': True},
    {'check_circular': False},
]


def outcome(run):
    try:
        return 'ok', run()
    except (TypeError, ValueError) as e:
        return type(e).__name__, str(e), getattr(e, '__notes__', [])


same = True
for opts in options:
    for doc in docs:
        enc = json.JSONEncoder(**opts)
        whole = outcome(lambda: enc.encode(doc))
        joined = outcome(lambda: ''.join(enc.iterencode(doc)))
        out = io.StringIO()
        dumped = outcome(lambda: (json.dump(doc, out, **opts), out.getvalue())[1])
        if not whole == joined == dumped:
            same = False
            print('differs', opts, repr(doc), whole, joined, dumped)
print('engines agree:', same)

# Pieces arrive one by one, and those before a failure are already out
doc = [1, 'two', [3], {'f': 4.5}]
pieces = json.JSONEncoder().iterencode(doc)
first = next(pieces)
print(first != json.dumps(doc), first + ''.join(pieces) == json.dumps(doc))
out = io.StringIO()
try:
    json.dump([1, [2, Thing()]], out)
except TypeError as e:
    print(out.getvalue().startswith('[1, [2'), e.__notes__)
writes = []


class Sink:
    write = writes.append


json.dump({'a': [1, 2]}, Sink(), indent=1)
print(len(writes) > 1, repr(''.join(writes)))

# Errors that are the walk's own
for doc, opts in (([float('inf')], {'allow_nan': False}),
                  ({(1,): 0}, {}), ({'x': {b'k': 1}}, {})):
    try:
        list(json.JSONEncoder(**opts).iterencode(doc))
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e, getattr(e, '__notes__', []))
loop = {}
loop['me'] = [loop]
try:
    list(json.JSONEncoder().iterencode(loop))
except ValueError as e:
    print(e, e.__notes__)


class BadPairs(dict):
    def items(self):
        return [('x', 1, 2)]


for run in (json.dumps, lambda d: "".join(json.JSONEncoder().iterencode(d))):
    try:
        run(BadPairs())
    except ValueError as e:
        print(e)

# The same object twice side by side is no cycle; a list that default()
# grows or clears is read afresh before each element
shared = {'s': 1}
print(''.join(json.JSONEncoder().iterencode([shared, shared, (shared,)])))
grow = [Thing(), 1]
print(''.join(json.JSONEncoder(default=lambda o: grow.append(2) or 'g').iterencode(grow)))
shrink = [1, Thing(), 3, 4]
print(''.join(json.JSONEncoder(default=lambda o: shrink.clear() or 'c').iterencode(shrink)))

# Closing the walk early neither raises nor writes a note
walk = json.JSONEncoder().iterencode([[1, 2], 3])
next(walk)
walk.close()
print('closed')
