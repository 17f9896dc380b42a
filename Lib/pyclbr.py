"""Outline of the classes and functions a Python module defines, read
from its source without running it (a class browser's view)."""

# Design
# ------
# A module is found with importlib's PathFinder (a dotted name through the
# '__path__' entry of its parent's outline), its source is parsed with
# `ast`, and `_Outliner.build` walks the tree in source order with an
# explicit stack of (node, owner) pairs. Every class or function definition
# becomes a Class or Function whose `parent` is the innermost definition
# around it (None at the top level); other statements are walked through
# with the same owner, so a definition inside `if` or `try` still counts.
# Expressions are not entered: they cannot hold definitions.
#
# Base classes are resolved while walking: a name of a class defined
# earlier at the top level gives that Class, a name or module attribute
# brought in by an import gives the class read from that module's outline,
# anything else stays the source text of the base expression. Outlines
# asked for while resolving bases are kept in a memo for the duration of
# one public call, which also ends import cycles between modules.
#
# A Class or Function made with a parent tells that parent, which files it
# among its children (a Class also among its methods, for a Function).

import ast
import importlib.machinery
import sys

__all__ = ['readmodule', 'readmodule_ex', 'Class', 'Function']


class _Definition:
    """Common ground of Class and Function: where a definition sits in its
    module, and the definitions nested in it."""

    def _place(self, module, name, file, lineno, end_lineno, parent):
        vars(self).update(module=module, name=name, file=file, parent=parent,
                          lineno=lineno, end_lineno=end_lineno, children={})
        if parent is not None:
            parent._take_in(self)

    def _take_in(self, nested):
        # Called when `nested` is made with this definition as its parent.
        self.children[nested.name] = nested

    def __repr__(self):
        return f'<{type(self).__name__} {self.module}.{self.name} line {self.lineno}>'


class Class(_Definition):
    """A class: `super` lists its bases (Class objects where they could be
    read, else their source text), `methods` maps method names to lines."""

    def __init__(self, module, name, super_, file, lineno, parent=None, *,
                 end_lineno=None):
        self.methods = {}
        self.super = list(super_) if super_ else []
        self._place(module, name, file, lineno, end_lineno, parent)

    def _take_in(self, nested):
        _Definition._take_in(self, nested)
        if isinstance(nested, Function):
            self.methods[nested.name] = nested.lineno


class Function(_Definition):
    """A function or method: `is_async` tells `async def`."""

    def __init__(self, module, name, file, lineno, parent=None, is_async=False, *,
                 end_lineno=None):
        self.is_async = is_async
        self._place(module, name, file, lineno, end_lineno, parent)


def readmodule(module, path=None):
    """The top-level classes of `module`, by name. `path` is searched
    before sys.path."""
    return {name: item for name, item in _outline(module, path, {}).items()
            if isinstance(item, Class)}


def readmodule_ex(module, path=None):
    """The top-level classes and functions of `module`, by name; for a
    package, '__path__' holds its search folders."""
    return dict(_outline(module, path, {}))


def _outline(fullname, path, memo):
    if fullname in memo:
        return memo[fullname]
    result = memo[fullname] = {}
    parent_name, _, last = fullname.rpartition('.')
    if parent_name:
        parent = _outline(parent_name, path, memo)
        if '__path__' not in parent:
            raise ModuleNotFoundError(f'{parent_name!r} is not a package', name=fullname)
        folders = parent['__path__']
    else:
        if path is None and fullname in sys.builtin_module_names:
            return result
        folders = list(path or ()) + sys.path
    spec = importlib.machinery.PathFinder.find_spec(fullname, folders)
    if spec is None:
        del memo[fullname]
        raise ModuleNotFoundError(f'No module named {fullname!r}', name=fullname)
    if spec.submodule_search_locations is not None:
        result['__path__'] = list(spec.submodule_search_locations)
    loader = spec.loader
    try:
        source = loader.get_source(fullname) if hasattr(loader, 'get_source') else None
    except ImportError:
        source = None
    if source is None:
        return result
    tree = ast.parse(source, spec.origin or fullname)
    _Outliner(fullname, spec.origin, path, memo, '__path__' in result).build(tree, result)
    return result


class _Outliner:
    """Turns one module's syntax tree into Class and Function records."""

    def __init__(self, module, file, path, memo, is_package):
        self.module = module
        self.is_package = is_package
        self.file = file
        self.path = path
        self.memo = memo
        # Names bound by imports: name -> (module, attribute or None).
        self.imported = {}

    def build(self, tree, top):
        stack = [(node, None) for node in reversed(tree.body)]
        while stack:
            node, owner = stack.pop()
            kind = type(node)
            if kind is ast.ClassDef:
                bases = [self.base(b, top) for b in node.bases]
                item = Class(self.module, node.name, bases, self.file, node.lineno, owner,
                             end_lineno=node.end_lineno)
            elif kind is ast.FunctionDef or kind is ast.AsyncFunctionDef:
                item = Function(self.module, node.name, self.file, node.lineno, owner,
                                kind is ast.AsyncFunctionDef, end_lineno=node.end_lineno)
            else:
                if kind is ast.Import or kind is ast.ImportFrom:
                    self.note_import(node)
                stack.extend((child, owner) for child in reversed(list(ast.iter_child_nodes(node)))
                             if not isinstance(child, ast.expr))
                continue
            if owner is None:
                top[node.name] = item
            stack.extend((child, item) for child in reversed(node.body))

    def note_import(self, node):
        if type(node) is ast.Import:
            for alias in node.names:
                if alias.asname:
                    self.imported[alias.asname] = (alias.name, None)
                else:
                    head = alias.name.partition('.')[0]
                    self.imported[head] = (head, None)
            return
        if node.level:
            # The package a relative import starts from: the module itself
            # for a package, else the package holding it.
            package = self.module.split('.')
            if not self.is_package:
                package.pop()
            if node.level > len(package):
                return
            base = '.'.join(package[:len(package) - node.level + 1])
            source = f'{base}.{node.module}' if node.module else base
        else:
            source = node.module
        if not source:
            return
        for alias in node.names:
            if alias.name != '*':
                self.imported[alias.asname or alias.name] = (source, alias.name)

    def base(self, expr, top):
        """The Class a base-class expression names, or its source text."""
        text = ast.unparse(expr)
        parts = text.split('.')
        if not all(part.isidentifier() for part in parts):
            return text
        head = parts[0]
        if len(parts) == 1 and isinstance(top.get(head), Class):
            return top[head]
        if head not in self.imported:
            return text
        module, attribute = self.imported[head]
        chain = parts[1:]
        if attribute is not None:
            chain.insert(0, attribute)
        # The last part names the class; everything before it, the module.
        if len(chain) > 1:
            module = '.'.join([module] + chain[:-1])
        if not chain:
            return text
        try:
            found = _outline(module, self.path, self.memo).get(chain[-1])
        except (ImportError, SyntaxError, OSError, UnicodeDecodeError):
            return text
        return found if isinstance(found, Class) else text
