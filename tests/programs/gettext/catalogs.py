# gettext: .mo catalogs written here in both byte orders, plural forms
# (the Plural-Forms expression parsed, never evaluated as Python), contexts,
# fallbacks, finding catalogs by language, translation(), install() and the
# functional API.
import builtins, gettext, os, struct, tempfile, shutil

def build_mo(entries, order="<", version=0):
    keys = sorted(entries, key=lambda k: k.encode())
    ids = strs = b""
    table = []
    for k in keys:
        kb, vb = k.encode(), entries[k].encode()
        table.append((len(kb), len(ids), len(vb), len(strs)))
        ids += kb + b"\0"
        strs += vb + b"\0"
    n = len(keys)
    keystart = 28 + 16 * n
    valstart = keystart + len(ids)
    out = struct.pack(order + "7I", 0x950412de, version, n, 28, 28 + 8 * n, 0, 0)
    for klen, koff, _, _ in table:
        out += struct.pack(order + "2I", klen, keystart + koff)
    for _, _, vlen, voff in table:
        out += struct.pack(order + "2I", vlen, valstart + voff)
    return out + ids + strs

RU = {
    "": "Content-Type: text/plain; charset=UTF-8\n"
        "Plural-Forms: nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : "
        "n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;\n"
        "X-Note: first\n continued\n",
    "Hello": "Привет",
    "Only in ru": "Только ru",
    "apple\0apples": "яблоко\0яблока\0яблок",
    "menu\x04Open": "Открыть",
    "verb\x04file\0files": "файл-0\0файл-1\0файл-2",
}
DE = {"": "Content-Type: text/plain; charset=UTF-8\n", "Hello": "Hallo"}

d = tempfile.mkdtemp()
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path

for order in "<>":
    path = write(os.path.join(d, "flat", "ru" + order.replace("<", "le").replace(">", "be") + ".mo"), build_mo(RU, order))
    with open(path, "rb") as f:
        t = gettext.GNUTranslations(f)
    print(order, t.gettext("Hello"), t.gettext("Missing"), t.gettext("apple"), t.charset())
    print(" ", [t.ngettext("apple", "apples", n) for n in (1, 2, 5, 11, 21, 22, 0)])
    print(" ", t.pgettext("menu", "Open"), t.pgettext("other", "Open"), t.npgettext("verb", "file", "files", 3),
          t.npgettext("noun", "file", "files", 1), t.npgettext("noun", "file", "files", 2))
    print(" ", sorted(t.info().items()))

class Shout(gettext.NullTranslations):
    def gettext(self, message):
        return message.upper()
t.add_fallback(Shout())
print(t.gettext("Missing"), t.gettext("Hello"), t.ngettext("x", "xs", 2))

null = gettext.NullTranslations()
print(null.gettext("a"), null.ngettext("a", "b", 1), null.ngettext("a", "b", 0), null.pgettext("c", "a"),
      null.npgettext("c", "a", "b", 5), null.info(), null.charset())

# Broken files.
good = build_mo(RU)
for name, data in [("magic", b"\0\0\0\0" + good[4:]), ("version", build_mo(RU, version=2 << 16)),
                   ("truncated", good[:-40]), ("tiny", b"\xde")]:
    try:
        gettext.GNUTranslations(open(write(os.path.join(d, "bad", name + ".mo"), data), "rb"))
    except OSError as e:
        print(name, e.args[:2])
print(gettext.GNUTranslations(open(write(os.path.join(d, "bad", "v1.mo"), build_mo(DE, version=1 << 16)), "rb")).gettext("Hello"))

# Plural-Forms expressions.
plurals = [
    ("n != 1", [0, 1, 2]),
    ("n>1", [0, 1, 2]),
    ("0", [0, 1, 2]),
    ("n==1 ? 0 : n==2 ? 1 : (n>2 && n<7) ? 2 : (n>6 && n<11) ? 3 : 4", [1, 2, 5, 8, 11]),
    ("(n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2)", [0, 1, 11, 21]),
    ("!(n == 1) + (n / 10) * 2 - n % 3", [1, 10, 25]),
    ("n >= 2 || n <= 0", [0, 1, 2]),
]
for expr, ns in plurals:
    f = gettext.c2py(expr)
    print(repr(expr), [f(n) for n in ns])
for expr in ["os.system('boom')", "(n == 1", "n == 1)", "n ? 1", "n +", "nn", "__import__", "n == 1" + " || n == 1" * 200,
             "!" * 30 + "n", "(" * 30 + "n" + ")" * 30]:
    try:
        gettext.c2py(expr)
        print("accepted", repr(expr[:12]))
    except ValueError:
        print("ValueError", repr(expr[:12]))
try:
    gettext.c2py("n / 0")(5)
except ZeroDivisionError:
    print("ZeroDivisionError")

# Finding catalogs by language.
loc = os.path.join(d, "locale")
ru_mo = write(os.path.join(loc, "ru", "LC_MESSAGES", "app.mo"), build_mo(RU))
de_mo = write(os.path.join(loc, "de_DE", "LC_MESSAGES", "app.mo"), build_mo(DE))
rel = lambda p: None if p is None else os.path.relpath(p, loc)
print(rel(gettext.find("app", loc, ["ru_RU.UTF-8"])), rel(gettext.find("app", loc, ["de_DE@euro"])), rel(gettext.find("app", loc, ["de_DE.UTF-8"])))
print([rel(p) for p in gettext.find("app", loc, ["fr", "de_DE", "ru"], all=True)], gettext.find("app", loc, ["fr"]),
      gettext.find("app", loc, ["fr"], all=True), gettext.find("app", loc, ["C", "ru"]))
for var in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
    os.environ.pop(var, None)
os.environ["LANG"] = "ru_RU.UTF-8"
os.environ["LC_MESSAGES"] = "fr:de_DE"
print(rel(gettext.find("app", loc)))

tr = gettext.translation("app", loc, ["de_DE", "ru"])
print(type(tr).__name__, tr.gettext("Hello"), tr.gettext("Only in ru"), tr.ngettext("apple", "apples", 5))
tr2 = gettext.translation("app", loc, ["de_DE"])
print(tr2 is not tr, tr2.gettext("Only in ru"))
try:
    gettext.translation("app", loc, ["fr"])
except FileNotFoundError as e:
    print(e.errno, e.strerror, e.filename)
print(type(gettext.translation("app", loc, ["fr"], fallback=True)).__name__)

# The functional API on the current domain.
print(gettext.bindtextdomain("app", loc) == loc, gettext.bindtextdomain("app") == loc, gettext.textdomain())
os.environ["LANGUAGE"] = "ru"
print(gettext.textdomain("app"), gettext.gettext("Hello"), gettext.ngettext("apple", "apples", 3),
      gettext.pgettext("menu", "Open"), gettext.npgettext("verb", "file", "files", 5))
print(gettext.dgettext("nodomain", "Hello"), gettext.dngettext("nodomain", "a", "b", 2),
      gettext.dpgettext("nodomain", "c", "m"), gettext.dnpgettext("nodomain", "c", "a", "b", 1))

gettext.install("app", loc, names=["ngettext"])
print(builtins._("Hello"), builtins.ngettext("apple", "apples", 1), hasattr(builtins, "pgettext"))
gettext.translation("app", loc, ["fr"], fallback=True).install()
print(builtins._("Hello"))
shutil.rmtree(d)

# Plural functions take integers; other numbers work with a warning.
import warnings
f = gettext.c2py("n != 1")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    print(f(1), f(True), f(1.0), f(2.5), [(c.category.__name__, str(c.message)) for c in caught])
try:
    f("1")
except TypeError as e:
    print("TypeError:", e)
from fractions import Fraction
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    print(f(Fraction(3, 2)), [c.filename == __file__ for c in caught])
for bad in [1j, b"1", None]:
    try:
        f(bad)
    except TypeError as e:
        print("TypeError:", e)

# A message stored only with plural forms answers gettext() with its first
# form (as GNU libintl does), whichever index the count 1 selects.
odd = build_mo({"": "Content-Type: text/plain; charset=UTF-8\n"
                    "Plural-Forms: nplurals=2; plural=n==1 ? 1 : 0;\n",
                "cat\0cats": "form-0\0form-1"})
t = gettext.GNUTranslations(__import__("io").BytesIO(odd))
print(t.gettext("cat"), t.ngettext("cat", "cats", 1), t.ngettext("cat", "cats", 2))
