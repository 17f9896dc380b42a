# Help drawn narrow: the help column moves left so that help beside the
# labels keeps at least 16 columns (at least two columns in from the first
# indent), wrapped text never gets fewer than 16 columns, and usage puts
# the program name on a row of its own when a piece would not fit beside it.
import argparse

def parser(prog, width):
    p = argparse.ArgumentParser(
        prog=prog, description="a greeting tool for people",
        formatter_class=lambda prog: argparse.HelpFormatter(prog, width=width))
    p.add_argument("--name", help="who to greet")
    return p

for width in (30, 12):
    print(parser("P", width).format_help(), end="")
    print("--")
p = parser("long-program-name-20", 40)
p.add_argument("--alpha")
print(p.format_usage(), end="")
