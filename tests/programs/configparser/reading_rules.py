# configparser's line rules, one small source per case: how indentation,
# blank lines, comments and line endings shape the values read.
import configparser

CASES = [
    # trailing blank lines of a value are dropped, inner ones kept
    ("[s]\na = 1\n\n  2\n\n\n[t]\n", {}),
    # an indented line continues the value even when it looks like a header
    ("[s]\nk = v\n  [not a header]\nnext = 1\n", {}),
    # inline comments: after a header and a value, not inside a word
    ("[s] ; note\nk = v ; note\nu = a;b\n", {"inline_comment_prefixes": (";",)}),
    # with empty_lines_in_values=False a blank line ends the value
    ("[s]\nk = v\n\n  w = 2\n", {"empty_lines_in_values": False}),
    # Windows line endings
    ("[s]\r\nk = v\r\n  more\r\n", {}),
    # the first delimiter on the line ends the key, whichever it is
    ("[s]\nk: a=b\nj = c:d\n", {}),
]
for text, options in CASES:
    parser = configparser.RawConfigParser(**options)
    parser.read_string(text)
    print([(name, parser.items(name)) for name in parser.sections()])
