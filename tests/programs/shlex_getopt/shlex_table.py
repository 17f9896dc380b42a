import shlex

for s in ['a "b c" d', 'Do"Not"Separate', r'a\ b c', '"a\\"b" \'c\\d\'', '"x\\yz"',
          'a "" b', "a # comment", "  lead  and   trail  ", "x=1 'y z'=2",
          "foo;bar|baz", 'tab\there\nnewline', "it's", "a\\", '"open', '"abc\\', "'a\\", 'x"y"z"']:
    try:
        print(repr(s), shlex.split(s))
    except ValueError as e:
        print(repr(s), "ValueError:", e)
print(shlex.split("a # comment\nb", comments=True))
print(shlex.split("a#b c", comments=True))
print(shlex.split('"a b" c\\ d', posix=False))
try:
    shlex.split(None)
except ValueError as e:
    print("ValueError:", e)

# The tokenizer in compatibility mode: quotes kept, other punctuation
# returned one character at a time.
print(list(shlex.shlex('a=b, "c d" e-f')))
print(list(shlex.shlex("a && b; c > out.txt || d", punctuation_chars=True)))
print(list(shlex.shlex("a && b;c", posix=True, punctuation_chars=";&")))
print(shlex.shlex("x", punctuation_chars=True).punctuation_chars)
lex = shlex.shlex("a\nb\n c")
toks = []
while True:
    t = lex.get_token()
    if t == lex.eof:
        break
    toks.append((t, lex.lineno))
print(toks)
lex = shlex.shlex("one two", posix=True)
print(lex.get_token())
lex.push_token("pushed")
print(lex.get_token(), lex.get_token(), lex.get_token())
print(repr(shlex.shlex("").get_token()), repr(shlex.shlex("", posix=True).get_token()))
print(shlex.shlex("x", infile="f.txt").error_leader())
lex = shlex.shlex("a:b c", posix=True)
lex.wordchars += ":"
print(list(lex))
lex = shlex.shlex("a:b c", posix=True)
lex.whitespace_split = True
print(list(lex))

for s in ["", "abc", "it's", "a b", "-x=1,2@3%+/.:", "$HOME", "tab\t", "é"]:
    print(repr(s), shlex.quote(s))
print(shlex.join(["ls", "-l", "my file", "it's"]))
print(shlex.split(shlex.join(["a b", "it's", "", "$x"])))
