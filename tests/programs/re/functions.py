# The module-level functions, with examples from the library reference and
# the regular expression HOWTO.
import re
import warnings

print(re.search(r'(?<=-)\w+', 'spam-egg').group(0))
m = re.match(r"(\w+) (\w+)", "Isaac Newton, physicist")
print(m.group(0), m.group(1), m.group(2), m.group(1, 2))
print(re.fullmatch("p.*n", "python") is not None, re.fullmatch("r.*n", "python"))
print(re.split(r'\W+', 'Words, words, words.'))
print(re.split(r'(\W+)', 'Words, words, words.'))
print(re.split(r'\W+', 'Words, words, words.', maxsplit=1))
print(re.split('[a-f]+', '0a3B9', flags=re.IGNORECASE))
print(re.split(r'(\W+)', '...words, words...'))
print(re.split(r'\b', 'Words, words, words.'))
print(re.split(r'\W*', '...words...'))
print(re.split(r'(\W*)', '...words...'))
print(re.findall(r'\bf[a-z]*', 'which foot or hand fell fastest'))
print(re.findall(r'(\w+)=(\d+)', 'set width=20 and height=10'))
print(re.findall(r'a*', 'baaac'), re.findall(r'(a)|b', 'ab'))
print([m.span() for m in re.finditer(r'\w*', 'ab c')])
print(re.sub(r'def\s+([a-zA-Z_][a-zA-Z_0-9]*)\s*\(\s*\):',
             r'static PyObject*\npy_\1(void)\n{', 'def myfunc():'))

def dashrepl(matchobj):
    if matchobj.group(0) == '-':
        return ' '
    return '-'

print(re.sub('-{1,2}', dashrepl, 'pro----gram-files'))
print(re.sub(r'\sAND\s', ' & ', 'Baked Beans And Spam', flags=re.IGNORECASE))
print(re.sub('x*', '-', 'abxd'))
print(re.sub('(?m)^', '> ', 'one\ntwo'))
print(re.subn('(blue|white|red)', 'colour', 'blue socks and red shoes'))
print(re.sub('(blue|white|red)', 'colour', 'blue socks and red shoes', count=1))
print(re.sub(b'a', b'-', b'banana'))
print(re.escape('https://www.python.org'))
print(re.escape('a-b_c d\t!%#&~'), re.escape(b'1+1=2'))
# Other bytes-like arguments give bytes.
print(re.escape(bytearray(b'a.b')), re.escape(memoryview(b'x*')))
legal_chars = "!#$%&'*+-.^_`|~:"
print('[%s]+' % re.escape(legal_chars))
operators = ['+', '-', '*', '/', '**']
print('|'.join(map(re.escape, sorted(operators, reverse=True))))
for s in ['a.b', '(x)', 'é[', '\\', '']:
    assert re.fullmatch(re.escape(s), s), s

# The HOWTO's phone book and word counting.
text = """Ross McFluff: 834.345.1254 155 Elm Street

Ronald Heathmore: 892.345.3428 436 Finley Avenue
Frank Burger: 925.541.7625 662 South Dogwood Way


Heather Albrecht: 548.326.4584 919 Park Place"""
entries = re.split("\n+", text)
print([re.split(":? ", entry, maxsplit=3) for entry in entries][:2])
print(re.findall(r"\w+ly\b", "He was carefully disguised but captured quickly by police."))
for m in re.finditer(r"\w+ly\b", "He was carefully disguised but captured quickly by police."):
    print('%02d-%02d: %s' % (m.start(), m.end(), m.group(0)))

# Positional count, maxsplit and flags still work, with a warning.
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    print(re.sub('a', 'b', 'aaa', 2), re.subn('a', 'b', 'aAa', 0, re.I),
          re.split(',', 'a,b,c', 1))
for w in caught:
    print(w.category.__name__, w.message)
for call in [lambda: re.sub('a', 'b', 'a', 1, count=1),
             lambda: re.split('a', 'b', 1, 0, 5)]:
    try:
        call()
    except TypeError as e:
        print('TypeError', e)

# The cache: compiling twice gives the same object; purge empties it.
p = re.compile('cached[0-9]')
print(re.compile('cached[0-9]') is p, re.compile(p) is p)
re.purge()
print(re.compile('cached[0-9]') == p)

# Patterns reduce through copyreg to compile with pattern and flags.
import copyreg, copy
f, args = copyreg.dispatch_table[re.Pattern](re.compile('(?i)x'))
print(f(*args).pattern, f(*args).flags == re.I | re.U)
print(copy.copy(p) is p, copy.deepcopy(p) is p)
# A pickle naming re._compile, as pickles of patterns do, loads.
import pickle
print(pickle.loads(pickle.dumps(p)) == p)
print(pickle.loads(b"cre\n_compile\n(V(?i)ab\nI34\ntR."))

# Scanner: a lexicon of patterns and actions.
scanner = re.Scanner([
    (r"[a-z]+", lambda s, t: ('name', t)),
    (r"\d+", lambda s, t: ('int', int(t))),
    (r"\s+", None),
])
print(scanner.scan('x 12 yz !rest'))
# Phrases may hold groups of their own.
scanner = re.Scanner([(r"(a)(b)?", lambda s, t: 'A' + t), (r"(c)", lambda s, t: 'C' + t)])
print(scanner.scan('aabcz'))
# An action that is not callable is the token itself; an action sees the
# whole match as the scanner's match; a match of no text ends the scan.
scanner = re.Scanner([(r"\d+", lambda s, t: s.match.span()), (r"[a-z]+", "WORD"),
                      (r"\s+", None), (r"x*", None)])
print(scanner.scan("12 ab 3!x"))
# Anchored and case-insensitive searches, bytearray replacements.
print(re.search('^abc', 'x' * 50 + 'abc'), re.search(r'\Aab', 'ab'), re.search('(?m)^b', 'a\nb'))
print(re.sub(b'(a)', bytearray(b'<\\1>'), b'xa'))
