# The help command's index and topics, and columnize().
import cmd
import io


class Tool(cmd.Cmd):
    def do_add(self, arg):
        """Add two numbers.

            Usage: add A B
        """

    def do_sub(self, arg):
        pass

    def do_mul(self, arg):
        pass

    def help_mul(self):
        self.stdout.write("multiply, from help_mul\n")

    def help_topics(self):
        self.stdout.write("topics, a help_ method only\n")

    def do_zap(self, arg):
        pass


out = io.StringIO()
t = Tool(stdout=out)
for line in ["help", "help add", "? mul", "help topics", "help sub", "help nothing", "help help"]:
    t.onecmd(line)
print(out.getvalue(), end="")

# The headers, ruler and leader are attributes; an empty ruler draws no line.
out = io.StringIO()
t = Tool(stdout=out)
t.doc_leader = "Tool commands"
t.doc_header = "Cmds"
t.undoc_header = "Others"
t.ruler = "-"
t.misc_header = "Topics"
t.onecmd("help")
t.ruler = ""
t.onecmd("help")
print(out.getvalue(), end="")

# columnize(): as few rows as fit the width, columns filled top to bottom,
# every cell padded to its column's width, trailing empty cells dropped;
# when only one column fits, the items are listed unpadded.
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
for items, width in [(words, 80), (words, 30), (words, 27), (words, 3),
                     (["a", "", "b", ""], 80), (["x", "", "yy", ""], 5),
                     (["a", "bbb"], 4), (["only"], 1), ([], 80)]:
    out = io.StringIO()
    cmd.Cmd(stdout=out).columnize(items, width)
    print(width, [line for line in out.getvalue().split("\n")])

try:
    cmd.Cmd(stdout=io.StringIO()).columnize(["a", 1, "b", None])
except TypeError as e:
    print("TypeError:", e)
