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
# Dispatch: parseline() expands the one-character shorthands of _SHORTHANDS
# ("?" for help, "!" for shell, the latter only when a do_shell exists), then
# cuts the command word at the first character outside identchars.  The
# handler is looked up as an attribute named "do_" + word each time, so
# methods added to an instance work too.
#
# Help: _help_catalogue() sorts the class's do_/help_ names into the three
# groups the index shows; print_topics() writes one group under its header
# and ruler, and columnize() writes the lines _table_rows() builds: the
# fewest rows whose columns fit the width.  Completion helpers share
# _suffixes(), which collects the names after a do_ or help_ prefix.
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

    # Reading and dispatching lines.
    prompt = PROMPT
    intro = None
    identchars = IDENTCHARS
    use_rawinput = 1
    lastcmd = ""

    # The help index.
    doc_leader = ""
    doc_header = "Documented commands (type help <topic>):"
    undoc_header = "Undocumented commands:"
    misc_header = "Miscellaneous help topics:"
    nohelp = "*** No help on %s"
    ruler = "="

    def __init__(self, completekey="tab", stdin=None, stdout=None):
        """Make an interpreter reading stdin and writing stdout (sys's by
        default); completekey names the completion key for readline."""
        self.stdin = sys.stdin if stdin is None else stdin
        self.stdout = sys.stdout if stdout is None else stdout
        self.completekey = completekey
        self.cmdqueue = []

    # -- running one line -------------------------------------------------

    def onecmd(self, line):
        """Run one line as if typed at the prompt; returns the handler's
        result, which tells cmdloop() whether to stop."""
        command, arg, line = self.parseline(line)
        if not line:
            return self.emptyline()
        if command is not None:
            # An empty line repeats lastcmd; end of input is not repeated.
            self.lastcmd = "" if line == "EOF" else line
        handler = getattr(self, "do_" + command, None) if command else None
        if handler is None:
            return self.default(line)
        return handler(arg)

    def parseline(self, line):
        """Split a line into (command, argument, line).

        A leading '?' stands for "help " and '!' for "shell " (the latter
        only when there is a do_shell).  Returns (None, None, line) when no
        command can be taken from the line."""
        text = line.strip()
        if not text:
            return None, None, text
        alias = _SHORTHANDS.get(text[0])
        if alias is not None:
            if not hasattr(self, "do_" + alias):
                return None, None, text
            text = alias + " " + text[1:]
        allowed = self.identchars
        cut = next((i for i, ch in enumerate(text) if ch not in allowed), len(text))
        return text[:cut], text[cut:].strip(), text

    def emptyline(self):
        """Called for an empty line: runs the last command again."""
        if self.lastcmd:
            return self.onecmd(self.lastcmd)

    def default(self, line):
        """Called for a line whose command has no do_ method."""
        self.stdout.write("*** Unknown syntax: %s\n" % line)

    # -- the loop and its hooks -------------------------------------------

    def preloop(self):
        """Called once when cmdloop() starts."""

    def precmd(self, line):
        """Called with each line before it is run; returns the line to run."""
        return line

    def postcmd(self, stop, line):
        """Called after each command; its result decides whether to stop."""
        return stop

    def postloop(self):
        """Called once when cmdloop() is about to return."""

    def cmdloop(self, intro=None):
        """Prompt, read and dispatch lines until a handler returns a true
        value.  intro, when given, replaces the intro attribute as the
        banner written first."""
        self.preloop()
        if intro is not None:
            self.intro = intro
        if self.intro:
            _emit(self.stdout, self.intro)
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

    # -- help -------------------------------------------------------------

    def get_names(self):
        """The attribute names of the class, where the do_ and help_
        methods are found."""
        return dir(self.__class__)

    def do_help(self, arg):
        'List available commands with "help" or detailed help with "help cmd".'
        if arg:
            self._help_on(arg)
            return
        documented, topics, bare = self._help_catalogue()
        _emit(self.stdout, self.doc_leader)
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
        _emit(self.stdout, _tidy_doc(doc) if doc else self.nohelp % (topic,))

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
        _emit(self.stdout, header)
        if self.ruler:
            _emit(self.stdout, self.ruler * len(header))
        self.columnize(cmds, maxcol - 1)
        self.stdout.write("\n")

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
        for row in _table_rows(list, displaywidth):
            _emit(out, row)

    # -- completion -------------------------------------------------------

    def completenames(self, text, line="", begidx=0, endidx=0):
        """Command names that start with text."""
        return _suffixes(self.get_names(), ("do_",), text)

    def completedefault(self, text, line, begidx, endidx):
        """Completions for a command without a complete_ method: none."""
        return []

    def complete_help(self, text, line="", begidx=0, endidx=0):
        """Completions for "help": command names and help topics."""
        return _suffixes(self.get_names(), ("do_", "help_"), text)


# Single-character stand-ins for a command word at the start of a line.
_SHORTHANDS = {"?": "help", "!": "shell"}


def _emit(stream, value):
    stream.write(f"{value}\n")


def _suffixes(names, kinds, text):
    # The distinct ends of the names that begin with one of kinds followed
    # by text, in sorted order.
    found = set()
    for name in names:
        for kind in kinds:
            if name.startswith(kind) and name.startswith(text, len(kind)):
                found.add(name[len(kind):])
    return sorted(found)


def _table_rows(items, width):
    # The lines of the table for items.  Layouts with 1, 2, 3 ... rows are
    # tried in turn; the first whose columns (each as wide as its longest
    # item, two spaces apart) fit in width is used.  With two or more
    # columns every cell is padded to its column's width, and a row ends at
    # its last non-empty cell.  When no such layout fits, or there is only
    # one item, the items are listed one per line as they are.
    total = len(items)
    for depth in range(1, total):
        widths = [max(map(len, items[top:top + depth]))
                  for top in range(0, total, depth)]
        if sum(widths) + 2 * (len(widths) - 1) > width:
            continue
        rows = []
        for r in range(depth):
            cells = items[r::depth]
            used = max((c + 1 for c, cell in enumerate(cells) if cell), default=0)
            rows.append("  ".join(cells[c].ljust(widths[c]) for c in range(used)))
        return rows
    return items
