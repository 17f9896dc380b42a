# configparser: basic and extended interpolation with their errors, the
# raw parser, type checks on set, the mapping protocol and section proxies,
# converters, and write() output read back.
import configparser, io
from configparser import ConfigParser, RawConfigParser, ExtendedInterpolation

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

cp = ConfigParser(defaults={"home": "/home/%(user)s", "user": "ann"})
cp.read_string("""
[paths]
data = %(home)s/data
cache = %(DATA)s/cache
pct = 100%%
user = bob
loop = %(loop)s
bad = %(missing)s
syntax = 50% off
ref = %(unterminated
""")
for opt in ["data", "cache", "pct", "loop", "bad", "syntax", "ref"]:
    show(lambda: cp.get("paths", opt))
print(cp.get("paths", "pct", raw=True), cp.get("DEFAULT", "home"), cp.get("paths", "data", vars={"USER": "cy"}))
try:
    cp.get("paths", "bad")
except configparser.InterpolationMissingOptionError as e:
    print(e.option, e.section, e.reference, e.args, isinstance(e, configparser.InterpolationError))
show(lambda: cp.set("paths", "x", "5%"))
# The position is that of the stray marker in the value given.
show(lambda: cp.set("paths", "x", "%%%(data)s 5%"))
cp.set("paths", "x", "%(data)s and 5%%")
print(cp["paths"]["x"])
show(lambda: cp.set("paths", "n", 5))
show(lambda: cp.set("paths", 5, "x"))
show(lambda: cp.add_section(5))
show(lambda: cp.add_section("DEFAULT"))
show(lambda: cp.add_section("paths"))
show(lambda: cp.set("nosuch", "a", "b"))
show(lambda: ConfigParser().read_dict({"s": {"A": 1, "a": 2}}))
print(repr(configparser.NoSectionError("x")), configparser.NoSectionError("x").args)

# No interpolation: the raw parser, or interpolation=None.
rp = RawConfigParser()
rp.add_section("s")
rp.set("s", "n", 5)
rp.set("s", "p", "%(x)s")
print(rp.get("s", "n"), rp.get("s", "p"))
nointerp = ConfigParser(interpolation=None)
nointerp.read_string("[s]\np = %(x)s 100%\n")
print(nointerp.get("s", "p"))

ex = ConfigParser(interpolation=ExtendedInterpolation())
ex.read_string("""
[Common]
home_dir: /Users
system_dir: /System

[Frameworks]
Python: 3.2
path: ${Common:system_dir}/Library/Frameworks/

[Arthur]
my_dir: ${Common:home_dir}/twosheds
my_pictures: ${my_dir}/Pictures
python_dir: ${Frameworks:path}/Python/Versions/${Frameworks:Python}
cost: $$80
missing: ${Nowhere:x}
dollar: $x
""")
for opt in ["my_pictures", "python_dir", "cost", "missing", "dollar"]:
    show(lambda: ex.get("Arthur", opt))
ex.set("Arthur", "bad", "${a:b:c} tail")
show(lambda: ex.get("Arthur", "bad"))
show(lambda: ex.set("Arthur", "z", "$5"))

# The mapping protocol, section proxies and converters.
m = ConfigParser(converters={"list": lambda v: [x.strip() for x in v.split(",")]})
m["DEFAULT"] = {"colors": "red, green"}
m["s"] = {"n": 7, "names": "a, b ,c"}
print(m.getlist("s", "names"), m["s"].getlist("colors"), m["s"].getlist("nope"), m.getlist("s", "nope", fallback=[]))
print(sorted(m.converters), m.converters["list"]("x,y"))
m["t"] = {}
print(m["t"].getlist("colors"))
del m.converters["list"]
print(hasattr(m, "getlist"), hasattr(m["s"], "getlist"))
show(lambda: m.converters.__setitem__("", int))
s = m["s"]
print(repr(s), s.name, s.parser is m, len(s), list(s), "colors" in s, s["n"], list(m["DEFAULT"]))
s["x"] = "1"
show(lambda: s.__setitem__("y", 1))
del s["x"]
show(lambda: s.__delitem__("colors"))     # it comes from DEFAULT
print(list(m.items()), len(m))
del m["s"]
print("s" in m, m.sections())
show(lambda: m.__delitem__("DEFAULT"))
show(lambda: m.__delitem__("nope"))
print(m.remove_option("t", "colors"), m.remove_option("DEFAULT", "colors"), m.remove_section("t"), m.remove_section("t"))
show(lambda: m.remove_option("nope", "x"))
m["a"] = {"k": "1"}
print(m.popitem(), m.sections())
show(lambda: m.popitem())

# write(): DEFAULT first, multi-line values indented, valueless keys bare.
w = ConfigParser(allow_no_value=True)
w.read_dict({"DEFAULT": {"a": "1"}, "s": {"multi": "x\n\ny", "flag": None, "k": "v"}})
out = io.StringIO()
w.write(out)
print(out.getvalue(), end="")
print("---")
out2 = io.StringIO()
w.write(out2, space_around_delimiters=False)
print(out2.getvalue(), end="")
print("---")
back = ConfigParser(allow_no_value=True)
back.read_string(out.getvalue())
print(back.items("s") == w.items("s"), back.defaults() == w.defaults())
u = ConfigParser(allow_unnamed_section=True)
u.read_string("top = 1\n[s]\nx = 2\n")
out3 = io.StringIO()
u.write(out3)
print(repr(out3.getvalue()))
r = RawConfigParser()
r.add_section("s")
r.set("s", "[x]", "1")
try:
    r.write(io.StringIO())
except configparser.InvalidWriteError:
    print("InvalidWriteError")

# The exception hierarchy.
names = ["Error", "NoSectionError", "DuplicateSectionError", "DuplicateOptionError", "NoOptionError",
         "InterpolationError", "InterpolationDepthError", "InterpolationMissingOptionError",
         "InterpolationSyntaxError", "ParsingError", "MissingSectionHeaderError",
         "MultilineContinuationError", "UnnamedSectionDisabledError", "InvalidWriteError"]
print(" ".join(getattr(configparser, n).__base__.__name__ for n in names), all(n in configparser.__all__ for n in names))
