"""Build line-oriented command interpreters.

Subclass Cmd and give it do_<name>(self, arg) methods; cmdloop() then reads
lines, splits off the command word and calls the matching method with the
rest of the line.  help_<name> methods and the do_ methods' docstrings feed
the built-in "help" command.
"""

# How this module is put together
# -------------------------------
# A Cmd instance keeps only the public attributes (prompt, lastcmd,
# cmdqueue, the help headers ...) plus its two streams.  One turn of the loop
# is: _read_command() yields a raw line (queued lines first, then input() or
# stdin.readline(), 'EOF' at end of input), precmd() may rewrite it, onecmd()
# dispatches it, postcmd() decides whether to stop.
#
# Dispatch: parseline() turns '?' and '!' into "help" and "shell", then takes
# the longest run of identchars as the command word.  The handler is looked up
# as an attribute named "do_" + word each time, so methods added to an
# instance work too.
#
# Help: _help_catalogue() sorts the class's do_/help_ names into the three
# groups the index shows; print_topics() writes one group under its header
# and ruler, and columnize() lays the names out in the narrowest set of
# columns that fits the width.
#
# Line editing with completion needs a readline module, which this system
# does not provide, so cmdloop() reads plain lines and no complete() hook is
# installed.

import sys
import string

__all__ = ["Cmd"]

PROMPT = "(Cmd) "
IDENTCHARS = string.ascii_letters + string.digits + "_"


def _tidy_doc(text):
    # Docstrings are indented like the code around them: drop the common
    # indentation of the lines after the first, and blank lines at both ends.
    lines = text.expandtabs().split("\n")
    margin = None
    for ln in lines[1:]:
        body = ln.lstrip()
        if body:
            pad = len(ln) - len(body)
            margin = pad if margin is None else min(margin, pad)
    out = [lines[0].strip()]
    for ln in lines[1:]:
        out.append(ln[margin:].rstrip() if margin else ln.rstrip())
    while out and not out[0]:
        out.pop(0)
    while out and not out[-1]:
        out.pop()
    return "\n".join(out)


class Cmd:
    """A framework for line-oriented command interpreters.

    Subclasses provide do_<command> methods; see the module docstring.
    """

    prompt = PROMPT
    identchars = IDENTCHARS
    ruler = "="
    lastcmd = ""
    intro = None
    doc_leader = ""
    doc_header = "Documented commands (type help <topic>):"
    misc_header = "Miscellaneous help topics:"
    undoc_header = "Undocumented commands:"
    nohelp = "*** No help on %s"
    use_rawinput = 1

    def __init__(self, completekey="tab", stdin=None, stdout=None):
        """Make an interpreter reading stdin and writing stdout (sys's by
        default); completekey names the completion key for readline."""
        self.stdin = sys.stdin if stdin is None else stdin
        self.stdout = sys.stdout if stdout is None else stdout
        self.completekey = completekey
        self.cmdqueue = []

    # -- the loop ---------------------------------------------------------

    def cmdloop(self, intro=None):
        """Prompt, read and dispatch lines until a handler returns a true
        value.  intro, when given, replaces the intro attribute as the
        banner written first."""
        self.preloop()
        if intro is not None:
            self.intro = intro
        if self.intro:
            self.stdout.write(str(self.intro) + "\n")
        stop = None
        while not stop:
            line = self.precmd(self._read_command())
            stop = self.postcmd(self.onecmd(line), line)
        self.postloop()

    def _read_command(self):
        if self.cmdqueue:
            return self.cmdqueue.pop(0)
        if self.use_rawinput:
            try:
                return input(self.prompt)
            except EOFError:
                return "EOF"
        out = self.stdout
        out.write(self.prompt)
        out.flush()
        raw = self.stdin.readline()
        if not raw:
            return "EOF"
        return raw.rstrip("\r\n")

    # -- hooks ------------------------------------------------------------

    def precmd(self, line):
        """Called with each line before it is run; returns the line to run."""
        return line

    def postcmd(self, stop, line):
        """Called after each command; its result decides whether to stop."""
        return stop

    def preloop(self):
        """Called once when cmdloop() starts."""

    def postloop(self):
        """Called once when cmdloop() is about to return."""

    # -- parsing and dispatch ---------------------------------------------

    def parseline(self, line):
        """Split a line into (command, argument, line).

        '?' at the start stands for "help " and '!' for "shell " (when
        there is a do_shell).  (None, None, line) when no command can be
        taken from the line."""
        line = line.strip()
        if not line:
            return None, None, line
        lead = line[0]
        if lead == "?":
            line = "help " + line[1:]
        elif lead == "!":
            if not hasattr(self, "do_shell"):
                return None, None, line
            line = "shell " + line[1:]
        word = self.identchars
        end = 0
        size = len(line)
        while end < size and line[end] in word:
            end += 1
        return line[:end], line[end:].strip(), line

    def onecmd(self, line):
        """Run one line as if typed at the prompt; returns the handler's
        result, which tells cmdloop() whether to stop."""
        command, arg, line = self.parseline(line)
        if not line:
            return self.emptyline()
        if command is None:
            return self.default(line)
        # End of input is not worth repeating on an empty line.
        self.lastcmd = "" if line == "EOF" else line
        if not command:
            return self.default(line)
        handler = getattr(self, "do_" + command, None)
        if handler is None:
            return self.default(line)
        return handler(arg)

    def emptyline(self):
        """Called for an empty line: runs the last command again."""
        if self.lastcmd:
            return self.onecmd(self.lastcmd)

    def default(self, line):
        """Called for a line whose command has no do_ method."""
        self.stdout.write("*** Unknown syntax: %s\n" % line)

    # -- completion -------------------------------------------------------

    def completedefault(self, *ignored):
        """Completions for a command without a complete_ method: none."""
        return []

    def completenames(self, text, *ignored):
        """Command names that start with text."""
        prefix = "do_" + text
        return [name[3:] for name in self.get_names() if name.startswith(prefix)]

    def complete_help(self, *args):
        """Completions for "help": command names and help topics."""
        found = set(self.completenames(*args))
        prefix = "help_" + args[0]
        found.update(name[5:] for name in self.get_names() if name.startswith(prefix))
        return list(found)

    def get_names(self):
        """The attribute names of the class, where the do_ and help_
        methods are found."""
        return dir(self.__class__)

    # -- help -------------------------------------------------------------

    def do_help(self, arg):
        'List available commands with "help" or detailed help with "help cmd".'
        if arg:
            self._help_on(arg)
            return
        documented, topics, bare = self._help_catalogue()
        self.stdout.write("%s\n" % str(self.doc_leader))
        self.print_topics(self.doc_header, documented, 15, 80)
        self.print_topics(self.misc_header, topics, 15, 80)
        self.print_topics(self.undoc_header, bare, 15, 80)

    def _help_on(self, topic):
        explain = getattr(self, "help_" + topic, None)
        if explain is not None:
            explain()
            return
        handler = getattr(self, "do_" + topic, None)
        doc = getattr(handler, "__doc__", None) if handler is not None else None
        if doc:
            self.stdout.write("%s\n" % _tidy_doc(doc))
        else:
            self.stdout.write("%s\n" % str(self.nohelp % (topic,)))

    def _help_catalogue(self):
        # Commands with help (a help_ method or a docstring), help_ topics
        # without a command, and commands with no help at all; each sorted.
        names = set(self.get_names())
        helps = {n[5:] for n in names if n.startswith("help_")}
        documented, bare = [], []
        for name in sorted(n for n in names if n.startswith("do_")):
            command = name[3:]
            if command in helps:
                helps.discard(command)
                documented.append(command)
            elif getattr(getattr(self, name), "__doc__", None):
                documented.append(command)
            else:
                bare.append(command)
        return documented, sorted(helps), bare

    def print_topics(self, header, cmds, cmdlen, maxcol):
        """Write one group of the help index: header, ruler, names."""
        if not cmds:
            return
        out = self.stdout
        out.write("%s\n" % str(header))
        if self.ruler:
            out.write("%s\n" % str(self.ruler * len(header)))
        self.columnize(cmds, maxcol - 1)
        out.write("\n")

    def columnize(self, list, displaywidth=80):
        """Write the strings of list in as few rows as fit displaywidth,
        filling columns top to bottom, two spaces between columns."""
        out = self.stdout
        if not list:
            out.write("<empty>\n")
            return
        wrong = [i for i, item in enumerate(list) if not isinstance(item, str)]
        if wrong:
            raise TypeError("list[i] not a string for i in %s"
                            % ", ".join(map(str, wrong)))
        count = len(list)
        if count == 1:
            out.write("%s\n" % str(list[0]))
            return
        rows, widths = _column_layout(list, displaywidth)
        for r in range(rows):
            cells = list[r::rows]
            while cells and not cells[-1]:
                cells.pop()
            text = "  ".join(cell.ljust(widths[c]) for c, cell in enumerate(cells))
            out.write("%s\n" % text)


def _column_layout(items, width):
    # Try 1, 2, 3 ... rows; the first count whose columns (each as wide as
    # its longest item, two spaces apart) fit in width wins.  When none fits,
    # one item per row.
    count = len(items)
    sizes = [len(s) for s in items]
    for rows in range(1, count):
        widths = [max(sizes[start:start + rows]) for start in range(0, count, rows)]
        if sum(widths) + 2 * (len(widths) - 1) <= width:
            return rows, widths
    return count, [0]
