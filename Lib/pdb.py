"""A small line-oriented debugger over sys.settrace.

breakpoint() calls set_trace(), which stops in the caller's frame and reads
commands: step (s), next (n), return (r), continue (c), print (p), pp,
where (w, bt), up (u), down (d), args (a), list (l), break (b), clear (cl),
help (h) and quit (q). Any other line is run as a statement in the current
frame; "!" forces that for a line that starts like a command.
"""

# How the debugger is put together.
#
# A Pdb object follows the program through sys.settrace.  What it is doing
# between two stops is one "goal" (`_goal`), sometimes tied to a frame
# (`_goal_frame`):
#   _HELD    the program is stopped; commands run until one of them picks
#            one of the goals below, which ends the stop
#   _ENTER   stop at the first line of the code given to run, runeval or
#            runcall
#   _STEP    stop at the next event of any frame (step)
#   _NEXT    stop at a line of `_goal_frame` or of a frame that called it, or
#            when `_goal_frame` returns (next)
#   _RETURN  stop when `_goal_frame` returns (return)
#   _RUN     stop only at breakpoints (continue)
#   _QUIT    raise BdbQuit at the next event (quit)
# Breakpoints are (file name, line) pairs in the set `_pins`.
#
# A stop is a `_Scene`: the program's frames, newest first (the debugger's
# own frames are never part of it), why the program is stopped ("line",
# "call" or "return" while it runs, "after" for the frames of a traceback),
# how many frames above the newest the focus lies, and where a bare "list"
# carries on.  A frame's line is looked up when it is shown: its current
# line in a running program, the line its traceback entry recorded after
# the fact (the scene then keeps those entries beside the frames).  The
# trace side builds the scene of a running program in `_halt`; post_mortem
# builds one from a traceback.  Both hand it to `interaction`, the one
# method every stop passes through (a subclass may wrap it), which shows
# the scene and runs commands.  After a stop of a running program, `_halt`
# arms every frame of the scene with the local trace function, so that a
# goal on an older frame can still be met after the newer ones return;
# when nothing could stop the program any more (continue without
# breakpoints), tracing is switched off altogether.
#
# Commands come from `_command_lines`: those given to set_trace() first,
# then lines read at the prompt; when the input runs out the debugger quits.
# A line that is not a command is parsed with `ast` and runs in the focused
# frame: a lone expression is evaluated and its value handed to
# sys.displayhook; anything else is compiled as one interactive unit, whose
# expression statements show their values the same way.  All output goes
# through `_put`, which knows each kind of line (plain, error, prompt).
# Skip patterns are compiled into one matcher when the debugger is made.
#
# The file reads top down: source helpers, the module-level entry points,
# the scene and how its frames are gathered, the readers of a typed Python
# line and of the "list" argument, then the Pdb class: goals, trace
# events, when to stop, stops, output, reading commands, the commands, and
# last running code under the debugger.

import sys

__all__ = ["run", "runeval", "runcall", "set_trace", "post_mortem", "pm",
           "Pdb", "BdbQuit"]


# The debugger framework's exception: ending a session raises it in the
# program, and code that catches it from either module sees one class.
from bdb import BdbQuit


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


_MODULE_GLOBALS = globals()

# The goals (see the comment at the top).
_HELD, _ENTER, _STEP, _NEXT, _RETURN, _RUN, _QUIT = (
    "held", "enter", "step", "next", "return", "run", "quit")

# The line shown above the frame when a running program stops at a call or
# a return (a stop at a line has none).
_BANNERS = {"call": "--Call--", "return": "--Return--"}

# Each kind of output as (text before, text after) what is written.
_OUTPUT_KINDS = {
    "plain": ("", "\n"),
    "error": ("*** ", "\n"),
    "prompt": ("", ""),     # the answer is typed on the same line
}


def _default_namespaces(globals, locals):
    if globals is None:
        import __main__
        globals = __main__.__dict__
    return globals, globals if locals is None else locals


def run(statement, globals=None, locals=None):
    """Run a statement under a new debugger."""
    Pdb().run(statement, globals, locals)


def runeval(expression, globals=None, locals=None):
    """Evaluate an expression under a new debugger."""
    return Pdb().runeval(expression, globals, locals)


def runcall(function, /, *args, **kwds):
    """Call a function under a new debugger."""
    return Pdb().runcall(function, *args, **kwds)


def set_trace(*, header=None, commands=None):
    """Enter the debugger at the calling frame (what breakpoint() calls by
    default)."""
    Pdb()._open_at(sys._getframe().f_back, header, commands)


def post_mortem(t=None):
    """Inspect the frames of a traceback (or of the exception being
    handled) after the fact."""
    source = sys.exception() if t is None else t
    tb = source.__traceback__ if isinstance(source, BaseException) else source
    if tb is None:
        raise ValueError("A valid traceback must be passed if no "
                         "exception is being handled")
    Pdb()._look_back(tb)


def pm():
    """Inspect the last uncaught exception (sys.last_exc)."""
    last = getattr(sys, "last_exc", None)
    if last is None:
        raise RuntimeError("No last exception to inspect")
    post_mortem(last)


def _chain(start, link, keep=None):
    # start and each object reached from it through its attribute `link`,
    # until the chain ends (None) or `keep` turns an object down.
    item = start
    while item is not None and (keep is None or keep(item)):
        yield item
        item = getattr(item, link)


def _not_ours(frame):
    return frame.f_globals is not _MODULE_GLOBALS


class _Scene:
    """One stop as the commands see it.

    `frames` holds the program's frames newest first: frames[0] is where
    the program stopped and each next one called the one before.  `depth`
    counts how far the focus (the frame the commands act on) lies above the
    newest frame.  While the program runs, `entries` is None and a frame is
    shown at its current line.  After the fact, `entries` holds the
    traceback entries in the same order as `frames`, and a frame is shown
    at the line its entry recorded, since the frame itself may have moved
    on since.  `why` tells what the newest frame was doing: "line", "call"
    or "return" in a running program (`value` is then what a "return"
    hands back), "after" for a traceback's frames.  `list_from` is the
    first line a bare "list" shows next.
    """

    __slots__ = ("frames", "entries", "why", "value", "depth", "list_from")

    def __init__(self, frames, why, value=None, entries=None):
        self.frames = frames
        self.entries = entries
        self.why = why
        self.value = value
        self.focus_on(0)

    @classmethod
    def running(cls, frame, why, value=None):
        # The program stopped at frame: it and its callers, up to the first
        # frame that belongs to the debugger.
        return cls(tuple(_chain(frame, "f_back", _not_ours)), why, value)

    @classmethod
    def after(cls, tb):
        # What a traceback went through; its entries run oldest first.
        entries = tuple(_chain(tb, "tb_next"))[::-1]
        return cls(tuple(entry.tb_frame for entry in entries), "after",
                   entries=entries)

    @property
    def oldest(self):
        return len(self.frames) - 1

    def line_at(self, depth):
        if self.entries is None:
            return self.frames[depth].f_lineno
        return self.entries[depth].tb_lineno

    def focus_on(self, depth):
        # A new focus; a bare "list" starts over around its line.
        self.depth = depth
        self.list_from = max(1, self.line_at(depth) - 5)

    @property
    def frame(self):
        return self.frames[self.depth]

    @property
    def line(self):
        return self.line_at(self.depth)


def _typed_code(line):
    # A line typed at the prompt as (code, show): show is True when the
    # line is one expression, whose value the caller hands to
    # sys.displayhook; otherwise the code is to be executed.  Parsing the
    # line as a module first takes a compound statement such as
    # "for ...: ..." as it stands, with no rule about how its last block
    # must end.  Several statements are compiled together as one
    # interactive unit, so that each expression statement among them
    # outside a def or class, in a block or not, shows its value as it
    # would at the prompt, and a "global" declaration covers the whole
    # line.  A line with an error in any statement runs none of them.
    import ast
    statements = ast.parse(line, "<stdin>").body
    if len(statements) == 1 and isinstance(statements[0], ast.Expr):
        tree = ast.Expression(statements[0].value)
        return compile(tree, "<stdin>", "eval"), True
    return compile(ast.Interactive(statements), "<stdin>", "single"), False


def _listing_lines(arg):
    # The lines "list ARG" shows, as a range, or None when ARG is not one
    # or two whole numbers.  One number N means the 11 lines around N (none
    # before line 1); "A, B" means lines A to B, except that a B smaller
    # than A counts the lines after A.
    head, comma, tail = arg.partition(",")
    fields = [head, tail] if comma else [head]
    if "," in tail:
        return None
    try:
        numbers = [int(field) for field in fields]
    except ValueError:
        return None
    first = numbers[0]
    if len(numbers) == 1:
        first = max(1, first - 5)
        return range(first, first + 11)
    last = numbers[1]
    if last < first:
        last += first
    return range(first, last + 1)


def _glob_test(patterns):
    # One compiled test for "matches any of these glob patterns", or None
    # when there are none.
    patterns = list(patterns or ())
    if not patterns:
        return None
    import fnmatch
    import re
    return re.compile("|".join(map(fnmatch.translate, patterns))).match


class Pdb:
    """The debugger. stdin and stdout default to sys.stdin and sys.stdout;
    commands are read a line at a time from stdin."""

    prompt = "(Pdb) "

    def __init__(self, completekey="tab", stdin=None, stdout=None, skip=None,
                 nosigint=False, readrc=True, mode=None, backend=None,
                 colorize=False):
        self.stdin = sys.stdin if stdin is None else stdin
        self.stdout = sys.stdout if stdout is None else stdout
        self._skip_test = _glob_test(skip)
        self.mode = mode
        self._pins = set()            # (file name, line) of each breakpoint
        self._pinned_files = frozenset()
        self.lastcmd = ""
        self._ahead = iter(())        # commands to run before the prompt
        self.reset()

    def reset(self):
        """Prepare to debug from scratch: the first line run stops."""
        self._goal, self._goal_frame = _ENTER, None
        self._scene = None

    # --- Goals: what ends the next run of the program ---------------------

    def set_step(self):
        """Stop at the very next event."""
        self._goal, self._goal_frame = _STEP, None

    def set_next(self, frame):
        """Stop at the next line of frame (or of its caller once it has
        returned), or when it returns."""
        self._goal, self._goal_frame = _NEXT, frame

    def set_return(self, frame):
        """Stop when frame returns."""
        self._goal, self._goal_frame = _RETURN, frame

    def set_continue(self):
        """Stop only at breakpoints; with none set, stop tracing."""
        self._goal, self._goal_frame = _RUN, None
        if not self._pins:
            self._untrace()

    def set_quit(self):
        """End debugging: the program gets BdbQuit at its next event."""
        self._goal, self._goal_frame = _QUIT, None
        sys.settrace(None)

    def _untrace(self):
        # Nothing can stop the program any more: drop the global and the
        # local trace functions of the frames the debugger armed.
        sys.settrace(None)
        if self._scene is not None:
            for frame in self._scene.frames:
                frame.f_trace = None

    def _free_running(self):
        # True once the goal can no longer be met: continue with no
        # breakpoints left.
        return self._goal == _RUN and not self._pins

    # --- Trace events --------------------------------------------------------
    # One method serves as the global and every local trace function.  It
    # gives back the local trace function for the frame: itself to keep
    # following the frame, None to stop following it.

    def _on_event(self, frame, event, arg):
        if self._goal == _QUIT:
            raise BdbQuit
        if event == "call":
            return self._on_call(frame)
        if self._free_running():
            frame.f_trace = None
            return None
        if event == "line":
            if self.stop_here(frame) or self.break_here(frame):
                return self._halt(frame, "line")
        elif event == "return":
            if self._stops_at_return(frame):
                return self._halt(frame, "return", arg)
        # Exceptions do not stop the program; it keeps its goal.
        return self._on_event

    def _on_call(self, frame):
        if self._hidden(frame):
            return None
        goal = self._goal
        if goal == _STEP:
            return self._halt(frame, "call")
        if goal == _ENTER or frame is self._goal_frame or self.break_anywhere(frame):
            return self._on_event
        # A newer frame than the goal's: only a breakpoint could stop in it.
        return None

    def _stops_at_return(self, frame):
        goal = self._goal
        wanted = goal == _STEP or (goal in (_NEXT, _RETURN) and
                                   frame is self._goal_frame)
        return wanted and not self._hidden(frame)

    # --- When to stop ----------------------------------------------------------

    def _hidden(self, frame):
        # Frames never stopped in: the debugger's own, and those of modules
        # whose names match a skip pattern.
        globals = frame.f_globals
        if globals is _MODULE_GLOBALS:
            return True
        if self._skip_test is None:
            return False
        return self.is_skipped_module(globals.get("__name__"))

    def is_skipped_module(self, module_name):
        """Whether module_name matches one of the skip patterns."""
        test = self._skip_test
        if test is None or not isinstance(module_name, str) or not module_name:
            return False
        return test(module_name) is not None

    def stop_here(self, frame):
        """Whether the current goal stops at a line of frame."""
        if self._hidden(frame):
            return False
        goal = self._goal
        if goal in (_ENTER, _STEP):
            return True
        if goal == _NEXT:
            # The goal frame itself, or one of its callers after it returned.
            older = self._goal_frame
            while older is not None:
                if older is frame:
                    return True
                older = older.f_back
        return False

    def break_here(self, frame):
        """Whether a breakpoint is set at frame's current line."""
        return (frame.f_code.co_filename, frame.f_lineno) in self._pins

    def break_anywhere(self, frame):
        """Whether any breakpoint is set in frame's file."""
        return frame.f_code.co_filename in self._pinned_files

    def _pins_changed(self):
        self._pinned_files = frozenset(name for name, _ in self._pins)

    # --- Stops ---------------------------------------------------------------

    def set_trace(self, frame=None):
        """Start debugging from frame (the caller's by default): stop there
        now."""
        self._open_at(sys._getframe().f_back if frame is None else frame)

    def _open_at(self, frame, header=None, commands=None):
        # How set_trace() and breakpoint() come in: the header is shown,
        # then the program stops at frame, which is running now, and the
        # commands given run before anything is read at the prompt.
        if header is not None:
            self.message(header)
        if commands:
            self._ahead = iter(commands)
        self._halt(frame, "line")

    def _halt(self, frame, why, value=None):
        # The running program stops at frame (see _Scene for `why` and
        # `value`).  Once the commands have picked a goal, this returns the
        # local trace function for frame, or raises BdbQuit on a quit.
        scene = _Scene.running(frame, why, value)
        self.interaction(scene)
        if (why == "return" and self._goal in (_NEXT, _RETURN)
                and self._goal_frame is frame):
            # next or return given at this frame's own return: go on to the
            # next line of its caller.
            self._goal, self._goal_frame = _NEXT, frame.f_back
        if self._goal == _QUIT:
            raise BdbQuit
        if self._free_running():
            return None
        # The goal may be met in any frame on show or in one it calls.
        for shown in scene.frames:
            shown.f_trace = self._on_event
        sys.settrace(self._on_event)
        return self._on_event

    def _look_back(self, tb):
        # After the fact: the traceback's frames, the failing one in focus.
        # Such a frame may have moved on (or still be running), so each is
        # shown at the line its traceback entry recorded.  Nothing is
        # resumed afterwards: there is nothing left to run.
        self.interaction(_Scene.after(tb))

    def interaction(self, scene):
        """Every stop passes through here: show the frame in focus, then run
        commands until one of them ends the stop."""
        self._scene = scene
        try:
            banner = _BANNERS.get(scene.why)
            if banner is not None:
                self.message(banner)
            self._show_frame(scene.depth)
            self.cmdloop()
        finally:
            self._scene = None

    # --- Output ----------------------------------------------------------------

    def _put(self, kind, text):
        # Everything the user sees is written here, shaped by its kind (see
        # _OUTPUT_KINDS).  A prompt is pushed out at once since the user
        # answers it; the stream need not have flush().
        before, after = _OUTPUT_KINDS[kind]
        self.stdout.write(before + str(text) + after)
        if kind == "prompt":
            flush = getattr(self.stdout, "flush", None)
            if flush is not None:
                flush()

    def message(self, msg):
        """Show msg as one line of output."""
        self._put("plain", msg)

    def error(self, msg):
        """Show msg as one line reporting a problem."""
        self._put("error", msg)

    def _show_frame(self, depth):
        # The frame `depth` levels above the newest as a heading,
        # file(line)function(), marked "> " when it has the focus ("  "
        # otherwise) and followed by "->" and the value handed back when it
        # is the newest frame stopped at its return; then, on a row of its
        # own, "-> " and the source line it is shown at.
        scene = self._scene
        code = scene.frames[depth].f_code
        line = scene.line_at(depth)
        mark = "> " if depth == scene.depth else "  "
        heading = "%s%s(%s)%s()" % (mark, code.co_filename, line, code.co_name)
        if depth == 0 and scene.why == "return":
            heading += "->" + repr(scene.value)
        rows = [heading]
        source = _getline(code.co_filename, line).strip()
        if source:
            rows.append("-> " + source)
        self.message("\n".join(rows))

    # --- Reading and running commands --------------------------------------

    def cmdloop(self, intro=None):
        """Run commands (those given to set_trace(commands=...) first, then
        lines read at the prompt) until one of them resumes the program.
        When the input runs out, the debugger quits."""
        if intro:
            self.message(intro)
        self._goal, self._goal_frame = _HELD, None
        for line in self._command_lines():
            self.onecmd(line)
            if self._goal != _HELD:
                return
        self._input_ended()

    def _command_lines(self):
        # Commands left over from set_trace() stay in _ahead for a later
        # stop when one of them resumes the program.
        for line in self._ahead:
            yield line
        while True:
            self._put("prompt", self.prompt)
            line = self.stdin.readline()
            if not line:          # readline() gives "" only at the end
                return
            yield line

    def _input_ended(self):
        # The prompt left its line open; close it, then quit.
        self.message("")
        self.set_quit()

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
        """Run line as Python in the focused frame; the value of an
        expression statement is shown as at the interactive prompt."""
        frame = self._scene.frame
        space = frame.f_globals, frame.f_locals
        try:
            code, show = _typed_code(line)
            if show:
                sys.displayhook(eval(code, *space))
            else:
                exec(code, *space)
        except BaseException as exc:
            self._report_error(exc)

    def _report_error(self, exc):
        text = str(exc)
        self.error(type(exc).__name__ + (": " + text if text else ""))

    def _eval(self, arg):
        frame = self._scene.frame
        return eval(arg, frame.f_globals, frame.f_locals)

    # --- Commands -----------------------------------------------------
    # A command that resumes the program picks its goal; that ends the stop.

    def do_step(self, arg):
        """s(tep): run the current line, stopping at the first line of a
        called function or at the next line."""
        self.set_step()

    def do_next(self, arg):
        """n(ext): run until the next line of the current function or its
        return."""
        self.set_next(self._scene.frame)

    def do_return(self, arg):
        """r(eturn): run until the current function returns."""
        self.set_return(self._scene.frame)

    def do_continue(self, arg):
        """c(ont(inue)): run until a breakpoint."""
        self.set_continue()

    def do_quit(self, arg):
        """q(uit): quit the debugger; the program ends with BdbQuit."""
        self.set_quit()

    def do_EOF(self, arg):
        """EOF: the end of the input quits, as q(uit) does."""
        self._input_ended()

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
        frame = self._scene.frame
        co = frame.f_code
        names = co.co_varnames[:co.co_argcount + co.co_kwonlyargcount +
                               bool(co.co_flags & 4) + bool(co.co_flags & 8)]
        loc = frame.f_locals
        for name in names:
            if name in loc:
                self.message("%s = %r" % (name, loc[name]))
            else:
                self.message("%s = *** undefined ***" % name)

    def do_where(self, arg):
        """w(here): print the stack, most recent frame last; ">" marks the
        current frame."""
        for depth in reversed(range(len(self._scene.frames))):
            self._show_frame(depth)

    def _frame_count(self, arg):
        # How many frames "up" or "down" moves: one without an argument,
        # else a positive whole number.  Anything else is reported and
        # gives None.
        if not arg:
            return 1
        try:
            count = int(arg)
        except ValueError:
            count = 0
        if count > 0:
            return count
        self.error("Invalid frame count (%s)" % arg)
        return None

    def _refocus(self, depth, at_end):
        # Move the focus to `depth`, kept within the stack; a move that
        # gets nowhere reports the end the focus is already at.
        scene = self._scene
        depth = min(max(depth, 0), scene.oldest)
        if depth == scene.depth:
            self.error(at_end)
            return
        scene.focus_on(depth)
        self._show_frame(depth)

    def do_up(self, arg):
        """u(p) [count]: move the current frame count levels up (to older
        frames)."""
        count = self._frame_count(arg)
        if count is not None:
            self._refocus(self._scene.depth + count, "Oldest frame")

    def do_down(self, arg):
        """d(own) [count]: move the current frame count levels down (to
        newer frames)."""
        count = self._frame_count(arg)
        if count is not None:
            self._refocus(self._scene.depth - count, "Newest frame")

    def do_list(self, arg):
        """l(ist) [first[, last]]: list source lines: 11 around the current
        line, then the following 11; or the given range."""
        scene = self._scene
        if arg:
            lines = _listing_lines(arg)
            if lines is None:
                self.error("Error in argument: %r" % arg)
                return
        else:
            lines = range(scene.list_from, scene.list_from + 11)
        self._show_source(scene.frame.f_code.co_filename, lines)

    def do_longlist(self, arg):
        """ll | longlist: list the whole current function."""
        co = self._scene.frame.f_code
        last = co.co_firstlineno
        for _, _, line in co.co_lines():
            if line is not None and line > last:
                last = line
        self._show_source(co.co_filename, range(co.co_firstlineno, last + 1))

    def _show_source(self, filename, lines):
        # Each line of the range gets a gutter: its number right-aligned in
        # three columns and padded to four, "B" where a breakpoint is set,
        # "->" at the focused frame's line.  A bare "list" goes on after
        # the range, or from the end of the file when the listing reached
        # it (a listing that showed nothing leaves that rule aside).
        scene = self._scene
        here = scene.line
        scene.list_from = lines.stop
        for number in lines:
            text = _getline(filename, number)
            if not text:
                if number != lines.start:
                    scene.list_from = number
                break
            gutter = "{:<4}{}{}".format("%3d" % number,
                                        "B" if (filename, number) in self._pins else " ",
                                        "->" if number == here else "")
            self.message(gutter + "\t" + text.rstrip("\n"))

    def _split_location(self, arg):
        # "file:rest" names a file; otherwise the focused frame's file.
        colon = arg.rfind(":")
        if colon > 0:
            return arg[:colon].strip(), arg[colon + 1:].strip()
        return self._scene.frame.f_code.co_filename, arg

    def do_break(self, arg):
        """b(reak) [[file:]lineno | function]: set a breakpoint; without an
        argument, list the breakpoints."""
        if not arg:
            for number, (filename, lineno) in enumerate(sorted(self._pins), 1):
                self.message("Breakpoint %d at %s:%d" % (number, filename, lineno))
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
        # The frames on show get the local trace function when the program
        # resumes, so a breakpoint in a running function is met too.
        self._pins.add((filename, lineno))
        self._pins_changed()
        self.message("Breakpoint %d at %s:%d" % (len(self._pins), filename, lineno))

    def do_clear(self, arg):
        """cl(ear) [[file:]lineno]: clear a breakpoint, or all of them."""
        if not arg:
            self._pins.clear()
            self._pins_changed()
            self.message("Deleted all breakpoints")
            return
        filename, arg = self._split_location(arg)
        try:
            lineno = int(arg)
        except ValueError:
            self.error("Invalid line number (%s)" % arg)
            return
        pin = (filename, lineno)
        if pin not in self._pins:
            self.error("There is no breakpoint at %s:%d" % pin)
            return
        self._pins.discard(pin)
        self._pins_changed()
        self.message("Deleted breakpoint at %s:%d" % pin)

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

    # --- Running code under the debugger ---------------------------------------

    def _debug(self, work):
        # Trace while work() runs, from its first line on; a quit ends it
        # quietly.
        self.reset()
        sys.settrace(self._on_event)
        try:
            return work()
        except BdbQuit:
            return None
        finally:
            sys.settrace(None)

    def run(self, cmd, globals=None, locals=None):
        """Run a statement (text or code object) under the debugger,
        stopping at its first line."""
        globals, locals = _default_namespaces(globals, locals)
        if isinstance(cmd, str):
            cmd = compile(cmd, "<string>", "exec")
        self._debug(lambda: exec(cmd, globals, locals))

    def runeval(self, expr, globals=None, locals=None):
        """Evaluate an expression under the debugger and return its value."""
        globals, locals = _default_namespaces(globals, locals)
        if isinstance(expr, str):
            expr = compile(expr, "<string>", "eval")
        return self._debug(lambda: eval(expr, globals, locals))

    def runcall(self, func, /, *args, **kwds):
        """Call func under the debugger and return its result."""
        return self._debug(lambda: func(*args, **kwds))
