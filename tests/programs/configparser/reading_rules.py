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
    # a comment line inside a value is skipped and leaves no blank line,
    # whether it is a whole-line or an inline comment
    ("[s]\nk = v\n  # note\n  more\n", {}),
    ("[s]\nk = v\n  # note\n  more\n",
     {"comment_prefixes": (), "inline_comment_prefixes": ("#",)}),
    # a blank line after a key without a value ends nothing, adds nothing
    ("[s]\nflag\n\nk = v\n", {"allow_no_value": True}),
    # ... but an indented line after such a key is an error
    ("[s]\nflag\n  more\n", {"allow_no_value": True}),
    # a key repeated in one source: an error unless strict=False, and then
    # the last value wins, keeping the key's first place
    ("[s]\nk = 1\n  one\nj = 2\nk = 3\n", {}),
    ("[s]\nk = 1\n  one\nj = 2\nk = 3\n", {"strict": False}),
]
for text, options in CASES:
    parser = configparser.RawConfigParser(**options)
    try:
        parser.read_string(text)
    except configparser.Error as e:
        print(type(e).__name__, e.args)
    print([(name, parser.items(name)) for name in parser.sections()])
