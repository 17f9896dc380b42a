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
