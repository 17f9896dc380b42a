"""Read-eval-print loops written in Python.

InteractiveInterpreter compiles and runs source text in a namespace and
reports errors the way the interpreter does; InteractiveConsole adds the
prompt loop and the buffering of continuation lines.  interact() runs a
console until end of input.
"""

# How this module is put together
# -------------------------------
# InteractiveInterpreter owns the namespace (.locals) and a
# codeop.CommandCompiler (.compile), so "from __future__" statements stay in
# force across commands.  runsource() asks the compiler; None means "wait for
# more", an error goes to showsyntaxerror(), a code object to runcode().
# Both show* methods record the exception in sys.last_exc (and the older
# last_type/last_value/last_traceback), then hand it to a replaced
# sys.excepthook or format it with the traceback module and write() it.
# showtraceback() starts the traceback below runcode()'s own frame, so only
# the user's frames appear.
#
# InteractiveConsole keeps the lines of the command being typed in .buffer;
# push() joins them with newlines and resets the buffer once the command has
# run or failed.  interact() is the prompt loop around push().  With
# local_exit, exit() and quit() are swapped for _ConsoleExit callables for
# the duration of interact(); the _LeaveConsole they raise ends the loop
# instead of the program.

import builtins
import sys
import traceback
from codeop import CommandCompiler, compile_command

__all__ = ["InteractiveInterpreter", "InteractiveConsole", "interact",
           "compile_command"]

_HINT = 'Type "help", "copyright", "credits" or "license" for more information.'


def _own_hook():
    # True when sys.excepthook is still sys's built-in one (under either of
    # its two names), so the report goes through write().
    hook = sys.excepthook
    return hook is sys.__excepthook__ or (
        getattr(hook, "__self__", None) is sys
        and getattr(hook, "__name__", None) in ("excepthook", "__excepthook__"))


def _remember(kind, value, tb):
    sys.last_exc = value
    sys.last_type = kind
    sys.last_value = value
    sys.last_traceback = tb


class InteractiveInterpreter:
    """Compiles and runs source in a namespace of its own."""

    def __init__(self, locals=None):
        """locals is the namespace commands run in; by default a new dict
        whose __name__ is "__console__"."""
        if locals is None:
            locals = {"__name__": "__console__", "__doc__": None}
        self.locals = locals
        self.compile = CommandCompiler()

    def runsource(self, source, filename="<input>", symbol="single"):
        """Compile and run source.

        Returns True when the source is an unfinished command (nothing
        runs), False otherwise: the command ran, or a syntax error was
        shown."""
        try:
            code = self.compile(source, filename, symbol)
        except (OverflowError, SyntaxError, ValueError):
            self.showsyntaxerror(filename)
            return False
        if code is None:
            return True
        self.runcode(code)
        return False

    def runcode(self, code):
        """Run a code object in self.locals; any exception but SystemExit
        is shown with showtraceback()."""
        try:
            builtins.exec(code, self.locals)
        except SystemExit:
            raise
        except BaseException:
            self.showtraceback()

    def showsyntaxerror(self, filename=None):
        """Show the syntax error being handled, without a traceback.

        A filename given replaces the one the error carries."""
        kind, value = sys.exc_info()[:2]
        if filename and isinstance(value, SyntaxError):
            value.filename = filename
        # The frames that led here are the console's, not the user's.
        value.__traceback__ = None
        _remember(kind, value, None)
        if _own_hook():
            self.write("".join(traceback.format_exception_only(kind, value)))
        else:
            sys.excepthook(kind, value, None)

    def showtraceback(self):
        """Show the exception being handled with its traceback, leaving
        out this object's own frame."""
        kind, value, tb = sys.exc_info()
        if tb is not None:
            tb = tb.tb_next
        value.__traceback__ = tb
        _remember(kind, value, tb)
        if _own_hook():
            self.write("".join(traceback.format_exception(kind, value, tb)))
        else:
            sys.excepthook(kind, value, tb)

    def write(self, data):
        """Write error output; this class writes to sys.stderr."""
        sys.stderr.write(data)


class _LeaveConsole(SystemExit):
    # Raised by exit()/quit() under local_exit; SystemExit so that
    # runcode() lets it through to interact().
    pass


class _ConsoleExit:
    def __init__(self, name):
        self._name = name

    def __repr__(self):
        return "Use %s() or Ctrl-D (i.e. EOF) to exit" % self._name

    def __call__(self, code=None):
        raise _LeaveConsole(code)


class InteractiveConsole(InteractiveInterpreter):
    """An interpreter with a prompt loop and a buffer for the lines of an
    unfinished command."""

    def __init__(self, locals=None, filename="<console>", *, local_exit=False):
        """filename is reported in tracebacks; local_exit makes exit() and
        quit() end interact() rather than the program."""
        InteractiveInterpreter.__init__(self, locals)
        self.filename = filename
        self.local_exit = local_exit
        self.resetbuffer()

    def resetbuffer(self):
        """Forget the lines of the unfinished command."""
        self.buffer = []

    def push(self, line, filename=None):
        """Add one line (no trailing newline) to the command being typed
        and try to run it.

        Returns True when the command needs more lines, False when it was
        dealt with (run, or reported as wrong)."""
        self.buffer.append(line)
        source = "\n".join(self.buffer)
        more = self.runsource(source, filename or self.filename)
        if not more:
            self.resetbuffer()
        return more

    def raw_input(self, prompt=""):
        """Read one line without its newline; EOFError at end of input.
        This class uses input()."""
        return input(prompt)

    def interact(self, banner=None, exitmsg=None):
        """Run the prompt loop until end of input.

        banner is written first (a default naming the version when None,
        nothing when empty); exitmsg is written at the end (a default when
        None, nothing when empty)."""
        # Default prompts for the loop, taken away again afterwards.
        added = []
        for name, text in (("ps1", ">>> "), ("ps2", "... ")):
            if not hasattr(sys, name):
                setattr(sys, name, text)
                added.append(name)
        swapped = {}
        if self.local_exit:
            for name in ("exit", "quit"):
                swapped[name] = getattr(builtins, name, None)
                setattr(builtins, name, _ConsoleExit(name))
        try:
            if banner is None:
                self.write("Python %s on %s\n%s\n(%s)\n" % (
                    sys.version, sys.platform, _HINT, type(self).__name__))
            elif banner:
                self.write(f"{banner}\n")
            self._prompt_loop()
        finally:
            for name, old in swapped.items():
                if old is None:
                    try:
                        delattr(builtins, name)
                    except AttributeError:
                        pass
                else:
                    setattr(builtins, name, old)
            for name in added:
                try:
                    delattr(sys, name)
                except AttributeError:
                    pass
        if exitmsg is None:
            self.write("now exiting %s...\n" % type(self).__name__)
        elif exitmsg:
            self.write("%s\n" % exitmsg)

    def _prompt_loop(self):
        waiting = False
        while True:
            try:
                prompt = sys.ps2 if waiting else sys.ps1
                try:
                    line = self.raw_input(str(prompt))
                except EOFError:
                    self.write("\n")
                    return
                waiting = self.push(line)
            except KeyboardInterrupt:
                self.write("\nKeyboardInterrupt\n")
                self.resetbuffer()
                waiting = False
            except _LeaveConsole:
                self.resetbuffer()
                return


def interact(banner=None, readfunc=None, local=None, exitmsg=None, local_exit=False):
    """Run an InteractiveConsole over namespace local until end of input.

    readfunc, when given, replaces the console's raw_input()."""
    console = InteractiveConsole(local, local_exit=local_exit)
    if readfunc is not None:
        console.raw_input = readfunc
    console.interact(banner, exitmsg)
