# str.format and str.format_map.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

print(repr("".format()), "{{}}".format(), "}}x{{".format(), "{}-{}".format("a", "b"))
print("{1}{0}{1}".format("x", "y"), "{name}!".format(name="hi"), "{0}{k}".format("p", k="q"))
print("{:{}{}}".format("v", ">", "3"), repr("{:{}}".format("1", 5)), "{0:>{1}}".format("r", 3))
print("{+1}".format("a", "b"), "{-1}".format(**{"-1": "neg"}), "{0[99999999999]}".format({"99999999999": "big"}))
print("{0[a:b]}".format({"a:b": "colon"}), "{0[0]}{0[1]}".format(["l0", "l1"]), "{0[k]}".format({"k": "dk"}))
class P:
    x = "attr"
    items = {"n": "nested"}
print("{0.x} {0.items[n]}".format(P()), "{p.x}".format(p=P()))
print("{!r}".format("q"), "{!s}".format(7), "{!a}".format("\u00e9"), "{0!r:>6}".format("z"))
print("{0:!<3}".format("w"), "{:}".format("e"), "{:5}|".format("\u00e9"), "[{:^5}]".format("ab"))
print("{0}{0}".format("\ud800") == "\ud800\ud800", "\u00e9{}\u20ac".format("\U0001f600"))
class F:
    def __format__(self, spec):
        return "F(" + spec + ")"
print("{0:abc} {0:} {0:{1}}".format(F(), "xy"))
class NoStr:
    def __format__(self, spec):
        return 5
for fmt_text, args in [
    ("a}b", ()), ("{}}", (1,)), ("ab{", ()), ("{0", ()), ("{0:", ()),
    ("{:{:{}}}", (1, 2, 3)), ("{}{0}", ("a", "b")), ("{0}{}", ("a", "b")),
    ("{2}", ("a", "b")), ("{99999999999}", ()), ("{0.}", ("a",)), ("{0[]}", ("a",)),
    ("{0[1]x}", (["a", "b"],)), ("{0!}", ("a",)), ("{0!rr}", ("a",)), ("{0!x}", ("a",)),
    ("{0!x}", ()), ("{0:[x}", ("a",)), ("{0[}", ("a",)), ("{0.nope}", ("a",)), ("{0[5]}", ("ab",)),
    ("{}", (NoStr(),)), ("{:d}", ("s",)), ("{0:{1}}", ("a", 5)),
]:
    show(lambda: fmt_text.format(*args))
show(lambda: "{x}".format())
show(lambda: "{x}".format(y=1))
show(lambda: str.format(5))

# format_map
print("{a}-{b}".format_map({"a": 1, "b": "two"}), "{a[0]}".format_map({"a": "xyz"}))
class Default(dict):
    def __missing__(self, key):
        return "<" + key + ">"
print("{known} {unknown}".format_map(Default(known="k")))
class Getter:
    def __getitem__(self, key):
        return key.upper()
print("{abc} {d:>3}".format_map(Getter()))
show(lambda: "{}".format_map({}))
show(lambda: "{0}".format_map({}))
show(lambda: "{x}".format_map({}))
show(lambda: "{x}".format_map(5))
show(lambda: "x".format_map())

# numbers and surrogates in fields
print("{:>5}|{:.2f}|{:x}|{!r:^7}|{:5}|{}".format(3, 2.5, 255, "s", True, 1.0))
print("{}".format("a\ud800") == "a\ud800")
try:
    "{:5}".format("a\ud800")
except UnicodeEncodeError:
    print("UnicodeEncodeError")
print("{a:{w}}|{a!r:>{w}}".format_map({"a": "x", "w": 4}))
# A zero precision or width applied to text gives empty or unpadded text.
print(repr("{0:.0}".format("\u00e9t\u00e9")), repr(format("", "")), repr(f"{'':>0}"), repr("{:.0}".format("")))
