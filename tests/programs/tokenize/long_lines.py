# Tokens of one long line: positions counted in characters on a non-ASCII
# line, every token given the whole line, and nesting on one line.
import _tokenize


def tokens(src):
    return list(_tokenize.TokenizerIter(iter([src]).__next__, extra_tokens=True))


src = "s = " + "'\u00e9\U0001f600', " * 2000 + "'\u00fc'\n"
toks = tokens(src)
strings = [t for t in toks if t[0] == 3]
print(len(toks), len(strings))
print(all(t[2] == (1, 4 + 6 * i) and t[3] == (1, 8 + 6 * i) for i, t in enumerate(strings[:-1])))
print(strings[-1][1:4], all(t[4] == src for t in toks[:-2]))

# Long lines after a line whose columns were counted, and a comment at the end.
src = "a = 1\n" + "b = [" + "'\u00e9'," * 1500 + "]  # fin\u00e9\n"
toks = tokens(src)
print([(t[1], t[2], t[3]) for t in toks[-5:-2]])
print(toks[-3][4] == src.split("\n")[1] + "\n", repr(toks[0][4]))

src = "(" * 150 + ")" * 150 + "\n"
toks = tokens(src)
print(len(toks), toks[149][2], toks[150][1:4], toks[-3][2:4])
try:
    tokens("(" * 150 + "\n")
except SyntaxError as e:
    print(e.msg, e.lineno)
