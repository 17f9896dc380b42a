# The numeric types, through parse_args and through the public
# check_builtin(option, opt, value).
from optparse import Option, OptionParser, OptionValueError, check_builtin

p = OptionParser(prog="prog")
p.add_option("-n", type="int")

def parse_n(word):
    try:
        print(repr(word), "->", p.parse_args(["-n", word])[0].n)
    except SystemExit:
        print(repr(word), "-> refused")

# The base comes from the leading zero and the character after it; int()
# then reads the text in that base (an optional matching prefix allowed,
# surrounding whitespace ignored).  A sign in front means decimal.
for word in ("0o17", "0B11", "08", "0b2", "0x", "00", " 12 ", "-0x1f",
             "1_000", "+5"):
    parse_n(word)

def call(kind, value):
    option = Option("-x", type=kind)
    try:
        print(kind, repr(check_builtin(option, "-x", value)))
    except OptionValueError as e:
        print(kind, "error:", e)

for kind, value in (("int", "0x10"), ("int", "ten"), ("float", "2.5"),
                    ("float", "1e3"), ("float", "half"),
                    ("complex", "1+2j"), ("complex", "i"), ("int", "")):
    call(kind, value)

# An Option subclass whose TYPE_CHECKER routes a type of its own through
# check_builtin gets that type's conversion.
class WholeOption(Option):
    TYPE_CHECKER = dict(Option.TYPE_CHECKER, int=check_builtin)

q = OptionParser(option_class=WholeOption)
q.add_option("-k", type="int")
print(q.parse_args(["-k", "0b101"])[0].k)
