"""Capture, format and print stack traces and exceptions."""

# How this module is put together
# -------------------------------
# Work happens in two stages.
#
# Capture.  A traceback chain or a frame chain is walked into FrameSummary
# records (file, span of the failing instruction, function name, optional
# locals; the source text is read from linecache on demand) that a
# StackSummary list holds.  An exception together with everything it links
# to (cause, context, group members) becomes a graph of TracebackException
# nodes.  The graph is built with an explicit stack of pending nodes, and a
# set of ids of exceptions already taken keeps a cyclic chain finite, so a
# chain of any length costs no Python recursion.
#
# Rendering.  Captured objects turn into lines of text.  StackSummary.format
# folds runs of identical entries; _show_source draws the source of an
# entry with its underline; TracebackException._draw walks a cause/context
# chain oldest first and draws exception groups as nested boxes, each level
# of nesting prefixing its lines with a margin (_margined).  Group nesting is
# bounded by max_group_depth, so that recursion stays shallow.
#
# The module-level functions are thin wrappers over those two stages.

import sys
import linecache

__all__ = ['extract_stack', 'extract_tb', 'format_exception',
           'format_exception_only', 'format_list', 'format_stack',
           'format_tb', 'print_exc', 'format_exc', 'print_exception',
           'print_last', 'print_stack', 'print_tb', 'clear_frames',
           'FrameSummary', 'StackSummary', 'TracebackException',
           'walk_stack', 'walk_tb', 'print_list']

# Entries of a run of identical lines shown before the rest is counted.
_RUN_SHOWN = 3

_CAUSE_TEXT = ("\nThe above exception was the direct cause "
               "of the following exception:\n\n")
_CONTEXT_TEXT = ("\nDuring handling of the above exception, "
                 "another exception occurred:\n\n")

_BOX_RULE = "+------------------------------------\n"

# Marks an argument the caller left out (None is a meaningful value).
_ABSENT = object()


def _text_of(obj, kind, conv=str):
    """conv(obj), or a placeholder naming `kind` when that raises."""
    try:
        return conv(obj)
    except Exception:
        return '<%s %s() failed>' % (kind, conv.__name__)


def _exc_and_tb(exc, value, tb):
    """Sort out the (exc, value, tb) forms the functions accept."""
    if (value is _ABSENT) != (tb is _ABSENT):
        raise ValueError("Both or neither of value and tb must be given")
    if value is not _ABSENT:
        return value, tb
    if exc is None:
        return None, None
    if isinstance(exc, BaseException):
        return exc, exc.__traceback__
    raise TypeError('Exception expected for value, %s found'
                    % type(exc).__name__)


def _out(file):
    return sys.stderr if file is None else file


# ---- module-level functions ----------------------------------------------

def print_list(extracted_list, file=None):
    """Print the entries of extract_tb() or extract_stack() output."""
    file = _out(file)
    for chunk in StackSummary.from_list(extracted_list).format():
        print(chunk, file=file, end="")


def format_list(extracted_list):
    """Lines ready for printing, one per entry of a list of frames."""
    return StackSummary.from_list(extracted_list).format()


def print_tb(tb, limit=None, file=None):
    """Print the entries of a traceback, outermost call first."""
    print_list(extract_tb(tb, limit=limit), file=file)


def format_tb(tb, limit=None):
    """The entries of a traceback as a list of strings."""
    return extract_tb(tb, limit=limit).format()


def extract_tb(tb, limit=None):
    """A StackSummary of the entries of a traceback."""
    return StackSummary._collect(_tb_positions(tb), limit, True, False)


def print_exception(exc, /, value=_ABSENT, tb=_ABSENT, limit=None,
                    file=None, chain=True):
    """Print an exception with its traceback and linked exceptions."""
    value, tb = _exc_and_tb(exc, value, tb)
    te = TracebackException(type(value), value, tb, limit=limit,
                            compact=True)
    te.print(file=file, chain=chain)


def _print_exception_bltin(exc, /):
    # The interpreter's default sys.excepthook calls this for an uncaught
    # exception.
    file = sys.stderr if sys.stderr is not None else sys.__stderr__
    return print_exception(exc, file=file)


def format_exception(exc, /, value=_ABSENT, tb=_ABSENT, limit=None,
                     chain=True):
    """The lines print_exception() would write, as a list of strings."""
    value, tb = _exc_and_tb(exc, value, tb)
    te = TracebackException(type(value), value, tb, limit=limit,
                            compact=True)
    return list(te.format(chain=chain))


def format_exception_only(exc, /, value=_ABSENT, *, show_group=False):
    """The last lines of an exception's report: its type and message,
    its notes, and for a syntax error where it occurred."""
    if value is _ABSENT:
        value = exc
    te = TracebackException(type(value), value, None, compact=True)
    return list(te.format_exception_only(show_group=show_group))


def print_exc(limit=None, file=None, chain=True):
    """Print the exception being handled."""
    print_exception(sys.exception(), limit=limit, file=file, chain=chain)


def format_exc(limit=None, chain=True):
    """The report of the exception being handled, as one string."""
    return "".join(format_exception(sys.exception(), limit=limit,
                                    chain=chain))


def print_last(limit=None, file=None, chain=True):
    """Print the last exception the interactive interpreter reported."""
    last = getattr(sys, "last_exc", None)
    if last is not None:
        print_exception(last, limit=limit, file=file, chain=chain)
        return
    if not hasattr(sys, "last_type"):
        raise ValueError("no last exception")
    print_exception(sys.last_type, sys.last_value, sys.last_traceback,
                    limit, file, chain)


def print_stack(f=None, limit=None, file=None):
    """Print the stack from frame f (default: the caller) outwards."""
    if f is None:
        f = sys._getframe(1)
    print_list(extract_stack(f, limit=limit), file=file)


def format_stack(f=None, limit=None):
    """The stack from frame f (default: the caller) as strings."""
    if f is None:
        f = sys._getframe(1)
    return format_list(extract_stack(f, limit=limit))


def extract_stack(f=None, limit=None):
    """A StackSummary of the stack, outermost frame first."""
    if f is None:
        f = sys._getframe(1)
    summary = StackSummary.extract(walk_stack(f), limit=limit)
    summary.reverse()
    return summary


def clear_frames(tb):
    """Clear the locals of every frame a traceback refers to."""
    while tb is not None:
        try:
            tb.tb_frame.clear()
        except RuntimeError:
            pass            # the frame is still running
        tb = tb.tb_next


def walk_stack(f):
    """Yield (frame, line number) from f along f_back; from the caller's
    frame when f is None."""
    if f is None:
        f = sys._getframe(1)
    return _up_from(f)


def _up_from(f):
    while f is not None:
        yield f, f.f_lineno
        f = f.f_back


def walk_tb(tb):
    """Yield (frame, line number) for each entry of a traceback."""
    while tb is not None:
        yield tb.tb_frame, tb.tb_lineno
        tb = tb.tb_next


def _tb_positions(tb):
    # Like walk_tb, but the second item is the full span of the failing
    # instruction: (line, end line, column, end column), columns in bytes.
    while tb is not None:
        code = tb.tb_frame.f_code
        span = None
        if tb.tb_lasti >= 0:
            k = tb.tb_lasti // 2
            for i, pos in enumerate(code.co_positions()):
                if i == k:
                    span = pos
                    break
        if span is None:
            yield tb.tb_frame, (tb.tb_lineno, None, None, None)
        else:
            yield tb.tb_frame, (tb.tb_lineno, span[1], span[2], span[3])
        tb = tb.tb_next


# ---- one stack entry -------------------------------------------------------

class FrameSummary:
    """One entry of a stack or traceback: where it ran and, on demand,
    the source text there."""

    __slots__ = ('filename', 'lineno', 'end_lineno', 'colno', 'end_colno',
                 'name', 'locals', '_given')

    def __init__(self, filename, lineno, name, *, lookup_line=True,
                 locals=None, line=None,
                 end_lineno=None, colno=None, end_colno=None):
        self.filename = filename
        self.lineno = lineno
        self.end_lineno = lineno if end_lineno is None else end_lineno
        self.colno = colno
        self.end_colno = end_colno
        self.name = name
        # Text supplied by the caller; None means "ask linecache".
        self._given = line
        if lookup_line:
            self.line
        if locals:
            self.locals = {k: _text_of(v, 'local', repr)
                           for k, v in locals.items()}
        else:
            self.locals = None

    def _source(self, lineno):
        # One raw source line, or '' when it cannot be had.
        if self._given is not None and lineno == self.lineno:
            return self._given
        return linecache.getline(self.filename, lineno)

    @property
    def line(self):
        if self._given is None:
            if self.lineno is None:
                return None
            self._given = linecache.getline(self.filename, self.lineno)
        return self._given.partition("\n")[0].strip()

    def __eq__(self, other):
        if isinstance(other, FrameSummary):
            return (self.filename == other.filename
                    and self.lineno == other.lineno
                    and self.name == other.name
                    and self.line == other.line
                    and self.locals == other.locals)
        if isinstance(other, tuple):
            return (self.filename, self.lineno, self.name, self.line) == other
        return NotImplemented

    __hash__ = None

    def __getitem__(self, pos):
        return (self.filename, self.lineno, self.name, self.line)[pos]

    def __iter__(self):
        return iter([self.filename, self.lineno, self.name, self.line])

    def __len__(self):
        return 4

    def __repr__(self):
        return "<FrameSummary file {}, line {} in {}>".format(
            self.filename, self.lineno, self.name)


# ---- the source line and its underline ------------------------------------

def _char_col(text, byte_col):
    # Columns of code positions count UTF-8 bytes; text indexes characters.
    if text.isascii():
        return byte_col
    return len(text.encode('utf-8')[:byte_col].decode('utf-8', 'replace'))


def _cells(text):
    # Terminal cells taken by text: wide East Asian characters take two.
    if text.isascii():
        return len(text)
    import unicodedata
    return sum(2 if unicodedata.east_asian_width(c) in 'WF' else 1
               for c in text)


def _skip_to(seg, row, col, wanted):
    # Walk the segment (a list of lines) from (row, col) past blanks,
    # closing brackets, line continuations and comments to the first
    # character in `wanted`; its (row, col), or None.
    while row < len(seg):
        text = seg[row]
        while col < len(text):
            c = text[col]
            if c in wanted:
                return row, col
            if c == '#':
                break
            if not (c.isspace() or c in ')\\'):
                return None
            col += 1
        row, col = row + 1, 0
    return None


_TWO_CHAR_OPS = ('**', '//', '<<', '>>')


def _focus(seg):
    """The part of an expression segment that failed, as
    ((row, col), (row, col)) end-exclusive, or None: the operator of a
    binary operation, the brackets of a subscript, the argument list of a
    call."""
    import ast
    # Parenthesised so an expression spanning lines parses; row 0 of the
    # segment is then line 1, shifted right by the one added character.
    try:
        tree = ast.parse("(" + "\n".join(seg) + "\n)", mode='eval')
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        return None
    node = tree.body

    def at(lineno, byte_col):
        row = lineno - 1
        if row == 0:
            byte_col -= 1
        return row, _char_col(seg[row], byte_col)

    end = (len(seg) - 1, len(seg[-1]))
    if isinstance(node, ast.BinOp):
        hit = _skip_to(seg, *at(node.left.end_lineno, node.left.end_col_offset),
                       '+-*/%@<>&|^')
        if hit is None:
            return None
        row, col = hit
        size = 2 if seg[row][col:col + 2] in _TWO_CHAR_OPS else 1
        return hit, (row, col + size)
    if isinstance(node, ast.Subscript):
        opener = '['
        base = node.value
    elif isinstance(node, ast.Call):
        opener = '('
        base = node.func
    else:
        return None
    hit = _skip_to(seg, *at(base.end_lineno, base.end_col_offset), opener)
    if hit is None:
        return None
    return hit, end


def _plain_call_statement(whole, start, end):
    # True when the whole statement is `name = f(...)` or `return f(...)`
    # with f a plain name and the failing span exactly that call: such
    # lines are left without an underline.
    import ast
    try:
        tree = ast.parse(whole)
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        return False
    if not tree.body:
        return False
    stmt = tree.body[0]
    if not isinstance(stmt, (ast.Return, ast.Assign)):
        return False
    call = stmt.value
    if not (isinstance(call, ast.Call) and isinstance(call.func, ast.Name)):
        return False
    lines = whole.split("\n")
    return (call.lineno == 1 and call.end_lineno == len(lines)
            and _char_col(lines[0], call.col_offset) == start
            and _char_col(lines[-1], call.end_col_offset) == end)


def _dedent(rows):
    # Remove the leading white space every non-blank row shares.
    common = None
    for r in rows:
        if not r.strip():
            continue
        lead = r[:len(r) - len(r.lstrip())]
        if common is None:
            common = lead
        else:
            n = 0
            while n < len(common) and n < len(lead) and common[n] == lead[n]:
                n += 1
            common = common[:n]
    cut = len(common) if common else 0
    return [r[cut:] if r.strip() else '' for r in rows], cut


def _show_source(fs):
    """The indented source lines of an entry, with the underline under the
    failing expression where it helps; '' when there is no source."""
    first = fs.line
    if not first:
        return ''
    if (fs.colno is None or fs.end_colno is None or fs.end_lineno is None
            or fs.lineno is None or fs.end_lineno < fs.lineno):
        return '    ' + first + '\n'
    raw = []
    for n in range(fs.lineno, fs.end_lineno + 1):
        text = fs._source(n)
        if not text:
            return '    ' + first + '\n'
        raw.append(text.rstrip('\r\n'))
    start = _char_col(raw[0], fs.colno)
    end = _char_col(raw[-1], fs.end_colno)
    rows, cut = _dedent(raw)
    start = max(0, start - cut)
    end = max(0, end - cut)
    last = len(rows) - 1
    if last == 0 and end <= start:
        return '    ' + first + '\n'

    # The failing expression, line by line.
    if last == 0:
        seg = [rows[0][start:end]]
    else:
        seg = [rows[0][start:]] + rows[1:last] + [rows[last][:end]]
    try:
        focus = _focus(seg)
    except Exception:
        focus = None
    if focus is not None:
        # Move the focus from segment to row coordinates.
        (r0, c0), (r1, c1) = focus
        focus = ((r0, c0 + start if r0 == 0 else c0),
                 (r1, c1 + start if r1 == 0 else c1))

    covers_all = not rows[0][:start].strip() and not rows[last][end:].strip()
    underline = focus is not None or not covers_all
    if focus is not None:
        try:
            underline = not _plain_call_statement("\n".join(rows), start, end)
        except Exception:
            pass

    keep = {0, last}
    if focus is not None:
        for r in (focus[0][0], focus[1][0]):
            keep.update((r - 1, r, r + 1))
    keep = sorted(r for r in keep if 0 <= r <= last)

    out = []
    prev = -1
    for r in keep:
        if r - prev == 2:
            out.append(_row_text(rows, r - 1, start, end, last, focus,
                                 underline))
        elif r - prev > 2:
            out.append('    ...\n')
        out.append(_row_text(rows, r, start, end, last, focus, underline))
        prev = r
    return ''.join(out)


def _row_text(rows, r, start, end, last, focus, underline):
    text = rows[r].rstrip()
    shown = '    ' + text + '\n'
    if not underline:
        return shown
    lo = start if r == 0 else len(text) - len(text.lstrip())
    hi = min(end if r == last else len(text), len(text))
    if hi <= lo:
        return shown
    marks = []
    for c in range(lo, hi):
        if focus is None or focus[0] <= (r, c) < focus[1]:
            ch = '^'
        else:
            ch = '~'
        marks.append(ch * _cells(text[c]))
    return shown + '    ' + ' ' * _cells(text[:lo]) + ''.join(marks) + '\n'


# ---- a list of stack entries ----------------------------------------------

class StackSummary(list):
    """A list of FrameSummary objects, ready for formatting."""

    @classmethod
    def extract(cls, frame_gen, *, limit=None, lookup_lines=True,
                capture_locals=False):
        """Build a summary from (frame, line number) pairs, such as
        walk_stack() and walk_tb() give."""
        def spans():
            for f, lineno in frame_gen:
                yield f, (lineno, None, None, None)
        return cls._collect(spans(), limit, lookup_lines, capture_locals)

    @classmethod
    def _collect(cls, entries, limit, lookup_lines, capture_locals):
        # entries: (frame, (line, end line, column, end column)) pairs.
        if limit is None:
            limit = getattr(sys, 'tracebacklimit', None)
            if limit is not None and limit < 0:
                limit = 0
        if limit is not None:
            if limit >= 0:
                import itertools
                entries = itertools.islice(entries, limit)
            else:
                import collections
                entries = collections.deque(entries, maxlen=-limit)
        summary = cls()
        files = set()
        for f, (lineno, end_lineno, colno, end_colno) in entries:
            code = f.f_code
            filename = code.co_filename
            if filename not in files:
                files.add(filename)
                linecache.lazycache(filename, f.f_globals)
            summary.append(FrameSummary(
                filename, lineno, code.co_name, lookup_line=False,
                locals=f.f_locals if capture_locals else None,
                end_lineno=end_lineno, colno=colno, end_colno=end_colno))
        for filename in files:
            linecache.checkcache(filename)
        if lookup_lines:
            for fs in summary:
                fs.line
        return summary

    @classmethod
    def from_list(cls, a_list):
        """Make a summary from FrameSummary objects or from
        (filename, lineno, name, line) tuples."""
        summary = cls()
        for item in a_list:
            if isinstance(item, FrameSummary):
                summary.append(item)
            else:
                filename, lineno, name, line = item
                summary.append(FrameSummary(filename, lineno, name,
                                            line=line))
        return summary

    def format_frame_summary(self, frame_summary):
        """The text of one entry: its location, its source with an
        underline where useful, and its locals when captured."""
        fs = frame_summary
        text = '  File "{}", line {}, in {}\n'.format(
            fs.filename, fs.lineno, fs.name)
        text += _show_source(fs)
        if fs.locals:
            for key in sorted(fs.locals):
                text += '    {} = {}\n'.format(key, fs.locals[key])
        return text

    def format(self):
        """A list of strings, one per entry (an entry may span lines);
        long runs of the same entry are summarised in one line."""
        out = []
        run_key = None
        run = 0
        for fs in self:
            key = (fs.filename, fs.lineno, fs.name)
            if key != run_key:
                if run > _RUN_SHOWN:
                    out.append(_repeat_line(run - _RUN_SHOWN))
                run_key = key
                run = 0
            run += 1
            if run > _RUN_SHOWN:
                continue
            text = self.format_frame_summary(fs)
            if text is not None:
                out.append(text)
        if run > _RUN_SHOWN:
            out.append(_repeat_line(run - _RUN_SHOWN))
        return out


def _repeat_line(more):
    return '  [Previous line repeated {} more time{}]\n'.format(
        more, 's' if more > 1 else '')


# ---- suggestions -----------------------------------------------------------

def _best_match(candidates, wrong):
    try:
        from _suggestions import _generate_suggestions
    except ImportError:
        return None
    return _generate_suggestions(candidates, wrong)


def _innermost_frame(tb):
    if tb is None:
        return None
    while tb.tb_next is not None:
        tb = tb.tb_next
    return tb.tb_frame


def _hint(exc_value, tb):
    """The text to append to a NameError, AttributeError or ImportError
    message ('. Did you mean ...?'), or ''."""
    wrong = getattr(exc_value, 'name', None)
    if isinstance(exc_value, AttributeError):
        if not isinstance(wrong, str):
            return ''
        obj = exc_value.obj
        try:
            names = sorted(dir(obj))
        except Exception:
            return ''
        if not wrong.startswith('_'):
            frame = _innermost_frame(tb)
            own = (frame is not None
                   and frame.f_locals.get('self', _ABSENT) is obj)
            if not own:
                names = [n for n in names if not n.startswith('_')]
        found = _best_match(names, wrong)
    elif isinstance(exc_value, ImportError):
        wrong = getattr(exc_value, 'name_from', None)
        if not isinstance(wrong, str) or not isinstance(exc_value.name, str):
            return ''
        try:
            names = sorted(dir(sys.modules[exc_value.name]))
        except Exception:
            return ''
        if not wrong.startswith('_'):
            names = [n for n in names if not n.startswith('_')]
        found = _best_match(names, wrong)
    elif isinstance(exc_value, NameError):
        if not isinstance(wrong, str):
            return ''
        frame = _innermost_frame(tb)
        hint = ''
        if frame is not None:
            found = None
            if 'self' in frame.f_locals:
                try:
                    if hasattr(frame.f_locals['self'], wrong):
                        found = 'self.' + wrong
                except Exception:
                    pass
            if found is None:
                found = _best_match(list(frame.f_locals)
                                    + list(frame.f_globals)
                                    + list(frame.f_builtins), wrong)
            if found is not None:
                hint = ". Did you mean: '%s'?" % found
        # A module name that was never imported gets its own hint.
        if wrong in getattr(sys, 'stdlib_module_names', ()):
            hint += "%s you forget to import '%s'?" % (
                " Or did" if hint else ". Did", wrong)
        return hint
    else:
        return ''
    if found is None:
        return ''
    return ". Did you mean: '%s'?" % found


# ---- an exception and what it links to -------------------------------------

class TracebackException:
    """An exception captured for later rendering: its class, message,
    traceback entries, notes and the exceptions it links to, without
    keeping the exception itself alive."""

    def __init__(self, exc_type, exc_value, exc_traceback, *, limit=None,
                 lookup_lines=True, capture_locals=False, compact=False,
                 max_group_width=15, max_group_depth=10, save_exc_type=True):
        opts = (limit, lookup_lines, capture_locals, save_exc_type,
                max_group_width, max_group_depth)
        taken = {id(exc_value)}
        self._take(exc_type, exc_value, exc_traceback, opts)
        # Link the graph without recursion: each pending pair is a node
        # whose links are still to be made and the exception it stands for.
        pending = [(self, exc_value)]
        while pending:
            node, value = pending.pop()
            if value is None:
                continue
            cause = value.__cause__
            if cause is not None and id(cause) not in taken:
                taken.add(id(cause))
                node.__cause__ = _new_node(cause, opts)
                pending.append((node.__cause__, cause))
            if (not compact or (node.__cause__ is None
                                and not node.__suppress_context__)):
                context = value.__context__
                if context is not None and id(context) not in taken:
                    taken.add(id(context))
                    node.__context__ = _new_node(context, opts)
                    pending.append((node.__context__, context))
            if isinstance(value, BaseExceptionGroup):
                members = []
                for member in value.exceptions:
                    taken.add(id(member))
                    child = _new_node(member, opts)
                    members.append(child)
                    pending.append((child, member))
                node.exceptions = members

    def _take(self, exc_type, exc_value, exc_traceback, opts):
        (limit, lookup_lines, capture_locals, save_exc_type,
         self.max_group_width, self.max_group_depth) = opts
        self.__cause__ = None
        self.__context__ = None
        self.__suppress_context__ = (exc_value.__suppress_context__
                                     if exc_value is not None else False)
        self.exceptions = None
        self.stack = StackSummary._collect(
            _tb_positions(exc_traceback), limit, lookup_lines,
            capture_locals)
        self._type = exc_type if save_exc_type else None
        if exc_type is None:
            self.exc_type_str = 'None'
        else:
            name = exc_type.__qualname__
            module = exc_type.__module__
            if module not in ('__main__', 'builtins'):
                if not isinstance(module, str):
                    module = '<unknown>'
                name = module + '.' + name
            self.exc_type_str = name
        self._message = _text_of(exc_value, 'exception')
        try:
            self.__notes__ = getattr(exc_value, '__notes__', None)
        except Exception as err:
            self.__notes__ = ['Ignored error getting __notes__: '
                              + _text_of(err, '__notes__', repr)]
        self._syntax = exc_type is not None and issubclass(exc_type,
                                                           SyntaxError)
        if self._syntax:
            self.filename = exc_value.filename
            n = exc_value.lineno
            self.lineno = str(n) if n is not None else None
            n = exc_value.end_lineno
            self.end_lineno = str(n) if n is not None else None
            self.text = exc_value.text
            self.offset = exc_value.offset
            self.end_offset = exc_value.end_offset
            self.msg = exc_value.msg
        elif exc_value is not None and isinstance(
                exc_value, (NameError, AttributeError, ImportError)):
            try:
                self._message += _hint(exc_value, exc_traceback)
            except Exception:
                pass

    @classmethod
    def from_exception(cls, exc, *args, **kwargs):
        """Capture an exception with its own traceback."""
        return cls(type(exc), exc, exc.__traceback__, *args, **kwargs)

    @property
    def exc_type(self):
        """The exception's class (deprecated: use exc_type_str)."""
        import warnings
        warnings.warn('Deprecated in 3.13. Use exc_type_str instead.',
                      DeprecationWarning, stacklevel=2)
        return self._type

    def __eq__(self, other):
        if isinstance(other, TracebackException):
            return self.__dict__ == other.__dict__
        return NotImplemented

    def __str__(self):
        return self._message

    # -- rendering ---------------------------------------------------------

    def format_exception_only(self, *, show_group=False, _indent=0):
        """The exception's last lines: type and message (the location
        first for a syntax error), then its notes; with show_group, the
        same for each member of a group, indented by level."""
        pad = ' ' * (3 * _indent)
        if self._syntax:
            for line in self._syntax_lines():
                yield pad + line
        elif _indent:
            for piece in self._final_line().split('\n')[:-1]:
                yield pad + piece + '\n'
        else:
            yield self._final_line()
        notes = self.__notes__
        if isinstance(notes, (list, tuple)) or (
                notes is not None and _is_sequence(notes)):
            for note in notes:
                for piece in _text_of(note, 'note').split('\n'):
                    yield pad + piece + '\n'
        elif notes is not None:
            yield pad + _text_of(notes, '__notes__', repr) + '\n'
        if show_group and self.exceptions:
            for member in self.exceptions:
                yield from member.format_exception_only(
                    show_group=True, _indent=_indent + 1)

    def _final_line(self, suffix=''):
        if self._message:
            return '%s: %s%s\n' % (self.exc_type_str, self._message, suffix)
        return '%s%s\n' % (self.exc_type_str, suffix)

    def _syntax_lines(self):
        suffix = ''
        if self.lineno is not None:
            yield '  File "{}", line {}\n'.format(
                self.filename or "<string>", self.lineno)
        elif self.filename is not None:
            suffix = ' ({})'.format(self.filename)
        text = self.text
        if isinstance(text, str):
            body = text.rstrip('\n')
            shown = body.lstrip(' \n\f')
            lead = len(body) - len(shown)
            start = self.offset
            if start is None:
                yield '    {}\n'.format(shown)
            elif isinstance(start, int):
                yield '    {}\n'.format(shown)
                stop = self.end_offset
                if self.lineno != self.end_lineno:
                    stop = len(body) + 1
                elif not isinstance(stop, int) or stop == 0:
                    stop = start
                if text and start > len(text):
                    start = len(body) + 1
                if text and stop > len(text):
                    stop = len(body) + 1
                if start >= stop or stop < 0:
                    stop = start + 1
                col = start - 1 - lead
                if col >= 0:
                    gap = ''.join(c if c.isspace() else ' '
                                  for c in shown[:col])
                    yield '    {}{}\n'.format(gap, '^' * (stop - start))
        msg = self.msg or "<no detail available>"
        yield '{}: {}{}\n'.format(self.exc_type_str, msg, suffix)

    def format(self, *, chain=True):
        """The full report as a sequence of strings (each ends with a
        line end, some hold several lines): the linked exceptions first,
        each with its traceback, then this exception."""
        lines, _ = self._draw(chain, 0)
        yield from lines

    def _draw(self, chain, depth):
        # The lines of this exception's chain at group nesting `depth`, and
        # whether an exception group box was drawn among them.
        links = []
        node = self
        while node is not None:
            older = message = None
            if chain:
                if node.__cause__ is not None:
                    older, message = node.__cause__, _CAUSE_TEXT
                elif (node.__context__ is not None
                      and not node.__suppress_context__):
                    older, message = node.__context__, _CONTEXT_TEXT
            links.append((message, node))
            node = older
        out = []
        boxed = False
        for message, node in reversed(links):
            if message is not None:
                _margined(out, depth, message)
            if node.exceptions is None:
                if node.stack:
                    _margined(out, depth,
                              'Traceback (most recent call last):\n')
                    _margined(out, depth, node.stack.format())
                _margined(out, depth, node.format_exception_only())
            elif depth > node.max_group_depth:
                _margined(out, depth, '... (max_group_depth is %d)\n'
                          % node.max_group_depth)
            else:
                node._draw_group(out, chain, depth)
                boxed = True
        return out, boxed

    def _draw_group(self, out, chain, depth):
        level = depth or 1
        if self.stack:
            _margined(out, level,
                      'Exception Group Traceback (most recent call last):\n',
                      '+' if depth == 0 else '|')
            _margined(out, level, self.stack.format())
        _margined(out, level, self.format_exception_only())
        members = self.exceptions
        width = self.max_group_width
        shown = len(members) if len(members) <= width else width + 1
        edge = ' ' * (2 * level)
        for i in range(shown):
            cut = i >= width
            out.append('%s%s+---------------- %s ----------------\n'
                       % (edge, '+-' if i == 0 else '  ',
                          '...' if cut else i + 1))
            if cut:
                more = len(members) - width
                _margined(out, level + 1, 'and %d more exception%s\n'
                          % (more, 's' if more > 1 else ''))
                inner_box = False
            else:
                lines, inner_box = members[i]._draw(chain, level + 1)
                out.extend(lines)
            if i == shown - 1 and not inner_box:
                out.append(' ' * (2 * (level + 1)) + _BOX_RULE)

    def print(self, *, file=None, chain=True):
        """Write format()'s output to file (default sys.stderr)."""
        file = _out(file)
        # One write for the whole report: a stream that copies what it
        # holds on each write stays linear in the size of the report.
        print("".join(self.format(chain=chain)), file=file, end="")


def _new_node(exc, opts):
    node = TracebackException.__new__(TracebackException)
    node._take(type(exc), exc, exc.__traceback__, opts)
    return node


def _is_sequence(obj):
    from collections.abc import Sequence
    return isinstance(obj, Sequence)


def _margined(out, depth, text, mark='|'):
    # Append text (a string or an iterable of strings) to out; inside a
    # group box every line gets the box's left margin.
    if depth == 0:
        if isinstance(text, str):
            out.append(text)
        else:
            out.extend(text)
        return
    prefix = ' ' * (2 * depth) + mark + ' '
    if isinstance(text, str):
        text = (text,)
    for chunk in text:
        for line in chunk.splitlines(True):
            out.append(prefix + line)
