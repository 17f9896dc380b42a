"""The syntax-tree node classes of _ast and helpers to walk and change trees.

Trees are made of instances of the AST subclasses; the helpers here visit,
copy locations between, dump and transform them.
"""

from _ast import *


def parse(source, filename="<unknown>", mode="exec", *, type_comments=False, feature_version=None,
          optimize=-1):
    """Parse source into a tree of AST nodes."""
    flags = PyCF_ONLY_AST
    if optimize > 0:
        flags |= PyCF_OPTIMIZED_AST
    if type_comments:
        flags |= PyCF_TYPE_COMMENTS
    if feature_version is None:
        feature_version = -1
    elif isinstance(feature_version, tuple):
        major, minor = feature_version
        if major != 3:
            raise ValueError(f"Unsupported major version: {major}")
        feature_version = minor
    from builtins import compile
    return compile(source, filename, mode, flags, _feature_version=feature_version, optimize=optimize)


def dump(node, annotate_fields=True, include_attributes=False, *, indent=None, show_empty=False):
    """A formatted dump of the tree in node."""
    def _format(node, level=0):
        if indent is not None:
            level += 1
            prefix = "\n" + indent * level
            sep = ",\n" + indent * level
        else:
            prefix = ""
            sep = ", "
        if isinstance(node, AST):
            cls = type(node)
            args = []
            skipped = []
            allsimple = True
            keywords = annotate_fields
            for name in node._fields:
                try:
                    value = getattr(node, name)
                except AttributeError:
                    keywords = True
                    continue
                if value is None and getattr(cls, name, ...) is None:
                    keywords = True
                    continue
                if (not show_empty and (value is None or value == [])
                        and not isinstance(node, (Constant, MatchSingleton))):
                    # Empty values are left out; positional output keeps
                    # them in case a later field needs its position.
                    skipped.append(repr(value))
                    continue
                if not keywords:
                    args.extend(skipped)
                    skipped = []
                value, simple = _format(value, level)
                allsimple = allsimple and simple
                if keywords:
                    args.append(f"{name}={value}")
                else:
                    args.append(value)
            if include_attributes and node._attributes:
                for name in node._attributes:
                    try:
                        value = getattr(node, name)
                    except AttributeError:
                        continue
                    if value is None and getattr(cls, name, ...) is None:
                        continue
                    value, simple = _format(value, level)
                    allsimple = allsimple and simple
                    args.append(f"{name}={value}")
            if allsimple and len(args) <= 3:
                return f"{cls.__name__}({', '.join(args)})", not args
            return f"{cls.__name__}({prefix}{sep.join(args)})", False
        elif isinstance(node, list):
            if not node:
                return "[]", True
            return f"[{prefix}{sep.join(_format(x, level)[0] for x in node)}]", False
        return repr(node), True

    if not isinstance(node, AST):
        raise TypeError(f"expected AST, got {node.__class__.__name__!r}")
    if indent is not None and not isinstance(indent, str):
        indent = " " * indent
    return _format(node)[0]


_LOCATIONS = ("lineno", "col_offset", "end_lineno", "end_col_offset")
_FIX_ORDER = ("lineno", "end_lineno", "col_offset", "end_col_offset")


def copy_location(new_node, old_node):
    """Copy the source location of old_node to new_node where both have it."""
    for attr in _LOCATIONS:
        if attr in old_node._attributes and attr in new_node._attributes:
            value = getattr(old_node, attr, None)
            # An end position may be None on purpose: copy it as well.
            if value is not None or (hasattr(old_node, attr) and attr.startswith("end_")):
                setattr(new_node, attr, value)
    return new_node


def fix_missing_locations(node):
    """Give every node that lacks a location its parent's, starting at 1, 0."""
    def _fix(node, values):
        values = list(values)
        for i, attr in enumerate(_FIX_ORDER):
            if attr not in node._attributes:
                continue
            # A missing start counts as absent; an end may also be None.
            if attr.startswith("end_"):
                present = getattr(node, attr, None) is not None
            else:
                present = hasattr(node, attr)
            if present:
                values[i] = getattr(node, attr)
            else:
                setattr(node, attr, values[i])
        for child in iter_child_nodes(node):
            _fix(child, values)
    _fix(node, (1, 1, 0, 0))
    return node


def increment_lineno(node, n=1):
    """Add n to the line numbers of node and every node below it."""
    for child in walk(node):
        # In TypeIgnore, lineno is a field rather than a location attribute.
        if isinstance(child, TypeIgnore):
            child.lineno = getattr(child, "lineno", 0) + n
            continue
        if "lineno" in child._attributes:
            child.lineno = getattr(child, "lineno", 0) + n
        if "end_lineno" in child._attributes:
            end_lineno = getattr(child, "end_lineno", 0)
            if end_lineno is not None:
                child.end_lineno = end_lineno + n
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
    for name, field in iter_fields(node):
        if isinstance(field, AST):
            yield field
        elif isinstance(field, list):
            for item in field:
                if isinstance(item, AST):
                    yield item


def get_docstring(node, clean=True):
    """The docstring of a function, class or module node, or None."""
    if not isinstance(node, (AsyncFunctionDef, FunctionDef, ClassDef, Module)):
        raise TypeError(f"{node.__class__.__name__!r} can't have docstrings")
    if not (node.body and isinstance(node.body[0], Expr)):
        return None
    value = node.body[0].value
    if not (isinstance(value, Constant) and isinstance(value.value, str)):
        return None
    text = value.value
    if clean:
        text = _cleandoc(text)
    return text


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
    """Whether two trees are equal field by field (and by location if asked)."""
    def _compare(a, b):
        if isinstance(a, AST):
            return compare(a, b, compare_attributes=compare_attributes)
        if isinstance(a, list):
            if not isinstance(b, list) or len(a) != len(b):
                return False
            return all(_compare(x, y) for x, y in zip(a, b))
        return type(a) is type(b) and a == b

    def _compare_names(a, b, names):
        for name in names:
            missing = object()
            x = getattr(a, name, missing)
            y = getattr(b, name, missing)
            if x is missing and y is missing:
                continue
            if x is missing or y is missing:
                return False
            if not _compare(x, y):
                return False
        return True

    if type(a) is not type(b):
        return False
    if not _compare_names(a, b, a._fields):
        return False
    if compare_attributes and not _compare_names(a, b, a._attributes):
        return False
    return True


class NodeVisitor(object):
    """Walks a tree and calls visit_<ClassName> for each node it meets.

    generic_visit, used when no such method exists, visits the children.
    """

    def visit(self, node):
        method = "visit_" + node.__class__.__name__
        visitor = getattr(self, method, self.generic_visit)
        return visitor(node)

    def generic_visit(self, node):
        for field, value in iter_fields(node):
            if isinstance(value, list):
                for item in value:
                    if isinstance(item, AST):
                        self.visit(item)
            elif isinstance(value, AST):
                self.visit(value)


class NodeTransformer(NodeVisitor):
    """A NodeVisitor whose visit methods return the replacement of a node:
    None removes it, a list (in a list field) splices several nodes in.
    """

    def generic_visit(self, node):
        for field, old_value in iter_fields(node):
            if isinstance(old_value, list):
                new_values = []
                for value in old_value:
                    if isinstance(value, AST):
                        value = self.visit(value)
                        if value is None:
                            continue
                        elif not isinstance(value, AST):
                            new_values.extend(value)
                            continue
                    new_values.append(value)
                old_value[:] = new_values
            elif isinstance(old_value, AST):
                new_node = self.visit(old_value)
                if new_node is None:
                    delattr(node, field)
                else:
                    setattr(node, field, new_node)
        return node


# ---------------------------------------------------------------------------
# literal_eval

def literal_eval(node_or_string):
    """Evaluate a node or string holding only a Python literal or container
    display: strings, bytes, numbers, tuples, lists, dicts, sets, booleans,
    None and Ellipsis (plus the sums and differences that write complex
    numbers, such as 1+2j)."""
    if isinstance(node_or_string, str):
        node_or_string = parse(node_or_string.lstrip(" \t"), mode="eval")
    if isinstance(node_or_string, Expression):
        node_or_string = node_or_string.body

    def malformed(node):
        msg = "malformed node or string"
        lno = getattr(node, "lineno", None)
        if lno:
            msg += f" on line {lno}"
        raise ValueError(msg + f": {node!r}")

    def number(node):
        if not isinstance(node, Constant) or type(node.value) not in (int, float, complex):
            malformed(node)
        return node.value

    def signed_number(node):
        if isinstance(node, UnaryOp) and isinstance(node.op, (UAdd, USub)):
            operand = number(node.operand)
            return +operand if isinstance(node.op, UAdd) else -operand
        return number(node)

    def convert(node):
        if isinstance(node, Constant):
            return node.value
        if isinstance(node, Tuple):
            return tuple(map(convert, node.elts))
        if isinstance(node, List):
            return list(map(convert, node.elts))
        if isinstance(node, Set):
            return set(map(convert, node.elts))
        if (isinstance(node, Call) and isinstance(node.func, Name) and node.func.id == "set"
                and node.args == node.keywords == []):
            return set()
        if isinstance(node, Dict):
            if len(node.keys) != len(node.values):
                malformed(node)
            return dict(zip(map(convert, node.keys), map(convert, node.values)))
        if isinstance(node, BinOp) and isinstance(node.op, (Add, Sub)):
            left = signed_number(node.left)
            right = number(node.right)
            if type(left) in (int, float) and type(right) is complex:
                return left + right if isinstance(node.op, Add) else left - right
            malformed(node)
        return signed_number(node)

    return convert(node_or_string)


# ---------------------------------------------------------------------------
# get_source_segment

def _split_source_lines(source):
    """Split on \\r\\n, \\n and \\r only (the line ends of the tokenizer),
    keeping the ends."""
    lines = []
    start = 0
    i = 0
    n = len(source)
    while i < n:
        c = source[i]
        if c == "\n" or c == "\r":
            if c == "\r" and i + 1 < n and source[i + 1] == "\n":
                i += 1
            lines.append(source[start:i + 1])
            start = i + 1
        i += 1
    if start < n:
        lines.append(source[start:])
    return lines


def get_source_segment(source, node, *, padded=False):
    """The source text that produced node, or None when node lacks end
    positions. With padded, the first line of a segment that spans several
    lines is indented with spaces (tabs and form feeds kept) to its column."""
    try:
        if node.end_lineno is None or node.end_col_offset is None:
            return None
        lineno = node.lineno - 1
        end_lineno = node.end_lineno - 1
        col_offset = node.col_offset
        end_col_offset = node.end_col_offset
    except AttributeError:
        return None
    lines = _split_source_lines(source)
    if lineno < 0 or end_lineno >= len(lines) or end_lineno < lineno:
        return None
    if end_lineno == lineno:
        return lines[lineno].encode()[col_offset:end_col_offset].decode()
    first_bytes = lines[lineno].encode()
    if padded:
        before = first_bytes[:col_offset].decode()
        padding = "".join(c if c in "\f\t" else " " for c in before)
    else:
        padding = ""
    first = padding + first_bytes[col_offset:].decode()
    last = lines[end_lineno].encode()[:end_col_offset].decode()
    return "".join([first] + lines[lineno + 1:end_lineno] + [last])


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
_INF_TEXT = "1e" + str(1 + __import__("sys").float_info.max_10_exp)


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
            text = repr(value).replace("inf", _INF_TEXT)
            if "nan" in text:
                if isinstance(value, float):
                    return f"({_INF_TEXT}-{_INF_TEXT})"
                text = text.replace("nan", f"({_INF_TEXT}-{_INF_TEXT})")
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
