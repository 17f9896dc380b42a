# textwrap: wrapping, filling, long words, hyphens, max_lines, shorten, dedent and indent.
import textwrap
from textwrap import TextWrapper

cases = [
    ("plain", "The quick brown fox jumps over the lazy dog", dict(width=15)),
    ("long word", "abcdefghij", dict(width=4)),
    ("long word kept", "abcdefghij xy", dict(width=4, break_long_words=False)),
    ("hyphen", "a well-known fact", dict(width=8)),
    ("no hyphen break", "a well-known fact", dict(width=8, break_on_hyphens=False)),
    ("em-dash", "this--that", dict(width=6)),
    ("max_lines", "one two three four five", dict(width=9, max_lines=2)),
    ("sentences", "End. Next one! ok", dict(fix_sentence_endings=True)),
    ("tabs and newlines", "a\tb\nc", dict()),
    ("keep whitespace", "  a b", dict(width=3, drop_whitespace=False)),
    ("blank", "   ", dict()),
]
for label, text, kwargs in cases:
    print(label, textwrap.wrap(text, **kwargs))

print(textwrap.fill("aaa bbb ccc ddd eee", 12, initial_indent="* ", subsequent_indent="  "))
print(repr(textwrap.shorten("Hello  world!", width=12)), repr(textwrap.shorten("Hello world!", width=11)))
print(repr(textwrap.shorten("Hello world", width=10, placeholder="...")))
w = TextWrapper(width=10)
w.width = 5
print(w.wrap("ab cd ef"), w.fill("ab cd ef").count("\n"))
for make in (lambda: textwrap.wrap("x", width=0),
             lambda: TextWrapper(width=10, max_lines=1, placeholder=" [..........]").wrap("a b")):
    try:
        make()
    except ValueError as e:
        print("ValueError", e)

print(repr(textwrap.dedent("    a\n      b\n\n    c\n")))
print(repr(textwrap.dedent("  x\n\ty")), repr(textwrap.dedent("  a\n   \n  b")), repr(textwrap.dedent("\t\tz\n\t w")))
print(repr(textwrap.indent("a\n\nb\n", "> ")), repr(textwrap.indent("a\n\nb", "> ", lambda line: True)))
