# Building options and parsers: checks on Option, conflicts between option
# strings, and the registry of a parser and its groups.
import optparse
from optparse import (OptionParser, OptionGroup, Option, make_option,
                      OptionError, OptionConflictError, OptParseError)

def refused(*args, **kwargs):
    try:
        make_option(*args, **kwargs)
    except (OptionError, TypeError) as e:
        print(type(e).__name__ + ":", e)
    else:
        print("accepted")

refused()
refused("x")
refused("-xy")
refused("---a")
refused("-a", "b")
refused("-a", colour="red", bogus=1)
refused("-a", action="jump")
refused("-a", type="long")
refused("-a", action="store_true", type="int")
refused("-a", type="choice")
refused("-a", type="choice", choices="ab")
refused("-a", type="int", choices=["1"])
refused("-a", action="store", const=1)
refused("-a", action="count", nargs=2)
refused("-a", action="callback", callback="not callable")
refused("-a", action="callback", callback=print, callback_args=[1])
refused("-a", action="callback", callback=print, callback_kwargs=[1])
refused("-a", callback=print)
refused("-a", action="store_const", const=None)

o = make_option("-f", "--file", "--input", metavar="F")
print(o, o.get_opt_string(), o.takes_value(), o.dest, o.type, o.nargs,
      o.default is optparse.NO_DEFAULT)
print(Option is make_option, optparse.SUPPRESS_HELP, optparse.SUPPRESS_USAGE)
print(issubclass(OptionConflictError, OptionError),
      issubclass(optparse.AmbiguousOptionError, optparse.BadOptionError),
      issubclass(optparse.OptionValueError, OptParseError),
      issubclass(OptParseError, Exception))

# Conflicts: refused by default, taken over with "resolve".
p = OptionParser(add_help_option=False)
p.add_option("-n", "--dry-run", action="store_true")
try:
    p.add_option("-n", "--noisy", action="store_true")
except OptionConflictError as e:
    print(e)
print(p.has_option("--noisy"))
r = OptionParser(conflict_handler="resolve", add_help_option=False)
first = r.add_option("-n", "--dry-run", action="store_true", dest="dry")
r.add_option("-n", "--noisy", action="store_true", dest="noisy")
print(first, r.get_option("-n").dest, r.get_option("--dry-run") is first)
r.add_option("--dry-run", action="store_true", dest="dry2")
print([str(o) for o in r.option_list])
print(r.parse_args(["-n", "--dry-run"])[0])
# An option in a group that loses all its strings leaves the group.
rg = r.add_option_group("G")
rg.add_option("-q", "--quiet", action="store_true")
r.add_option("-q", "--quiet", action="store_false", dest="loud")
print(rg.option_list, r.get_option_group("--quiet"))
try:
    OptionParser(conflict_handler="ignore")
except ValueError as e:
    print(e)

# remove_option takes away every string of the option.
p = OptionParser(add_help_option=False, option_list=[
    make_option("-a", "--alpha", action="store_true"),
    make_option("-b", action="store_true")])
p.add_options([Option("-c", action="count")])
p.remove_option("-a")
print(p.has_option("--alpha"), [str(o) for o in p.option_list])
try:
    p.remove_option("--alpha")
except ValueError as e:
    print(e)
try:
    p.add_option(42)
except TypeError as e:
    print(e)

# Groups share the parser's option strings and defaults.
g = OptionGroup(p, "G", "about g")
g.add_option("-g", "--gee", default=5)
p.add_option_group(g)
h = p.add_option_group("H")
h.add_option("--aitch", action="store_true")
print(p.get_option_group("--gee") is g, p.get_option_group("--aitch") is h,
      p.get_option_group("-b"), p.get_option_group("-z"))
print(p.has_option("-g"), p.defaults["gee"], p.get_option("--gee") is
      g.get_option("-g"))
try:
    g.add_option("-b")
except OptionConflictError as e:
    print(e)
try:
    p.add_option_group(OptionGroup(OptionParser(), "X"))
except ValueError as e:
    print(e)
values, rest = p.parse_args(["-g", "x", "--aitch", "-cc", "rest"])
print(values.b, values.c, values.gee, values.aitch, rest)
