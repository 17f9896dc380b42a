# parseline() and the completion helpers, called directly.
import cmd


class Files(cmd.Cmd):
    def do_open(self, arg): pass
    def do_order(self, arg): pass
    def do_close(self, arg): pass
    def help_overview(self): pass
    def help_open(self): pass


f = Files()
for line in ["open a.txt", "  close  ", "?open", "? ", "!rm x", "x-y z", "_a9 b", "", "   ", "9lives"]:
    print(repr(line), f.parseline(line))

print(sorted(f.completenames("o")))
print(sorted(f.completenames("", "line", 0, 0)))
print(f.completenames("z"))
print(sorted(f.complete_help("o", "help o", 5, 6)))
print(sorted(f.complete_help("c", "help c", 5, 6)))
print(f.completedefault("x", "open x", 5, 6))

# identchars decides where the command word ends.
f.identchars = cmd.IDENTCHARS + "-"
print(f.parseline("x-y z"))
print(cmd.Cmd.prompt, repr(cmd.PROMPT), cmd.Cmd.use_rawinput, cmd.Cmd.ruler)
