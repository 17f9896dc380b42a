# configparser: reading INI text (sections, both delimiters, multi-line
# values, comments, DEFAULT), the typed getters, fallbacks, the parsing
# options and the documented errors with their messages.
import configparser, os, tempfile

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", str(e).replace("\n", "|"))

TEXT = """\
# full-line comment
[DEFAULT]
ServerAliveInterval = 45
Compression = yes

[forge.example]
User : hg
  Port=50022   
; another comment
ForwardX11 = no ; not an inline comment by default
multi = first line
   second line

   after a blank line
    # comment lines inside a value are skipped
   last
empty =

[topsecret.server.example]
Port = 50022
ForwardX11 = no
"""

cp = configparser.ConfigParser()
cp.read_string(TEXT)
print(cp.sections(), list(cp), len(cp))
print(cp.options("forge.example"))
print(cp.items("topsecret.server.example"))
print(repr(cp.get("forge.example", "multi")), repr(cp["forge.example"]["empty"]))
print(cp["forge.example"]["forwardx11"], repr(cp.get("forge.example", "USER")))  # Port is indented: a continuation
print(cp.has_option("forge.example", "compression"), cp.has_option(None, "compression"),
      cp.has_option("nosuch", "compression"), cp.has_section("DEFAULT"), "DEFAULT" in cp)

# Typed getters, through the parser and a section proxy.
sec = cp["topsecret.server.example"]
print(cp.getint("topsecret.server.example", "PORT"), sec.getint("port") + 1, cp.getfloat("DEFAULT", "serveraliveinterval"))
print(sec.getboolean("compression"), sec.getboolean("forwardx11"), sec.getboolean("missing"),
      sec.getboolean("missing", True), cp.getint("nosuch", "x", fallback=-1))
b = configparser.ConfigParser()
b["b"] = {"k%d" % i: v for i, v in enumerate(["1", "yes", "true", "on", "0", "no", "false", "off", "On", "NO", "TRUE"])}
print([b.getboolean("b", k) for k in b["b"]])
show(lambda: cp.getboolean("forge.example", "forwardx11"))
show(lambda: cp.getint("forge.example", "forwardx11"))
show(lambda: cp.getint("forge.example", "forwardx11", fallback=0))   # fallback is only for missing options

# Missing sections and options, and fallbacks.
show(lambda: cp.get("nosuch", "x"))
show(lambda: cp.get("forge.example", "nosuch"))
show(lambda: cp["nosuch"])
show(lambda: cp["forge.example"]["nosuch"])
print(cp.get("nosuch", "x", fallback=None), sec.get("nosuch"), sec.get("nosuch", "dflt"),
      cp.get("forge.example", "user", vars={"User": "override"}))
show(lambda: cp.options("nosuch"))
show(lambda: cp.items("nosuch"))

# Errors while reading.
show(lambda: configparser.ConfigParser().read_string("key = value\n[s]\n"))
show(lambda: configparser.ConfigParser().read_string("[s]\na = 1\n[t]\n[s]\n", source="conf.ini"))
show(lambda: configparser.ConfigParser().read_string("[s]\na = 1\nA : 2\n"))
bad = configparser.ConfigParser()
try:
    bad.read_string("[s]\ngood = 1\nno delimiter here\n= nameless\nalso = fine\n")
except configparser.ParsingError as e:
    print(type(e).__name__, e.source, e.errors)
    print(str(e).replace("\n", "|"))
print(bad.items("s"))
loose = configparser.ConfigParser(strict=False)
loose.read_string("[s]\na = 1\n[s]\na = 2\nb = 3\n")
print(loose.items("s"))
show(lambda: configparser.ConfigParser(allow_no_value=True).read_string("[s]\nflag\n  continued\n"))

# The options that change the syntax.
p = configparser.ConfigParser(allow_no_value=True, delimiters=("=>",), comment_prefixes=("//",),
                              inline_comment_prefixes=("#",), empty_lines_in_values=False,
                              default_section="common")
p.read_string("""\
[common]
shared => yes
// a comment
[s]
skip-innodb
key => value # trailing comment
url => http://x/#anchor
a=b => c
multi => one
  two

  not a continuation => 3
""")
print(p.sections(), p.items("s"), p.defaults())
print(p.get("s", "skip-innodb"), "common" in p, p.has_section("common"))
u = configparser.ConfigParser(allow_unnamed_section=True)
u.read_string("top = level\n[s]\nx = 1\n")
print(u.sections(), u.get(configparser.UNNAMED_SECTION, "top"), configparser.UNNAMED_SECTION)
show(lambda: configparser.ConfigParser().add_section(configparser.UNNAMED_SECTION))

# Files: read() takes one name or several, skipping those it cannot open.
d = tempfile.mkdtemp()
f1, f2 = os.path.join(d, "one.ini"), os.path.join(d, "two.ini")
with open(f1, "w") as f:
    f.write("[s]\na = 1\n")
with open(f2, "w") as f:
    f.write("[s]\na = 2\n[t]\nb = 3\n")
fp = configparser.ConfigParser()
print(fp.read([f1, os.path.join(d, "missing.ini"), f2]) == [f1, f2], fp.items("s"), fp.sections())
with open(f1) as f:
    fp2 = configparser.ConfigParser()
    fp2.read_file(f)
print(fp2.get("s", "a"), fp.read(os.path.join(d, "missing.ini")))
show(lambda: fp2.read_file(["[s]\n", "a = 1\n", "[s]\n"], source="lines"))
import shutil
shutil.rmtree(d)
