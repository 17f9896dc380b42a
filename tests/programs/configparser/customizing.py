# configparser shaped through its documented hooks: class attributes that an
# instance or subclass overrides, converters, a custom Interpolation, reading
# several sources, the mapping protocol's corner cases, write() refusing keys
# that would not read back, and the errors' arguments surviving pickling.
import configparser, io, os, pathlib, pickle, re, shutil, tempfile
from configparser import ConfigParser, RawConfigParser

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", str(e).replace("\n", "|"))

# SECTCRE set on an instance, optionxform keeping case, BOOLEAN_STATES.
cp = ConfigParser()
cp.SECTCRE = re.compile(r"\[ *(?P<header>[^]]+?) *\]")
cp.optionxform = str
cp.BOOLEAN_STATES = {"sure": True, "nope": False}
cp.read_string("[  Section 2  ]\nCamelKey = nope\ncamelkey = yes\n")
print(cp.sections(), cp.items("Section 2"), cp.has_option("Section 2", "CAMELKEY"))
print(cp.getboolean("Section 2", "CamelKey"), cp.getint("Section 2", "n", vars={"n": 5}))
show(lambda: cp.getboolean("Section 2", "camelkey"))

# A subclass's OPTCRE decides where the key ends.
class ColonOnly(RawConfigParser):
    OPTCRE = re.compile(r"(?P<option>[^:]+?)\s*(?P<vi>:)\s*(?P<value>.*)$")
co = ColonOnly()
co.read_string("[s]\na=b: c\n")
print(co.items("s"))
plain = RawConfigParser()
plain.read_string("[s]\na=b: c\n")
print(plain.items("s"))

# Getters: one defined by a subclass, one added for a name the parser has,
# one added after a proxy was handed out.
class Lists(ConfigParser):
    def getlist(self, section, option, *, raw=False, vars=None, fallback=None):
        value = self.get(section, option, raw=raw, vars=vars, fallback=fallback)
        return value.split() if isinstance(value, str) else value
lp = Lists()
lp.read_string("[s]\ncolors = red green\n")
print(sorted(lp.converters), lp.converters["list"], lp["s"].getlist("colors"), lp["s"].getlist("none", ["x"]))
hp = ConfigParser(converters={"int": lambda v: int(v, 16)})
hp.read_string("[s]\nn = ff\n")
proxy = hp["s"]
print(hp.getint("s", "n"), proxy.getint("n"), hp.getint("s", "m", fallback=0))
hp.converters["pair"] = lambda v: tuple(v.split("f", 1))
print(proxy is hp["s"], proxy.getpair("n"), hp.getpair("s", "n"), hp.getpair("s", "w", fallback=None))
del hp.converters["int"]
show(lambda: hp.getint("s", "n"))
print(hasattr(proxy, "getint"), "int" in hp.converters, hasattr(hp["s"], "getpair"))

# A custom Interpolation sees joined values when read, and rewrites them on
# the way out and into a file.
class Hooks(configparser.Interpolation):
    def before_read(self, parser, section, option, value):
        return value.replace("_", " ")
    def before_get(self, parser, section, option, value, defaults):
        return value.upper()
    def before_write(self, parser, section, option, value):
        return "<" + value + ">"
hk = ConfigParser(interpolation=Hooks())
hk.read_string("[s]\nk = a_b\n  c_d\n")
out = io.StringIO()
hk.write(out)
print(repr(hk.get("s", "k")), hk.items("s", raw=True), repr(out.getvalue()))

# Extended interpolation: a value fetched from another section is expanded
# in that section.
ex = ConfigParser(interpolation=configparser.ExtendedInterpolation())
ex.read_string("[a]\nname = A\nfull = ${name}!\n[b]\nname = B\nborrow = ${a:full} ${name}\n")
print(ex.get("b", "borrow"))

# Strictness is per source; strict=False lets later lines win.
two = ConfigParser()
two.read_string("[s]\na = 1\n")
two.read_string("[s]\na = 2\nb = 3\n", source="second")
print(two.items("s"))
ns = ConfigParser(strict=False)
ns.read_string("[DEFAULT]\na = 1\n[s]\nx = 1\n  more\n[DEFAULT]\nb = 2\n[s]\nx = 2\ny = 3\n")
print(ns.defaults(), ns.items("s", raw=True))

# Files: path-like names come back as strings; a directory is skipped.
d = tempfile.mkdtemp()
path = pathlib.Path(d) / "c.ini"
path.write_text("[s]\nk = v\n")
fp = ConfigParser()
print(fp.read([path, d]) == [str(path)], fp.get("s", "k"))
show(lambda: ConfigParser().read_file(io.StringIO("[s]\n[s]\n")))
shutil.rmtree(d)

# The mapping protocol: a section given its own proxy keeps its options;
# clear() removes the sections and keeps the defaults.
mp = ConfigParser({"d": "1"})
mp.read_string("[a]\nk = v\n[b]\n")
mp["a"] = mp["a"]
print(mp.items("a"))
mp.clear()
print(mp.sections(), mp.defaults(), len(mp))

# write() raises InvalidWriteError for a key that reads back otherwise.
for delimiters, key in [(("=", ":"), "a=b"), (("=", ":"), "c:d"), (("=", ":"), "[x]"), (("=>",), "x=>y")]:
    w = RawConfigParser(delimiters=delimiters)
    w["s"] = {key: "1"}
    try:
        w.write(io.StringIO())
        print("written", key)
    except configparser.InvalidWriteError:
        print("InvalidWriteError", key)
w = RawConfigParser(delimiters=("=>",))
w["s"] = {"a=b": "1"}
out = io.StringIO()
w.write(out)
back = RawConfigParser(delimiters=("=>",))
back.read_string(out.getvalue())
print(repr(out.getvalue()), back.items("s"))

# Errors keep their arguments and messages through pickling.
errors = [configparser.NoSectionError("s"), configparser.NoOptionError("o", "s"),
          configparser.DuplicateSectionError("s", "f", 3), configparser.DuplicateOptionError("s", "o", "f", 4),
          configparser.InterpolationSyntaxError("o", "s", "bad"),
          configparser.InterpolationMissingOptionError("o", "s", "%(r)s", "r"),
          configparser.InterpolationDepthError("o", "s", "v"),
          configparser.MissingSectionHeaderError("f", 1, "x\n")]
for e in errors:
    copy = pickle.loads(pickle.dumps(e))
    print(type(copy).__name__, copy.args, str(copy) == str(e))
pe = configparser.ParsingError("src")
pe.append(2, "x\n")
print(pe.args, pe.errors, repr(str(pe)))

# Values must be strings; None, a key without a value, only where such keys
# are allowed.
bare = configparser.ConfigParser(allow_no_value=True)
bare.add_section("s")
bare.set("s", "flag", None)
for value in (0, False):
    try:
        bare.set("s", "n", value)
    except TypeError as e:
        print("TypeError:", e)

# The call's vars reach references at every depth, in both styles.
for style in (configparser.BasicInterpolation(), configparser.ExtendedInterpolation()):
    nested = configparser.ConfigParser(interpolation=style)
    ref = "%({})s" if isinstance(style, configparser.BasicInterpolation) else "${{{}}}"
    nested.read_dict({"s": {"a": ref.format("b"), "b": ref.format("c")}})
    print(nested.get("s", "a", vars={"c": "V"}))
