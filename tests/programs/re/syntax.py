# The pattern syntax of the re module: each row is searched and shows the
# span of the match and its groups (or None).
import re

CASES = [
    # characters, classes and escapes
    (r'a.c', 'xabcx'),
    (r'a.c', 'a\nc'),
    (r'(?s)a.c', 'a\nc'),
    (r'[abc]+', 'xxcabz'),
    (r'[^abc]+', 'abxyzc'),
    (r'[]a]+', 'x]a]'),
    (r'[a\]]+', 'x]a]'),
    (r'[\w-]+', '--a_b!'),
    (r'[-a]+', 'x-a-'),
    (r'[\d.]+', 'v1.25x'),
    (r'\x41\101\u00e9\U0001F600', 'AAé😀'),
    (r'\N{EM DASH}', 'a—b'),
    (r'\d+', 'abc ٣٤ 12'),
    (r'(?a)\d+', 'abc ٣٤ 12'),
    (r'\s+', 'a \t\n b'),
    (r'\S+', '  xy  '),
    (r'\W+', 'ab, cd'),
    (r'\w+', 'naïve café'),
    (r'(?a)\w+', 'naïve'),
    (b'\\w+', b'ab\xe9cd'),
    (r'\t\n\\', 'x\t\n\\'),
    # anchors
    (r'^b', 'ab'),
    (r'(?m)^b', 'a\nb'),
    (r'a$', 'a\n'),
    (r'a\Z', 'a\n'),
    (r'a\z', 'ba'),
    (r'\Aa', 'ba'),
    (r'(?m)a$', 'a\nb'),
    (r'\bfoo\b', 'a foo.'),
    (r'\bfoo\b', 'afoo'),
    (r'py\B', 'python py'),
    (r'\b', ''),
    (r'\B', ''),
    # repeats
    (r'ab*', 'abbbc'),
    (r'ab*?', 'abbbc'),
    (r'ab+?', 'abbbc'),
    (r'ab?', 'abc'),
    (r'ab??', 'abc'),
    (r'a{3}', 'aaaa'),
    (r'a{2,3}', 'aaaa'),
    (r'a{2,3}?', 'aaaa'),
    (r'a{,2}', 'aaaa'),
    (r'a{2,}', 'aaaa'),
    (r'a{', 'a{'),
    (r'a{1,x}', 'a{1,x}'),
    (r'<.*>', '<a> b <c>'),
    (r'<.*?>', '<a> b <c>'),
    (r'(?:a*)*', 'b'),
    (r'(?:a|b)*c', 'ababc'),
    (r'(ab)*', 'ababx'),
    (r'(a|ab)(c|bcd)(d*)', 'abcd'),
    # possessive and atomic
    (r'a++a', 'aaaa'),
    (r'a*+b', 'aaab'),
    (r'(?>a+)a', 'aaa'),
    (r'(?>a|ab)c', 'abc'),
    (r'(?:ab)++c', 'ababc'),
    (r'x?+x', 'x'),
    (r'a{1,2}+a', 'aa'),
    # groups and references
    (r'(a)(b)?', 'ac'),
    (r'(?P<w>\w+) (?P=w)', 'hello hello'),
    (r'(\w+) \1', 'bye by bye bye'),
    (r'(?i)(a)\1', 'aA'),
    (r'(?:x)(y)', 'xy'),
    (r'(?:(a)|b)+', 'ab'),
    (r'(?:(a)(?!b)c|ab)', 'ab'),
    (r'(?:(|x)){0,2}y', 'xy'),
    # lookarounds
    (r'Isaac (?=Asimov)', 'Isaac Asimov'),
    (r'Isaac (?!Asimov)', 'Isaac Asimov'),
    (r'(?<=abc)def', 'abcdef'),
    (r'(?<=-)\w+', 'spam-egg'),
    (r'(?<!-)\b\w+', '-spam egg'),
    (r'(?<=a|b)c', 'xbc'),
    (r'(?<=(a))b', 'ab'),
    # conditionals
    (r'(<)?(\w+@\w+(?:\.\w+)+)(?(1)>|$)', '<user@host.com>'),
    (r'(<)?(\w+@\w+(?:\.\w+)+)(?(1)>|$)', 'user@host.com'),
    (r'(<)?(\w+@\w+(?:\.\w+)+)(?(1)>|$)', '<user@host.com'),
    (r'(?P<q>")?\w+(?(q)")', '"abc"'),
    (r'(a)?b(?(1)c)', 'bc'),
    # alternation
    (r'cat|dog', 'hotdog'),
    (r'a|ab', 'ab'),
    (r'(?:a|b|c)+', 'xcabx'),
    (r'|a', 'a'),
    # inline and scoped flags, verbose
    (r'(?i)straße', 'STRAßE'),
    (r'(?i:a)b', 'AB'),
    (r'(?i:a)b', 'Ab'),
    (r'(?i)a(?-i:b)c', 'AbC'),
    (r'(?i)a(?-i:b)c', 'ABC'),
    (r'(?x) a b  # a comment\n c', 'abc'),
    ('(?x) a b  # a comment\n c', 'abc'),
    ('(?x)[ ]a', ' a'),
    ('(?x)a\\ b', 'a b'),
    ('(?x:a b) c', 'ab c'),
    (r'a(?#comment)b', 'ab'),
    # non-ASCII subjects: positions are character indexes
    (r'é+', 'caféé!'),
    (r'\w+$', 'dé jà vu'),
    (r'.', '😀x'),
]

for pattern, subject in CASES:
    m = re.search(pattern, subject)
    if m is None:
        print(repr(pattern), None)
    else:
        print(repr(pattern), m.span(), m.groups())
