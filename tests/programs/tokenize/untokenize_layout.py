# untokenize on full tokens gives back the exact source (continuation lines,
# tabs, doubled braces in f-strings, adjacent strings), and on (type, string)
# pairs gives text that tokenizes to the same pairs.
import io, tokenize

sources = [
    "x = 1 + \\\n  2\n",
    "if a:\n\tb = 1\n\tif c:\n\t\td\n",
    "s = f'''a{{\n}}b{x!r}'''\n",
    "t = t'{{{y}}}'\n",
    "a = 'x'  'y'\n",
    "\n\n# c\nx\n",
]
for src in sources:
    toks = list(tokenize.generate_tokens(io.StringIO(src).readline))
    pairs = [(t.type, t.string) for t in toks]
    loose = tokenize.untokenize(pairs)
    again = [(t.type, t.string) for t in tokenize.generate_tokens(io.StringIO(loose).readline)]
    print(tokenize.untokenize(toks) == src, again == pairs)

# Tokens out of order are refused.
toks = list(tokenize.generate_tokens(io.StringIO("a b\n").readline))
try:
    tokenize.untokenize([toks[1], toks[0]])
except ValueError as e:
    print("ValueError:", e)
