"""A small line-oriented debugger over sys.settrace.

breakpoint() calls set_trace(), which stops in the caller's frame and reads
commands: step (s), next (n), return (r), continue (c), print (p), pp,
where (w, bt), up (u), down (d), args (a), list (l), break (b), clear (cl),
help (h) and quit (q). Any other line is run as a statement in the current
frame; "!" forces that for a line that starts like a command.
"""

import sys

__all__ = ["run", "runeval", "runcall", "set_trace", "post_mortem", "pm",
           "Pdb", "BdbQuit"]


class BdbQuit(Exception):
    """Raised in the debugged program when the debugger quits."""


def _getline(filename, lineno):
    try:
        import linecache
    except ImportError:
        pass
    else:
        return linecache.getline(filename, lineno)
    lines = _source_lines(filename)
    if 1 <= lineno <= len(lines):
        return lines[lineno - 1]
    return ""


_source_cache = {}


def _source_lines(filename):
    lines = _source_cache.get(filename)
    if lines is None:
        lines = []
        if not (filename.startswith("<") and filename.endswith(">")):
            try:
                with open(filename, encoding="utf-8", errors="replace") as f:
                    lines = f.readlines()
            except (OSError, ValueError):
                lines = []
        _source_cache[filename] = lines
    return lines


def _file_line_count(filename):
    try:
        import linecache
    except ImportError:
        return len(_source_lines(filename))
    return len(linecache.getlines(filename))


class Pdb:
    """The debugger. stdin and stdout default to sys.stdin and sys.stdout;
    commands are read a line at a time from stdin."""

    prompt = "(Pdb) "

    def __init__(self, completekey="tab", stdin=None, stdout=None, skip=None,
                 nosigint=False, readrc=True, mode=None, backend=None,
                 colorize=False):
        self.stdin = stdin if stdin is not None else sys.stdin
        self.stdout = stdout if stdout is not None else sys.stdout
        self.skip = set(skip) if skip else None
        self.breaks = {}          # file name -> set of line numbers
        self.quitting = False
        self.botframe = None
        self._set_stopinfo(None, None)
        self.curframe = None
        self.stack = []
        self.curindex = 0
        self.lastcmd = ""
        self.lineno = None        # where the next "list" starts

    # --- Stepping state --------------------------------------------------
    #
    # stopframe: None stops at every line of every frame (step); a frame
    # stops only in that frame and, once it returns, in its caller (next,
    # return); the bottom frame's caller (never reached) stops nowhere
    # (continue). returnframe: stop when that frame returns.

    def _set_stopinfo(self, stopframe, returnframe, stop_anywhere=False):
        self.stopframe = stopframe
        self.returnframe = returnframe
        self.stop_anywhere = stop_anywhere

    def set_step(self):
        self._set_stopinfo(None, None, True)

    def set_next(self, frame):
        self._set_stopinfo(frame, None)

    def set_return(self, frame):
        self._set_stopinfo(frame.f_back, frame)

    def set_continue(self):
        self._set_stopinfo(_NEVER, None)
        if not self.breaks:
            # Nothing can stop the program any more: run at full speed.
            sys.settrace(None)
            frame = sys._getframe().f_back
            while frame is not None and frame is not self.botframe:
                frame.f_trace = None
                frame = frame.f_back
            if frame is not None:
                frame.f_trace = None

    def set_quit(self):
        self.stopframe = _NEVER
        self.returnframe = None
        self.quitting = True
        sys.settrace(None)

    def set_trace(self, frame=None):
        """Start debugging from frame (the caller's by default)."""
        if frame is None:
            frame = sys._getframe().f_back
        self.reset()
        f = frame
        while f is not None:
            f.f_trace = self.trace_dispatch
            self.botframe = f
            f = f.f_back
        self.set_step()
        sys.settrace(self.trace_dispatch)

    def reset(self):
        self.quitting = False
        self.botframe = None
        self._set_stopinfo(None, None, True)

    # --- Trace dispatch ------------------------------------------------

    def trace_dispatch(self, frame, event, arg):
        if self.quitting:
            return None
        if event == "line":
            return self.dispatch_line(frame)
        if event == "call":
            return self.dispatch_call(frame, arg)
        if event == "return":
            return self.dispatch_return(frame, arg)
        if event == "exception":
            return self.dispatch_exception(frame, arg)
        return self.trace_dispatch

    def dispatch_line(self, frame):
        if self.stop_here(frame) or self.break_here(frame):
            self.user_line(frame)
            if self.quitting:
                raise BdbQuit
        return self.trace_dispatch

    def dispatch_call(self, frame, arg):
        if self.botframe is None:
            self.botframe = frame.f_back
            return self.trace_dispatch
        if not (self.stop_here(frame) or self.break_anywhere(frame)):
            # No reason to stop in this function: no local tracing.
            return None
        caller = frame.f_back
        if self.stop_here(frame) and caller is not None and \
                caller.f_globals is not _PDB_GLOBALS:
            # Stepping into a call stops first at the call itself (the code
            # the debugger starts stops at its first line instead).
            self.message("--Call--")
            self.interaction(frame)
            if self.quitting:
                raise BdbQuit
        return self.trace_dispatch

    def dispatch_return(self, frame, arg):
        if self.stop_here(frame) or frame is self.returnframe:
            self.user_return(frame, arg)
            if self.quitting:
                raise BdbQuit
            if frame is self.stopframe or frame is self.returnframe:
                # Stepping over or out of this frame: stop in the caller.
                self._set_stopinfo(frame.f_back, None, False)
                if frame.f_back is not None and frame.f_back.f_trace is None:
                    frame.f_back.f_trace = self.trace_dispatch
        return self.trace_dispatch

    def dispatch_exception(self, frame, arg):
        return self.trace_dispatch

    def is_skipped_module(self, module_name):
        if module_name is None or not self.skip:
            return False
        for pattern in self.skip:
            if pattern.endswith("*"):
                if module_name.startswith(pattern[:-1]):
                    return True
            elif module_name == pattern:
                return True
        return False

    def stop_here(self, frame):
        if frame.f_globals is _PDB_GLOBALS:
            # The debugger's own frames (its run helpers) are never shown.
            return False
        if self.skip and self.is_skipped_module(frame.f_globals.get("__name__")):
            return False
        if self.stop_anywhere:
            return True
        return frame is self.stopframe

    def break_here(self, frame):
        filename = frame.f_code.co_filename
        lines = self.breaks.get(filename)
        return bool(lines) and frame.f_lineno in lines

    def break_anywhere(self, frame):
        return frame.f_code.co_filename in self.breaks

    # --- Stops ------------------------------------------------------------

    def user_line(self, frame):
        self.interaction(frame)

    def user_return(self, frame, return_value):
        self.message("--Return--")
        self.interaction(frame, return_value=return_value)

    def interaction(self, frame, return_value=None, has_return=False):
        self.setup(frame)
        self._print_entry(self.stack[self.curindex], return_value
                          if return_value is not None else _NO_VALUE)
        self.cmdloop()
        self.forget()

    def setup(self, frame):
        stack = []
        f = frame
        while f is not None and f is not self.botframe:
            if f.f_globals is not _PDB_GLOBALS:
                stack.append(f)
            f = f.f_back
        if f is not None and f.f_globals is not _PDB_GLOBALS:
            stack.append(f)
        stack.reverse()
        self.stack = stack
        self.curindex = len(stack) - 1
        self.curframe = stack[-1]
        self.lineno = None

    def forget(self):
        self.stack = []
        self.curframe = None
        self.lineno = None

    # --- Output -------------------------------------------------------

    def message(self, msg):
        print(msg, file=self.stdout)

    def error(self, msg):
        print("***", msg, file=self.stdout)

    def format_stack_entry(self, frame, return_value=None):
        filename = frame.f_code.co_filename
        lineno = frame.f_lineno
        name = frame.f_code.co_name or "<lambda>"
        s = "%s(%r)%s()" % (filename, lineno, name)
        if return_value is not _NO_VALUE and return_value is not None:
            s += "->" + repr(return_value)
        line = _getline(filename, lineno)
        if line:
            s += "\n-> " + line.strip()
        return s

    def _print_entry(self, frame, return_value=None):
        prefix = "> " if frame is self.curframe else "  "
        if return_value is None:
            return_value = _NO_VALUE
        self.message(prefix + self.format_stack_entry(frame, return_value))

    # --- Reading commands --------------------------------------------

    def cmdloop(self):
        self._stop_loop = False
        while not self._stop_loop:
            self.stdout.write(self.prompt)
            try:
                self.stdout.flush()
            except (AttributeError, OSError):
                pass
            line = self.stdin.readline()
            if not line:
                line = "EOF"
            else:
                line = line.rstrip("\r\n")
            self.onecmd(line)

    _aliases = {
        "s": "step", "n": "next", "r": "return", "c": "continue",
        "cont": "continue", "p": "print", "w": "where", "bt": "where",
        "u": "up", "d": "down", "a": "args", "l": "list", "b": "break",
        "cl": "clear", "h": "help", "q": "quit", "exit": "quit",
"ll": "longlist", "?": "help",
    }

    def onecmd(self, line):
        line = line.strip()
        if not line:
            line = self.lastcmd
            if not line:
                return
        else:
            self.lastcmd = line
        if line.startswith("!"):
            self.default(line[1:])
            return
        cmd, _, arg = line.partition(" ")
        cmd = self._aliases.get(cmd, cmd)
        method = getattr(self, "do_" + cmd, None)
        if method is None:
            self.default(line)
            return
        method(arg.strip())

    def default(self, line):
        frame = self.curframe
        try:
            code = compile(line + "\n", "<stdin>", "single")
            exec(code, frame.f_globals, frame.f_locals)
        except BaseException as exc:
            self._report_error(exc)

    def _report_error(self, exc):
        text = str(exc)
        self.error(type(exc).__name__ + (": " + text if text else ""))

    def _eval(self, arg):
        frame = self.curframe
        return eval(arg, frame.f_globals, frame.f_locals)

    # --- Commands -----------------------------------------------------

    def do_step(self, arg):
        """s(tep): run the current line, stopping at the first line of a
        called function or at the next line."""
        self.set_step()
        self._stop_loop = True

    def do_next(self, arg):
        """n(ext): run until the next line of the current function or its
        return."""
        self.set_next(self.curframe)
        self._stop_loop = True

    def do_return(self, arg):
        """r(eturn): run until the current function returns."""
        self.set_return(self.curframe)
        self._stop_loop = True

    def do_continue(self, arg):
        """c(ont(inue)): run until a breakpoint."""
        self.set_continue()
        self._stop_loop = True

    def do_quit(self, arg):
        """q(uit): quit the debugger; the program ends with BdbQuit."""
        self.set_quit()
        self._stop_loop = True

    def do_EOF(self, arg):
        """EOF: the end of the input quits, as q(uit) does."""
        self.message("")
        self.do_quit(arg)

    def do_print(self, arg):
        """p expression: print the value of the expression."""
        try:
            self.message(repr(self._eval(arg)))
        except BaseException as exc:
            self._report_error(exc)

    def do_pp(self, arg):
        """pp expression: pretty-print the value of the expression."""
        try:
            value = self._eval(arg)
        except BaseException as exc:
            self._report_error(exc)
            return
        try:
            import pprint
        except ImportError:
            self.message(repr(value))
        else:
            self.message(pprint.pformat(value))

    def do_args(self, arg):
        """a(rgs): print the arguments of the current function."""
        co = self.curframe.f_code
        names = co.co_varnames[:co.co_argcount + co.co_kwonlyargcount +
                               bool(co.co_flags & 4) + bool(co.co_flags & 8)]
        loc = self.curframe.f_locals
        for name in names:
            if name in loc:
                self.message("%s = %r" % (name, loc[name]))
            else:
                self.message("%s = *** undefined ***" % name)

    def do_where(self, arg):
        """w(here): print the stack, most recent frame last; ">" marks the
        current frame."""
        for frame in self.stack:
            self._print_entry(frame)

    def _select(self, index):
        self.curindex = index
        self.curframe = self.stack[index]
        self.lineno = None
        self._print_entry(self.curframe)

    def do_up(self, arg):
        """u(p) [count]: move the current frame count levels up (to older
        frames)."""
        try:
            count = int(arg or 1)
        except ValueError:
            self.error("Invalid frame count (%s)" % arg)
            return
        if self.curindex == 0:
            self.error("Oldest frame")
            return
        self._select(max(0, self.curindex - count))

    def do_down(self, arg):
        """d(own) [count]: move the current frame count levels down (to
        newer frames)."""
        try:
            count = int(arg or 1)
        except ValueError:
            self.error("Invalid frame count (%s)" % arg)
            return
        if self.curindex + 1 == len(self.stack):
            self.error("Newest frame")
            return
        self._select(min(len(self.stack) - 1, self.curindex + count))

    def do_list(self, arg):
        """l(ist) [first[, last]]: list source lines: 11 around the current
        line, then the following 11; or the given range."""
        filename = self.curframe.f_code.co_filename
        if arg:
            try:
                if "," in arg:
                    first, last = arg.split(",")
                    first = int(first)
                    last = int(last)
                    if last < first:
                        last = first + last
                else:
                    first = max(1, int(arg) - 5)
                    last = first + 10
            except ValueError:
                self.error("Error in argument: %r" % arg)
                return
        elif self.lineno is None:
            first = max(1, self.curframe.f_lineno - 5)
            last = first + 10
        else:
            first = self.lineno + 1
            last = first + 10
        self._print_lines(filename, first, last)

    def do_longlist(self, arg):
        """ll | longlist: list the whole current function."""
        co = self.curframe.f_code
        first = co.co_firstlineno
        last = first
        for _, _, line in co.co_lines():
            if line is not None and line > last:
                last = line
        self._print_lines(co.co_filename, first, last)

    def _print_lines(self, filename, first, last):
        current = self.curframe.f_lineno
        shown = False
        for lineno in range(first, last + 1):
            line = _getline(filename, lineno)
            if not line:
                break
            s = str(lineno).rjust(3)
            if len(s) < 4:
                s += " "
            if lineno in self.breaks.get(filename, ()):
                s += "B"
            else:
                s += " "
            if lineno == current:
                s += "->"
            self.message(s + "\t" + line.rstrip("\n"))
            self.lineno = lineno
            shown = True
        if not shown:
            self.lineno = last

    def _split_location(self, arg):
        # "file:rest" names a file; otherwise the current frame's file.
        colon = arg.rfind(":")
        if colon > 0:
            return arg[:colon].strip(), arg[colon + 1:].strip()
        return self.curframe.f_code.co_filename, arg

    def do_break(self, arg):
        """b(reak) [[file:]lineno | function]: set a breakpoint; without an
        argument, list the breakpoints."""
        if not arg:
            n = 0
            for filename in sorted(self.breaks):
                for lineno in sorted(self.breaks[filename]):
                    n += 1
                    self.message("Breakpoint %d at %s:%d" % (n, filename, lineno))
            return
        filename, arg = self._split_location(arg)
        try:
            lineno = int(arg)
        except ValueError:
            try:
                func = self._eval(arg)
                code = func.__code__
            except BaseException:
                self.error("The specified object %r is not a function" % arg)
                return
            filename = code.co_filename
            lineno = None
            for _, _, line in code.co_lines():
                if line is not None and line > code.co_firstlineno:
                    lineno = line
                    break
            if lineno is None:
                lineno = code.co_firstlineno
        if lineno < 1:
            self.error("Line number must be positive")
            return
        self.breaks.setdefault(filename, set()).add(lineno)
        self.message("Breakpoint %d at %s:%d" % (
            sum(len(v) for v in self.breaks.values()), filename, lineno))
        # Frames already running in that file need their local tracing.
        f = self.curframe
        while f is not None:
            if f.f_code.co_filename == filename and f.f_trace is None:
                f.f_trace = self.trace_dispatch
            f = f.f_back

    def do_clear(self, arg):
        """cl(ear) [[file:]lineno]: clear a breakpoint, or all of them."""
        if not arg:
            self.breaks.clear()
            self.message("Deleted all breakpoints")
            return
        filename, arg = self._split_location(arg)
        try:
            lineno = int(arg)
        except ValueError:
            self.error("Invalid line number (%s)" % arg)
            return
        lines = self.breaks.get(filename)
        if not lines or lineno not in lines:
            self.error("There is no breakpoint at %s:%d" % (filename, lineno))
            return
        lines.discard(lineno)
        if not lines:
            del self.breaks[filename]
        self.message("Deleted breakpoint at %s:%d" % (filename, lineno))

    def do_help(self, arg):
        """h(elp) [command]: list the commands, or describe one."""
        if arg:
            cmd = self._aliases.get(arg, arg)
            method = getattr(self, "do_" + cmd, None)
            if method is None or not method.__doc__:
                self.error("No help for %r" % arg)
                return
            self.message(" ".join(method.__doc__.split()))
            return
        names = sorted(n[3:] for n in dir(self) if n.startswith("do_"))
        self.message("Documented commands:")
        self.message(" ".join(names))

    # --- Running code under the debugger --------------------------------

    def _traced(self, action):
        # Runs action() with this debugger as the trace function; quitting
        # ends the run quietly.
        self.reset()
        sys.settrace(self.trace_dispatch)
        try:
            return action()
        except BdbQuit:
            return None
        finally:
            self.quitting = True
            sys.settrace(None)

    def run(self, cmd, globals=None, locals=None):
        """Run a statement (text or code object) under the debugger,
        stopping at its first line."""
        globals, locals = _namespaces(globals, locals)
        if isinstance(cmd, str):
            cmd = compile(cmd, "<string>", "exec")
        self._traced(lambda: exec(cmd, globals, locals))

    def runeval(self, expr, globals=None, locals=None):
        """Evaluate an expression under the debugger and return its value."""
        globals, locals = _namespaces(globals, locals)
        if isinstance(expr, str):
            expr = compile(expr, "<string>", "eval")
        return self._traced(lambda: eval(expr, globals, locals))

    def runcall(self, func, /, *args, **kwds):
        """Call func under the debugger and return its result."""
        return self._traced(lambda: func(*args, **kwds))


def _namespaces(globals, locals):
    if globals is None:
        import __main__
        globals = __main__.__dict__
    if locals is None:
        locals = globals
    return globals, locals


_NEVER = object()   # a stop frame that no frame is
_PDB_GLOBALS = globals()


class _NoValue:
    def __repr__(self):
        return "<no value>"


_NO_VALUE = _NoValue()


def run(statement, globals=None, locals=None):
    """Run a statement under a new debugger."""
    Pdb().run(statement, globals, locals)


def runeval(expression, globals=None, locals=None):
    """Evaluate an expression under a new debugger."""
    return Pdb().runeval(expression, globals, locals)


def runcall(*args, **kwds):
    """Call a function under a new debugger."""
    return Pdb().runcall(*args, **kwds)


def set_trace(*, header=None, commands=None):
    """Enter the debugger at the calling frame (what breakpoint() calls by
    default)."""
    pdb = Pdb()
    if header is not None:
        pdb.message(header)
    pdb.set_trace(sys._getframe().f_back)


def post_mortem(t=None):
    """Inspect the frames of a traceback (or of the exception being
    handled) after the fact."""
    if t is None:
        exc = sys.exception() if hasattr(sys, "exception") else None
        if exc is not None:
            t = exc.__traceback__
    elif isinstance(t, BaseException):
        t = t.__traceback__
    if t is None:
        raise ValueError("A valid traceback must be passed if no "
                         "exception is being handled")
    p = Pdb()
    p.reset()
    while t.tb_next is not None:
        t = t.tb_next
    frame = t.tb_frame
    f = frame
    while f.f_back is not None:
        f = f.f_back
    p.botframe = f
    p.interaction(frame)


def pm():
    """Inspect the last uncaught exception (sys.last_exc)."""
    exc = getattr(sys, "last_exc", None)
    if exc is None:
        raise RuntimeError("No last exception to inspect")
    post_mortem(exc)
