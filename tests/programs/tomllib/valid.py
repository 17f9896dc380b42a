# Valid documents and the Python values they stand for.
import math
import tomllib
from datetime import date, datetime, time, timedelta, timezone

CASES = [
    ("empty", "", {}),
    ("comments only", "# a\n\n   # b\t\n", {}),
    ("keys",
     'key = 1\nbare_key-2 = 2\n1234 = 3\n"quoted key" = 4\n'
     "'lit \"key\"' = 5\n\"\" = 6\n\"\\u00e9\" = 7\n",
     {"key": 1, "bare_key-2": 2, "1234": 3, "quoted key": 4,
      'lit "key"': 5, "": 6, "\u00e9": 7}),
    ("dotted keys",
     'name = "Orange"\nphysical.color = "orange"\nphysical.shape = "round"\n'
     'site."google.com" = true\n a . b\t.  c = 1\n3.14159 = "pi"\n',
     {"name": "Orange", "physical": {"color": "orange", "shape": "round"},
      "site": {"google.com": True}, "a": {"b": {"c": 1}},
      "3": {"14159": "pi"}}),
    ("basic strings",
     's = "tab\\there \\"q\\" \\\\ \\b\\f\\n\\r \\u00E9 \\U0001F600"\n'
     't = "raw\ttab"\n',
     {"s": 'tab\there "q" \\ \b\f\n\r \u00e9 \U0001f600', "t": "raw\ttab"}),
    ("literal strings",
     "winpath = 'C:\\Users\\nodejs\\templates'\n"
     "quoted = 'Tom \"Dubs\" Preston-Werner'\nregex = '<\\i\\c*\\s*>'\n",
     {"winpath": "C:\\Users\\nodejs\\templates",
      "quoted": 'Tom "Dubs" Preston-Werner', "regex": "<\\i\\c*\\s*>"}),
    ("multi-line basic",
     's1 = """\nRoses are red\nViolets are blue"""\n'
     's2 = """\nThe quick brown \\\n\n\n  fox jumps over \\\n    the lazy dog."""\n'
     's3 = """\\\n       The quick brown \\\t \n       fox."""\n'
     's4 = """Here are two quotation marks: "". Simple enough."""\n'
     's5 = """Here are three quotation marks: ""\\"."""\n'
     's6 = """"This," she said, "is just a pointless statement.""""\n'
     's7 = """a\\tb\\""""\n',
     {"s1": "Roses are red\nViolets are blue",
      "s2": "The quick brown fox jumps over the lazy dog.",
      "s3": "The quick brown fox.",
      "s4": 'Here are two quotation marks: "". Simple enough.',
      "s5": 'Here are three quotation marks: """.',
      "s6": '"This," she said, "is just a pointless statement."',
      "s7": 'a\tb"'}),
    ("multi-line literal",
     "regex2 = '''I [dw]on't need \\d{2} apples'''\n"
     "lines = '''\nThe first newline is\ntrimmed in raw strings.\n"
     "   All other whitespace\n   is preserved.\n'''\n"
     "quot15 = '''Here are fifteen quotation marks: \"\"\"\"\"\"\"\"\"\"\"\"\"\"\"'''\n"
     "str = ''''That,' she said, 'is still pointless.''''\n",
     {"regex2": "I [dw]on't need \\d{2} apples",
      "lines": "The first newline is\ntrimmed in raw strings.\n"
               "   All other whitespace\n   is preserved.\n",
      "quot15": 'Here are fifteen quotation marks: ' + '"' * 15,
      "str": "'That,' she said, 'is still pointless.'"}),
    ("integers",
     "a = +99\nb = 42\nc = 0\nd = -17\ne = 1_000\nf = 5_349_221\ng = 1_2_3_4_5\n"
     "h = 0xDEADBEEF\ni = 0xdead_beef\nj = 0o01234567\nk = 0o755\n"
     "l = 0b11010110\nm = -0\nn = +0\no = 1180591620717411303424\n"
     "p = 0x0000\n",
     {"a": 99, "b": 42, "c": 0, "d": -17, "e": 1000, "f": 5349221,
      "g": 12345, "h": 0xDEADBEEF, "i": 0xDEADBEEF, "j": 0o1234567,
      "k": 0o755, "l": 0b11010110, "m": 0, "n": 0, "o": 2 ** 70, "p": 0}),
    ("floats",
     "a = +1.0\nb = 3.1415\nc = -0.01\nd = 5e+22\ne = 1e06\nf = -2E-2\n"
     "g = 6.626e-34\nh = 224_617.445_991_228\ni = 1e1_0\nj = 0.0\n"
     "k = inf\nl = +inf\nm = -inf\nn = 0e0\n",
     {"a": 1.0, "b": 3.1415, "c": -0.01, "d": 5e22, "e": 1e6, "f": -0.02,
      "g": 6.626e-34, "h": 224617.445991228, "i": 1e10, "j": 0.0,
      "k": math.inf, "l": math.inf, "m": -math.inf, "n": 0.0}),
    ("booleans", "t = true\nf = false\n", {"t": True, "f": False}),
    ("date-times",
     "odt1 = 1979-05-27T07:32:00Z\n"
     "odt2 = 1979-05-27T00:32:00-07:00\n"
     "odt3 = 1979-05-27T00:32:00.999999+05:30\n"
     "odt4 = 1979-05-27 07:32:00z\n"
     "ldt1 = 1979-05-27T07:32:00\n"
     "ldt2 = 1979-05-27t00:32:00.5\n"
     "ld1 = 1979-05-27\n"
     "lt1 = 07:32:00\n"
     "lt2 = 00:32:00.999999\n"
     "lt3 = 00:32:00.1234567\n"
     "leap = 2024-02-29\n",
     {"odt1": datetime(1979, 5, 27, 7, 32, tzinfo=timezone.utc),
      "odt2": datetime(1979, 5, 27, 0, 32,
                       tzinfo=timezone(timedelta(hours=-7))),
      "odt3": datetime(1979, 5, 27, 0, 32, 0, 999999,
                       tzinfo=timezone(timedelta(hours=5, minutes=30))),
      "odt4": datetime(1979, 5, 27, 7, 32, tzinfo=timezone.utc),
      "ldt1": datetime(1979, 5, 27, 7, 32),
      "ldt2": datetime(1979, 5, 27, 0, 32, 0, 500000),
      "ld1": date(1979, 5, 27),
      "lt1": time(7, 32),
      "lt2": time(0, 32, 0, 999999),
      "lt3": time(0, 32, 0, 123456),
      "leap": date(2024, 2, 29)}),
    ("arrays",
     'integers = [ 1, 2, 3 ]\ncolors = [ "red", "yellow", "green" ]\n'
     "nested = [ [ 1, 2 ], [3, 4, 5] ]\n"
     "mixed = [ [ 1, 2 ], [\"a\", 'b', \"\"\"c\"\"\"] , 1.5, {x = 1}]\n"
     "empty = []\n"
     "multi = [\n  1, # one\n  # lone comment\n  2,\n]\n"
     "dates = [1979-05-27, 07:32:00]\n",
     {"integers": [1, 2, 3], "colors": ["red", "yellow", "green"],
      "nested": [[1, 2], [3, 4, 5]],
      "mixed": [[1, 2], ["a", "b", "c"], 1.5, {"x": 1}], "empty": [],
      "multi": [1, 2], "dates": [date(1979, 5, 27), time(7, 32)]}),
    ("inline tables",
     'name = { first = "Tom", last = "Preston-Werner" }\n'
     "point = {x=1,y=2}\nanimal = { type.name = \"pug\", type.age = 3 }\n"
     "deep = { a = { b = { } } }\nempty = {}\n",
     {"name": {"first": "Tom", "last": "Preston-Werner"},
      "point": {"x": 1, "y": 2},
      "animal": {"type": {"name": "pug", "age": 3}},
      "deep": {"a": {"b": {}}}, "empty": {}}),
    ("tables",
     "top = 0\n[table-1]\nkey1 = \"some string\"\n\n[table-2]\nkey2 = 456\n"
     "[dog.\"tater.man\"]\ntype.name = \"pug\"\n"
     "[ j . \"k\" . 'l' ]\n"
     "[x.y.z.w]\n[x]\nv = 1\n",
     {"top": 0, "table-1": {"key1": "some string"}, "table-2": {"key2": 456},
      "dog": {"tater.man": {"type": {"name": "pug"}}},
      "j": {"k": {"l": {}}},
      "x": {"y": {"z": {"w": {}}}, "v": 1}}),
    ("sub-table under dotted keys",
     "[fruit]\napple.color = \"red\"\napple.taste.sweet = true\n"
     "[fruit.apple.texture]\nsmooth = true\n",
     {"fruit": {"apple": {"color": "red", "taste": {"sweet": True},
                          "texture": {"smooth": True}}}}),
    ("arrays of tables",
     "[[products]]\nname = \"Hammer\"\nsku = 738594937\n\n[[products]]\n\n"
     "[[products]]\nname = \"Nail\"\n"
     "[[fruits]]\nname = \"apple\"\n[fruits.physical]\ncolor = \"red\"\n"
     "[[fruits.varieties]]\nname = \"red delicious\"\n"
     "[[fruits.varieties]]\nname = \"granny smith\"\n"
     "[[fruits]]\nname = \"banana\"\n"
     "[[fruits.varieties]]\nname = \"plantain\"\n",
     {"products": [{"name": "Hammer", "sku": 738594937}, {},
                   {"name": "Nail"}],
      "fruits": [{"name": "apple", "physical": {"color": "red"},
                  "varieties": [{"name": "red delicious"},
                                {"name": "granny smith"}]},
                 {"name": "banana", "varieties": [{"name": "plantain"}]}]}),
    ("same sub-table in each element",
     "[[a]]\n[a.b]\nx = 1\n[[a]]\n[a.b]\nx = 2\n",
     {"a": [{"b": {"x": 1}}, {"b": {"x": 2}}]}),
    ("CRLF line ends",
     "a = 1\r\nb = \"\"\"x\r\ny\"\"\"\r\n[t]\r\nc = 'z' # note\r\n",
     {"a": 1, "b": "x\ny", "t": {"c": "z"}}),
    ("no final newline", "a = [1,\n2]", {"a": [1, 2]}),
]

for name, text, expected in CASES:
    got = tomllib.loads(text)
    print(name + ":", "ok" if got == expected else f"got {got!r}")

# Types and values that equality alone does not show.
doc = tomllib.loads("n = nan\nm = -nan\nz = -0.0\nbig = 0x7FFFFFFFFFFFFFFFFF\n"
                    "odt = 1979-05-27T00:32:00-07:00\n")
print(math.isnan(doc["n"]), math.isnan(doc["m"]), math.copysign(1, doc["z"]))
print(type(doc["big"]).__name__, doc["big"])
print(doc["odt"].utcoffset(), doc["odt"].isoformat())
print(type(tomllib.loads("a = 1.0")["a"]).__name__,
      type(tomllib.loads("a = 1")["a"]).__name__)
