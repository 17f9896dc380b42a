"""Capture, format and print stack traces and exceptions."""

# How this module is put together
# -------------------------------
# Stage one captures.  A traceback chain is read into _Spot records (a frame
# and the span of the instruction it stopped at); a frame chain gives spots
# with a line number only.  StackSummary._build turns a list of spots into
# FrameSummary entries (source text comes from linecache, read now or when
# first asked for).  An exception with everything it links to (cause,
# context, group members) becomes a graph of TracebackException nodes, built
# with an explicit stack of pending nodes; a set of ids of exceptions already
# taken keeps a cyclic chain finite.
#
# Stage two renders.  StackSummary.format folds runs of identical entries;
# _show_source draws an entry's source with its underline;
# TracebackException._draw walks a cause/context chain oldest first and
# draws exception groups as nested boxes (bounded by max_group_depth), each
# level prefixing its lines with a margin (_margined).
#
# The module-level functions come last, in the same order: walkers and
# extractors, then formatters, then printers (thin wrappers over both).

import sys
import linecache

__all__ = [
    # captured objects
    'FrameSummary', 'StackSummary', 'TracebackException',
    # walking and extracting
    'clear_frames', 'extract_stack', 'extract_tb', 'walk_stack', 'walk_tb',
    # formatting
    'format_exc', 'format_exception', 'format_exception_only',
    'format_list', 'format_stack', 'format_tb',
    # printing
    'print_exc', 'print_exception', 'print_last', 'print_list',
    'print_stack', 'print_tb',
]

# Entries of a run of identical lines shown before the rest is counted.
_RUN_SHOWN = 3

_CAUSE_TEXT = ("\nThe above exception was the direct cause "
               "of the following exception:\n\n")
_CONTEXT_TEXT = ("\nDuring handling of the above exception, "
                 "another exception occurred:\n\n")

_BOX_RULE = "+------------------------------------\n"

# Marks an argument the caller left out (None is a meaningful value).
_ABSENT = object()


def _shown_str(obj, what):
    # str(obj) for display; a placeholder when str() itself fails.
    try:
        return str(obj)
    except Exception:
        return '<%s str() failed>' % what


def _shown_repr(obj, what):
    try:
        return repr(obj)
    except Exception:
        return '<%s repr() failed>' % what


# ===========================================================================
# Stage one: capture
# ===========================================================================

class _Spot:
    """Where one entry of a traceback or stack stopped: its frame and the
    span of the running instruction (columns count UTF-8 bytes; None where
    unknown)."""

    __slots__ = ('frame', 'lineno', 'end_lineno', 'colno', 'end_colno')

    def __init__(self, frame, lineno, span=None):
        self.frame = frame
        self.lineno = lineno
        if span is None:
            self.end_lineno = self.colno = self.end_colno = None
        else:
            _, self.end_lineno, self.colno, self.end_colno = span


def _instruction_span(code, offset):
    # The co_positions() entry of the instruction at byte `offset`: the
    # positions come one per two-byte code unit.
    if offset < 0:
        return None
    for span in code.co_positions():
        if offset < 2:
            return span
        offset -= 2
    return None


def _tb_spots(tb):
    spots = []
    while tb is not None:
        spots.append(_Spot(tb.tb_frame, tb.tb_lineno,
                           _instruction_span(tb.tb_frame.f_code,
                                             tb.tb_lasti)))
        tb = tb.tb_next
    return spots


def _limited(spots, limit):
    # The spots a limit keeps: a non-negative limit keeps that many from
    # the start, a negative one that many from the end; no limit defers to
    # sys.tracebacklimit, where zero or less keeps none.
    if limit is None:
        limit = getattr(sys, 'tracebacklimit', None)
        if limit is None:
            return spots
        return spots[:limit] if limit > 0 else []
    return spots[limit:] if limit < 0 else spots[:limit]


def _refresh_sources(spots):
    # Forget cached text of files changed on disk since it was read, and
    # let modules whose file cannot be read supply text through their
    # loader: once for each file of a summary.
    files = {}
    for spot in spots:
        files.setdefault(spot.frame.f_code.co_filename, spot.frame.f_globals)
    for filename, module_globals in files.items():
        linecache.checkcache(filename)
        linecache.lazycache(filename, module_globals)


# ---- one stack entry and a list of them ------------------------------------

class FrameSummary:
    """One entry of a stack or traceback: where it ran and, on demand,
    the source text there."""

    # What an entry was before it had positions and locals: a 4-tuple.
    # Indexing, iteration, length and comparison with tuples all read this
    # one view.
    _TUPLE_FIELDS = ('filename', 'lineno', 'name', 'line')

    __slots__ = ('name', 'filename', 'lineno', 'colno', 'end_lineno',
                 'end_colno', 'locals', '_text')

    def __init__(self, filename, lineno, name, *, lookup_line=True,
                 locals=None, line=None,
                 end_lineno=None, colno=None, end_colno=None):
        self.name = name
        self.filename = filename
        self.lineno = lineno
        self.colno = colno
        # A single-line entry ends where it starts.
        self.end_lineno = end_lineno if end_lineno is not None else lineno
        self.end_colno = end_colno
        self.locals = None
        if locals:
            self.locals = {key: _shown_repr(value, 'local')
                           for key, value in locals.items()}
        # The raw first source line: supplied by the caller, read from
        # linecache now (lookup_line) or on first use, '' when unreadable.
        self._text = None if line is None else line.split('\n', 1)[0]
        if lookup_line:
            self._read_text()

    def _read_text(self):
        if self._text is None and self.lineno is not None:
            self._text = linecache.getline(self.filename,
                                           self.lineno).rstrip('\n')
        return self._text

    def _source(self, lineno):
        # One raw source line, or '' when it cannot be had.
        if lineno == self.lineno and self._read_text() is not None:
            return self._text
        return linecache.getline(self.filename, lineno)

    @property
    def line(self):
        text = self._read_text()
        return None if text is None else text.strip()

    def _as_tuple(self):
        return tuple(getattr(self, field) for field in self._TUPLE_FIELDS)

    def __eq__(self, other):
        if isinstance(other, tuple):
            return self._as_tuple() == other
        if not isinstance(other, FrameSummary):
            return NotImplemented
        return (self._as_tuple() == other._as_tuple()
                and self.locals == other.locals)

    __hash__ = None

    def __getitem__(self, pos):
        return self._as_tuple()[pos]

    def __iter__(self):
        return iter(self._as_tuple())

    def __len__(self):
        return len(self._TUPLE_FIELDS)

    def __repr__(self):
        return "<FrameSummary file {}, line {} in {}>".format(
            self.filename, self.lineno, self.name)



class StackSummary(list):
    """A list of FrameSummary objects, ready for formatting."""

    @classmethod
    def extract(cls, frame_gen, *, limit=None, lookup_lines=True,
                capture_locals=False):
        """Build a summary from (frame, line number) pairs, such as
        walk_stack() and walk_tb() give."""
        spots = [_Spot(f, lineno) for f, lineno in frame_gen]
        return cls._build(spots, limit, lookup_lines, capture_locals)

    @classmethod
    def _build(cls, spots, limit, lookup_lines, capture_locals):
        spots = _limited(spots, limit)
        _refresh_sources(spots)
        summary = cls()
        for spot in spots:
            f = spot.frame
            summary.append(FrameSummary(
                f.f_code.co_filename, spot.lineno, f.f_code.co_name,
                lookup_line=lookup_lines,
                locals=f.f_locals if capture_locals else None,
                end_lineno=spot.end_lineno, colno=spot.colno,
                end_colno=spot.end_colno))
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


# ---- "Did you mean" hints, worked out when an exception is captured --------

def _innermost_frame(tb):
    if tb is None:
        return None
    while tb.tb_next is not None:
        tb = tb.tb_next
    return tb.tb_frame


def _attribute_pool(exc, wrong, frame):
    # The object's attributes; its private ones count when the failing
    # code is the object's own method (`self` is that object).
    obj = exc.obj
    own = frame is not None and frame.f_locals.get('self', _ABSENT) is obj
    return None, sorted(dir(obj)), own


def _module_pool(exc, wrong, frame):
    if not isinstance(exc.name, str):
        return None, [], False
    return None, sorted(dir(sys.modules[exc.name])), False


def _scope_pool(exc, wrong, frame):
    # Names the failing code could see, innermost scope first; an
    # attribute of `self` with exactly that name wins outright.
    if frame is None:
        return None, [], True
    scope = frame.f_locals
    if 'self' in scope:
        try:
            if hasattr(scope['self'], wrong):
                return 'self.' + wrong, [], True
        except Exception:
            pass
    names = list(scope) + list(frame.f_globals) + list(frame.f_builtins)
    return None, names, True


# For each exception kind: the attribute holding the name that was not
# found, where the candidates come from, and whether a module of that name
# in the standard library is worth a "forget to import" remark.  A pool
# gives (a sure answer or None, candidates, whether names starting with
# '_' may be suggested for a public wrong name).
_HINT_KINDS = (
    (AttributeError, 'name', _attribute_pool, False),
    (ImportError, 'name_from', _module_pool, False),
    (NameError, 'name', _scope_pool, True),
)


def _hint(exc, tb):
    """The text appended to the message of a NameError, AttributeError or
    ImportError ('. Did you mean ...?'), or ''."""
    for kind, field, pool, import_remark in _HINT_KINDS:
        if isinstance(exc, kind):
            break
    else:
        return ''
    wrong = getattr(exc, field, None)
    if not isinstance(wrong, str):
        return ''
    sure, names, private_ok = pool(exc, wrong, _innermost_frame(tb))
    found = sure
    if found is None and names:
        if not (private_ok or wrong.startswith('_')):
            names = [n for n in names if not n.startswith('_')]
        try:
            from _suggestions import _generate_suggestions
        except ImportError:
            pass
        else:
            found = _generate_suggestions(names, wrong)
    asks = []
    if found is not None:
        asks.append("Did you mean: '%s'?" % found)
    if import_remark and wrong in getattr(sys, 'stdlib_module_names', ()):
        asks.append("%s you forget to import '%s'?"
                    % ("Or did" if asks else "Did", wrong))
    return '. ' + ' '.join(asks) if asks else ''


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
        self.stack = StackSummary._build(
            _tb_spots(exc_traceback), limit, lookup_lines, capture_locals)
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
        self._message = _shown_str(exc_value, 'exception')
        try:
            self.__notes__ = getattr(exc_value, '__notes__', None)
        except Exception as err:
            self.__notes__ = ['Ignored error getting __notes__: '
                              + _shown_repr(err, '__notes__')]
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

    def format_exception_only(self, *, show_group=False):
        """The exception's last lines: type and message (the location
        first for a syntax error), then its notes; with show_group, the
        same for each member of a group, indented by level."""
        return self._last_lines(0, show_group)

    def _last_lines(self, level, members):
        # format_exception_only at group nesting `level`, each line
        # indented three spaces a level; `members` adds the group's
        # members below, one level deeper.
        pad = ' ' * (3 * level)
        if self._syntax:
            own = self._syntax_report()
        else:
            own = [self._final_line()]
            if level:
                # Nested, a multi-line message is indented line by line.
                own = [piece + "\n" for piece in own[0].split("\n")[:-1]]
        own.extend(_note_lines(self.__notes__))
        for line in own:
            yield pad + line
        if members and self.exceptions:
            for member in self.exceptions:
                yield from member._last_lines(level + 1, True)

    def _final_line(self):
        if self._message:
            return '%s: %s\n' % (self.exc_type_str, self._message)
        return '%s\n' % self.exc_type_str


    def _syntax_report(self):
        # A syntax error: where it is (file and line, then the text with a
        # caret row under the offending columns) and its message.  Without
        # a line number the file name follows the message instead.
        rows = []
        where = ''
        if self.lineno is not None:
            rows.append(f'  File "{self.filename or "<string>"}", '
                        f'line {self.lineno}\n')
        elif self.filename is not None:
            where = f' ({self.filename})'
        if isinstance(self.text, str):
            shown, cols = _error_columns(self.text, self.offset,
                                         self.end_offset, self.lineno,
                                         self.end_lineno)
            rows.append(f'    {shown}\n')
            if cols is not None:
                gap = ''.join(c if c.isspace() else ' '
                              for c in shown[:cols.start])
                rows.append(f'    {gap}{"^" * len(cols)}\n')
        rows.append(f'{self.exc_type_str}: '
                    f'{self.msg or "<no detail available>"}{where}\n')
        return rows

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


# ---- walkers and extractors ------------------------------------------------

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


def extract_tb(tb, limit=None):
    """A StackSummary of the entries of a traceback."""
    return StackSummary._build(_tb_spots(tb), limit, True, False)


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


# ===========================================================================
# Stage two: render
# ===========================================================================

# ---- the source of an entry and its underline ------------------------------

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
    """The part of an expression segment that failed, or None: the
    operator of a binary operation, the brackets of a subscript, the
    argument list of a call.  Given as (((row, col), (row, col)), named):
    the span end-exclusive, `named` true for a call of a plain name."""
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
        left = node.left
        hit = _skip_to(seg, *at(left.end_lineno, left.end_col_offset),
                       '+-*/%@<>&|^')
        if hit is None:
            return None
        row, col = hit
        size = 2 if seg[row][col:col + 2] in _TWO_CHAR_OPS else 1
        return (hit, (row, col + size)), False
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
    named = isinstance(node, ast.Call) and isinstance(base, ast.Name)
    return (hit, end), named


def _binds_result(head, tail):
    """True when the text before a call on its first line and after it on
    its last line make the statement `return CALL` or `TARGET = CALL`
    (any number of targets; a comment or a `;` may follow; the call may
    sit in grouping parentheses)."""
    head = head.rstrip()
    tail = tail.lstrip()
    while head.endswith('(') and tail.startswith(')'):
        head = head[:-1].rstrip()
        tail = tail[1:].lstrip()
    if tail and tail[0] not in '#;':
        return False
    head = head.strip()
    if head == 'return':
        return True
    # A lone '=' ends the head: not '==', '<=', '+=', ':=' and the like.
    if len(head) < 2 or head[-1] != '=' or head[-2] in '=!<>+-*/%&|^@:~':
        return False
    # What is left outside brackets must be targets: dotted names, maybe
    # starred, separated by ',' or '='.  That rules out a keyword argument
    # (unclosed bracket), a compound statement (`if x: y =`), an annotated
    # assignment and `type X =`.
    outside = []
    depth = 0
    for c in head[:-1]:
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif depth == 0:
            outside.append(c)
    if depth:
        return False
    for target in ''.join(outside).replace(',', '=').split('='):
        target = target.strip().lstrip('*').replace('.', '')
        if target and not target.isidentifier():
            return False
    return True


def _common_indent(rows):
    # How many leading characters every non-blank row shares, counting
    # white space only (a tab and a space do not match).
    leads = [r[:len(r) - len(r.lstrip())] for r in rows if r.strip()]
    if not leads:
        return 0
    width = min(len(lead) for lead in leads)
    first = leads[0]
    while width and any(lead[:width] != first[:width] for lead in leads):
        width -= 1
    return width


def _show_source(fs):
    """The indented source lines of an entry, with the underline under the
    failing expression where it helps; '' when there is no source."""
    first = fs.line
    if not first:
        return ''
    plain = '    ' + first + '\n'
    if (fs.colno is None or fs.end_colno is None or fs.end_lineno is None
            or fs.lineno is None or fs.end_lineno < fs.lineno):
        return plain
    raw = []
    for n in range(fs.lineno, fs.end_lineno + 1):
        text = fs._source(n)
        if not text:
            return plain
        raw.append(text.rstrip('\r\n'))
    last = len(raw) - 1
    # Columns stay those of the file; the shared indentation is only left
    # out when the rows are drawn, and the span never starts inside it.
    indent = _common_indent(raw)
    start = max(_char_col(raw[0], fs.colno), indent)
    end = max(_char_col(raw[last], fs.end_colno), indent)
    if last == 0 and end <= start:
        return plain

    # The failing expression, line by line.
    if last == 0:
        seg = [raw[0][start:end]]
    else:
        seg = [raw[0][start:]] + raw[1:last] + [raw[last][:end]]
    try:
        found = _focus(seg)
    except Exception:
        found = None
    head, tail = raw[0][:start], raw[last][end:]
    if found is None:
        focus = None
        underline = bool(head.strip() or tail.strip())
    else:
        (r0, c0), (r1, c1) = found[0]
        focus = ((r0, c0 + start if r0 == 0 else c0),
                 (r1, c1 + start if r1 == 0 else c1))
        # A whole `x = f(...)` or `return f(...)` needs no marks.
        underline = not (found[1] and _binds_result(head, tail))

    # Rows shown: the first and last, and those next to a focus end.  A
    # single hidden row is shown anyway; a longer hidden run becomes '...'.
    near = () if focus is None else (focus[0][0], focus[1][0])
    out = []
    hidden = 0
    for r in range(last + 1):
        if 0 < r < last and all(abs(r - f) > 1 for f in near):
            hidden += 1
            continue
        if hidden == 1:
            out.append(_drawn_row(raw, r - 1, indent, start, end, focus,
                                  underline))
        elif hidden:
            out.append('    ...\n')
        hidden = 0
        out.append(_drawn_row(raw, r, indent, start, end, focus, underline))
    return ''.join(out)


def _drawn_row(raw, r, indent, start, end, focus, underline):
    # Row r without the shared indentation, and below it the marks: '^'
    # under the focus (everywhere when there is none), '~' elsewhere in
    # the failing span.
    text = raw[r].rstrip()
    row = '    ' + text[indent:] + '\n'
    if not underline:
        return row
    last = len(raw) - 1
    lo = start if r == 0 else len(text) - len(text.lstrip())
    hi = min(end if r == last else len(text), len(text))
    if hi <= lo:
        return row
    marks = []
    for c in range(lo, hi):
        if focus is None or focus[0] <= (r, c) < focus[1]:
            marks.append('^' * _cells(text[c]))
        else:
            marks.append('~' * _cells(text[c]))
    return (row + '    ' + ' ' * _cells(text[indent:lo]) + ''.join(marks)
            + '\n')


def _repeat_line(more):
    return '  [Previous line repeated {} more time{}]\n'.format(
        more, 's' if more > 1 else '')


# ---- the last lines of an exception ----------------------------------------

def _error_columns(text, offset, end_offset, lineno, end_lineno):
    # Where a syntax error sits in its source line, as shown: the line
    # without the line ends closing it and the blanks (space, newline, form
    # feed) opening it, and the columns of that shown line to mark as a
    # range, or None for no marks.
    #
    # Offsets count from 1 in the full text.  The start is usable when it
    # is an int that falls on or after the shown line's first character;
    # any other start marks nothing.  The end is the end offset (exclusive)
    # when the error stays on one line, the end of the line when it is
    # known to go on to another line.  Both are held within the shown line
    # (a start may sit just past its last character), and the range is at
    # least one column wide, so an end that is missing, not an int, or not
    # after the start marks one column.  A line that is only a continuation
    # backslash with the end at the end of input (end offset -1) gets no
    # marks: there is nothing on it to point at.
    body = text.rstrip('\r\n')
    shown = body.lstrip(' \n\f')
    cut = len(body) - len(shown)
    if not isinstance(offset, int) or offset <= cut:
        return shown, None
    if not isinstance(end_offset, int):
        end_offset = None
    elif end_offset == -1 and shown == '\\':
        return shown, None
    width = len(shown)
    start = offset - 1 - cut
    if lineno is not None and end_lineno is not None and lineno != end_lineno:
        stop = width
    elif end_offset is None:
        stop = start
    else:
        stop = end_offset - 1 - cut
    start, stop = min(start, width), min(stop, width)
    return shown, range(start, max(stop, start + 1))


def _note_lines(notes):
    # The lines notes add to a report: the lines of each note when
    # __notes__ holds a sequence of them; any other value (a lone string
    # or bytes value included) on one line, as its repr.
    if notes is None:
        return []
    if not _is_note_sequence(notes):
        return [_shown_repr(notes, '__notes__') + '\n']
    lines = []
    for note in notes:
        for piece in _shown_str(note, 'note').split('\n'):
            lines.append(piece + '\n')
    return lines


def _is_note_sequence(notes):
    if isinstance(notes, (list, tuple)):
        return True
    if isinstance(notes, (str, bytes)):
        return False
    from collections.abc import Sequence
    return isinstance(notes, Sequence)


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


# ---- formatters ------------------------------------------------------------

def format_list(extracted_list):
    """Lines ready for printing, one per entry of a list of frames."""
    return StackSummary.from_list(extracted_list).format()


def format_tb(tb, limit=None):
    """The entries of a traceback as a list of strings."""
    return extract_tb(tb, limit=limit).format()


def format_stack(f=None, limit=None):
    """The stack from frame f (default: the caller) as strings."""
    if f is None:
        f = sys._getframe(1)
    return format_list(extract_stack(f, limit=limit))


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


def format_exc(limit=None, chain=True):
    """The report of the exception being handled, as one string."""
    return "".join(format_exception(sys.exception(), limit=limit,
                                    chain=chain))


# ---- printers --------------------------------------------------------------

def _out(file):
    return sys.stderr if file is None else file


def print_list(extracted_list, file=None):
    """Print the entries of extract_tb() or extract_stack() output."""
    file = _out(file)
    for chunk in format_list(extracted_list):
        print(chunk, file=file, end="")


def print_tb(tb, limit=None, file=None):
    """Print the entries of a traceback, outermost call first."""
    print_list(extract_tb(tb, limit=limit), file=file)


def print_stack(f=None, limit=None, file=None):
    """Print the stack from frame f (default: the caller) outwards."""
    if f is None:
        f = sys._getframe(1)
    print_list(extract_stack(f, limit=limit), file=file)


def print_exception(exc, /, value=_ABSENT, tb=_ABSENT, limit=None,
                    file=None, chain=True):
    """Print an exception with its traceback and linked exceptions."""
    value, tb = _exc_and_tb(exc, value, tb)
    te = TracebackException(type(value), value, tb, limit=limit,
                            compact=True)
    te.print(file=file, chain=chain)


def print_exc(limit=None, file=None, chain=True):
    """Print the exception being handled."""
    print_exception(sys.exception(), limit=limit, file=file, chain=chain)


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


def _print_exception_bltin(exc, /):
    # The interpreter's default sys.excepthook calls this for an uncaught
    # exception.
    file = sys.stderr if sys.stderr is not None else sys.__stderr__
    return print_exception(exc, file=file)
