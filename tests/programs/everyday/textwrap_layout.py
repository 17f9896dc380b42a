# textwrap line layout: indents narrowing the room, long words and hyphens,
# whitespace options, what counts as whitespace, and the placeholder when
# max_lines cuts the text.
import textwrap
from textwrap import TextWrapper

cases = [
    ("indents", "abcdefgh", dict(width=5, initial_indent=">>>", subsequent_indent=">")),
    ("indent fills width", "abc", dict(width=2, initial_indent=">>", subsequent_indent=">>>")),
    ("break at hyphen", "12-34-5678", dict(width=7)),
    ("no hyphen break", "12-34-5678", dict(width=7, break_on_hyphens=False)),
    ("only hyphens before", "--------abc", dict(width=4)),
    ("first line keeps lead", "  hello world", dict(width=8)),
    ("no-break space", "a\xa0b c", dict(width=3)),
    ("tabsize", "a\tb", dict(tabsize=4)),
    ("tab kept as space", "a\tb", dict(expand_tabs=False)),
    ("newline kept", "a\nb c", dict(replace_whitespace=False)),
    ("mark on line before", "aa bb cccccccc dd", dict(width=8, max_lines=2, placeholder="..")),
    ("fits without mark", "aa bb ccccc ", dict(width=5, max_lines=2)),
    ("mark on own line", "one two three", dict(width=6, max_lines=1, placeholder="!!!!!")),
    # A line filled up before a word too long for any line: no whitespace is
    # left at its end, and a line of whitespace alone is not kept.
    ("full line, long word", "aa bbbbbbb", dict(width=3)),
    ("blank first line", " xyz", dict(width=3, initial_indent=">>")),
]
for label, text, kwargs in cases:
    print(label, textwrap.wrap(text, **kwargs))

print(textwrap.fill("aaa bbb ccc ddd eee", 12, initial_indent="- ", subsequent_indent="  ", max_lines=2))
# Options are plain attributes, read at each call; positional order too.
w = TextWrapper(6, "> ")
print(w.wrap("xx yy zz"))
w.break_long_words = False
print(w.wrap("abcdefgh ij"))
print(repr(textwrap.shorten("  many   spaces\there  ", 40)))
for bad in (0, -3):
    try:
        TextWrapper(width=bad).wrap("")
    except ValueError as e:
        print("ValueError", e)
