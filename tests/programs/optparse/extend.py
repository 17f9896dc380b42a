# The documentation's examples of extending Option: a new type and a new
# action, used through option_class.
from copy import copy
from optparse import Option, OptionParser, OptionValueError

def check_pair(option, opt, value):
    left, sep, right = value.partition(":")
    if not sep:
        raise OptionValueError(f"option {opt}: invalid pair: {value!r}")
    return (left, right)

class MyOption(Option):
    TYPES = Option.TYPES + ("pair",)
    TYPE_CHECKER = copy(Option.TYPE_CHECKER)
    TYPE_CHECKER["pair"] = check_pair

    ACTIONS = Option.ACTIONS + ("extend",)
    STORE_ACTIONS = Option.STORE_ACTIONS + ("extend",)
    TYPED_ACTIONS = Option.TYPED_ACTIONS + ("extend",)
    ALWAYS_TYPED_ACTIONS = Option.ALWAYS_TYPED_ACTIONS + ("extend",)

    def take_action(self, action, dest, opt, value, values, parser):
        if action == "extend":
            values.ensure_value(dest, []).extend(value.split(","))
        else:
            Option.take_action(self, action, dest, opt, value, values, parser)

p = OptionParser(option_class=MyOption, prog="ext")
p.add_option("-c", type="pair")
p.add_option("--names", action="extend")
values, rest = p.parse_args(["-c", "a:b", "--names", "foo,bar", "--names",
                             "blah", "x"])
print(values.c, values.names, rest, p.get_option("--names").type)
print("pair" in Option.TYPES, "extend" in Option.ACTIONS)

# A check_values override sees the result of every parse.
class Strict(OptionParser):
    def check_values(self, values, args):
        if not args:
            self.error("a file name is needed")
        return values, args[0]

s = Strict(prog="strict")
values, name = s.parse_args(["one", "two"])
print(values, name)
try:
    p.parse_args(["-c", "ab"])
except SystemExit as e:
    print("exit", e.code)
s.parse_args([])
