# Help text of the documentation's worked example, its option groups, and
# the other parts a help page can have.
import os
os.environ["COLUMNS"] = "80"
from optparse import (OptionParser, OptionGroup, SUPPRESS_HELP,
                      SUPPRESS_USAGE, TitledHelpFormatter,
                      IndentedHelpFormatter)

parser = OptionParser(usage="usage: %prog [options] arg1 arg2",
                      prog="yourscript")
parser.add_option("-v", "--verbose",
                  action="store_true", dest="verbose", default=True,
                  help="make lots of noise [default]")
parser.add_option("-q", "--quiet",
                  action="store_false", dest="verbose",
                  help="be vewwy quiet (I'm hunting wabbits)")
parser.add_option("-f", "--filename",
                  metavar="FILE", help="write output to FILE")
parser.add_option("-m", "--mode",
                  default="intermediate",
                  help="interaction mode: novice, intermediate, "
                       "or expert [default: %default]")
group = OptionGroup(parser, "Dangerous Options",
                    "Caution: use these options at your own risk.  "
                    "It is believed that some of them bite.")
group.add_option("-g", action="store_true", help="Group option.")
parser.add_option_group(group)
group = OptionGroup(parser, "Debug Options")
group.add_option("-d", "--debug", action="store_true",
                 help="Print debug information")
group.add_option("-s", "--sql", action="store_true",
                 help="Print all SQL statements executed")
group.add_option("-e", action="store_true", help="Print every action done")
parser.add_option_group(group)
parser.print_help()
print("--")

# Version, description and epilog; %prog and %default expanded; a
# suppressed option is not listed; an option without help keeps its column.
p = OptionParser(prog="tool", version="%prog 1.2",
                 description="Does %prog things to files.",
                 epilog="See the manual for more.")
p.add_option("-n", type="int", dest="num", default=3,
             help="how many [default: %default]")
p.add_option("--tok", help=SUPPRESS_HELP)
p.add_option("-o", "--out", help="output [default: %default]")
p.add_option("-x", action="store_true")
p.print_help()
p.print_version()
print(repr(p.get_usage()), repr(p.get_version()))
print("--")

# Long help wraps under its column; a too-wide option pushes help to the
# next line; metavar and choices; short_first=0 lists long strings first.
w = OptionParser(prog="w", usage="%prog FILE...",
                 formatter=IndentedHelpFormatter(width=40, short_first=0),
                 add_help_option=False)
w.add_option("-c", "--colour", type="choice", choices=["red", "blue"],
             metavar="NAME",
             help="colour of everything that is drawn from now on")
w.add_option("--a-very-long-option-name", action="store_true", help="ok")
w.add_option("-p", type="float", nargs=2, dest="point", help="x y")
w.print_help()
print("--")

# Titled headings, no indentation.
t = OptionParser(prog="t", formatter=TitledHelpFormatter(width=60),
                 add_help_option=False)
t.add_option("-a", "--all", action="store_true", help="everything")
g = OptionGroup(t, "Extra")
g.add_option("-b", help="bee")
t.add_option_group(g)
t.print_help()
print("--")

# No usage line at all; only groups; nothing.
s = OptionParser(prog="s", usage=SUPPRESS_USAGE, add_help_option=False)
s.add_option_group("Only", "Just a group.").add_option("-z", help="zed")
print(s.format_help(), end="")
print(repr(OptionParser(prog="e", add_help_option=False).format_help()))

# A group with neither description nor options is its heading alone; a
# blank description still takes its line.
b = OptionParser(prog="b", description="   ", add_help_option=False)
b.add_option_group("Empty")
print(repr(b.format_help()))
