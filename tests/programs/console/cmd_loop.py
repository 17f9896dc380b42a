# A Cmd subclass driven through cmdloop() with a StringIO stdin.
import cmd
import io


class Shell(cmd.Cmd):
    prompt = "> "
    use_rawinput = False

    def preloop(self):
        self.stdout.write("[preloop]\n")

    def postloop(self):
        self.stdout.write("[postloop]\n")

    def precmd(self, line):
        return line.replace("SAY", "say")

    def postcmd(self, stop, line):
        self.stdout.write("[post %r %r]\n" % (stop, line))
        return stop

    def do_say(self, arg):
        self.stdout.write("said %r\n" % arg)

    def do_shell(self, arg):
        self.stdout.write("shell %r\n" % arg)

    def do_count(self, arg):
        self.stdout.write("count %r\n" % arg)

    def do_EOF(self, arg):
        self.stdout.write("bye\n")
        return True


script = "SAY  hello world  \r\n\n!ls -l\nfoo bar\n\n-x\ncount_1 two\nquit\n"
out = io.StringIO()
sh = Shell(stdin=io.StringIO(script), stdout=out)
sh.cmdqueue.append("say queued")
sh.cmdloop("Welcome")
print(out.getvalue(), end="")
print("lastcmd:", repr(sh.lastcmd))

# A true result from a handler stops the loop before the rest of the input.
class Stopper(cmd.Cmd):
    use_rawinput = False
    prompt = ""
    intro = "class intro"

    def do_stop(self, arg):
        return "stopped:" + arg

    def do_go(self, arg):
        print("go", arg)

rest = io.StringIO("go 1\nstop now\ngo 2\n")
s = Stopper(stdin=rest, stdout=io.StringIO())
s.cmdloop()
print(repr(s.stdout.getvalue()), repr(rest.read()))

# onecmd() on its own: return values, '?' without do_shell, '!' without it.
s = Stopper(stdout=io.StringIO())
print(s.onecmd("stop here"), s.onecmd("go on"))
print(s.onecmd("!ls"), s.onecmd(""), s.onecmd("nope"))
print(repr(s.stdout.getvalue()))
print(repr(s.lastcmd))
