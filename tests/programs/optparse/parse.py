# parse_args(): actions, types, defaults, abbreviations, the argument walk.
from optparse import OptionParser, Values, make_option

p = OptionParser(prog="prog")
p.add_option("-f", "--file", action="store", type="string", dest="filename")
p.add_option("-n", type="int")
p.add_option("-v", "--verbose", action="store_true", dest="verbose")
p.add_option("-q", "--quiet", action="store_false", dest="verbose")
p.add_option("--mode", type="choice", choices=["fast", "slow"])
p.add_option("--ratio", type="float")
p.add_option("--z", type="complex")
p.add_option("-a", "--add", action="append")
p.add_option("--int-list", action="append", type="int")
p.add_option("-c", action="count", dest="level")
p.add_option("--red", action="store_const", const="#f00", dest="colour")
p.add_option("--tag-x", action="append_const", const="x", dest="tags")
p.add_option("--tag-y", action="append_const", const="y", dest="tags")
p.add_option("--point", type="int", nargs=2)
p.add_option("--foo-bar")

def show(args):
    values, rest = p.parse_args(args)
    print(sorted((k, v) for k, v in vars(values).items() if v is not None),
          rest)

# The documentation's spellings of one option with a value.
for args in (["-f", "foo.txt"], ["-ffoo.txt"], ["--file=foo.txt"],
             ["--file", "foo.txt"]):
    show(args)
show([])
show(["-n42", "-v", "x", "-q", "y", "-n", "7"])
# int: 0x hex, 0b binary, a leading 0 octal.
for word in ("0x1f", "0X1F", "010", "0b101", "-7", "0"):
    print(word, p.parse_args(["-n", word])[0].n)
show(["--mode", "slow", "--ratio=2.5", "--z", "1+2j"])
show(["-a", "one", "--add=two", "--int-list", "3", "--int-list=0x4"])
show(["-ccc", "-c", "--red", "--tag-y", "--tag-x", "--tag-y"])
show(["--point", "3", "4", "--point=5", "6", "--foo-bar", "baz"])
# Clusters: flags, then one option whose value is the rest of the word.
show(["-vcn12", "-cvffile"])
# Unique prefixes of long options; exact match beats a longer option.
show(["--verb", "--qui", "--po", "1", "2", "--fi=x"])
# Positional arguments mix with options until "--"; "-" is positional.
show(["a", "-v", "-", "b", "--", "-n", "1", "--file=z"])
p.disable_interspersed_args()
show(["-v", "a", "-n", "1"])
p.enable_interspersed_args()
show(["-v", "a", "-n", "1"])
# An option value may start with a dash.
show(["-f", "-v", "--file", "--", "-n", "-3"])

# Defaults: from options, set_defaults, string defaults through the type.
d = OptionParser(add_help_option=False)
d.add_option("--size", type="int", default="0x10")
d.add_option("--name", default="anon")
d.add_option("-v", action="store_true", dest="verbose")
d.add_option("-q", action="store_false", dest="verbose", default=True)
d.add_option("--keep", action="append", default=["base"])
d.set_defaults(level=2)
d.set_default("name", "set")
print(d.defaults["size"], d.get_default_values())
print(d.parse_args(["--keep", "more"])[0])
d.set_process_default_values(False)
print(d.parse_args([])[0].size)
values, rest = d.parse_args(["x"], values=Values({"level": 9}))
print(values, rest)

# Values
v = Values({"a": 1})
print(v, v == {"a": 1}, v == Values({"a": 1}), v != Values({"a": 2}))
print(repr(v).startswith("<Values at 0x"), repr(v).endswith(": {'a': 1}>"))
print(v.ensure_value("a", 5), v.ensure_value("b", []), v)
v.a = None
print(v.ensure_value("a", 6))

# Destinations worked out from the strings.
for strings in (("-x",), ("-x", "--long-name"), ("--other", "-y")):
    print(strings, make_option(*strings).dest)
print(make_option("-h", action="help").dest,
      make_option("--cb", action="callback", callback=print).dest,
      make_option("--cb", action="callback", callback=print, type="int").dest)
print(make_option("-t", type=int).type, make_option("-t", type=str).type,
      make_option("-t", choices=["a"]).type)

# Callbacks see the option, the string used, the value and the parser.
def record(option, opt_str, value, parser, *args, **kwargs):
    print("callback", option.dest, opt_str, value, args, kwargs,
          parser.largs, parser.rargs)
    parser.values.seen = True

def vararg_callback(option, opt_str, value, parser):
    # Collect the following arguments up to the next option (the
    # documentation's variable-arguments example).
    assert value is None
    value = []
    def floatable(text):
        try:
            float(text)
            return True
        except ValueError:
            return False
    for arg in parser.rargs:
        if arg[:2] == "--" and len(arg) > 2:
            break
        if arg[:1] == "-" and len(arg) > 1 and not floatable(arg):
            break
        value.append(arg)
    del parser.rargs[:len(value)]
    setattr(parser.values, option.dest, value)

c = OptionParser(add_help_option=False)
c.add_option("--foo", action="callback", callback=record)
c.add_option("--num", action="callback", callback=record, type="int",
             nargs=2, callback_args=("extra",), callback_kwargs={"k": 1})
c.add_option("-c", "--callback", dest="vararg_attr", action="callback",
             callback=vararg_callback)
c.add_option("-x", action="store_true")
values, rest = c.parse_args(["a", "--foo", "b", "--num", "1", "0x2", "c"])
print(values.seen, rest)
values, rest = c.parse_args(["-c", "1", "-2.5", "z", "-x", "w"])
print(values.vararg_attr, values.x, rest)
print(c.parse_args(["--callback", "--foo"])[0].vararg_attr)

# String defaults of grouped options are converted too, and a bad one is
# reported under the option's long string.
from optparse import OptionValueError
g = OptionParser(add_help_option=False)
g.add_option_group("G").add_option("-r", "--rate", type="float",
                                   default="2.5")
print(g.get_default_values().rate)
g.add_option("-s", "--size", type="int", default="big")
try:
    g.get_default_values()
except OptionValueError as problem:
    print(problem)
