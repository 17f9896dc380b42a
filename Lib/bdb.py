"""Debugger framework: follows a program through sys.settrace and calls
user_* hooks wherever the current stepping request or a breakpoint says the
program should stop.  Debuggers are built by subclassing Bdb."""

# Design
# ------
# Between two stops the program runs under one `_Request`: an object naming
# the kind of run the user asked for ("step", "next", "return", "until",
# "breaks") and, for the kinds that are about one frame, that frame.  The
# request answers whether an event in some frame ends the run.  When the
# frame a request is about returns, the request is marked `finished` and
# from then on any event ends the run, so "next" or "return" out of a
# function stops in its caller.
#
# run(), runeval() and runcall() each hand the program over inside a `with
# _Session(...)` block.  Entering it records `_home`: the frames that were
# already running (the frame of that method and all its callers).  They
# belong to whoever started the debugger, so the program never stops in
# them, and the call from such a frame into the program is the debugger
# handing over control, not a call the user stops at.  Leaving the block
# ends tracing and swallows the BdbQuit that ends a quit program.  Code of
# this module is never followed, so the block's own exit runs unseen.
# After set_trace() the set is empty: every frame of the stack is fair game.
#
# Breakpoint objects live in the class-level tables of Breakpoint (every
# breakpoint of the process, by number and by (file, line)).  A Bdb keeps
# only `_places`, the lines it set breakpoints on, as {canonical file: set of
# lines}; a line counts while the class table still has a breakpoint there,
# so deleting a breakpoint needs no bookkeeping here.  A breakpoint set on a
# function is filed under the function's first line (its "def" line, or
# its first decorator's) and matches once the body's first line runs.
#
# While the program is stopped at a return, `_leaving` holds that frame and
# the value it returns, which stack entries of the frame then show.
#
# One method, trace_dispatch, is both the global and every local trace
# function; it hands each event to a dispatch_* method.  A call into a
# frame in which nothing could stop gets no local trace function, so code
# run over with "next" or "continue" is not followed line by line.  Once a
# "continue" has no breakpoint left to stop at, the global trace function
# is removed, the frames set_trace() armed lose their local one, and any
# other frame still traced sheds it at its next event.

import linecache
import sys

__all__ = ["BdbQuit", "Bdb", "Breakpoint"]


class BdbQuit(Exception):
    """Raised in the debugged program to end it when the debugger quits."""


# The dispatch_* method of each event other than "line", which takes no
# argument.
_HANDLERS = {"call": "dispatch_call", "return": "dispatch_return",
             "exception": "dispatch_exception"}


# The namespace of this module: the debugger does not follow its own code
# (such as the end of a run) into the program's events.
_OWN_CODE = globals()


def _outward(frame):
    # frame, then each frame that called it, up to the top of the stack.
    while frame is not None:
        yield frame
        frame = frame.f_back


def _runs_inside(frame, outer):
    """Whether outer is one of frame's callers."""
    return any(caller is outer for caller in _outward(frame.f_back))


class Breakpoint:
    """A breakpoint: a place in a file, with a number, an optional condition,
    an ignore count and a hit count.  The class keeps every breakpoint in
    `bpbynumber` (indexed by number, None for deleted ones and for 0) and in
    `bplist` (keyed by (file, line))."""

    bplist = {}
    bpbynumber = [None]

    def __init__(self, file, line, temporary=False, cond=None, funcname=None):
        self.file = file
        self.line = line
        self.temporary = temporary
        self.cond = cond
        self.funcname = funcname
        self.enabled = True
        self.ignore = 0
        self.hits = 0
        # Numbers follow the table: the next free slot is this one's number.
        self.number = len(Breakpoint.bpbynumber)
        Breakpoint.bpbynumber.append(self)
        Breakpoint.bplist.setdefault((file, line), []).append(self)

    def deleteMe(self):
        """Remove this breakpoint from the class tables."""
        key = (self.file, self.line)
        same_place = Breakpoint.bplist.get(key)
        if same_place is not None:
            if self in same_place:
                same_place.remove(self)
            if not same_place:
                del Breakpoint.bplist[key]
        if self.number < len(Breakpoint.bpbynumber):
            Breakpoint.bpbynumber[self.number] = None

    def enable(self):
        """Mark the breakpoint enabled."""
        self.enabled = True

    def disable(self):
        """Mark the breakpoint disabled."""
        self.enabled = False

    def bpprint(self, out=None):
        """Write bpformat() to out (standard output by default)."""
        print(self.bpformat(), file=sys.stdout if out is None else out)

    def bpformat(self):
        """Describe the breakpoint: number, disposition, whether enabled,
        place, then its condition, ignore count and hits when set."""
        parts = ["%-4dbreakpoint   %s%s at %s:%d" % (
            self.number,
            "del  " if self.temporary else "keep ",
            "yes  " if self.enabled else "no   ",
            self.file, self.line)]
        if self.cond:
            parts.append("\tstop only if %s" % (self.cond,))
        if self.ignore:
            parts.append("\tignore next %d hits" % (self.ignore,))
        if self.hits:
            parts.append("\tbreakpoint already hit %d time%s"
                         % (self.hits, "s" if self.hits > 1 else ""))
        return "\n".join(parts)

    def __str__(self):
        return "breakpoint %s at %s:%s" % (self.number, self.file, self.line)


class _Request:
    """How far the program runs before the next stop.

    kind is one of
      "step"    any event stops;
      "next"    events of `frame` stop, and events of frames that are not
                running inside it (its caller, once it has returned);
      "until"   like "next", but in `frame` itself only from line
                `from_line` on;
      "return"  only the return of `frame` stops;
      "breaks"  only breakpoints stop.
    Once `frame` has returned (`finished`), every event stops.
    """

    __slots__ = ("kind", "frame", "from_line", "finished")

    def __init__(self, kind, frame=None, from_line=0):
        self.kind = kind
        self.frame = frame
        self.from_line = from_line
        self.finished = False

    def ends_in(self, frame):
        """Whether an event in frame ends the run."""
        kind = self.kind
        if kind == "step" or self.finished:
            return True
        if kind == "breaks" or kind == "return":
            return False
        if frame is self.frame:
            return kind == "next" or frame.f_lineno >= self.from_line
        return not _runs_inside(frame, self.frame)


class Bdb:
    """Generic debugger base class."""

    def __init__(self, skip=None, backend="settrace"):
        self.skip = set(skip) if skip else None
        self.backend = backend
        self._places = {}
        self._canon_cache = {}
        self.quitting = False
        self._request = _Request("step")
        self._home = frozenset()
        self._armed = []
        self._leaving = None

    # --- file names ----------------------------------------------------------

    def canonic(self, filename):
        """Return the canonical form of filename: absolute and case-normal;
        names in angle brackets such as "<string>" are returned as they are."""
        if filename.startswith("<") and filename.endswith(">"):
            return filename
        known = self._canon_cache
        if filename not in known:
            import os.path
            known[filename] = os.path.normcase(os.path.abspath(filename))
        return known[filename]

    # --- starting over --------------------------------------------------------

    def reset(self):
        """Prepare a fresh session: no frame belongs to the debugger yet and
        the first event of the program stops."""
        self._request = _Request("step")
        self._home = frozenset()
        self._leaving = None
        self.quitting = False

    # --- trace events ---------------------------------------------------------

    def trace_dispatch(self, frame, event, arg):
        """The trace function: route one event to its dispatch_* method and
        return the local trace function for the frame."""
        if self.quitting:
            return None
        if event == "call" and frame.f_globals is _OWN_CODE:
            return None
        if event != "call" and self._running_free():
            # Nothing can stop the program any more: each frame still
            # reporting to this debugger stops doing so at its next event.
            frame.f_trace = None
            return None
        if event == "line":
            return self.dispatch_line(frame)
        handler = _HANDLERS.get(event)
        if handler is None:
            # c_call, c_return, c_exception and opcode events are not used.
            return self.trace_dispatch
        return getattr(self, handler)(frame, arg)

    def _pause(self, hook, frame, *details):
        # Run a user_* hook; a quit decided there ends the program at once.
        hook(frame, *details)
        if self.quitting:
            raise BdbQuit

    def dispatch_line(self, frame):
        if self.stop_here(frame) or self.break_here(frame):
            self._pause(self.user_line, frame)
        return self.trace_dispatch

    def dispatch_call(self, frame, arg):
        if frame.f_back in self._home:
            # Control passes from the debugger's caller into the program:
            # follow it, but this is no stop of the user's.
            return self.trace_dispatch
        if self.stop_here(frame):
            self._pause(self.user_call, frame, arg)
            return self.trace_dispatch
        return self.trace_dispatch if self.break_anywhere(frame) else None

    def dispatch_return(self, frame, arg):
        request = self._request
        if frame is request.frame:
            # The frame the request was about is leaving: whatever runs
            # next, starting with this return, stops.
            request.finished = True
        if self.stop_here(frame):
            self._leaving = (frame, arg)
            try:
                self._pause(self.user_return, frame, arg)
            finally:
                self._leaving = None
        return self.trace_dispatch

    def dispatch_exception(self, frame, arg):
        if self.stop_here(frame):
            self._pause(self.user_exception, frame, arg)
        return self.trace_dispatch

    # --- deciding whether to stop ------------------------------------------------

    def is_skipped_module(self, module_name):
        """Whether module_name matches one of the skip patterns."""
        if not module_name:
            return False
        import fnmatch
        return any(fnmatch.fnmatch(module_name, pattern)
                   for pattern in self.skip)

    def stop_here(self, frame):
        """Whether the current request stops the program in frame."""
        if frame in self._home:
            return False
        if self.skip is not None and self.is_skipped_module(
                frame.f_globals.get("__name__")):
            return False
        return self._request.ends_in(frame)

    def break_here(self, frame):
        """Whether a breakpoint in effect stops the program at frame's
        current line.  A temporary one that does is passed to do_clear(),
        as the text of its number, to be removed."""
        code = frame.f_code
        filename = self.canonic(code.co_filename)
        marked = self._lines_of(filename)
        if not marked:
            return False
        # The current line first, then where a function breakpoint for the
        # function running in frame would be filed.
        lines = [frame.f_lineno]
        if code.co_firstlineno != frame.f_lineno:
            lines.append(code.co_firstlineno)
        for line in lines:
            if line in marked:
                stopper, used_up = effective(filename, line, frame)
                if stopper is not None:
                    break
        else:
            return False
        if stopper.temporary and used_up:
            self.do_clear("%d" % stopper.number)
        return True

    def break_anywhere(self, frame):
        """Whether any breakpoint is set in frame's file."""
        return bool(self._lines_of(self.canonic(frame.f_code.co_filename)))

    def do_clear(self, arg):
        """Remove a temporary breakpoint that was hit; subclasses decide how."""
        raise NotImplementedError("subclass of bdb must implement do_clear()")

    # --- hooks for subclasses --------------------------------------------------

    def user_call(self, frame, argument_list):
        """Called when the program may stop inside a called function."""

    def user_line(self, frame):
        """Called when the program stops at a line."""

    def user_return(self, frame, return_value):
        """Called when the program stops at a return."""

    def user_exception(self, frame, exc_info):
        """Called when the program stops where an exception was raised."""

    # --- stepping requests ------------------------------------------------------

    def set_step(self):
        """Stop after one line of code."""
        self._request = _Request("step")

    def set_next(self, frame):
        """Stop on the next line in or above frame."""
        self._request = _Request("next", frame)

    def set_return(self, frame):
        """Stop when returning from frame."""
        self._request = _Request("return", frame)

    def set_until(self, frame, lineno=None):
        """Stop at a line of frame numbered lineno or more (by default past
        the current line), or when frame returns."""
        if lineno is None:
            lineno = frame.f_lineno + 1
        self._request = _Request("until", frame, lineno)

    def set_trace(self, frame=None):
        """Begin debugging at frame (by default the frame that called this
        method): the next event there or in any frame above it stops."""
        start = sys._getframe(1) if frame is None else frame
        self.reset()
        # Frames already running get events only through their own f_trace;
        # they are kept so that a "continue" can take it back.
        self._armed = list(_outward(start))
        for running in self._armed:
            running.f_trace = self.trace_dispatch
        sys.settrace(self.trace_dispatch)

    def set_continue(self):
        """Stop only at breakpoints; with none set, stop tracing at all."""
        self._request = _Request("breaks")
        if not self._any_breakpoint():
            sys.settrace(None)
            self._disarm()

    def set_quit(self):
        """Quit: the program gets BdbQuit at its next event."""
        sys.settrace(None)
        self.quitting = True

    # --- breakpoints ------------------------------------------------------------

    def _disarm(self):
        # Take back the local trace function set_trace() gave the frames
        # that were running then.
        armed, self._armed = self._armed, []
        for running in armed:
            if running.f_trace == self.trace_dispatch:
                running.f_trace = None

    def _any_breakpoint(self):
        table = Breakpoint.bplist
        return any((name, n) in table
                   for name, lines in self._places.items() for n in lines)

    def _running_free(self):
        # A "continue" with no breakpoint left to stop at.
        return self._request.kind == "breaks" and not self._any_breakpoint()

    def _lines_of(self, filename):
        # The lines of filename (canonical) where breakpoints this debugger
        # set still exist, in order.
        lines = self._places.get(filename)
        if not lines:
            return []
        table = Breakpoint.bplist
        return sorted(n for n in lines if (filename, n) in table)

    def set_break(self, filename, lineno, temporary=False, cond=None,
                  funcname=None):
        """Set a breakpoint; return an error message, or None on success."""
        filename = self.canonic(filename)
        # The line is looked for in the file as it is now, not as it was
        # when some earlier session read it.
        linecache.checkcache(filename)
        if not linecache.getline(filename, lineno):
            return "Line %s:%d does not exist" % (filename, lineno)
        self._places.setdefault(filename, set()).add(lineno)
        Breakpoint(filename, lineno, temporary, cond, funcname)
        return None

    def clear_break(self, filename, lineno):
        """Delete the breakpoints at filename:lineno; an error message or
        None."""
        filename = self.canonic(filename)
        lines = self._lines_of(filename)
        if not lines:
            return "There are no breakpoints in %s" % filename
        if lineno not in lines:
            return "There is no breakpoint at %s:%d" % (filename, lineno)
        for bp in list(Breakpoint.bplist[filename, lineno]):
            bp.deleteMe()
        return None

    def clear_bpbynumber(self, arg):
        """Delete the breakpoint numbered arg; an error message or None."""
        try:
            self.get_bpbynumber(arg).deleteMe()
        except ValueError as err:
            return str(err)
        return None

    def clear_all_file_breaks(self, filename):
        """Delete every breakpoint in filename; an error message or None."""
        filename = self.canonic(filename)
        lines = self._lines_of(filename)
        self._places.pop(filename, None)
        if not lines:
            return "There are no breakpoints in %s" % filename
        for lineno in lines:
            for bp in list(Breakpoint.bplist[filename, lineno]):
                bp.deleteMe()
        return None

    def clear_all_breaks(self):
        """Delete every breakpoint; an error message or None."""
        if not self.get_all_breaks():
            return "There are no breakpoints"
        for bp in Breakpoint.bpbynumber:
            if bp is not None:
                bp.deleteMe()
        self._places = {}
        return None

    def get_bpbynumber(self, arg):
        """Return the breakpoint numbered arg (a number or its text); raise
        ValueError with the reason when there is none."""
        wanted = _number_in(arg)
        table = Breakpoint.bpbynumber
        # Numbers start at 1; slot 0 of the table is never used.
        if not 0 < wanted < len(table):
            raise ValueError("Breakpoint number %d out of range" % wanted)
        found = table[wanted]
        if found is None:
            raise ValueError("Breakpoint %d already deleted" % wanted)
        return found

    def get_break(self, filename, lineno):
        """Whether a breakpoint is set at filename:lineno."""
        return lineno in self._lines_of(self.canonic(filename))

    def get_breaks(self, filename, lineno):
        """The breakpoints at filename:lineno (a new list)."""
        filename = self.canonic(filename)
        if lineno not in self._lines_of(filename):
            return []
        return list(Breakpoint.bplist[filename, lineno])

    def get_file_breaks(self, filename):
        """The lines of filename that have breakpoints."""
        return self._lines_of(self.canonic(filename))

    def get_all_breaks(self):
        """Every line with a breakpoint, as {canonical file name: lines}."""
        found = {}
        for filename in self._places:
            lines = self._lines_of(filename)
            if lines:
                found[filename] = lines
        return found

    # --- stack display -------------------------------------------------------------

    def get_stack(self, f, t):
        """Return (entries, index): (frame, lineno) pairs from the oldest
        frame the debugger shows down to f, then the entries of traceback t;
        index points at f (at the last entry when f is None)."""
        from_tb = []
        while t is not None:
            from_tb.append((t.tb_frame, t.tb_lineno))
            t = t.tb_next
        # f and its callers, newest first; of the debugger's own stack only
        # the newest frame is shown.
        live = []
        for frame in _outward(f):
            live.append((frame, frame.f_lineno))
            if frame in self._home:
                break
        if live and from_tb and from_tb[0][0] is f:
            # f is where the traceback begins: it is listed there, at the
            # line the exception passed through.
            del live[0]
        entries = live[::-1] + from_tb
        for index, (frame, _) in enumerate(entries):
            if frame is f:
                return entries, index
        return entries, max(len(entries) - 1, 0)

    def format_stack_entry(self, frame_lineno, lprefix=": "):
        """One line of a stack display: "file(line)function()", the value
        being returned after "->" when there is one, then the source line."""
        import reprlib
        frame, lineno = frame_lineno
        code = frame.f_code
        text = "%s(%r)%s()" % (self.canonic(code.co_filename), lineno,
                               code.co_name or "<lambda>")
        leaving = self._leaving
        if leaving is not None and leaving[0] is frame:
            text += "->" + reprlib.repr(leaving[1])
        source = linecache.getline(code.co_filename, lineno, frame.f_globals)
        if source:
            text += lprefix + source.strip()
        return text

    # --- running code under the debugger -------------------------------------------
    # Each method calls into the program from its own frame, which is the
    # oldest entry get_stack() shows.

    def run(self, cmd, globals=None, locals=None):
        """Run cmd (source text or a code object) with exec() under the
        debugger."""
        namespaces = _namespaces(globals, locals)
        with _Session(self):
            exec(cmd, *namespaces)

    def runeval(self, expr, globals=None, locals=None):
        """Evaluate expr with eval() under the debugger; return its value
        (None when the debugger quit)."""
        namespaces = _namespaces(globals, locals)
        with _Session(self):
            return eval(expr, *namespaces)
        return None

    def runctx(self, cmd, globals, locals):
        """run() with both namespaces given (kept for older callers)."""
        self.run(cmd, globals, locals)

    def runcall(self, func, /, *args, **kwds):
        """Call func(*args, **kwds) under the debugger; return its result
        (None when the debugger quit)."""
        with _Session(self):
            return func(*args, **kwds)
        return None


class _Session:
    """A `with` block in which a debugger follows the program it calls.

    Entering starts tracing; the frame holding the block and its callers
    become the debugger's own.  Leaving stops tracing, leaves the debugger
    in the quitting state (so frames that still hold its trace function
    drop it at their next event), and absorbs the BdbQuit that ends a
    program the user quit.  A `return` inside the block that BdbQuit cut
    short falls through to the statement after it.
    """

    __slots__ = ("debugger",)

    def __init__(self, debugger):
        self.debugger = debugger

    def __enter__(self):
        debugger = self.debugger
        debugger.reset()
        debugger._home = frozenset(_outward(sys._getframe(1)))
        sys.settrace(debugger.trace_dispatch)
        return self

    def __exit__(self, kind, error, traceback):
        sys.settrace(None)
        self.debugger.quitting = True
        return kind is not None and issubclass(kind, BdbQuit)


def _namespaces(globals, locals):
    # The namespaces run() and runeval() use: by default the globals of
    # __main__, and the globals again as locals.
    if globals is None:
        globals = sys.modules["__main__"].__dict__
    return globals, (globals if locals is None else locals)


def _number_in(arg):
    # The breakpoint number given as arg (an int or its text); ValueError
    # with the message a user is shown when arg holds none.
    if arg is None or arg == "":
        raise ValueError("Breakpoint number expected")
    try:
        return int(arg)
    except ValueError:
        pass
    raise ValueError("Non-numeric breakpoint number %s" % arg)


def _body_line(code):
    # The line a function's body begins at: the line of its first
    # instruction placed on a line other than the first line of the
    # definition (a one-line function has no other).
    for _, _, line in code.co_lines():
        if line is not None and line != code.co_firstlineno:
            return line
    return code.co_firstlineno


def checkfuncname(b, frame):
    """Whether breakpoint b applies to frame: a line breakpoint when frame is
    at its line, a function breakpoint when frame runs that function and is
    at the first line of its body."""
    if not b.funcname:
        return b.line == frame.f_lineno
    code = frame.f_code
    return code.co_name == b.funcname and frame.f_lineno == _body_line(code)


def effective(file, line, frame):
    """Return (breakpoint, delete_temporary) for the first breakpoint at
    file:line that should stop the program in frame, or (None, None).

    Every enabled breakpoint that applies to the frame counts a hit.  A
    condition that cannot be evaluated stops the program (and the flag is
    then False, so a temporary breakpoint stays)."""
    for bp in Breakpoint.bplist.get((file, line), ()):
        if bp.enabled and checkfuncname(bp, frame):
            bp.hits += 1
            verdict = _condition(bp, frame)
            if verdict is None:
                return bp, False
            if verdict and not _ignored(bp):
                return bp, True
    return None, None


def _condition(bp, frame):
    # True or False as bp's condition holds in frame (True without one);
    # None when evaluating it raised.
    if not bp.cond:
        return True
    try:
        return bool(eval(bp.cond, frame.f_globals, frame.f_locals))
    except Exception:
        return None


def _ignored(bp):
    # Use up one of bp's ignore count, if it has any left.
    if bp.ignore > 0:
        bp.ignore -= 1
        return True
    return False


def set_trace():
    """Debug the code that calls this with a new Bdb, from the next event
    on."""
    Bdb().set_trace(sys._getframe(1))
