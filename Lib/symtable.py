"""Interface to the compiler's internal symbol tables."""

import _symtable
from _symtable import (USE, DEF_GLOBAL, DEF_NONLOCAL, DEF_LOCAL, DEF_PARAM, DEF_TYPE_PARAM,
                       DEF_FREE_CLASS, DEF_IMPORT, DEF_BOUND, DEF_ANNOT, DEF_COMP_ITER,
                       DEF_COMP_CELL, SCOPE_OFF, SCOPE_MASK, FREE, LOCAL, GLOBAL_IMPLICIT,
                       GLOBAL_EXPLICIT, CELL)
from enum import StrEnum

__all__ = ["symtable", "SymbolTableType", "SymbolTable", "Class", "Function", "Symbol"]


def symtable(code, filename, compile_type):
    """Return the toplevel SymbolTable for the source code.

    filename is the name of the file with the code and compile_type is the
    compile() mode argument.
    """
    top = _symtable.symtable(code, filename, compile_type)
    return _newSymbolTable(top, filename)


class SymbolTableType(StrEnum):
    MODULE = "module"
    FUNCTION = "function"
    CLASS = "class"
    ANNOTATION = "annotation"
    TYPE_ALIAS = "type alias"
    TYPE_PARAMETERS = "type parameters"
    TYPE_VARIABLE = "type variable"


_TYPES = {
    _symtable.TYPE_MODULE: SymbolTableType.MODULE,
    _symtable.TYPE_FUNCTION: SymbolTableType.FUNCTION,
    _symtable.TYPE_CLASS: SymbolTableType.CLASS,
    _symtable.TYPE_ANNOTATION: SymbolTableType.ANNOTATION,
    _symtable.TYPE_TYPE_ALIAS: SymbolTableType.TYPE_ALIAS,
    _symtable.TYPE_TYPE_PARAMETERS: SymbolTableType.TYPE_PARAMETERS,
    _symtable.TYPE_TYPE_VARIABLE: SymbolTableType.TYPE_VARIABLE,
}


def _newSymbolTable(table, filename):
    if table.type == _symtable.TYPE_FUNCTION:
        return Function(table, filename)
    if table.type == _symtable.TYPE_CLASS:
        return Class(table, filename)
    return SymbolTable(table, filename)


def _scope_of(flags):
    return (flags >> SCOPE_OFF) & SCOPE_MASK


class SymbolTable:

    def __init__(self, raw_table, filename):
        self._table = raw_table
        self._filename = filename
        self._symbols = {}

    def __repr__(self):
        kind = type(self).__name__
        if kind == "SymbolTable":
            kind = ""
        else:
            kind += " "
        if self._table.name == "top":
            return f"<{kind}SymbolTable for module {self._filename}>"
        return f"<{kind}SymbolTable for {self._table.name} in {self._filename}>"

    def get_type(self):
        """Return the type of the symbol table (a SymbolTableType member)."""
        try:
            return _TYPES[self._table.type]
        except KeyError:
            raise AssertionError(f"unexpected type: {self._table.type}") from None

    def get_id(self):
        """Return an identifier for the table."""
        return self._table.id

    def get_name(self):
        """Return the table's name: the class or function name, or 'top' for the module."""
        return self._table.name

    def get_lineno(self):
        """Return the number of the first line of the block the table represents."""
        return self._table.lineno

    def is_optimized(self):
        """Return True if the locals in the table are optimizable."""
        return bool(self._table.type == _symtable.TYPE_FUNCTION)

    def is_nested(self):
        """Return True if the block is a nested class or function."""
        return bool(self._table.nested)

    def has_children(self):
        """Return True if the block has nested namespaces within it."""
        return bool(self._table.children)

    def get_identifiers(self):
        """Return a view of the names of the symbols in the table."""
        return self._table.symbols.keys()

    def lookup(self, name):
        """Return the Symbol for name in the table (KeyError when there is none)."""
        sym = self._symbols.get(name)
        if sym is None:
            flags = self._table.symbols[name]
            namespaces = self.__check_children(name)
            module_scope = self._table.type == _symtable.TYPE_MODULE
            sym = self._symbols[name] = Symbol(name, flags, namespaces, module_scope=module_scope)
        return sym

    def get_symbols(self):
        """Return a list of the Symbols of the table."""
        return [self.lookup(ident) for ident in self.get_identifiers()]

    def __check_children(self, name):
        return [_newSymbolTable(st, self._filename) for st in self._table.children if st.name == name]

    def get_children(self):
        """Return a list of the nested symbol tables."""
        return [_newSymbolTable(st, self._filename) for st in self._table.children]


def _get_scope(flags):
    return _scope_of(flags)


class Function(SymbolTable):

    # Default values for instance variables
    _params = None
    _locals = None
    _frees = None
    _globals = None
    _nonlocals = None

    def __idents_matching(self, test_func):
        return tuple(ident for ident in self.get_identifiers() if test_func(self._table.symbols[ident]))

    def get_parameters(self):
        """Return a tuple of the function's parameter names."""
        if self._params is None:
            self._params = tuple(n for n in self._table.varnames
                                 if n in self._table.symbols and self._table.symbols[n] & DEF_PARAM)
        return self._params

    def get_locals(self):
        """Return a tuple of the function's local names."""
        if self._locals is None:
            self._locals = self.__idents_matching(lambda x: _scope_of(x) in (LOCAL, CELL))
        return self._locals

    def get_globals(self):
        """Return a tuple of the function's global names."""
        if self._globals is None:
            self._globals = self.__idents_matching(lambda x: _scope_of(x) in (GLOBAL_IMPLICIT, GLOBAL_EXPLICIT))
        return self._globals

    def get_nonlocals(self):
        """Return a tuple of the function's nonlocal names."""
        if self._nonlocals is None:
            self._nonlocals = self.__idents_matching(lambda x: x & DEF_NONLOCAL)
        return self._nonlocals

    def get_frees(self):
        """Return a tuple of the function's free variables."""
        if self._frees is None:
            self._frees = self.__idents_matching(lambda x: _scope_of(x) == FREE)
        return self._frees


class Class(SymbolTable):

    __methods = None

    def get_methods(self):
        """Return a tuple of the names of the methods declared in the class.

        Deprecated: to be removed in Python 3.16.
        """
        import warnings
        warnings.warn("symtable.Class.get_methods() is deprecated and will be removed in Python 3.16.",
                      DeprecationWarning, stacklevel=2)
        if self.__methods is None:
            names = []
            for st in self._table.children:
                if st.type == _symtable.TYPE_FUNCTION:
                    names.append(st.name)
            self.__methods = tuple(names)
        return self.__methods


_FLAG_NAMES = [("USE", USE), ("DEF_GLOBAL", DEF_GLOBAL), ("DEF_NONLOCAL", DEF_NONLOCAL),
               ("DEF_LOCAL", DEF_LOCAL), ("DEF_PARAM", DEF_PARAM), ("DEF_TYPE_PARAM", DEF_TYPE_PARAM),
               ("DEF_FREE_CLASS", DEF_FREE_CLASS), ("DEF_IMPORT", DEF_IMPORT), ("DEF_ANNOT", DEF_ANNOT),
               ("DEF_COMP_ITER", DEF_COMP_ITER), ("DEF_COMP_CELL", DEF_COMP_CELL)]
_SCOPE_NAMES = {FREE: "FREE", LOCAL: "LOCAL", GLOBAL_IMPLICIT: "GLOBAL_IMPLICIT",
                GLOBAL_EXPLICIT: "GLOBAL_EXPLICIT", CELL: "CELL"}


class Symbol:

    def __init__(self, name, flags, namespaces=None, *, module_scope=False):
        self.__name = name
        self.__flags = flags
        self.__scope = _scope_of(flags)
        self.__namespaces = namespaces or []
        self.__module_scope = module_scope

    def __repr__(self):
        flags = "|".join(name for name, bit in _FLAG_NAMES if self.__flags & bit)
        scope = _SCOPE_NAMES.get(self.__scope, str(self.__scope))
        return f"<symbol {self.__name!r}: {scope}, {flags}>"

    def get_name(self):
        """Return the name of the symbol."""
        return self.__name

    def is_referenced(self):
        """Return True if the symbol is used in its block."""
        return bool(self.__flags & USE)

    def is_parameter(self):
        """Return True if the symbol is a parameter."""
        return bool(self.__flags & DEF_PARAM)

    def is_type_parameter(self):
        """Return True if the symbol is a type parameter."""
        return bool(self.__flags & DEF_TYPE_PARAM)

    def is_global(self):
        """Return True if the symbol is global."""
        return bool(self.__scope in (GLOBAL_IMPLICIT, GLOBAL_EXPLICIT)
                    or (self.__module_scope and self.__flags & DEF_BOUND))

    def is_nonlocal(self):
        """Return True if the symbol is declared nonlocal."""
        return bool(self.__flags & DEF_NONLOCAL)

    def is_declared_global(self):
        """Return True if the symbol is declared global with a global statement."""
        return bool(self.__scope == GLOBAL_EXPLICIT)

    def is_local(self):
        """Return True if the symbol is local to its block."""
        return bool(self.__scope in (LOCAL, CELL)
                    or (self.__module_scope and self.__flags & DEF_BOUND))

    def is_annotated(self):
        """Return True if the symbol is annotated."""
        return bool(self.__flags & DEF_ANNOT)

    def is_free(self):
        """Return True if the symbol is referenced in its block but not assigned to."""
        return bool(self.__scope == FREE)

    def is_free_class(self):
        """Return True if a class-scoped symbol is free from the point of view of a method."""
        return bool(self.__flags & DEF_FREE_CLASS)

    def is_imported(self):
        """Return True if the symbol is created from an import statement."""
        return bool(self.__flags & DEF_IMPORT)

    def is_assigned(self):
        """Return True if the symbol is assigned to in its block."""
        return bool(self.__flags & DEF_LOCAL)

    def is_comp_iter(self):
        """Return True if the symbol is a comprehension iteration variable."""
        return bool(self.__flags & DEF_COMP_ITER)

    def is_comp_cell(self):
        """Return True if the symbol is a cell in an inlined comprehension."""
        return bool(self.__flags & DEF_COMP_CELL)

    def is_namespace(self):
        """Return True if name binding introduces a new namespace."""
        return bool(self.__namespaces)

    def get_namespaces(self):
        """Return a list of namespaces bound to this name."""
        return self.__namespaces

    def get_namespace(self):
        """Return the single namespace bound to this name.

        Raises ValueError if the name is bound to zero or several namespaces.
        """
        if len(self.__namespaces) == 0:
            raise ValueError("name is not bound to any namespaces")
        elif len(self.__namespaces) > 1:
            raise ValueError("name is bound to multiple namespaces")
        else:
            return self.__namespaces[0]
