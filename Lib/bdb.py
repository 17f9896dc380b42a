"""Debugger framework: follows a program through sys.settrace and calls
user_* hooks wherever the current stepping request or a breakpoint says the
program should stop.  Debuggers are built by subclassing Bdb."""

# Design
# ------
# A Bdb keeps one "request": what ends the program's current run.  It is
# the pair (`_mode`, `_anchor`): the mode is one of the small ints below and
# the anchor is the frame the request is about (or None).
#   _STEP      stop at the next event of any frame
#   _OVER      stop at lines of the anchor frame, at its return, and at any
#              frame that is not running below it (set_next)
#   _OUT       stop at the anchor's return only (set_return), then step
#   _UNTIL     like _OVER, but lines of the anchor stop only from
#              `_min_line` on (set_until)
#   _BREAKS    stop only at breakpoints (set_continue)
# `_floor` is the newest frame the debugger must never stop in: the frame
# that called run()/runcall() (None when set_trace() started from the top).
# `quitting` turns every later event into BdbQuit.
#
# Breakpoints live in two places: Breakpoint's class-level tables (all
# breakpoints of the process, by number and by (file, line)), and each
# Bdb's `_lines_by_file` (canonical file name -> sorted list of lines),
# which is what get_all_breaks() returns and what the fast "any breakpoint
# in this file?" test reads.
#
# One method, trace_dispatch, is both the global and every local trace
# function; it hands each event to a dispatch_* method.  A call into a
# frame in which nothing could stop gets no local trace function, so code
# run over with "next" or "continue" is not followed line by line.

import sys

__all__ = ["BdbQuit", "Bdb", "Breakpoint"]

_STEP, _OVER, _OUT, _UNTIL, _BREAKS = range(5)


class BdbQuit(Exception):
    """Raised in the debugged program to end it when the debugger quits."""


class Bdb:
    """Generic debugger base class."""

    def __init__(self, skip=None, backend="settrace"):
        self.skip = set(skip) if skip else None
        self.backend = backend
        self._lines_by_file = {}
        self._canon_cache = {}
        self.quitting = False
        self.currentbp = None
        self._mode = _STEP
        self._anchor = None
        self._min_line = 0
        self._floor = None
        self._started = False

    # --- file names ----------------------------------------------------------

    def canonic(self, filename):
        """Return the canonical form of filename: absolute and case-normal;
        names in angle brackets such as "<string>" are returned as they are."""
        if filename.startswith("<") and filename.endswith(">"):
            return filename
        known = self._canon_cache.get(filename)
        if known is None:
            import os.path
            known = os.path.normcase(os.path.abspath(filename))
            self._canon_cache[filename] = known
        return known

    # --- starting over --------------------------------------------------------

    def reset(self):
        """Forget where the last run stopped; the next run stops at once."""
        import linecache
        linecache.checkcache()
        self._floor = None
        self._started = False
        self.quitting = False
        self._aim(_STEP, None)

    def _aim(self, mode, anchor, min_line=0):
        self._mode = mode
        self._anchor = anchor
        self._min_line = min_line

    # --- trace events ---------------------------------------------------------

    def trace_dispatch(self, frame, event, arg):
        """The trace function: route one event to its dispatch_* method and
        return the local trace function for the frame."""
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
        # c_call, c_return, c_exception and opcode events are not used.
        return self.trace_dispatch

    def dispatch_line(self, frame):
        if self.stop_here(frame) or self.break_here(frame):
            self.user_line(frame)
            if self.quitting:
                raise BdbQuit
        return self.trace_dispatch

    def dispatch_call(self, frame, arg):
        if not self._started:
            # The first call is the code given to run(); its caller is the
            # debugger's own frame, never stopped in.
            self._started = True
            if self._floor is None:
                self._floor = frame.f_back
            return self.trace_dispatch
        if not (self.stop_here(frame) or self.break_anywhere(frame)):
            return None
        if self.stop_here(frame):
            self.user_call(frame, arg)
            if self.quitting:
                raise BdbQuit
        return self.trace_dispatch

    def dispatch_return(self, frame, arg):
        anchored = frame is self._anchor
        if self.stop_here(frame) or anchored:
            if not self._in_skipped(frame):
                self.user_return(frame, arg)
                if self.quitting:
                    raise BdbQuit
            if anchored and frame is self._anchor and self._mode != _BREAKS:
                # The frame the request was about is gone: stop at the next
                # event of its caller.
                self._aim(_STEP, None)
        return self.trace_dispatch

    def dispatch_exception(self, frame, arg):
        if self.stop_here(frame):
            self.user_exception(frame, arg)
            if self.quitting:
                raise BdbQuit
        return self.trace_dispatch

    # --- deciding whether to stop ------------------------------------------------

    def is_skipped_module(self, module_name):
        """Whether module_name matches one of the skip patterns."""
        if not module_name:
            return False
        import fnmatch
        for pattern in self.skip:
            if fnmatch.fnmatch(module_name, pattern):
                return True
        return False

    def _in_skipped(self, frame):
        return (self.skip is not None
                and self.is_skipped_module(frame.f_globals.get("__name__")))

    def _below(self, frame, older):
        # Whether `older` is one of frame's callers.
        frame = frame.f_back
        while frame is not None:
            if frame is older:
                return True
            frame = frame.f_back
        return False

    def stop_here(self, frame):
        """Whether the current request stops the program in frame."""
        floor = self._floor
        if floor is not None and (frame is floor or self._below(floor, frame)):
            return False
        if self._in_skipped(frame):
            return False
        mode = self._mode
        if mode == _STEP:
            return True
        if mode == _BREAKS:
            return False
        anchor = self._anchor
        if frame is anchor:
            if mode == _OUT:
                return False
            if mode == _UNTIL:
                return frame.f_lineno >= self._min_line
            return True
        if mode == _OUT:
            return False
        # _OVER and _UNTIL: frames running below the anchor are passed over.
        return not self._below(frame, anchor)

    def break_here(self, frame):
        """Whether an effective breakpoint stops the program at frame's
        current line; records it in `currentbp` and removes it when it was
        temporary."""
        filename = self.canonic(frame.f_code.co_filename)
        lines = self._lines_by_file.get(filename)
        if not lines:
            return False
        lineno = frame.f_lineno
        if lineno not in lines:
            # A breakpoint set by function name sits on the def line.
            lineno = frame.f_code.co_firstlineno
            if lineno not in lines:
                return False
        bp, drop = effective(filename, lineno, frame)
        if bp is None:
            return False
        self.currentbp = bp.number
        if drop and bp.temporary:
            self.do_clear(str(bp.number))
        return True

    def break_anywhere(self, frame):
        """Whether any breakpoint is set in frame's file."""
        return self.canonic(frame.f_code.co_filename) in self._lines_by_file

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
        self._aim(_STEP, None)

    def set_next(self, frame):
        """Stop on the next line in or above frame."""
        self._aim(_OVER, frame)

    def set_return(self, frame):
        """Stop when returning from frame."""
        self._aim(_OUT, frame)

    def set_until(self, frame, lineno=None):
        """Stop at a line of frame numbered lineno or more (by default past
        the current line), or when frame returns."""
        if lineno is None:
            lineno = frame.f_lineno + 1
        self._aim(_UNTIL, frame, lineno)

    def set_trace(self, frame=None):
        """Start debugging from frame (the caller's by default)."""
        if frame is None:
            frame = sys._getframe().f_back
        self.reset()
        self._started = True
        walk = frame
        while walk is not None:
            walk.f_trace = self.trace_dispatch
            walk = walk.f_back
        self.set_step()
        sys.settrace(self.trace_dispatch)

    def set_continue(self):
        """Stop only at breakpoints; with none set, stop tracing at all."""
        self._aim(_BREAKS, None)
        if not self._lines_by_file:
            sys.settrace(None)
            frame = sys._getframe().f_back
            floor = self._floor
            while frame is not None and frame is not floor:
                frame.f_trace = None
                frame = frame.f_back

    def set_quit(self):
        """Quit: the program gets BdbQuit at its next event."""
        self._aim(_BREAKS, None)
        self.quitting = True
        sys.settrace(None)

    # --- breakpoints ------------------------------------------------------------

    def set_break(self, filename, lineno, temporary=False, cond=None,
                  funcname=None):
        """Set a breakpoint; return an error message, or None on success."""
        import linecache
        filename = self.canonic(filename)
        if not linecache.getline(filename, lineno):
            return "Line %s:%d does not exist" % (filename, lineno)
        lines = self._lines_by_file.setdefault(filename, [])
        if lineno not in lines:
            lines.append(lineno)
            lines.sort()
        Breakpoint(filename, lineno, temporary, cond, funcname)
        return None

    def _forget_line(self, filename, lineno):
        # Drop lineno from the file's list once no breakpoint is left there.
        if (filename, lineno) in Breakpoint.bplist:
            return
        lines = self._lines_by_file.get(filename)
        if lines is None:
            return
        if lineno in lines:
            lines.remove(lineno)
        if not lines:
            del self._lines_by_file[filename]

    def clear_break(self, filename, lineno):
        """Delete the breakpoints at filename:lineno; an error message or
        None."""
        filename = self.canonic(filename)
        if filename not in self._lines_by_file:
            return "There are no breakpoints in %s" % filename
        if lineno not in self._lines_by_file[filename]:
            return "There is no breakpoint at %s:%d" % (filename, lineno)
        for bp in list(Breakpoint.bplist.get((filename, lineno), ())):
            bp.deleteMe()
        self._forget_line(filename, lineno)
        return None

    def clear_bpbynumber(self, arg):
        """Delete the breakpoint numbered arg; an error message or None."""
        try:
            bp = self.get_bpbynumber(arg)
        except ValueError as err:
            return str(err)
        bp.deleteMe()
        self._forget_line(bp.file, bp.line)
        return None

    def clear_all_file_breaks(self, filename):
        """Delete every breakpoint in filename; an error message or None."""
        filename = self.canonic(filename)
        lines = self._lines_by_file.pop(filename, None)
        if lines is None:
            return "There are no breakpoints in %s" % filename
        for lineno in lines:
            for bp in list(Breakpoint.bplist.get((filename, lineno), ())):
                bp.deleteMe()
        return None

    def clear_all_breaks(self):
        """Delete every breakpoint; an error message or None."""
        if not self._lines_by_file:
            return "There are no breakpoints"
        for bp in Breakpoint.bpbynumber:
            if bp is not None:
                bp.deleteMe()
        self._lines_by_file = {}
        return None

    def get_bpbynumber(self, arg):
        """Return the breakpoint numbered arg (a number or its text); raise
        ValueError with the reason when there is none."""
        if not arg:
            raise ValueError("Breakpoint number expected")
        try:
            number = int(arg)
        except ValueError:
            raise ValueError("Non-numeric breakpoint number %s" % arg) from None
        try:
            bp = Breakpoint.bpbynumber[number]
        except IndexError:
            raise ValueError("Breakpoint number %d out of range" % number) from None
        if bp is None:
            raise ValueError("Breakpoint %d already deleted" % number)
        return bp

    def get_break(self, filename, lineno):
        """Whether a breakpoint is set at filename:lineno."""
        lines = self._lines_by_file.get(self.canonic(filename))
        return lines is not None and lineno in lines

    def get_breaks(self, filename, lineno):
        """The breakpoints at filename:lineno (a new list)."""
        filename = self.canonic(filename)
        lines = self._lines_by_file.get(filename)
        if lines is None or lineno not in lines:
            return []
        return list(Breakpoint.bplist.get((filename, lineno), ()))

    def get_file_breaks(self, filename):
        """The lines of filename that have breakpoints."""
        return list(self._lines_by_file.get(self.canonic(filename), ()))

    def get_all_breaks(self):
        """Every line with a breakpoint, as {canonical file name: lines}."""
        return self._lines_by_file

    # --- stack display -------------------------------------------------------------

    def get_stack(self, f, t):
        """Return (entries, index): (frame, lineno) pairs from the oldest
        frame the debugger shows down to f, then the entries of traceback t;
        index points at f (at the last entry when f is None)."""
        entries = []
        if t is not None and t.tb_frame is f:
            f = None
        frame = f
        floor = self._floor
        while frame is not None:
            entries.append((frame, frame.f_lineno))
            if frame is floor:
                break
            frame = frame.f_back
        entries.reverse()
        here = len(entries) - 1
        while t is not None:
            entries.append((t.tb_frame, t.tb_lineno))
            t = t.tb_next
        if f is None:
            here = len(entries) - 1
        return entries, max(here, 0)

    def format_stack_entry(self, frame_lineno, lprefix=": "):
        """One line of a stack display: "file(line)function()", the value
        being returned after "->" when there is one, then the source line."""
        import linecache
        import reprlib
        frame, lineno = frame_lineno
        code = frame.f_code
        text = "%s(%r)%s()" % (self.canonic(code.co_filename), lineno,
                               code.co_name or "<lambda>")
        local_vars = frame.f_locals
        if "__return__" in local_vars:
            text += "->" + reprlib.repr(local_vars["__return__"])
        source = linecache.getline(code.co_filename, lineno, frame.f_globals)
        if source:
            text += lprefix + source.strip()
        return text

    # --- running code under the debugger -------------------------------------------

    def run(self, cmd, globals=None, locals=None):
        """Run cmd (source text or a code object) with exec() under the
        debugger."""
        if globals is None:
            import __main__
            globals = __main__.__dict__
        if locals is None:
            locals = globals
        if isinstance(cmd, str):
            cmd = compile(cmd, "<string>", "exec")
        self.reset()
        sys.settrace(self.trace_dispatch)
        try:
            exec(cmd, globals, locals)
        except BdbQuit:
            pass
        finally:
            self.quitting = True
            sys.settrace(None)

    def runeval(self, expr, globals=None, locals=None):
        """Evaluate expr with eval() under the debugger; return its value
        (None when the debugger quit)."""
        if globals is None:
            import __main__
            globals = __main__.__dict__
        if locals is None:
            locals = globals
        self.reset()
        sys.settrace(self.trace_dispatch)
        try:
            return eval(expr, globals, locals)
        except BdbQuit:
            return None
        finally:
            self.quitting = True
            sys.settrace(None)

    def runctx(self, cmd, globals, locals):
        """run() with both namespaces given (kept for older callers)."""
        self.run(cmd, globals, locals)

    def runcall(self, func, /, *args, **kwds):
        """Call func(*args, **kwds) under the debugger; return its result
        (None when the debugger quit)."""
        self.reset()
        sys.settrace(self.trace_dispatch)
        try:
            return func(*args, **kwds)
        except BdbQuit:
            return None
        finally:
            self.quitting = True
            sys.settrace(None)


def set_trace():
    """Start debugging with a Bdb instance from the caller's frame."""
    Bdb().set_trace(sys._getframe().f_back)


class Breakpoint:
    """A breakpoint: a place in a file, with a number, an optional condition,
    an ignore count and a hit count.  The class keeps every breakpoint in
    `bpbynumber` (indexed by number, None for deleted ones and for 0) and in
    `bplist` (keyed by (file, line))."""

    _next_number = 1
    bplist = {}
    bpbynumber = [None]

    def __init__(self, file, line, temporary=False, cond=None, funcname=None):
        self.funcname = funcname
        self._first_line_seen = None
        self.file = file
        self.line = line
        self.temporary = temporary
        self.cond = cond
        self.enabled = True
        self.ignore = 0
        self.hits = 0
        cls = Breakpoint
        self.number = cls._next_number
        cls._next_number += 1
        cls.bpbynumber.append(self)
        cls.bplist.setdefault((file, line), []).append(self)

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


def checkfuncname(b, frame):
    """Whether breakpoint b applies to frame: a line breakpoint when frame is
    at its line, a function breakpoint when frame runs that function and is
    at its first executable line."""
    if not b.funcname:
        return b.line == frame.f_lineno
    code = frame.f_code
    if code.co_name != b.funcname:
        return False
    if b._first_line_seen is None:
        # The first line event seen in the function is its first
        # executable line.
        b._first_line_seen = frame.f_lineno
    return b._first_line_seen == frame.f_lineno


def effective(file, line, frame):
    """Return (breakpoint, delete_temporary) for the first breakpoint at
    file:line that should stop the program in frame, or (None, None).

    Every enabled breakpoint that applies to the frame counts a hit.  A
    condition that cannot be evaluated stops the program (and the flag is
    then False, so a temporary breakpoint stays)."""
    for bp in Breakpoint.bplist.get((file, line), ()):
        if not bp.enabled or not checkfuncname(bp, frame):
            continue
        bp.hits += 1
        if bp.cond:
            try:
                wanted = eval(bp.cond, frame.f_globals, frame.f_locals)
            except Exception:
                return bp, False
            if not wanted:
                continue
        if bp.ignore > 0:
            bp.ignore -= 1
            continue
        return bp, True
    return None, None
