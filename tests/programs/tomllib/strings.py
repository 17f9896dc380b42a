# The four quoting forms: where each ends, what its escapes give, and the
# reason and place reported when one is malformed.
import tomllib

# Value of key "a" for each document.
GOOD = [
    # A run of three to five quotes ends a block; quotes before the last
    # three stay in the text.
    ('a = """a""""', 'a"'),
    ('a = """a"""""', 'a""'),
    ("a = '''a''''", "a'"),
    ("a = '''a'''''", "a''"),
    ('a = """"""', ''),
    ('a = """""a"""', '""a'),
    ('a = """ "" """', ' "" '),
    ("a = ''' '' '''", " '' "),
    # Only the first newline after the opening quotes is dropped.
    ('a = """\n\nx"""', '\nx'),
    ("a = '''\n\nx'''", '\nx'),
    # A line-ending backslash swallows blanks and newlines up to the next
    # visible character; an escaped backslash does not.
    ('a = """a\\\t\n \n b"""', 'ab'),
    ('a = """\\\n"""', ''),
    ('a = """x\\\\\ny"""', 'x\\\ny'),
    ('a = """\\""""', '"'),
    # Unicode escapes take exactly their width of digits.
    ('a = "\\u00410"', 'A0'),
    ('a = "\\U0010FFFF\\ud7ff\\uE000"', '\U0010ffff\ud7ff\ue000'),
    ('a = "\\\\u0041"', '\\u0041'),
    ("a = 'b\\tc\t'", 'b\\tc\t'),
    ('a = ""', ''),
    ("a = ''", ''),
]

BAD = [
    ('a = "ab\\', "Invalid escape sequence"),
    ('a = "\\x41"', "Invalid escape sequence"),
    ('a = "\\\nx"', "Invalid escape sequence"),
    ('a = """\\  x"""', "Invalid escape sequence"),
    ('a = "\\u00e"', "\\u needs 4 hexadecimal digits"),
    ('a = "\\U0001F60"', "\\U needs 8 hexadecimal digits"),
    ('a = "\\U00110000"', "Escape is not a Unicode scalar value"),
    ('a = "\\uDFFF"', "Escape is not a Unicode scalar value"),
    ('a = "\\U0000d800"', "Escape is not a Unicode scalar value"),
    # The first fault in reading order is the one reported.
    ('a = "\\q', "Invalid escape sequence"),
    ('a = "x\ny"', "Newline in a single-line string"),
    ("a = 'x\ny'", "Unterminated string"),
    ('a = "\r"', "Invalid character in string"),
    ("a = '''\x7f'''", "Invalid character in string"),
    ('a = """\x00"""', "Invalid character in string"),
    ('a = """ab""', "Unterminated string"),
    ("a = '''", "Unterminated string"),
    ('a = """\\"""', "Unterminated string"),
    ('a = """a""""""', "Expected newline or end of document after a statement"),
    ("'''k''' = 1", "Multi-line strings cannot be keys"),
]

for text, want in GOOD:
    got = tomllib.loads(text)["a"]
    if got != want:
        print("wrong:", repr(text), repr(got))

for text, reason in BAD:
    try:
        tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        if e.msg != reason:
            print("wrong reason:", repr(text), e.msg)
        else:
            print(f"{text!r:24} {e.pos}")
    else:
        print("accepted:", repr(text))

# Quoted keys use the same single-line forms.
print(tomllib.loads('"a\\tb".\'c\\td\' = 1\n"" = 2'))
