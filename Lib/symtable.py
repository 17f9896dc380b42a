"""Read the symbol tables the compiler builds for a piece of source.

symtable(source, filename, mode) gives the table of the module (or of the
expression); every function, class, annotation and type-parameter scope
nested in it has a table of its own, reached with get_children() or
through the Symbol that names it.
"""

# The compiler's own tables come from the native _symtable module: one
# entry object per scope, carrying its name, kind number, first line,
# whether it is nested in a function, its child entries, its parameter
# order (varnames) and a dict from each name to one int. That int packs
# two things: the low bits are DEF_* and USE marks (how the block binds or
# reads the name), and the bits above them, shifted right by SCOPE_OFF and
# masked with SCOPE_MASK, give the scope the compiler settled on (LOCAL,
# CELL, FREE, GLOBAL_EXPLICIT or GLOBAL_IMPLICIT).
#
# Here each entry is wrapped once: the tables of one symtable() call share
# a `_Forest`, which maps id(entry) to its wrapper (and keeps the entries
# alive), so a child reached twice is the same object. The class of the
# wrapper follows the kind of scope (_TABLE_CLASS). A Symbol asks the
# table it came from for its bits and for the tables bound to its name.

import enum
import _symtable as _native

__all__ = ["symtable", "SymbolTableType", "SymbolTable", "Class", "Function",
           "Symbol"]


def symtable(code, filename, compile_type):
    """Return the SymbolTable of the module (or expression) in `code`;
    compile_type is "exec", "eval" or "single", as for compile()."""
    top = _native.symtable(code, filename, compile_type)
    return _Forest(filename).table_for(top)


class SymbolTableType(enum.StrEnum):
    MODULE = "module"
    FUNCTION = "function"
    CLASS = "class"
    ANNOTATION = "annotation"
    TYPE_ALIAS = "type alias"
    TYPE_PARAMETERS = "type parameters"
    TYPE_VARIABLE = "type variable"


_KIND_BY_NUMBER = {
    _native.TYPE_MODULE: SymbolTableType.MODULE,
    _native.TYPE_FUNCTION: SymbolTableType.FUNCTION,
    _native.TYPE_CLASS: SymbolTableType.CLASS,
    _native.TYPE_ANNOTATION: SymbolTableType.ANNOTATION,
    _native.TYPE_TYPE_ALIAS: SymbolTableType.TYPE_ALIAS,
    _native.TYPE_TYPE_PARAMETERS: SymbolTableType.TYPE_PARAMETERS,
    _native.TYPE_TYPE_VARIABLE: SymbolTableType.TYPE_VARIABLE,
}


def _scope_of(flags):
    return (flags >> _native.SCOPE_OFF) & _native.SCOPE_MASK


# Scopes in which a name lives in the block itself, and those in which it
# is looked up among the module's globals.
_OWN_SCOPES = (_native.LOCAL, _native.CELL)
_GLOBAL_SCOPES = (_native.GLOBAL_IMPLICIT, _native.GLOBAL_EXPLICIT)


class _Forest:
    """The wrappers made for the entries of one symtable() call."""

    def __init__(self, filename):
        self.filename = filename
        self.wrappers = {}

    def table_for(self, entry):
        known = self.wrappers.get(id(entry))
        if known is not None:
            return known[1]
        kind = _TABLE_CLASS.get(entry.type, SymbolTable)
        table = kind(entry, self.filename)
        table._forest = self
        self.wrappers[id(entry)] = (entry, table)
        return table


class SymbolTable:
    """The table of one scope: its names and the scopes nested in it."""

    def __init__(self, raw_table, filename):
        self._entry = raw_table
        self._file = filename
        self._symbol_cache = {}
        self._forest = None

    def _wrap(self, entry):
        if self._forest is None:
            self._forest = _Forest(self._file)
            self._forest.wrappers[id(self._entry)] = (self._entry, self)
        return self._forest.table_for(entry)

    def __repr__(self):
        prefix = "" if type(self) is SymbolTable else type(self).__name__ + " "
        if self._entry.type == _native.TYPE_MODULE:
            return f"<{prefix}SymbolTable for module {self._file}>"
        return (f"<{prefix}SymbolTable for {self._entry.name} "
                f"in {self._file}>")

    def get_type(self):
        """The kind of scope, a SymbolTableType member."""
        return _KIND_BY_NUMBER[self._entry.type]

    def get_id(self):
        """A number that identifies the table."""
        return self._entry.id

    def get_name(self):
        """The name of the class or function, 'top' for the module."""
        return self._entry.name

    def get_lineno(self):
        """The first line of the scope's block."""
        return self._entry.lineno

    def is_optimized(self):
        """True for function scopes, whose locals live in fast slots."""
        return self._entry.type == _native.TYPE_FUNCTION

    def is_nested(self):
        """True when the scope sits inside a function."""
        return bool(self._entry.nested)

    def has_children(self):
        """True when other scopes are nested in this one."""
        return bool(self._entry.children)

    def get_identifiers(self):
        """A view of the names in the table."""
        return self._entry.symbols.keys()

    def lookup(self, name):
        """The Symbol for `name`; KeyError when the table has none."""
        symbol = self._symbol_cache.get(name)
        if symbol is None:
            symbol = self._symbol_cache[name] = Symbol(self, name)
        return symbol

    def _tables_bound_to(self, name):
        """The tables of the child scopes that a def or class statement
        binds to `name`, in source order."""
        return [self._wrap(child) for child in self._entry.children
                if child.name == name]

    def get_symbols(self):
        """The Symbols of every name in the table."""
        return [self.lookup(name) for name in self.get_identifiers()]

    def get_children(self):
        """The tables of the scopes nested directly in this one."""
        return [self._wrap(child) for child in self._entry.children]


class Function(SymbolTable):
    """The table of a function scope."""

    def _names_where(self, test):
        return tuple(name for name, flags in self._entry.symbols.items()
                     if test(flags))

    def get_parameters(self):
        """The names of the parameters, in order."""
        symbols = self._entry.symbols
        return tuple(name for name in self._entry.varnames
                     if symbols.get(name, 0) & _native.DEF_PARAM)

    def get_locals(self):
        """The names local to the function (cells included)."""
        return self._names_where(lambda f: _scope_of(f) in _OWN_SCOPES)

    def get_globals(self):
        """The names the function looks up as globals."""
        return self._names_where(lambda f: _scope_of(f) in _GLOBAL_SCOPES)

    def get_nonlocals(self):
        """The names declared nonlocal."""
        return self._names_where(lambda f: f & _native.DEF_NONLOCAL)

    def get_frees(self):
        """The free variables: names taken from an enclosing function."""
        return self._names_where(lambda f: _scope_of(f) == _native.FREE)


class Class(SymbolTable):
    """The table of a class scope."""

    def get_methods(self):
        """The names of the functions defined in the class body."""
        import warnings
        warnings.warn("symtable.Class.get_methods() is deprecated "
                      "and will be removed in Python 3.16.",
                      DeprecationWarning, stacklevel=2)
        symbols = self._entry.symbols
        found = []
        for child in self._entry.children:
            name = child.name
            if (name in found
                    or _scope_of(symbols.get(name, 0)) != _native.LOCAL):
                continue
            if child.type == _native.TYPE_FUNCTION:
                found.append(name)
            elif child.type == _native.TYPE_TYPE_PARAMETERS:
                # A generic method: its function scope sits inside the
                # scope of its type parameters.
                if any(inner.name == name
                       and inner.type == _native.TYPE_FUNCTION
                       for inner in child.children):
                    found.append(name)
        return tuple(found)


_TABLE_CLASS = {
    _native.TYPE_FUNCTION: Function,
    _native.TYPE_CLASS: Class,
}

# Names shown by Symbol.__repr__, in bit order.
_FLAG_NAMES = [(flag, name) for flag, name in sorted(
    (value, name) for name, value in vars(_native).items()
    if (name.startswith("DEF_") and name != "DEF_BOUND") or name == "USE")]
_SCOPE_NAMES = {getattr(_native, name): name for name in
                ("LOCAL", "GLOBAL_EXPLICIT", "GLOBAL_IMPLICIT", "FREE", "CELL")}


class Symbol:
    """One name of a table, with what the compiler knows about it.
    SymbolTable.lookup and get_symbols make them."""

    def __init__(self, table, name):
        # Made by SymbolTable.lookup; KeyError when `table` lacks `name`.
        self._name = name
        self._bits = table._entry.symbols[name]
        self._where = _scope_of(self._bits)
        self._scopes = table._tables_bound_to(name)
        # A name bound at module level counts as both global and local.
        self._module_binding = bool(
            table._entry.type == _native.TYPE_MODULE
            and self._bits & _native.DEF_BOUND)

    def __repr__(self):
        scope = _SCOPE_NAMES.get(self._where, str(self._where))
        flags = "|".join(name for flag, name in _FLAG_NAMES
                         if self._bits & flag)
        return f"<symbol {self._name!r}: {scope}, {flags}>"

    def get_name(self):
        """The name."""
        return self._name

    def is_referenced(self):
        """True when the block reads the name."""
        return bool(self._bits & _native.USE)

    def is_parameter(self):
        """True for a parameter of the function."""
        return bool(self._bits & _native.DEF_PARAM)

    def is_type_parameter(self):
        """True for a type parameter (PEP 695)."""
        return bool(self._bits & _native.DEF_TYPE_PARAM)

    def is_global(self):
        """True when the name is global: declared so, used as such, or
        bound at module level."""
        return self._where in _GLOBAL_SCOPES or self._module_binding

    def is_nonlocal(self):
        """True when a nonlocal statement names it."""
        return bool(self._bits & _native.DEF_NONLOCAL)

    def is_declared_global(self):
        """True when a global statement names it."""
        return self._where == _native.GLOBAL_EXPLICIT

    def is_local(self):
        """True when the name is local to the block."""
        return self._where in _OWN_SCOPES or self._module_binding

    def is_annotated(self):
        """True when the name has an annotation."""
        return bool(self._bits & _native.DEF_ANNOT)

    def is_free(self):
        """True when the name comes from an enclosing function."""
        return self._where == _native.FREE

    def is_free_class(self):
        """True for a class-level name that methods see as free."""
        return bool(self._bits & _native.DEF_FREE_CLASS)

    def is_imported(self):
        """True when an import statement binds the name."""
        return bool(self._bits & _native.DEF_IMPORT)

    def is_assigned(self):
        """True when the block assigns to the name."""
        return bool(self._bits & _native.DEF_LOCAL)

    def is_comp_iter(self):
        """True for the iteration variable of a comprehension."""
        return bool(self._bits & _native.DEF_COMP_ITER)

    def is_comp_cell(self):
        """True for a cell of an inlined comprehension."""
        return bool(self._bits & _native.DEF_COMP_CELL)

    def is_namespace(self):
        """True when the name is bound by a def or class statement (its
        scopes are listed by get_namespaces)."""
        return bool(self._scopes)

    def get_namespaces(self):
        """The tables of the scopes bound to the name."""
        return self._scopes

    def get_namespace(self):
        """The one table bound to the name; ValueError if there are none
        or several."""
        if not self._scopes:
            raise ValueError("name is not bound to any namespaces")
        if len(self._scopes) > 1:
            raise ValueError("name is bound to multiple namespaces")
        return self._scopes[0]
