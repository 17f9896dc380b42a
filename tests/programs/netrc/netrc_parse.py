import netrc, os, tempfile

tmp = tempfile.mkdtemp()

def write(name, text):
    path = os.path.join(tmp, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path

main = write("main", r'''# a comment line
machine host.one login alice password "pa ss" account acct1
machine host.two
    user bob
    password #hash   # a trailing comment
machine "quoted host" login "with\"quote" password p\ w
machine h\u00e9 login ünï password ☃
default login anon password guest

macdef init
cd /pub
binary

''')
n = netrc.netrc(main)
for host, entry in n.hosts.items():
    print(repr(host), entry)
print(n.macros)
print(n.authenticators("host.two"))
print(n.authenticators("elsewhere"))
print(repr(n), end="")
print("--")

# missing fields default to empty strings; no default entry means None
n = netrc.netrc(write("partial", "machine h password p\nmachine k login only\n"))
print(n.hosts, n.authenticators("x"))

# the repr is itself a netrc file that reads back the same
orig = netrc.netrc(write("simple", "machine a login u account c password p\n"
                          "default login d password e\n"
                          "macdef m\nline one\nline two\n\n"))
again = netrc.netrc(write("again", repr(orig)))
print(again.hosts == orig.hosts, again.macros == orig.macros, again.hosts)

# parse errors carry msg, filename and lineno
for text in ["machine h login x bogus y\n",
             "\n\nfoo bar\n",
             "machine h login x\nmacdef m\nno blank line after this\n"]:
    path = write("bad", text)
    try:
        netrc.netrc(path)
    except netrc.NetrcParseError as e:
        print(e.msg, e.filename == path, e.lineno if "foo" in text or "bogus" in text else "")
        print(str(e).replace(path, "FILE") if "bogus" in text else "")
e = netrc.NetrcParseError("oops", "name", 7)
print(str(e), isinstance(e, Exception))
try:
    netrc.netrc(os.path.join(tmp, "absent"))
except FileNotFoundError:
    print("FileNotFoundError")
