# Documents that break the TOML rules: each raises TOMLDecodeError, a
# ValueError whose message ends with where reading stopped.
import tomllib

CASES = [
    # Keys and tables defined twice, or extended where TOML forbids it.
    "a = 1\na = 2",
    "[fruit]\napple = 1\n[fruit]",
    "[fruit]\napple.color = 1\n[fruit.apple]",
    "[a.b]\n[a]\nb.c = 1",
    "a = {b = 1}\n[a]",
    "a = {b = 1}\na.c = 2",
    "a = {b = {c = 1}, b.d = 2}",
    "a = []\n[[a]]",
    "[[a]]\n[a]",
    "[a]\n[[a]]",
    "a = 1\na.b = 2",
    "a = 1\n[a]",
    "[a]\nb = 1\n[a.b.c]",
    # Numbers.
    "a = 01", "a = 1__0", "a = 1_", "a = 0x_1", "a = +0x1", "a = 0b2",
    "a = 1.", "a = .5", "a = 1.e5", "a = 1e", "a = 3.14_", "a = _1",
    "a = infinity", "a = Inf",
    # Strings.
    'a = "abc',
    'a = "abc\nb = 1',
    "a = 'x\ny'",
    'a = "\\q"',
    'a = "\\uD800"',
    'a = "\\u12"',
    'a = "\x01"',
    'a = """ab\\ c"""',
    "a = '''x''''''",
    '"""a""" = 1',
    # Dates and times.
    "a = 1979-02-30", "a = 1979-13-01", "a = 24:00:00", "a = 07:32",
    "a = 1979-05-27T07:32:00+24:00", "a = 1979-05-27T07:32:60",
    # Layout.
    "a = 1 b = 2",
    "a = { b = 1, }",
    "a = {b = 1,\nc = 2}",
    "a = [1 2]",
    "= 1",
    "a = ",
    "a",
    "[a",
    "[[a]\nx = 1",
    "# \x01",
    "a = 1\r",
    "a = true2",
    "a = TRUE",
    "a.  = 1",
]

for text in CASES:
    try:
        tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        assert isinstance(e, ValueError)
        assert e.doc == text and str(e).startswith(e.msg)
        assert e.lineno == text.count("\n", 0, e.pos) + 1
        print(f"{text!r:36} {e.lineno}:{e.colno}{str(e)[len(e.msg):]}")
    else:
        print(f"{text!r:36} accepted")
