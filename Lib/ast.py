"""The syntax-tree node classes of _ast and helpers to walk and change trees.

Trees are made of instances of the AST subclasses; the helpers here visit,
copy locations between, dump and transform them.
"""

# How this module is put together:
# - The node classes come from _ast; everything here works through the
#   public protocol of a node: _fields, _attributes and plain attributes.
# - NodeVisitor reaches the children through iter_child_nodes; the list
#   fields of a NodeTransformer are rebuilt by _transformed_items.
# - compare runs _same_tree over nodes and _same_value over field values.
# - Positions are the four names of _POSITIONS, always handled in that
#   order. copy_location, fix_missing_locations and increment_lineno treat a
#   start position and an end position differently: an end may be None on
#   purpose, a start may not. fix_missing_locations goes breadth first.
# - dump first plans, per node, the list of (label, value) entries it
#   writes (_dump_entries: positional run, named rest, empties left out),
#   then writes them; a node shares one line only when it has at most three
#   entries and none of them has anything nested to show.
# - literal_eval: _evaluate picks a rule from _LITERAL_RULES by the node's
#   class (or a base of it); numbers, signed or not, are checked by _number,
#   and complex sums by the BinOp rule. _refuse raises the error.
# - get_source_segment cuts lines with _source_lines (only \r\n, \n and \r
#   end a line) and columns by UTF-8 byte offsets.
# - unparse is the _SourceWriter class below the helpers: statements are
#   emitted as whole lines into a list, expressions and patterns rendered to
#   strings and put in parentheses by comparing binding powers (_BINDING,
#   keyed by node and operator class).

from _ast import *


def parse(source, filename="<unknown>", mode="exec", *, type_comments=False, feature_version=None,
          optimize=-1):
    """Parse source into a tree of AST nodes."""
    flags = PyCF_ONLY_AST
    if type_comments:
        flags |= PyCF_TYPE_COMMENTS
    if optimize > 0:
        flags |= PyCF_OPTIMIZED_AST
    return compile(source, filename, mode, flags,
                   _feature_version=_minor_version(feature_version), optimize=optimize)


def _minor_version(wanted):
    # compile() takes the minor number of a 3.x grammar, or -1 for the newest.
    if wanted is None:
        return -1
    if not isinstance(wanted, tuple):
        return wanted
    major, minor = wanted
    if major != 3:
        raise ValueError(f"Unsupported major version: {major}")
    return minor


# Stands for a field or attribute a node does not have.
_ABSENT = object()


# ---------------------------------------------------------------------------
# walking a tree

def iter_fields(node):
    """Yield (name, value) for each field of node that is set."""
    for name in node._fields:
        value = getattr(node, name, _ABSENT)
        if value is not _ABSENT:
            yield name, value


def iter_child_nodes(node):
    """Yield the direct child nodes: node fields and nodes in list fields."""
    for _, value in iter_fields(node):
        for item in value if isinstance(value, list) else (value,):
            if isinstance(item, AST):
                yield item


def walk(node):
    """Yield node and every node below it, breadth first."""
    # Level by level; a node's children are gathered before the node is
    # handed out, so a caller changing it does not change what comes next.
    level = [node]
    while level:
        below = []
        for item in level:
            below.extend(iter_child_nodes(item))
            yield item
        level = below


class NodeVisitor:
    """Walks a tree and calls visit_<ClassName> for each node it meets.

    generic_visit, used when no such method exists, visits the children.
    """

    def visit(self, node):
        own = getattr(self, "visit_" + type(node).__name__, _ABSENT)
        if own is _ABSENT:
            return self.generic_visit(node)
        return own(node)

    def generic_visit(self, node):
        for child in iter_child_nodes(node):
            self.visit(child)


class NodeTransformer(NodeVisitor):
    """A NodeVisitor whose visit methods return the replacement of a node:
    None removes it, a list (in a list field) splices several nodes in.
    """

    def generic_visit(self, node):
        for name, value in iter_fields(node):
            if isinstance(value, AST):
                replacement = self.visit(value)
                if replacement is None:
                    delattr(node, name)
                else:
                    setattr(node, name, replacement)
            elif isinstance(value, list):
                value[:] = list(_transformed_items(self, value))
        return node


def _transformed_items(visitor, items):
    # What a list field holds after visiting: non-nodes stay, a node's
    # visit gives no node (None), one node, or an iterable of them.
    for item in items:
        if not isinstance(item, AST):
            yield item
            continue
        result = visitor.visit(item)
        if isinstance(result, AST):
            yield result
        elif result is not None:
            yield from result


def compare(a, b, /, *, compare_attributes=False):
    """Whether two trees are equal field by field (and by position too when
    compare_attributes is true)."""
    return _same_tree(a, b, compare_attributes)


def _same_tree(a, b, with_positions):
    if type(a) is not type(b):
        return False
    names = (*a._fields, *a._attributes) if with_positions else a._fields
    for name in names:
        mine = getattr(a, name, _ABSENT)
        theirs = getattr(b, name, _ABSENT)
        if mine is _ABSENT or theirs is _ABSENT:
            if mine is not theirs:
                return False
        elif not _same_value(mine, theirs, with_positions):
            return False
    return True


def _same_value(x, y, with_positions):
    if isinstance(x, AST):
        return _same_tree(x, y, with_positions)
    if isinstance(x, list):
        return (isinstance(y, list) and len(x) == len(y)
                and all(_same_value(p, q, with_positions) for p, q in zip(x, y)))
    return type(x) is type(y) and x == y


# ---------------------------------------------------------------------------
# source positions

_POSITIONS = ("lineno", "col_offset", "end_lineno", "end_col_offset")
_END_POSITIONS = ("end_lineno", "end_col_offset")
_LINE_POSITIONS = ("lineno", "end_lineno")


def increment_lineno(node, n=1):
    """Move node and the nodes below it n lines down; returns node."""
    for item in walk(node):
        # A line number may be a position attribute or, for the node that
        # records a "# type: ignore" comment, one of the node's own fields.
        moved = [name for name in _LINE_POSITIONS
                 if name in item._attributes or name in item._fields]
        for name in moved:
            line = getattr(item, name, _ABSENT)
            if line is None and name in _END_POSITIONS:
                continue
            setattr(item, name, n if line is _ABSENT else line + n)
    return node


def _lacks(node, name):
    # Whether position `name` of node is to be filled in: never given, or an
    # end given as None.
    value = getattr(node, name, _ABSENT)
    return value is _ABSENT or (value is None and name in _END_POSITIONS)


def fix_missing_locations(node):
    """Give every node below node that lacks a position its parent's; the
    root's parent counts as line 1, column 0. Returns node."""
    # Breadth first, each queued node paired with the four positions of its
    # parent (in _POSITIONS order) once the parent's gaps are filled.
    queue = [(node, (1, 0, 1, 0))]
    for current, outer in queue:
        known = list(outer)
        for slot, name in enumerate(_POSITIONS):
            if name not in current._attributes:
                continue
            if _lacks(current, name):
                setattr(current, name, known[slot])
            else:
                known[slot] = getattr(current, name)
        queue.extend((child, known) for child in iter_child_nodes(current))
    return node


def copy_location(new_node, old_node):
    """Give new_node the source position of old_node, for each position
    attribute both kinds of node have; returns new_node."""
    for name in _POSITIONS:
        if name not in old_node._attributes or name not in new_node._attributes:
            continue
        value = getattr(old_node, name, _ABSENT)
        if value is _ABSENT or (value is None and name not in _END_POSITIONS):
            continue
        setattr(new_node, name, value)
    return new_node


# ---------------------------------------------------------------------------
# docstrings

_DOCUMENTED = (FunctionDef, AsyncFunctionDef, ClassDef, Module)


def get_docstring(node, clean=True):
    """The docstring of a function, class or module node, or None; with
    clean, its indentation is removed as inspect.cleandoc does."""
    if not isinstance(node, _DOCUMENTED):
        raise TypeError(f"{type(node).__name__!r} can't have docstrings")
    first = node.body[0] if node.body else None
    if isinstance(first, Expr) and isinstance(first.value, Constant) and isinstance(first.value.value, str):
        text = first.value.value
        return _dedented(text) if clean else text
    return None


def _dedented(text):
    # Tabs widen to spaces; the opening line drops its leading whitespace and
    # every later line the indentation shared by the later lines that hold
    # more than whitespace; empty lines at either end go.
    head, *rest = text.expandtabs().split("\n")
    depths = [len(row) - len(row.lstrip()) for row in rest if row.strip()]
    cut = min(depths) if depths else 0
    rows = [head.lstrip(), *(row[cut:] for row in rest)]
    filled = [number for number, row in enumerate(rows) if row]
    if not filled:
        return ""
    return "\n".join(rows[filled[0]:filled[-1] + 1])


# ---------------------------------------------------------------------------
# dump

def _dump_entries(node, keyword_only, positions, show_empty):
    # Plan which values of node dump writes, as (label, value) pairs with a
    # label of None for a value written by position. The whole field list
    # is looked at first: every field up to the first one that is missing
    # (or still None as its class sets it) can go by position, the rest
    # must be named. Empty values are left out where that loses nothing: a
    # named one always, positional ones only at the end of the run, since
    # a gap before a later positional value would shift it.
    def given(name):
        value = getattr(node, name, _ABSENT)
        unset = value is _ABSENT or (value is None and getattr(type(node), name, _ABSENT) is None)
        return (name, _ABSENT if unset else value)

    fields = [given(name) for name in node._fields]
    run = 0
    if not keyword_only:
        while run < len(fields) and fields[run][1] is not _ABSENT:
            run += 1
    by_position = [value for _, value in fields[:run]]
    by_name = [(name, value) for name, value in fields[run:] if value is not _ABSENT]

    if not show_empty and not isinstance(node, (Constant, MatchSingleton)):
        def blank(value):
            return value is None or value == []
        while by_position and blank(by_position[-1]):
            by_position.pop()
        by_name = [(name, value) for name, value in by_name if not blank(value)]

    entries = [(None, value) for value in by_position] + by_name
    if positions:
        entries += [(name, value) for name, value in map(given, node._attributes)
                    if value is not _ABSENT]
    return entries


def dump(node, annotate_fields=True, include_attributes=False, *, indent=None, show_empty=False):
    """Text showing the tree under node, for debugging; with indent, one
    field per line, indented by that string or that many spaces."""
    if not isinstance(node, AST):
        raise TypeError(f"expected AST, got {type(node).__name__!r}")
    if indent is not None and not isinstance(indent, str):
        indent = " " * indent

    def entries(tree):
        return _dump_entries(tree, annotate_fields, include_attributes, show_empty)

    def bare(value):
        # Nothing nested to show: a scalar, [] or a node with no entries.
        # Only a node whose entries are all bare may share one line.
        if isinstance(value, list):
            return not value
        return not isinstance(value, AST) or not entries(value)

    def joined(opening, pieces, closing, level):
        if indent is None:
            return opening + ", ".join(pieces) + closing
        gap = "\n" + indent * level
        return f"{opening}{gap}{(',' + gap).join(pieces)}{closing}"

    def text(value, level):
        if isinstance(value, list):
            if not value:
                return "[]"
            return joined("[", [text(item, level + 1) for item in value], "]", level + 1)
        if not isinstance(value, AST):
            return repr(value)
        plan = entries(value)
        pieces = [text(item, level + 1) if label is None else f"{label}={text(item, level + 1)}"
                  for label, item in plan]
        title = type(value).__name__
        if len(plan) <= 3 and all(bare(item) for _, item in plan):
            return f"{title}({', '.join(pieces)})"
        return title + joined("(", pieces, ")", level + 1)

    return text(node, 0)


# ---------------------------------------------------------------------------
# literal_eval

def literal_eval(node_or_string):
    """Evaluate a node or string holding only a Python literal or container
    display: strings, bytes, numbers, tuples, lists, dicts, sets, booleans,
    None and Ellipsis (plus the sums and differences that write complex
    numbers, such as 1+2j). A string may start with spaces and tabs."""
    tree = node_or_string
    if isinstance(tree, str):
        tree = parse(tree.lstrip(" \t"), mode="eval")
    if isinstance(tree, Expression):
        tree = tree.body
    return _evaluate(tree)


def _refuse(node):
    # The error names the innermost node that is out of place, and its line
    # when it has one.
    line = getattr(node, "lineno", None)
    place = f" on line {line}" if line else ""
    raise ValueError(f"malformed node or string{place}: {node!r}")


def _evaluate(node):
    for kind in type(node).__mro__:
        rule = _LITERAL_RULES.get(kind)
        if rule is not None:
            return rule(node)
    _refuse(node)


def _number(node, may_sign):
    # A numeric Constant (bool is not one), or with may_sign a unary + or -
    # applied to one. The error points at the node that breaks the rule.
    negate = False
    if may_sign and isinstance(node, UnaryOp) and isinstance(node.op, (UAdd, USub)):
        negate = isinstance(node.op, USub)
        node = node.operand
    if not (isinstance(node, Constant) and type(node.value) in (int, float, complex)):
        _refuse(node)
    return -node.value if negate else node.value


def _from_dict(node):
    if len(node.keys) != len(node.values):
        _refuse(node)
    return {_evaluate(key): _evaluate(value) for key, value in zip(node.keys, node.values)}


def _from_call(node):
    # set() is the one call allowed: it is how an empty set is written.
    if isinstance(node.func, Name) and node.func.id == "set" and not (node.args or node.keywords):
        return set()
    _refuse(node)


def _from_binop(node):
    # A complex number written as a real part plus or minus an imaginary
    # one: 1+2j, -1.5-3j.
    if not isinstance(node.op, (Add, Sub)):
        _refuse(node)
    real = _number(node.left, True)
    imaginary = _number(node.right, False)
    if type(real) is complex or type(imaginary) is not complex:
        _refuse(node)
    return real - imaginary if isinstance(node.op, Sub) else real + imaginary


_LITERAL_RULES = {
    Constant: lambda node: node.value,
    Tuple: lambda node: tuple(map(_evaluate, node.elts)),
    List: lambda node: list(map(_evaluate, node.elts)),
    Set: lambda node: set(map(_evaluate, node.elts)),
    Dict: _from_dict,
    Call: _from_call,
    BinOp: _from_binop,
    UnaryOp: lambda node: _number(node, True),
}


# ---------------------------------------------------------------------------
# get_source_segment

def _source_lines(source):
    # The lines of source with their ends; as in the tokenizer, only \r\n,
    # \n and a lone \r end a line.
    lines = []
    start = 0
    for i, char in enumerate(source):
        if char == "\n" or (char == "\r" and source[i + 1:i + 2] != "\n"):
            lines.append(source[start:i + 1])
            start = i + 1
    if start < len(source):
        lines.append(source[start:])
    return lines


def get_source_segment(source, node, *, padded=False):
    """The source text that produced node, or None when node lacks end
    positions. With padded, the first line of a segment that spans several
    lines is indented with spaces (tabs and form feeds kept) to its column."""
    try:
        first, last = node.lineno, node.end_lineno
        start, stop = node.col_offset, node.end_col_offset
    except AttributeError:
        return None
    if last is None or stop is None:
        return None
    lines = _source_lines(source)
    if not 1 <= first <= last <= len(lines):
        return None
    # Columns count UTF-8 bytes.
    head = lines[first - 1].encode()
    if first == last:
        return head[start:stop].decode()
    lead = ""
    if padded:
        lead = "".join(char if char in "\t\f" else " " for char in head[:start].decode())
    tail = lines[last - 1].encode()[:stop].decode()
    return lead + head[start:].decode() + "".join(lines[first:last - 1]) + tail


# ---------------------------------------------------------------------------
# unparse

# Binding power of the expression forms, operators and patterns: the higher,
# the tighter a form holds together. A form is put in parentheses wherever
# its place asks for more power than it has; what is not listed (names,
# calls, displays, literals) binds tightest of all.
_BINDING = {
    NamedExpr: 10,
    Tuple: 20,
    Yield: 30, YieldFrom: 30,
    IfExp: 40, Lambda: 40, MatchAs: 40,
    Or: 50,
    And: 60,
    Not: 70,
    Compare: 80,
    BitOr: 90, MatchOr: 90,
    BitXor: 100,
    BitAnd: 110,
    LShift: 120, RShift: 120,
    Add: 130, Sub: 130,
    Mult: 140, MatMult: 140, Div: 140, Mod: 140, FloorDiv: 140,
    UAdd: 150, USub: 150, Invert: 150,
    Pow: 160,
    Await: 170,
}
_TIGHTEST = 1000
# What most places ask for: anything short of a bare tuple, yield or :=.
_PLAIN = _BINDING[IfExp]

_SYMBOLS = {
    Add: "+", Sub: "-", Mult: "*", MatMult: "@", Div: "/", Mod: "%", FloorDiv: "//",
    LShift: "<<", RShift: ">>", BitOr: "|", BitXor: "^", BitAnd: "&", Pow: "**",
    Invert: "~", Not: "not ", UAdd: "+", USub: "-",
    And: " and ", Or: " or ",
    Eq: "==", NotEq: "!=", Lt: "<", LtE: "<=", Gt: ">", GtE: ">=",
    Is: "is", IsNot: "is not", In: "in", NotIn: "not in",
}
_CONVERSIONS = {115: "!s", 114: "!r", 97: "!a"}
# A float literal just past the largest finite double: it reads back as inf.
_OVERFLOWING_FLOAT = "1e309"


def _power(node, text):
    # The binding power of node, given the text it was rendered to.
    kind = type(node)
    if kind in (BinOp, UnaryOp, BoolOp):
        return _BINDING[type(node.op)]
    if kind is Constant:
        # A negative number reads as a unary minus.
        return _BINDING[USub] if text.startswith("-") else _TIGHTEST
    if (kind is Tuple and not node.elts) or (kind is MatchAs and node.pattern is None):
        return _TIGHTEST
    return _BINDING.get(kind, _TIGHTEST)


def _escape_char(c, quote):
    if c == "\\":
        return "\\\\"
    if c == quote:
        return "\\" + c
    if c == "\n":
        return "\\n"
    if c == "\r":
        return "\\r"
    if c == "\t":
        return "\\t"
    if not c.isprintable():
        return repr(c)[1:-1]
    return c


def _unknown(node):
    return ValueError(f"Unexpected node type: {type(node).__name__}")


class _SourceWriter:
    """Turns one tree into source text. Statements become whole lines of
    self.lines; expressions, patterns and the other parts are rendered to
    strings by the render_<Type> methods."""

    def __init__(self):
        self.lines = []
        self.depth = 0
        # Tag of each "# type: ignore" of a Module, by line number, and the
        # tag still to be written after the statement being emitted.
        self.ignore_tags = {}
        self.owed_tag = None

    # -- lines ----------------------------------------------------------------

    def line(self, text):
        self.lines.append("    " * self.depth + text)

    def append(self, text):
        self.lines[-1] += text

    def gap(self):
        # An empty line before a definition, unless it would open the output.
        if self.lines:
            self.lines.append("")

    def trailing_comment(self, type_comment):
        # A statement's own type comment takes the place of an ignore tag.
        if type_comment:
            self.append("  # type: " + type_comment)
        elif self.owed_tag is not None:
            self.append("  # type: ignore" + self.owed_tag)
        self.owed_tag = None

    def suite(self, body, type_comment=None, with_docstring=False):
        # The colon ending a compound statement's header, then its body one
        # level deeper.
        self.append(":")
        self.trailing_comment(type_comment)
        self.depth += 1
        if with_docstring and body and _docstring_node(body[0]) is not None:
            self.docstring(body[0].value)
            body = body[1:]
        for child in body:
            self.statement(child)
        self.depth -= 1

    def docstring(self, const):
        text = const.value
        prefix = "u" if const.kind == "u" else ""
        for quote in ('"""', "'''"):
            if quote not in text and not text.endswith(quote[0]):
                break
        else:
            self.line(prefix + repr(text))
            return
        body = "".join(c if c in "\n\t" or (c != "\\" and c.isprintable()) else _escape_char(c, None)
                       for c in text)
        self.line(prefix + quote + body + quote)

    # -- entry ----------------------------------------------------------------

    def source(self, node):
        if isinstance(node, (Module, Interactive)):
            body = node.body
            if isinstance(node, Module):
                self.ignore_tags = {ignore.lineno: ignore.tag or "" for ignore in node.type_ignores}
                if body and _docstring_node(body[0]) is not None:
                    self.docstring(body[0].value)
                    body = body[1:]
            for child in body:
                self.statement(child)
            return "\n".join(self.lines)
        if isinstance(node, Expression):
            return self.render(node.body)
        if isinstance(node, FunctionType):
            return ("(" + ", ".join(self.render(a) for a in node.argtypes) + ") -> "
                    + self.render(node.returns))
        if isinstance(node, stmt):
            self.statement(node)
            return "\n".join(self.lines)
        if isinstance(node, expr):
            return self.render(node)
        if isinstance(node, pattern):
            return self.render(node, _PLAIN, pattern)
        method = getattr(self, "render_" + type(node).__name__, None)
        if method is None:
            raise _unknown(node)
        # Handlers and match cases come out as lines, the other parts as text.
        text = method(node)
        return "\n".join(self.lines) + text

    # -- statements -----------------------------------------------------------

    def statement(self, node):
        method = getattr(self, "emit_" + type(node).__name__, None)
        if method is None:
            raise _unknown(node)
        self.owed_tag = self.ignore_tags.get(getattr(node, "lineno", None))
        method(node)
        if self.owed_tag is not None:
            self.trailing_comment(None)

    def emit_Expr(self, node):
        self.line(self.render(node.value, _BINDING[Yield]))

    def emit_Assign(self, node):
        targets = "".join(self.render(t, _BINDING[Tuple]) + " = " for t in node.targets)
        self.line(targets + self.render(node.value))
        self.trailing_comment(getattr(node, "type_comment", None))

    def emit_AugAssign(self, node):
        self.line(f"{self.render(node.target)} {_SYMBOLS[type(node.op)]}= {self.render(node.value)}")

    def emit_AnnAssign(self, node):
        target = self.render(node.target)
        if not node.simple and isinstance(node.target, Name):
            target = "(" + target + ")"
        text = f"{target}: {self.render(node.annotation)}"
        if node.value is not None:
            text += " = " + self.render(node.value)
        self.line(text)

    def emit_Return(self, node):
        self.line("return" if node.value is None else "return " + self.render(node.value))

    def emit_Delete(self, node):
        self.line("del " + ", ".join(self.render(t) for t in node.targets))

    def emit_Pass(self, node):
        self.line("pass")

    def emit_Break(self, node):
        self.line("break")

    def emit_Continue(self, node):
        self.line("continue")

    def emit_Raise(self, node):
        text = "raise"
        if node.exc is not None:
            text += " " + self.render(node.exc)
            if node.cause is not None:
                text += " from " + self.render(node.cause)
        self.line(text)

    def emit_Assert(self, node):
        text = "assert " + self.render(node.test)
        if node.msg is not None:
            text += ", " + self.render(node.msg)
        self.line(text)

    def emit_Global(self, node):
        self.line("global " + ", ".join(node.names))

    def emit_Nonlocal(self, node):
        self.line("nonlocal " + ", ".join(node.names))

    def emit_Import(self, node):
        self.line("import " + ", ".join(self.render_alias(a) for a in node.names))

    def emit_ImportFrom(self, node):
        module = "." * (node.level or 0) + (node.module or "")
        self.line(f"from {module} import " + ", ".join(self.render_alias(a) for a in node.names))

    def emit_If(self, node):
        keyword = "if "
        # An else holding a lone If is written as elif.
        while True:
            self.line(keyword + self.render(node.test))
            self.suite(node.body)
            rest = node.orelse
            if len(rest) != 1 or not isinstance(rest[0], If):
                break
            keyword, node = "elif ", rest[0]
        self.else_part(rest)

    def else_part(self, body, keyword="else"):
        if body:
            self.line(keyword)
            self.suite(body)

    def emit_While(self, node):
        self.line("while " + self.render(node.test))
        self.suite(node.body)
        self.else_part(node.orelse)

    def emit_For(self, node, keyword="for"):
        self.line(f"{keyword} {self.render(node.target, _BINDING[Tuple])} in {self.render(node.iter)}")
        self.suite(node.body, getattr(node, "type_comment", None))
        self.else_part(node.orelse)

    def emit_AsyncFor(self, node):
        self.emit_For(node, "async for")

    def emit_With(self, node, keyword="with"):
        self.line(keyword + " " + ", ".join(self.render_withitem(i) for i in node.items))
        self.suite(node.body, getattr(node, "type_comment", None))

    def emit_AsyncWith(self, node):
        self.emit_With(node, "async with")

    def emit_Try(self, node, handler_word="except"):
        self.line("try")
        self.suite(node.body)
        for handler in node.handlers:
            self.handler(handler, handler_word)
        self.else_part(node.orelse)
        self.else_part(node.finalbody, "finally")

    def emit_TryStar(self, node):
        self.emit_Try(node, "except*")

    def handler(self, node, word="except"):
        if node.type is not None:
            word += " " + self.render(node.type)
            if node.name:
                word += " as " + node.name
        self.line(word)
        self.suite(node.body)

    def emit_FunctionDef(self, node, keyword="def"):
        self.decorators(node)
        text = f"{keyword} {node.name}{self.type_params(node)}({self.render_arguments(node.args)})"
        if node.returns is not None:
            text += " -> " + self.render(node.returns)
        self.line(text)
        self.suite(node.body, getattr(node, "type_comment", None), with_docstring=True)

    def emit_AsyncFunctionDef(self, node):
        self.emit_FunctionDef(node, "async def")

    def emit_ClassDef(self, node):
        self.decorators(node)
        bases = [self.render(b) for b in node.bases] + [self.render_keyword(k) for k in node.keywords]
        text = "class " + node.name + self.type_params(node)
        if bases:
            text += "(" + ", ".join(bases) + ")"
        self.line(text)
        self.suite(node.body, with_docstring=True)

    def decorators(self, node):
        self.gap()
        for decorator in node.decorator_list:
            self.line("@" + self.render(decorator))

    def emit_TypeAlias(self, node):
        self.line(f"type {self.render(node.name)}{self.type_params(node)} = {self.render(node.value)}")

    def emit_Match(self, node):
        self.line("match " + self.render(node.subject))
        self.append(":")
        self.depth += 1
        for case in node.cases:
            self.render_match_case(case)
        self.depth -= 1

    # -- parts that are neither statements nor expressions --------------------

    def render_match_case(self, node):
        text = "case " + self.render(node.pattern, _PLAIN, pattern)
        if node.guard is not None:
            text += " if " + self.render(node.guard)
        self.line(text)
        self.suite(node.body)
        return ""

    def render_ExceptHandler(self, node):
        self.handler(node)
        return ""

    def type_params(self, node):
        params = getattr(node, "type_params", None)
        if not params:
            return ""
        return "[" + ", ".join(self.render_type_param(p) for p in params) + "]"

    def render_type_param(self, node):
        if isinstance(node, TypeVarTuple):
            text = "*" + node.name
        elif isinstance(node, ParamSpec):
            text = "**" + node.name
        else:
            text = node.name
            if node.bound is not None:
                text += ": " + self.render(node.bound)
        default = getattr(node, "default_value", None)
        if default is not None:
            text += " = " + self.render(default)
        return text

    render_TypeVar = render_ParamSpec = render_TypeVarTuple = render_type_param

    def render_alias(self, node):
        return node.name if not node.asname else f"{node.name} as {node.asname}"

    def render_withitem(self, node):
        text = self.render(node.context_expr)
        if node.optional_vars is not None:
            text += " as " + self.render(node.optional_vars)
        return text

    def render_keyword(self, node):
        if node.arg is None:
            return "**" + self.render(node.value)
        return f"{node.arg}={self.render(node.value)}"

    def render_arg(self, node):
        if node.annotation is None:
            return node.arg
        return f"{node.arg}: {self.render(node.annotation)}"

    def parameter(self, arg, default):
        text = self.render_arg(arg)
        if default is None:
            return text
        return text + (" = " if arg.annotation is not None else "=") + self.render(default)

    def render_arguments(self, node):
        positional = [*node.posonlyargs, *node.args]
        texts = [self.render_arg(a) for a in positional]
        # The defaults go with the last positional parameters.
        first = max(0, len(positional) - len(node.defaults))
        for index, default in zip(range(first, len(positional)), node.defaults):
            texts[index] = self.parameter(positional[index], default)
        if node.posonlyargs:
            texts.insert(len(node.posonlyargs), "/")
        if node.vararg is not None:
            texts.append("*" + self.render_arg(node.vararg))
        elif node.kwonlyargs:
            texts.append("*")
        texts += [self.parameter(a, d) for a, d in zip(node.kwonlyargs, node.kw_defaults)]
        if node.kwarg is not None:
            texts.append("**" + self.render_arg(node.kwarg))
        return ", ".join(texts)

    def render_comprehension(self, node):
        text = " async for " if node.is_async else " for "
        text += self.render(node.target, _BINDING[Tuple]) + " in " + self.render(node.iter, _BINDING[Or])
        for cond in node.ifs:
            text += " if " + self.render(cond, _BINDING[Or])
        return text

    # -- expressions and patterns ---------------------------------------------

    def render(self, node, need=_PLAIN, kind=expr):
        """The text of node, an expression or (with kind=pattern) a pattern,
        in a place that asks for binding power `need`."""
        method = getattr(self, "render_" + type(node).__name__, None)
        if method is None or not isinstance(node, kind):
            raise _unknown(node)
        text = method(node)
        return text if _power(node, text) >= need else "(" + text + ")"

    def render_MatchValue(self, node):
        return self.render(node.value, _BINDING[BitOr] + 1)

    def render_MatchSingleton(self, node):
        return repr(node.value)

    def render_MatchSequence(self, node):
        return "[" + ", ".join(self.render(p, _PLAIN, pattern) for p in node.patterns) + "]"

    def render_MatchStar(self, node):
        return "*" + (node.name if node.name is not None else "_")

    def render_MatchMapping(self, node):
        items = [f"{self.render(k)}: {self.render(p, _PLAIN, pattern)}"
                 for k, p in zip(node.keys, node.patterns)]
        if node.rest is not None:
            items.append("**" + node.rest)
        return "{" + ", ".join(items) + "}"

    def render_MatchClass(self, node):
        args = [self.render(p, _PLAIN, pattern) for p in node.patterns]
        args += [f"{a}={self.render(p, _PLAIN, pattern)}" for a, p in zip(node.kwd_attrs, node.kwd_patterns)]
        return self.render(node.cls, _TIGHTEST) + "(" + ", ".join(args) + ")"

    def render_MatchAs(self, node):
        if node.pattern is None:
            return node.name if node.name is not None else "_"
        return self.render(node.pattern, _BINDING[BitOr], pattern) + " as " + node.name

    def render_MatchOr(self, node):
        return " | ".join(self.render(p, _BINDING[MatchOr] + 1, pattern) for p in node.patterns)

    def render_Name(self, node):
        return node.id

    def render_Constant(self, node):
        value = node.value
        if isinstance(value, str) and node.kind == "u":
            return "u" + repr(value)
        return self.constant(value)

    def constant(self, value):
        if value is ...:
            return "..."
        if isinstance(value, (float, complex)):
            text = repr(value).replace("inf", _OVERFLOWING_FLOAT)
            if "nan" in text:
                if isinstance(value, float):
                    return f"({_OVERFLOWING_FLOAT}-{_OVERFLOWING_FLOAT})"
                text = text.replace("nan", f"({_OVERFLOWING_FLOAT}-{_OVERFLOWING_FLOAT})")
            return text
        if isinstance(value, tuple):
            if len(value) == 1:
                return "(" + self.constant(value[0]) + ",)"
            return "(" + ", ".join(self.constant(v) for v in value) + ")"
        if isinstance(value, frozenset):
            return "frozenset({" + ", ".join(self.constant(v) for v in value) + "})"
        return repr(value)

    def render_NamedExpr(self, node):
        return f"{self.render(node.target, _TIGHTEST)} := {self.render(node.value)}"

    def render_BoolOp(self, node):
        inner = _BINDING[type(node.op)] + 1
        return _SYMBOLS[type(node.op)].join(self.render(v, inner) for v in node.values)

    def render_BinOp(self, node):
        power = _BINDING[type(node.op)]
        # ** groups from the right, every other operator from the left.
        left, right = (power + 1, power) if type(node.op) is Pow else (power, power + 1)
        return f"{self.render(node.left, left)} {_SYMBOLS[type(node.op)]} {self.render(node.right, right)}"

    def render_UnaryOp(self, node):
        return _SYMBOLS[type(node.op)] + self.render(node.operand, _BINDING[type(node.op)])

    def render_Compare(self, node):
        inner = _BINDING[Compare] + 1
        parts = [self.render(node.left, inner)]
        for op, right in zip(node.ops, node.comparators):
            parts += [_SYMBOLS[type(op)], self.render(right, inner)]
        return " ".join(parts)

    def render_Lambda(self, node):
        params = self.render_arguments(node.args)
        return ("lambda " + params if params else "lambda") + ": " + self.render(node.body)

    def render_IfExp(self, node):
        branch = _BINDING[Or]
        return (f"{self.render(node.body, branch)} if {self.render(node.test, branch)} else "
                f"{self.render(node.orelse)}")

    def render_Dict(self, node):
        items = []
        for key, value in zip(node.keys, node.values):
            if key is None:
                items.append("**" + self.render(value, _BINDING[BitOr]))
            else:
                items.append(f"{self.render(key)}: {self.render(value)}")
        return "{" + ", ".join(items) + "}"

    def render_Set(self, node):
        if not node.elts:
            return "{*()}"
        return "{" + ", ".join(self.render(e) for e in node.elts) + "}"

    def render_List(self, node):
        return "[" + ", ".join(self.render(e) for e in node.elts) + "]"

    def render_Tuple(self, node):
        if not node.elts:
            return "()"
        return self.items(node.elts)

    def items(self, elts):
        # Comma-separated, with the trailing comma a lone item needs.
        text = ", ".join(self.render(e) for e in elts)
        return text + "," if len(elts) == 1 else text

    def comprehension(self, opening, element, generators, closing):
        return opening + element + "".join(self.render_comprehension(g) for g in generators) + closing

    def render_ListComp(self, node):
        return self.comprehension("[", self.render(node.elt), node.generators, "]")

    def render_SetComp(self, node):
        return self.comprehension("{", self.render(node.elt), node.generators, "}")

    def render_GeneratorExp(self, node):
        return self.comprehension("(", self.render(node.elt), node.generators, ")")

    def render_DictComp(self, node):
        element = f"{self.render(node.key)}: {self.render(node.value)}"
        return self.comprehension("{", element, node.generators, "}")

    def render_Await(self, node):
        return "await " + self.render(node.value, _TIGHTEST)

    def render_Yield(self, node):
        if node.value is None:
            return "yield"
        return "yield " + self.render(node.value)

    def render_YieldFrom(self, node):
        return "yield from " + self.render(node.value)

    def render_Call(self, node):
        func = self.render(node.func, _TIGHTEST)
        args = node.args
        if len(args) == 1 and not node.keywords and isinstance(args[0], GeneratorExp):
            # A lone generator expression brings its own parentheses.
            return func + self.render(args[0])
        texts = [self.render(a) for a in args] + [self.render_keyword(k) for k in node.keywords]
        return func + "(" + ", ".join(texts) + ")"

    def render_Attribute(self, node):
        value = self.render(node.value, _TIGHTEST)
        # "1.real" would read as a float: keep the dot apart from an int.
        if isinstance(node.value, Constant) and type(node.value.value) is int and value[0] != "(":
            value += " "
        return value + "." + node.attr

    def render_Subscript(self, node):
        index = node.slice
        if isinstance(index, Tuple) and index.elts:
            text = self.items(index.elts)
        else:
            text = self.render(index, _BINDING[Tuple])
        return self.render(node.value, _TIGHTEST) + "[" + text + "]"

    def render_Starred(self, node):
        return "*" + self.render(node.value, _BINDING[BitOr])

    def render_Slice(self, node):
        text = ""
        if node.lower is not None:
            text += self.render(node.lower)
        text += ":"
        if node.upper is not None:
            text += self.render(node.upper)
        if node.step is not None:
            text += ":" + self.render(node.step)
        return text

    # -- f-strings and t-strings ----------------------------------------------

    def render_JoinedStr(self, node):
        return self.quoted("f", node.values)

    def render_TemplateStr(self, node):
        return self.quoted("t", node.values)

    def render_FormattedValue(self, node):
        return self.quoted("f", [node])

    def render_Interpolation(self, node):
        return self.quoted("t", [node])

    def quoted(self, prefix, values):
        plain = "".join(self.literal_text(values))
        # A quote that appears nowhere (expressions included) reads best;
        # otherwise one the literal text lacks, which needs no escapes.
        probe = self.interpolated(values, None)
        if "'" not in probe:
            quote = "'"
        elif '"' not in probe:
            quote = '"'
        elif "'" not in plain:
            quote = "'"
        elif '"' not in plain:
            quote = '"'
        else:
            quote = "'"
        return prefix + quote + self.interpolated(values, quote) + quote

    def literal_text(self, values):
        # The literal pieces of the string, those of nested format specs too.
        for value in values:
            if isinstance(value, Constant) and isinstance(value.value, str):
                yield value.value
            elif isinstance(value, (FormattedValue, Interpolation)):
                if isinstance(value.format_spec, JoinedStr):
                    yield from self.literal_text(value.format_spec.values)

    def interpolated(self, values, quote):
        # The body of the string between its quotes, with quote escaped.
        parts = []
        for value in values:
            if isinstance(value, Constant):
                if not isinstance(value.value, str):
                    raise ValueError("Constants inside JoinedStr should be a string")
                parts += [c + c if c in "{}" else _escape_char(c, quote) for c in value.value]
            elif isinstance(value, (FormattedValue, Interpolation)):
                text = self.render(value.value, _PLAIN + 1)
                # "{{" would be read as an escaped brace.
                parts.append("{ " + text if text.startswith("{") else "{" + text)
                if value.conversion != -1:
                    parts.append(_CONVERSIONS[value.conversion])
                if value.format_spec is not None:
                    spec = value.format_spec
                    spec_values = spec.values if isinstance(spec, JoinedStr) else [spec]
                    parts.append(":" + self.interpolated(spec_values, quote))
                parts.append("}")
            else:
                raise ValueError(f"Unexpected node inside JoinedStr, {value!r}")
        return "".join(parts)


def _docstring_node(node):
    if (isinstance(node, Expr) and isinstance(node.value, Constant)
            and isinstance(node.value.value, str)):
        return node.value
    return None


def unparse(ast_obj):
    """Turn a tree back into source text that parses to an equal tree."""
    return _SourceWriter().source(ast_obj)
