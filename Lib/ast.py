"""The syntax-tree node classes of _ast and helpers to walk and change trees.

Trees are made of instances of the AST subclasses; the helpers here visit,
copy locations between, dump and transform them.
"""

# How this module is put together:
# - The node classes come from _ast; everything here works through the
#   public protocol of a node: _fields, _attributes and plain attributes.
# - Positions are the four names of _POSITIONS. copy_location,
#   fix_missing_locations and increment_lineno treat a start position and an
#   end position differently: an end may be None on purpose, a start may not.
# - dump is the _TreeDumper class: one object per call holds the options,
#   render() turns a value into (text, fits_inline), and _lay_out() decides
#   between one line and one item per line.
# - compare runs _same_tree over nodes and _same_value over field values.
# - NodeVisitor reaches the children through iter_child_nodes; the list
#   fields of a NodeTransformer are rebuilt by _transformed_items.
# - literal_eval walks the tree with _literal_value; numbers go through
#   _number_constant and _signed_number, and _not_a_literal raises the error.
# - get_source_segment cuts lines with _source_lines (only \r\n, \n and \r
#   end a line) and columns by UTF-8 byte offsets.
# - unparse is the _Unparser class below the helpers.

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


# ---------------------------------------------------------------------------
# dump

_ABSENT = object()


def _unset_optional(node, name, value):
    # A field left at its class-level None (an optional field never given).
    return value is None and getattr(type(node), name, _ABSENT) is None


class _TreeDumper:
    def __init__(self, annotate, with_positions, indent, show_empty):
        self.annotate = annotate
        self.with_positions = with_positions
        self.indent = indent
        self.show_empty = show_empty

    def render(self, value, depth):
        """Text of value and whether it may stay inline in its parent."""
        if isinstance(value, AST):
            return self._render_node(value, depth)
        if isinstance(value, list):
            if not value:
                return "[]", True
            items = [self.render(item, depth + 1)[0] for item in value]
            return self._lay_out("[", items, "]", depth + 1), False
        return repr(value), True

    def _render_node(self, node, depth):
        parts = []
        inline = True
        by_name = self.annotate
        # Left-out empty values, owed to the positional form if a later
        # field is written after them.
        owed = []
        keeps_none = isinstance(node, (Constant, MatchSingleton))
        for name in node._fields:
            value = getattr(node, name, _ABSENT)
            if value is _ABSENT or _unset_optional(node, name, value):
                by_name = True
                continue
            if not self.show_empty and not keeps_none and (value is None or value == []):
                owed.append(repr(value))
                continue
            text, fits = self.render(value, depth + 1)
            inline = inline and fits
            if by_name:
                parts.append(f"{name}={text}")
            else:
                parts.extend(owed)
                owed.clear()
                parts.append(text)
        if self.with_positions:
            for name in node._attributes:
                value = getattr(node, name, _ABSENT)
                if value is _ABSENT or _unset_optional(node, name, value):
                    continue
                text, fits = self.render(value, depth + 1)
                inline = inline and fits
                parts.append(f"{name}={text}")
        title = type(node).__name__
        if inline and len(parts) <= 3:
            return f"{title}({', '.join(parts)})", not parts
        return title + self._lay_out("(", parts, ")", depth + 1), False

    def _lay_out(self, opening, items, closing, depth):
        if self.indent is None:
            return opening + ", ".join(items) + closing
        margin = "\n" + self.indent * depth
        return opening + margin + ("," + margin).join(items) + closing


def dump(node, annotate_fields=True, include_attributes=False, *, indent=None, show_empty=False):
    """Text showing the tree under node, for debugging; with indent, one
    field per line, indented by that string or that many spaces."""
    if not isinstance(node, AST):
        raise TypeError(f"expected AST, got {type(node).__name__!r}")
    if indent is not None and not isinstance(indent, str):
        indent = " " * indent
    return _TreeDumper(annotate_fields, include_attributes, indent, show_empty).render(node, 0)[0]


# ---------------------------------------------------------------------------
# source positions

_POSITIONS = ("lineno", "col_offset", "end_lineno", "end_col_offset")
_END_POSITIONS = ("end_lineno", "end_col_offset")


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


def fix_missing_locations(node):
    """Give every node below node that lacks a position its parent's; the
    root's parent counts as line 1, column 0. Returns node."""
    # Positions are set in this order, lines before columns.
    order = ("lineno", "end_lineno", "col_offset", "end_col_offset")
    todo = [(node, {"lineno": 1, "end_lineno": 1, "col_offset": 0, "end_col_offset": 0})]
    while todo:
        current, inherited = todo.pop()
        own = dict(inherited)
        for name in order:
            if name not in current._attributes:
                continue
            value = getattr(current, name, _ABSENT)
            if value is _ABSENT or (value is None and name in _END_POSITIONS):
                setattr(current, name, own[name])
            else:
                own[name] = value
        children = list(iter_child_nodes(current))
        todo.extend((child, own) for child in reversed(children))
    return node


def increment_lineno(node, n=1):
    """Move node and the nodes below it n lines down; returns node."""
    for item in walk(node):
        # TypeIgnore keeps its line in a field, not a position attribute.
        if "lineno" in item._attributes or isinstance(item, TypeIgnore):
            item.lineno = getattr(item, "lineno", 0) + n
        if "end_lineno" in item._attributes:
            end = getattr(item, "end_lineno", 0)
            if end is not None:
                item.end_lineno = end + n
    return node


def iter_fields(node):
    """Yield (name, value) for each field of node that is set."""
    for field in node._fields:
        try:
            yield field, getattr(node, field)
        except AttributeError:
            pass


def iter_child_nodes(node):
    """Yield the direct child nodes: node fields and nodes in list fields."""
    for _, value in iter_fields(node):
        for item in value if isinstance(value, list) else (value,):
            if isinstance(item, AST):
                yield item


_DOCUMENTED = (FunctionDef, AsyncFunctionDef, ClassDef, Module)


def get_docstring(node, clean=True):
    """The docstring of a function, class or module node, or None; with
    clean, its indentation is removed as inspect.cleandoc does."""
    if not isinstance(node, _DOCUMENTED):
        raise TypeError(f"{type(node).__name__!r} can't have docstrings")
    first = node.body[0] if node.body else None
    if isinstance(first, Expr) and isinstance(first.value, Constant) and isinstance(first.value.value, str):
        text = first.value.value
        return _cleandoc(text) if clean else text
    return None


def _cleandoc(doc):
    lines = doc.expandtabs().split("\n")
    margin = None
    for line in lines[1:]:
        content = len(line.lstrip())
        if content:
            indent = len(line) - content
            margin = indent if margin is None else min(margin, indent)
    lines[0] = lines[0].lstrip()
    if margin is not None:
        for i in range(1, len(lines)):
            lines[i] = lines[i][margin:]
    while lines and not lines[-1]:
        lines.pop()
    while lines and not lines[0]:
        lines.pop(0)
    return "\n".join(lines)


def walk(node):
    """Yield node and every node below it, breadth first."""
    todo = [node]
    i = 0
    while i < len(todo):
        node = todo[i]
        i += 1
        todo.extend(iter_child_nodes(node))
        yield node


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


class NodeVisitor(object):
    """Walks a tree and calls visit_<ClassName> for each node it meets.

    generic_visit, used when no such method exists, visits the children.
    """

    def visit(self, node):
        handler = getattr(self, f"visit_{node.__class__.__name__}", None)
        return self.generic_visit(node) if handler is None else handler(node)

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


# ---------------------------------------------------------------------------
# literal_eval

_NUMBER_TYPES = (int, float, complex)
_DISPLAYS = ((Tuple, tuple), (List, list), (Set, set))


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
    return _literal_value(tree)


def _not_a_literal(node):
    line = getattr(node, "lineno", None)
    where = f" on line {line}" if line else ""
    raise ValueError(f"malformed node or string{where}: {node!r}")


def _number_constant(node):
    if isinstance(node, Constant) and type(node.value) in _NUMBER_TYPES:
        return node.value
    _not_a_literal(node)


def _signed_number(node):
    if isinstance(node, UnaryOp):
        if isinstance(node.op, USub):
            return -_number_constant(node.operand)
        if isinstance(node.op, UAdd):
            return +_number_constant(node.operand)
    return _number_constant(node)


def _is_empty_set_call(node):
    return (isinstance(node, Call) and isinstance(node.func, Name) and node.func.id == "set"
            and not node.args and not node.keywords)


def _literal_value(node):
    if isinstance(node, Constant):
        return node.value
    for node_type, maker in _DISPLAYS:
        if isinstance(node, node_type):
            return maker([_literal_value(item) for item in node.elts])
    if isinstance(node, Dict):
        if len(node.keys) != len(node.values):
            _not_a_literal(node)
        return {_literal_value(key): _literal_value(value) for key, value in zip(node.keys, node.values)}
    if _is_empty_set_call(node):
        return set()
    if isinstance(node, BinOp) and isinstance(node.op, (Add, Sub)):
        # Only a real number and an imaginary one: 1+2j, -1.5-3j.
        real = _signed_number(node.left)
        imaginary = _number_constant(node.right)
        if type(real) is complex or type(imaginary) is not complex:
            _not_a_literal(node)
        return real + imaginary if isinstance(node.op, Add) else real - imaginary
    return _signed_number(node)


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

# Binding strength of expression forms, loosest first. An expression is put
# in parentheses when its own strength is below what its place demands.
_P_NAMED = 0     # x := y
_P_TUPLE = 1     # a, b
_P_YIELD = 2     # yield x
_P_TEST = 3      # a if b else c, lambda
_P_OR = 4
_P_AND = 5
_P_NOT = 6
_P_CMP = 7
_P_BOR = 8
_P_BXOR = 9
_P_BAND = 10
_P_SHIFT = 11
_P_ARITH = 12
_P_TERM = 13
_P_FACTOR = 14   # unary + - ~
_P_POWER = 15
_P_AWAIT = 16
_P_ATOM = 17

_BINOPS = {
    "Add": ("+", _P_ARITH), "Sub": ("-", _P_ARITH),
    "Mult": ("*", _P_TERM), "MatMult": ("@", _P_TERM), "Div": ("/", _P_TERM),
    "Mod": ("%", _P_TERM), "FloorDiv": ("//", _P_TERM),
    "LShift": ("<<", _P_SHIFT), "RShift": (">>", _P_SHIFT),
    "BitOr": ("|", _P_BOR), "BitXor": ("^", _P_BXOR), "BitAnd": ("&", _P_BAND),
    "Pow": ("**", _P_POWER),
}
_UNARYOPS = {"Invert": "~", "Not": "not ", "UAdd": "+", "USub": "-"}
_CMPOPS = {
    "Eq": "==", "NotEq": "!=", "Lt": "<", "LtE": "<=", "Gt": ">", "GtE": ">=",
    "Is": "is", "IsNot": "is not", "In": "in", "NotIn": "not in",
}
_CONVERSIONS = {115: "!s", 114: "!r", 97: "!a"}
# A float literal just past the largest finite double: it reads back as inf.
_OVERFLOWING_FLOAT = "1e309"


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


class _Unparser:
    def __init__(self):
        self.out = []
        self.indent = 0
        # "# type: ignore" comments of a Module, by line, and the one owed
        # to the statement being written.
        self.type_ignores = {}
        self.pending_ignore = None

    # -- output -------------------------------------------------------------

    def fill(self, text=""):
        if self.out:
            self.out.append("\n")
        self.out.append("    " * self.indent + text)

    def write(self, text):
        self.out.append(text)

    def blank_line(self):
        if self.out:
            self.out.append("\n")

    def block(self, body, type_comment=None):
        self.write(":")
        self.comment(type_comment)
        self.indent += 1
        for child in body:
            self.stmt(child)
        self.indent -= 1

    def body_with_docstring(self, body, type_comment=None):
        if body and _docstring_node(body[0]) is not None:
            self.write(":")
            self.comment(type_comment)
            self.indent += 1
            self.docstring(body[0].value)
            for child in body[1:]:
                self.stmt(child)
            self.indent -= 1
        else:
            self.block(body, type_comment)

    def comment(self, type_comment):
        if type_comment:
            self.write("  # type: " + type_comment)
        elif self.pending_ignore is not None:
            self.write("  # type: " + self.pending_ignore)
        self.pending_ignore = None

    def docstring(self, const):
        text = const.value
        prefix = "u" if const.kind == "u" else ""
        for quote in ('"""', "'''"):
            if quote not in text and not text.endswith(quote[0]):
                break
        else:
            self.fill(prefix + repr(text))
            return
        body = "".join(c if c in "\n\t" or (c != "\\" and c.isprintable()) else _escape_char(c, None)
                       for c in text)
        self.fill(prefix + quote + body + quote)

    # -- dispatch -----------------------------------------------------------

    def top(self, node):
        if isinstance(node, (Module, Interactive)):
            body = node.body
            if isinstance(node, Module):
                self.type_ignores = {i.lineno: "ignore" + (i.tag or "") for i in node.type_ignores}
            if isinstance(node, Module) and body and _docstring_node(body[0]) is not None:
                self.docstring(body[0].value)
                body = body[1:]
            for child in body:
                self.stmt(child)
        elif isinstance(node, Expression):
            self.write(self.expr(node.body))
        elif isinstance(node, FunctionType):
            self.write("(" + ", ".join(self.expr(a) for a in node.argtypes) + ") -> "
                       + self.expr(node.returns))
        elif isinstance(node, stmt):
            self.stmt(node)
        elif isinstance(node, expr):
            self.write(self.expr(node))
        elif isinstance(node, pattern):
            self.write(self.pattern(node))
        else:
            method = getattr(self, "part_" + type(node).__name__, None)
            if method is None:
                raise ValueError(f"Unexpected node type: {type(node).__name__}")
            self.write(method(node))
        return "".join(self.out)

    # -- statements ---------------------------------------------------------

    def stmt(self, node):
        method = getattr(self, "stmt_" + type(node).__name__, None)
        if method is None:
            raise ValueError(f"Unexpected node type: {type(node).__name__}")
        self.pending_ignore = self.type_ignores.get(getattr(node, "lineno", None))
        method(node)
        if self.pending_ignore is not None:
            self.comment(None)

    def stmt_Expr(self, node):
        self.fill(self.expr(node.value, _P_YIELD))

    def stmt_Assign(self, node):
        text = "".join(self.expr(t, _P_TUPLE) + " = " for t in node.targets)
        self.fill(text + self.expr(node.value))
        self.comment(getattr(node, "type_comment", None))

    def stmt_AugAssign(self, node):
        op = _BINOPS[type(node.op).__name__][0]
        self.fill(f"{self.expr(node.target)} {op}= {self.expr(node.value)}")

    def stmt_AnnAssign(self, node):
        target = self.expr(node.target)
        if not node.simple and isinstance(node.target, Name):
            target = "(" + target + ")"
        text = f"{target}: {self.expr(node.annotation)}"
        if node.value is not None:
            text += " = " + self.expr(node.value)
        self.fill(text)

    def stmt_Return(self, node):
        self.fill("return" if node.value is None else "return " + self.expr(node.value))

    def stmt_Delete(self, node):
        self.fill("del " + ", ".join(self.expr(t) for t in node.targets))

    def stmt_Pass(self, node):
        self.fill("pass")

    def stmt_Break(self, node):
        self.fill("break")

    def stmt_Continue(self, node):
        self.fill("continue")

    def stmt_Raise(self, node):
        text = "raise"
        if node.exc is not None:
            text += " " + self.expr(node.exc)
            if node.cause is not None:
                text += " from " + self.expr(node.cause)
        self.fill(text)

    def stmt_Assert(self, node):
        text = "assert " + self.expr(node.test)
        if node.msg is not None:
            text += ", " + self.expr(node.msg)
        self.fill(text)

    def stmt_Global(self, node):
        self.fill("global " + ", ".join(node.names))

    def stmt_Nonlocal(self, node):
        self.fill("nonlocal " + ", ".join(node.names))

    def stmt_Import(self, node):
        self.fill("import " + ", ".join(self.part_alias(a) for a in node.names))

    def stmt_ImportFrom(self, node):
        module = "." * (node.level or 0) + (node.module or "")
        self.fill(f"from {module} import " + ", ".join(self.part_alias(a) for a in node.names))

    def stmt_If(self, node):
        self.fill("if " + self.expr(node.test))
        self.block(node.body)
        orelse = node.orelse
        while len(orelse) == 1 and isinstance(orelse[0], If):
            node = orelse[0]
            self.fill("elif " + self.expr(node.test))
            self.block(node.body)
            orelse = node.orelse
        if orelse:
            self.fill("else")
            self.block(orelse)

    def stmt_While(self, node):
        self.fill("while " + self.expr(node.test))
        self.block(node.body)
        if node.orelse:
            self.fill("else")
            self.block(node.orelse)

    def _for(self, node, keyword):
        self.fill(f"{keyword} {self.expr(node.target, _P_TUPLE)} in {self.expr(node.iter)}")
        self.block(node.body, getattr(node, "type_comment", None))
        if node.orelse:
            self.fill("else")
            self.block(node.orelse)

    def stmt_For(self, node):
        self._for(node, "for")

    def stmt_AsyncFor(self, node):
        self._for(node, "async for")

    def _with(self, node, keyword):
        self.fill(keyword + " " + ", ".join(self.part_withitem(i) for i in node.items))
        self.block(node.body, getattr(node, "type_comment", None))

    def stmt_With(self, node):
        self._with(node, "with")

    def stmt_AsyncWith(self, node):
        self._with(node, "async with")

    def _try(self, node, star):
        self.fill("try")
        self.block(node.body)
        for handler in node.handlers:
            self.handler(handler, star)
        if node.orelse:
            self.fill("else")
            self.block(node.orelse)
        if node.finalbody:
            self.fill("finally")
            self.block(node.finalbody)

    def stmt_Try(self, node):
        self._try(node, False)

    def stmt_TryStar(self, node):
        self._try(node, True)

    def handler(self, node, star=False):
        text = "except*" if star else "except"
        if node.type is not None:
            text += " " + self.expr(node.type)
            if node.name:
                text += " as " + node.name
        self.fill(text)
        self.block(node.body)

    def _decorators(self, node):
        self.blank_line()
        for deco in node.decorator_list:
            self.fill("@" + self.expr(deco))

    def _function(self, node, keyword):
        self._decorators(node)
        text = f"{keyword} {node.name}{self.type_params(node)}({self.part_arguments(node.args)})"
        if node.returns is not None:
            text += " -> " + self.expr(node.returns)
        self.fill(text)
        self.body_with_docstring(node.body, getattr(node, "type_comment", None))

    def stmt_FunctionDef(self, node):
        self._function(node, "def")

    def stmt_AsyncFunctionDef(self, node):
        self._function(node, "async def")

    def stmt_ClassDef(self, node):
        self._decorators(node)
        args = [self.expr(b) for b in node.bases]
        args += [self.part_keyword(k) for k in node.keywords]
        text = "class " + node.name + self.type_params(node)
        if args:
            text += "(" + ", ".join(args) + ")"
        self.fill(text)
        self.body_with_docstring(node.body)

    def stmt_TypeAlias(self, node):
        self.fill(f"type {self.expr(node.name)}{self.type_params(node)} = {self.expr(node.value)}")

    def stmt_Match(self, node):
        self.fill("match " + self.expr(node.subject))
        self.write(":")
        self.indent += 1
        for case in node.cases:
            text = "case " + self.pattern(case.pattern)
            if case.guard is not None:
                text += " if " + self.expr(case.guard)
            self.fill(text)
            self.block(case.body)
        self.indent -= 1

    # -- parts that are neither statements nor expressions ------------------

    def type_params(self, node):
        params = getattr(node, "type_params", None)
        if not params:
            return ""
        return "[" + ", ".join(self.part_type_param(p) for p in params) + "]"

    def part_type_param(self, node):
        if isinstance(node, TypeVarTuple):
            text = "*" + node.name
        elif isinstance(node, ParamSpec):
            text = "**" + node.name
        else:
            text = node.name
            if node.bound is not None:
                text += ": " + self.expr(node.bound)
        default = getattr(node, "default_value", None)
        if default is not None:
            text += " = " + self.expr(default)
        return text

    part_TypeVar = part_ParamSpec = part_TypeVarTuple = part_type_param

    def part_alias(self, node):
        return node.name if not node.asname else f"{node.name} as {node.asname}"

    def part_withitem(self, node):
        text = self.expr(node.context_expr)
        if node.optional_vars is not None:
            text += " as " + self.expr(node.optional_vars)
        return text

    def part_keyword(self, node):
        if node.arg is None:
            return "**" + self.expr(node.value)
        return f"{node.arg}={self.expr(node.value)}"

    def part_arg(self, node):
        if node.annotation is None:
            return node.arg
        return f"{node.arg}: {self.expr(node.annotation)}"

    def part_arguments(self, node):
        parts = []
        positional = list(node.posonlyargs) + list(node.args)
        defaults = [None] * (len(positional) - len(node.defaults)) + list(node.defaults)
        for i, (arg, default) in enumerate(zip(positional, defaults)):
            parts.append(self._arg_with_default(arg, default))
            if i + 1 == len(node.posonlyargs):
                parts.append("/")
        if node.vararg is not None:
            parts.append("*" + self.part_arg(node.vararg))
        elif node.kwonlyargs:
            parts.append("*")
        for arg, default in zip(node.kwonlyargs, node.kw_defaults):
            parts.append(self._arg_with_default(arg, default))
        if node.kwarg is not None:
            parts.append("**" + self.part_arg(node.kwarg))
        return ", ".join(parts)

    def _arg_with_default(self, arg, default):
        text = self.part_arg(arg)
        if default is not None:
            text += (" = " if arg.annotation is not None else "=") + self.expr(default)
        return text

    def part_comprehension(self, node):
        text = " async for " if node.is_async else " for "
        text += self.expr(node.target, _P_TUPLE) + " in " + self.expr(node.iter, _P_OR)
        for cond in node.ifs:
            text += " if " + self.expr(cond, _P_OR)
        return text

    def part_ExceptHandler(self, node):
        self.handler(node)
        return ""

    def part_match_case(self, node):
        text = "case " + self.pattern(node.pattern)
        if node.guard is not None:
            text += " if " + self.expr(node.guard)
        self.fill(text)
        self.block(node.body)
        return ""

    # -- patterns -----------------------------------------------------------

    def pattern(self, node, prec=_P_TEST):
        if isinstance(node, MatchValue):
            return self.expr(node.value, _P_BOR + 1)
        if isinstance(node, MatchSingleton):
            return repr(node.value)
        if isinstance(node, MatchSequence):
            return "[" + ", ".join(self.pattern(p) for p in node.patterns) + "]"
        if isinstance(node, MatchStar):
            return "*" + (node.name if node.name is not None else "_")
        if isinstance(node, MatchMapping):
            items = [f"{self.expr(k)}: {self.pattern(p)}" for k, p in zip(node.keys, node.patterns)]
            if node.rest is not None:
                items.append("**" + node.rest)
            return "{" + ", ".join(items) + "}"
        if isinstance(node, MatchClass):
            args = [self.pattern(p) for p in node.patterns]
            args += [f"{a}={self.pattern(p)}" for a, p in zip(node.kwd_attrs, node.kwd_patterns)]
            return self.expr(node.cls, _P_ATOM) + "(" + ", ".join(args) + ")"
        if isinstance(node, MatchAs):
            if node.pattern is None:
                return node.name if node.name is not None else "_"
            text = self.pattern(node.pattern, _P_BOR) + " as " + node.name
            return "(" + text + ")" if prec > _P_TEST else text
        if isinstance(node, MatchOr):
            text = " | ".join(self.pattern(p, _P_BOR + 1) for p in node.patterns)
            return "(" + text + ")" if prec > _P_BOR else text
        raise ValueError(f"Unexpected node type: {type(node).__name__}")

    # -- expressions --------------------------------------------------------

    def expr(self, node, prec=_P_TEST):
        """The text of node placed where strength prec is needed."""
        method = getattr(self, "expr_" + type(node).__name__, None)
        if method is None:
            raise ValueError(f"Unexpected node type: {type(node).__name__}")
        text, own = method(node)
        if own < prec:
            return "(" + text + ")"
        return text

    def expr_Name(self, node):
        return node.id, _P_ATOM

    def expr_Constant(self, node):
        value = node.value
        if isinstance(value, str) and node.kind == "u":
            return "u" + repr(value), _P_ATOM
        text = self.constant(value)
        if text.startswith("-"):
            return text, _P_FACTOR
        return text, _P_ATOM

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

    def expr_NamedExpr(self, node):
        return f"{self.expr(node.target, _P_ATOM)} := {self.expr(node.value)}", _P_NAMED

    def expr_BoolOp(self, node):
        if isinstance(node.op, And):
            word, prec = " and ", _P_AND
        else:
            word, prec = " or ", _P_OR
        return word.join(self.expr(v, prec + 1) for v in node.values), prec

    def expr_BinOp(self, node):
        op, prec = _BINOPS[type(node.op).__name__]
        if prec == _P_POWER:
            left, right = prec + 1, prec
        else:
            left, right = prec, prec + 1
        return f"{self.expr(node.left, left)} {op} {self.expr(node.right, right)}", prec

    def expr_UnaryOp(self, node):
        name = type(node.op).__name__
        prec = _P_NOT if name == "Not" else _P_FACTOR
        return _UNARYOPS[name] + self.expr(node.operand, prec), prec

    def expr_Compare(self, node):
        parts = [self.expr(node.left, _P_CMP + 1)]
        for op, right in zip(node.ops, node.comparators):
            parts.append(_CMPOPS[type(op).__name__])
            parts.append(self.expr(right, _P_CMP + 1))
        return " ".join(parts), _P_CMP

    def expr_Lambda(self, node):
        args = self.part_arguments(node.args)
        head = "lambda " + args if args else "lambda"
        return head + ": " + self.expr(node.body), _P_TEST

    def expr_IfExp(self, node):
        return (f"{self.expr(node.body, _P_OR)} if {self.expr(node.test, _P_OR)} else "
                f"{self.expr(node.orelse, _P_TEST)}"), _P_TEST

    def expr_Dict(self, node):
        items = []
        for key, value in zip(node.keys, node.values):
            if key is None:
                items.append("**" + self.expr(value, _P_BOR))
            else:
                items.append(f"{self.expr(key)}: {self.expr(value)}")
        return "{" + ", ".join(items) + "}", _P_ATOM

    def expr_Set(self, node):
        if not node.elts:
            return "{*()}", _P_ATOM
        return "{" + ", ".join(self.expr(e) for e in node.elts) + "}", _P_ATOM

    def expr_List(self, node):
        return "[" + ", ".join(self.expr(e) for e in node.elts) + "]", _P_ATOM

    def expr_Tuple(self, node):
        if not node.elts:
            return "()", _P_ATOM
        text = ", ".join(self.expr(e) for e in node.elts)
        if len(node.elts) == 1:
            text += ","
        return text, _P_TUPLE

    def _comprehension(self, open, elt, generators, close):
        return open + elt + "".join(self.part_comprehension(g) for g in generators) + close, _P_ATOM

    def expr_ListComp(self, node):
        return self._comprehension("[", self.expr(node.elt), node.generators, "]")

    def expr_SetComp(self, node):
        return self._comprehension("{", self.expr(node.elt), node.generators, "}")

    def expr_GeneratorExp(self, node):
        return self._comprehension("(", self.expr(node.elt), node.generators, ")")

    def expr_DictComp(self, node):
        elt = f"{self.expr(node.key)}: {self.expr(node.value)}"
        return self._comprehension("{", elt, node.generators, "}")

    def expr_Await(self, node):
        return "await " + self.expr(node.value, _P_ATOM), _P_AWAIT

    def expr_Yield(self, node):
        if node.value is None:
            return "yield", _P_YIELD
        return "yield " + self.expr(node.value), _P_YIELD

    def expr_YieldFrom(self, node):
        return "yield from " + self.expr(node.value), _P_YIELD

    def expr_Call(self, node):
        func = self.expr(node.func, _P_ATOM)
        if (len(node.args) == 1 and not node.keywords
                and isinstance(node.args[0], GeneratorExp)):
            return func + self.expr(node.args[0]), _P_ATOM
        args = [self.expr(a) for a in node.args]
        args += [self.part_keyword(k) for k in node.keywords]
        return func + "(" + ", ".join(args) + ")", _P_ATOM

    def expr_Attribute(self, node):
        value = self.expr(node.value, _P_ATOM)
        # "1.real" would read as a float: keep the dot apart from an int.
        if isinstance(node.value, Constant) and type(node.value.value) is int and value[0] != "(":
            value += " "
        return value + "." + node.attr, _P_ATOM

    def expr_Subscript(self, node):
        value = self.expr(node.value, _P_ATOM)
        index = node.slice
        if isinstance(index, Tuple) and index.elts:
            text = ", ".join(self.expr(e) for e in index.elts)
            if len(index.elts) == 1:
                text += ","
        else:
            text = self.expr(index, _P_TUPLE)
        return value + "[" + text + "]", _P_ATOM

    def expr_Starred(self, node):
        return "*" + self.expr(node.value, _P_BOR), _P_ATOM

    def expr_Slice(self, node):
        text = ""
        if node.lower is not None:
            text += self.expr(node.lower)
        text += ":"
        if node.upper is not None:
            text += self.expr(node.upper)
        if node.step is not None:
            text += ":" + self.expr(node.step)
        return text, _P_ATOM

    # f-strings and t-strings

    def expr_JoinedStr(self, node):
        return self._format_string("f", node.values), _P_ATOM

    def expr_TemplateStr(self, node):
        return self._format_string("t", node.values), _P_ATOM

    def expr_FormattedValue(self, node):
        return self._format_string("f", [node]), _P_ATOM

    def expr_Interpolation(self, node):
        return self._format_string("t", [node]), _P_ATOM

    def _format_string(self, prefix, values):
        literal = []
        self._literal_parts(values, literal)
        text = "".join(literal)
        # A quote that appears nowhere (expressions included) reads best;
        # otherwise one the literal text lacks, which needs no escapes.
        probe = self._format_parts(values, None)
        if "'" not in probe:
            quote = "'"
        elif '"' not in probe:
            quote = '"'
        elif "'" not in text:
            quote = "'"
        elif '"' not in text:
            quote = '"'
        else:
            quote = "'"
        return prefix + quote + self._format_parts(values, quote) + quote

    def _literal_parts(self, values, out):
        for value in values:
            if isinstance(value, Constant) and isinstance(value.value, str):
                out.append(value.value)
            elif isinstance(value, (FormattedValue, Interpolation)):
                if isinstance(value.format_spec, JoinedStr):
                    self._literal_parts(value.format_spec.values, out)

    def _format_parts(self, values, quote):
        parts = []
        for value in values:
            if isinstance(value, Constant):
                if not isinstance(value.value, str):
                    raise ValueError("Constants inside JoinedStr should be a string")
                for c in value.value:
                    if c == "{" or c == "}":
                        parts.append(c + c)
                    else:
                        parts.append(_escape_char(c, quote))
            elif isinstance(value, (FormattedValue, Interpolation)):
                text = self.expr(value.value, _P_TEST + 1)
                if text.startswith("{"):
                    text = " " + text
                parts.append("{" + text)
                if value.conversion != -1:
                    parts.append(_CONVERSIONS[value.conversion])
                if value.format_spec is not None:
                    spec = value.format_spec
                    spec_values = spec.values if isinstance(spec, JoinedStr) else [spec]
                    parts.append(":" + self._format_parts(spec_values, quote))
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
    return _Unparser().top(ast_obj)
