# shlex.shlex: the token buffer after a failed read, source inclusion from
# files and strings, read_token against push_token, escapes inside quotes,
# punctuation with whitespace splitting, comments and line numbers.
import os
import shlex
import tempfile

# After "No closing quotation" or "No escaped character" the token attribute
# holds what was read of the unfinished token; after a good read it is empty.
for text, posix in [('say "open', True), ("a\\", True), ('"abc\\', True), ("it's", True),
                    ('x "ab c', False), ("run 'q", False)]:
    lex = shlex.shlex(text, posix=posix)
    got = []
    try:
        for tok in lex:
            got.append(tok)
    except ValueError as e:
        print(repr(text), got, e, repr(lex.token))
lex = shlex.shlex("a b", posix=True)
print(repr(lex.get_token()), repr(lex.token))

# Sources: a token equal to .source names a file to read next; a relative
# name is found beside the file that asks for it, and the lexer returns to
# the outer input (name and line) when the included one ends.
with tempfile.TemporaryDirectory() as tmp:
    os.mkdir(os.path.join(tmp, "sub"))
    with open(os.path.join(tmp, "sub", "inc.txt"), "w") as f:
        f.write("x\ny\n")
    with open(os.path.join(tmp, "sub", "main.txt"), "w") as f:
        f.write('a\nsource "inc.txt" b\nc\n')
    with open(os.path.join(tmp, "sub", "main.txt")) as f:
        lex = shlex.shlex(f, infile=os.path.join(tmp, "sub", "main.txt"))
        lex.source = "source"
        seen = []
        while True:
            tok = lex.get_token()
            if tok == lex.eof:
                break
            seen.append((tok, os.path.basename(lex.infile), lex.lineno))
        print(seen)

lex = shlex.shlex("outer1\nouter2 outer3", posix=True)
print(lex.get_token(), lex.lineno)
lex.push_source("in1\nin2", "inner")
print(lex.get_token(), lex.error_leader())
print(lex.get_token(), lex.error_leader())
print(lex.get_token(), lex.error_leader(), lex.get_token(), lex.get_token())
lex = shlex.shlex("p q")
lex.push_source("r")
lex.pop_source()
print(list(lex), lex.error_leader("other", 7))

# read_token ignores pushed tokens; get_token returns them last in, first out.
lex = shlex.shlex("one two three", posix=True)
lex.push_token("P1")
lex.push_token("P2")
print(lex.read_token(), lex.get_token(), lex.get_token(), lex.get_token(), lex.get_token())

# Escapes: outside quotes the next character is literal; inside double
# quotes only before the quote or the escape; inside single quotes never.
print(shlex.split(r'''"a\"b\\c\d" 'e\f' g\h\ i'''))
lex = shlex.shlex("a^ b 'c^'d' \"e^f\"", posix=True)
lex.escape, lex.quotes, lex.escapedquotes = "^", "'\"", "'"
print(list(lex))

# Punctuation with whitespace splitting; a custom set of punctuation.
lex = shlex.shlex("a;b c&&d e.txt|f", posix=True, punctuation_chars=True)
lex.whitespace_split = True
print(list(lex))
lex = shlex.shlex("a+=b,c", punctuation_chars="+=")
print(list(lex), "=" in lex.wordchars, "~" in lex.wordchars, "." in lex.wordchars)
try:
    lex.punctuation_chars = "x"
except AttributeError:
    print("punctuation_chars is read-only")

# Comments and line numbers; changed character classes; eof markers.
lex = shlex.shlex("a # one\n# two\nb;c // d\ne", posix=True)
lex.commenters = "#/"
toks = []
for tok in lex:
    toks.append((tok, lex.lineno))
print(toks)
lex = shlex.shlex("key=va.lue x")
lex.wordchars += "=."
print(list(lex))
print(repr(shlex.shlex("  ").get_token()), repr(shlex.shlex("# only", posix=True).get_token()))
print(shlex.split("'' \"\" x''y"), shlex.split('a "" b', posix=False))
print(shlex.shlex('Do"Not"Separate "Do"Separate').get_token(),
      list(shlex.shlex('Do"Not"Separate "Do"Separate')))
try:
    shlex.quote(b"x")
except TypeError:
    print("quote needs str")
print(shlex.quote("a'b\"c"), shlex.quote("~x"), shlex.quote("A_z9"), shlex.join([]))
