"""Get information about live objects: modules, classes, functions, frames,
tracebacks and code objects.

The is* predicates tell kinds of objects apart; getmembers lists the
attributes of an object; getsource and friends find the source text of a
definition; signature describes what a callable accepts.
"""

import builtins
import functools
import os
import sys
import types

import annotationlib
from annotationlib import Format, ForwardRef, get_annotations

__all__ = [
    "BlockFinder", "BoundArguments", "CORO_CLOSED", "CORO_CREATED", "CORO_RUNNING",
    "CORO_SUSPENDED", "CO_ASYNC_GENERATOR", "CO_COROUTINE", "CO_GENERATOR",
    "CO_ITERABLE_COROUTINE", "CO_NESTED", "CO_NEWLOCALS", "CO_NOFREE", "CO_OPTIMIZED",
    "CO_VARARGS", "CO_VARKEYWORDS", "CO_HAS_DOCSTRING", "CO_METHOD", "FrameInfo",
    "FullArgSpec", "GEN_CLOSED", "GEN_CREATED", "GEN_RUNNING", "GEN_SUSPENDED",
    "AGEN_CLOSED", "AGEN_CREATED", "AGEN_RUNNING", "AGEN_SUSPENDED",
    "Parameter", "Signature", "Traceback", "classify_class_attrs", "cleandoc",
    "currentframe", "findsource", "formatannotation", "getabsfile", "getargvalues",
    "getattr_static", "getblock", "getcallargs", "getclasstree", "getclosurevars",
    "getcomments", "getcoroutinelocals", "getcoroutinestate", "getdoc", "getfile",
    "getframeinfo", "getfullargspec", "getgeneratorlocals", "getgeneratorstate",
    "getasyncgenstate", "getasyncgenlocals", "getinnerframes", "getlineno", "getmembers",
    "getmembers_static", "getmodule", "getmodulename", "getmro", "getouterframes",
    "getsource", "getsourcefile", "getsourcelines", "indentsize", "isabstract",
    "isasyncgen", "isasyncgenfunction", "isawaitable", "isbuiltin", "isclass", "iscode",
    "iscoroutine", "iscoroutinefunction", "isdatadescriptor", "isframe", "isfunction",
    "isgenerator", "isgeneratorfunction", "isgetsetdescriptor", "ismemberdescriptor",
    "ismethod", "ismethoddescriptor", "ismethodwrapper", "ismodule", "ispackage",
    "isroutine", "istraceback", "markcoroutinefunction", "signature", "stack", "trace",
    "unwrap", "get_annotations", "BufferFlags",
]

# Code object flags (co_flags).
CO_OPTIMIZED = 0x1
CO_NEWLOCALS = 0x2
CO_VARARGS = 0x4
CO_VARKEYWORDS = 0x8
CO_NESTED = 0x10
CO_GENERATOR = 0x20
CO_NOFREE = 0x40
CO_COROUTINE = 0x80
CO_ITERABLE_COROUTINE = 0x100
CO_ASYNC_GENERATOR = 0x200
CO_HAS_DOCSTRING = 0x4000000
CO_METHOD = 0x8000000

TPFLAGS_IS_ABSTRACT = 1 << 20


class BufferFlags(int):
    """Flags of the buffer protocol (the values of __buffer__'s argument)."""

    def __new__(cls, value, name):
        self = int.__new__(cls, value)
        self._name_ = name
        return self

    name = property(lambda self: self._name_)
    value = property(lambda self: int(self))

    def __repr__(self):
        return f"<BufferFlags.{self._name_}: {int(self)}>"


for _name, _value in (("SIMPLE", 0), ("WRITABLE", 0x1), ("FORMAT", 0x4), ("ND", 0x8),
                      ("STRIDES", 0x18), ("C_CONTIGUOUS", 0x38), ("F_CONTIGUOUS", 0x58),
                      ("ANY_CONTIGUOUS", 0x98), ("INDIRECT", 0x118), ("CONTIG", 0x9),
                      ("CONTIG_RO", 0x8), ("STRIDED", 0x19), ("STRIDED_RO", 0x18),
                      ("RECORDS", 0x1D), ("RECORDS_RO", 0x1C), ("FULL", 0x11D),
                      ("FULL_RO", 0x11C), ("READ", 0x100), ("WRITE", 0x200)):
    setattr(BufferFlags, _name, BufferFlags(_value, _name))
del _name, _value


# ---------------------------------------------------------------------------
# Predicates

def ismodule(object):
    """Return true if the object is a module."""
    return isinstance(object, types.ModuleType)


def isclass(object):
    """Return true if the object is a class."""
    return isinstance(object, type)


def ismethod(object):
    """Return true if the object is a bound method written in Python."""
    return isinstance(object, types.MethodType)


def ispackage(object):
    """Return true if the object is a package (a module with __path__)."""
    return ismodule(object) and hasattr(object, "__path__")


def ismethoddescriptor(object):
    """Return true if the object is a method descriptor, but not if ismethod,
    isclass or isfunction are true: its type has __get__ but neither __set__
    nor __delete__."""
    if isclass(object) or ismethod(object) or isfunction(object):
        return False
    tp = type(object)
    return (hasattr(tp, "__get__") and not hasattr(tp, "__set__")
            and not hasattr(tp, "__delete__"))


def isdatadescriptor(object):
    """Return true if the object is a data descriptor: its type has __set__
    or __delete__."""
    if isclass(object) or ismethod(object) or isfunction(object):
        return False
    tp = type(object)
    return hasattr(tp, "__set__") or hasattr(tp, "__delete__")


def ismemberdescriptor(object):
    """Return true if the object is a member descriptor (a __slots__ entry)."""
    return isinstance(object, types.MemberDescriptorType)


def isgetsetdescriptor(object):
    """Return true if the object is a getset descriptor."""
    return isinstance(object, types.GetSetDescriptorType)


def isfunction(object):
    """Return true if the object is a Python function (lambdas included)."""
    return isinstance(object, types.FunctionType)


def _unwrap_partial(func):
    while isinstance(func, (functools.partial, functools.partialmethod)):
        func = func.func
    return func


def _has_code_flag(f, flag):
    while ismethod(f):
        f = f.__func__
    f = _unwrap_partial(f)
    while ismethod(f):
        f = f.__func__
    if not (isfunction(f) or _signature_is_functionlike(f)):
        return False
    return bool(f.__code__.co_flags & flag)


def isgeneratorfunction(obj):
    """Return true if the object is a generator function."""
    return _has_code_flag(obj, CO_GENERATOR)


_is_coroutine_mark = object()


def _has_coroutine_mark(f):
    while ismethod(f):
        f = f.__func__
    f = _unwrap_partial(f)
    return getattr(f, "_is_coroutine_marker", None) is _is_coroutine_mark


def markcoroutinefunction(func):
    """Mark func so that iscoroutinefunction answers true for it."""
    if hasattr(func, "__func__"):
        func = func.__func__
    func._is_coroutine_marker = _is_coroutine_mark
    return func


def iscoroutinefunction(obj):
    """Return true if the object is a coroutine function (async def, or
    marked with markcoroutinefunction)."""
    return _has_code_flag(obj, CO_COROUTINE) or _has_coroutine_mark(obj)


def isasyncgenfunction(obj):
    """Return true if the object is an asynchronous generator function."""
    return _has_code_flag(obj, CO_ASYNC_GENERATOR)


def isasyncgen(object):
    """Return true if the object is an asynchronous generator."""
    return isinstance(object, types.AsyncGeneratorType)


def isgenerator(object):
    """Return true if the object is a generator."""
    return isinstance(object, types.GeneratorType)


def iscoroutine(object):
    """Return true if the object is a coroutine."""
    return isinstance(object, types.CoroutineType)


def isawaitable(object):
    """Return true if the object can be used in an await expression."""
    if isinstance(object, types.CoroutineType):
        return True
    if isinstance(object, types.GeneratorType) and bool(object.gi_code.co_flags & CO_ITERABLE_COROUTINE):
        return True
    return hasattr(type(object), "__await__")


def istraceback(object):
    """Return true if the object is a traceback."""
    return isinstance(object, types.TracebackType)


def isframe(object):
    """Return true if the object is a frame object."""
    return isinstance(object, types.FrameType)


def iscode(object):
    """Return true if the object is a code object."""
    return isinstance(object, types.CodeType)


def isbuiltin(object):
    """Return true if the object is a built-in function or a bound built-in
    method."""
    return isinstance(object, types.BuiltinFunctionType)


def ismethodwrapper(object):
    """Return true if the object is a method wrapper (a slot bound to an
    instance, like (1).__add__)."""
    return isinstance(object, types.MethodWrapperType)


def isroutine(object):
    """Return true if the object is any kind of function or method."""
    return (isbuiltin(object) or isfunction(object) or ismethod(object)
            or ismethoddescriptor(object) or ismethodwrapper(object))


def isabstract(object):
    """Return true if the object is an abstract base class."""
    if not isinstance(object, type):
        return False
    if getattr(object, "__flags__", 0) & TPFLAGS_IS_ABSTRACT:
        return True
    return bool(getattr(object, "__abstractmethods__", False))


# ---------------------------------------------------------------------------
# Members

def _getmembers(object, predicate, getter):
    results = []
    processed = set()
    names = dir(object)
    if isclass(object):
        mro = (object,) + getmro(object)
        # Virtual attributes a metaclass's __dir__ may hide still count
        # when a base's dict holds them.
        try:
            for base in object.__bases__:
                for k, v in base.__dict__.items():
                    if isinstance(v, types.DynamicClassAttribute):
                        names.append(k)
        except AttributeError:
            pass
    else:
        mro = ()
    for key in names:
        try:
            value = getter(object, key)
            if key in processed:
                raise AttributeError
        except AttributeError:
            for base in mro:
                if key in base.__dict__:
                    value = base.__dict__[key]
                    break
            else:
                continue
        if not predicate or predicate(value):
            results.append((key, value))
        processed.add(key)
    results.sort(key=lambda pair: pair[0])
    return results


def getmembers(object, predicate=None):
    """Return all members of an object as (name, value) pairs sorted by name,
    keeping those for which predicate (if given) is true."""
    return _getmembers(object, predicate, getattr)


def getmembers_static(object, predicate=None):
    """Like getmembers, but without running descriptors or __getattr__
    (getattr_static looks each name up)."""
    return _getmembers(object, predicate, getattr_static)


def getmro(cls):
    """Return the method resolution order of cls as a tuple."""
    return cls.__mro__


_sentinel = object()


def _static_getmro(klass):
    return type.__dict__["__mro__"].__get__(klass)


def _check_instance(obj, attr):
    try:
        instance_dict = object.__getattribute__(obj, "__dict__")
    except AttributeError:
        return _sentinel
    return dict.get(instance_dict, attr, _sentinel)


def _check_class(klass, attr):
    for entry in _static_getmro(klass):
        if _shadowed_dict(type(entry)) is _sentinel:
            try:
                return entry.__dict__[attr]
            except KeyError:
                pass
    return _sentinel


def _shadowed_dict(klass):
    for entry in _static_getmro(klass):
        try:
            class_dict = type.__dict__["__dict__"].__get__(entry)["__dict__"]
        except KeyError:
            pass
        else:
            if not (type(class_dict) is types.GetSetDescriptorType
                    and class_dict.__name__ == "__dict__"
                    and class_dict.__objclass__ is entry):
                return class_dict
    return _sentinel


def getattr_static(obj, attr, default=_sentinel):
    """Retrieve an attribute without running the descriptor protocol,
    __getattr__ or __getattribute__. Descriptor objects come back as they
    are stored."""
    instance_result = _sentinel
    objtype = type(obj)
    if type not in _static_getmro(objtype):
        klass = objtype
        dict_attr = _shadowed_dict(klass)
        if dict_attr is _sentinel or type(dict_attr) is types.MemberDescriptorType:
            instance_result = _check_instance(obj, attr)
    else:
        klass = obj

    klass_result = _check_class(klass, attr)

    if instance_result is not _sentinel and klass_result is not _sentinel:
        if _check_class(type(klass_result), "__get__") is not _sentinel and (
                _check_class(type(klass_result), "__set__") is not _sentinel
                or _check_class(type(klass_result), "__delete__") is not _sentinel):
            return klass_result

    if instance_result is not _sentinel:
        return instance_result
    if klass_result is not _sentinel:
        return klass_result

    if obj is klass:
        # For classes, the metaclass's attributes come last.
        for entry in _static_getmro(type(klass)):
            if _shadowed_dict(type(entry)) is _sentinel:
                try:
                    return entry.__dict__[attr]
                except KeyError:
                    pass
    if default is not _sentinel:
        return default
    raise AttributeError(attr)


def classify_class_attrs(cls):
    """Return (name, kind, defining class, object) for each attribute of cls;
    kind is 'class method', 'static method', 'property', 'method' or 'data'."""
    result = []
    for name in dir(cls):
        homecls = None
        obj = None
        for base in (cls,) + getmro(cls):
            if name in base.__dict__:
                homecls = base
                obj = base.__dict__[name]
                break
        if homecls is None:
            obj = getattr(cls, name, None)
            homecls = getattr(obj, "__objclass__", None)
        if isinstance(obj, staticmethod):
            kind = "static method"
        elif isinstance(obj, (classmethod, types.ClassMethodDescriptorType)):
            kind = "class method"
        elif isinstance(obj, property):
            kind = "property"
        elif isroutine(obj):
            kind = "method"
        else:
            kind = "data"
        result.append(Attribute(name, kind, homecls, obj))
    return result


class Attribute(tuple):
    """One result of classify_class_attrs: name, kind, defining_class, object."""

    def __new__(cls, name, kind, defining_class, object):
        return tuple.__new__(cls, (name, kind, defining_class, object))

    name = property(lambda self: self[0])
    kind = property(lambda self: self[1])
    defining_class = property(lambda self: self[2])
    object = property(lambda self: self[3])

    def __repr__(self):
        return (f"Attribute(name={self[0]!r}, kind={self[1]!r}, defining_class={self[2]!r},"
                f" object={self[3]!r})")


def getclasstree(classes, unique=False):
    """Arrange classes into a nested list of (class, bases) tuples and lists
    following their inheritance."""
    children = {}
    roots = []
    for c in classes:
        if c.__bases__:
            for parent in c.__bases__:
                children.setdefault(parent, [])
                if c not in children[parent]:
                    children[parent].append(c)
                if unique and parent in classes:
                    break
        elif c not in roots:
            roots.append(c)
    for parent in children:
        if parent not in classes:
            roots.append(parent)

    def walktree(classes, parent):
        results = []
        classes = sorted(classes, key=lambda c: (c.__module__, c.__name__))
        for c in classes:
            results.append((c, c.__bases__))
            if c in children:
                results.append(walktree(children[c], c))
        return results

    return walktree(roots, None)


# ---------------------------------------------------------------------------
# Documentation

def cleandoc(doc):
    """Clean up indentation from a docstring: leading whitespace goes from
    the first line, the common indentation of the later lines goes, tabs
    are expanded, and then the lines left empty at the start and end are
    removed (a line that keeps some blanks stays)."""
    lines = doc.expandtabs().split("\n")
    margin = None
    for line in lines[1:]:
        stripped = line.lstrip()
        if stripped:
            indent = len(line) - len(stripped)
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


def _finddoc(obj):
    if isclass(obj):
        for base in obj.__mro__:
            if base is not object and base is not type:
                doc = base.__dict__.get("__doc__")
                if isinstance(doc, str):
                    return doc
        return None
    if ismethod(obj):
        name = obj.__func__.__name__
        self = obj.__self__
        if isclass(self) and getattr(getattr(self, name, None), "__func__", None) is obj.__func__:
            cls = self
        else:
            cls = self.__class__
    elif isfunction(obj):
        name = obj.__name__
        cls = _findclass(obj)
        if cls is None or getattr(cls, name, None) is not obj:
            return None
    elif isbuiltin(obj):
        name = obj.__name__
        self = obj.__self__
        if isclass(self) and self.__qualname__ + "." + name == obj.__qualname__:
            cls = self
        else:
            cls = self.__class__
    elif isinstance(obj, property):
        func = obj.fget
        if func is None:
            return None
        name = func.__name__
        cls = _findclass(func)
        if cls is None or getattr(cls, name) is not obj:
            return None
    elif ismethoddescriptor(obj) or isdatadescriptor(obj):
        name = getattr(obj, "__name__", None)
        cls = getattr(obj, "__objclass__", None)
        if name is None or cls is None:
            return None
    else:
        return None
    for base in cls.__mro__:
        try:
            doc = getattr(base, name).__doc__
        except AttributeError:
            continue
        if doc is not None:
            return doc
    return None


def _findclass(func):
    cls = sys.modules.get(func.__module__)
    if cls is None:
        return None
    for name in func.__qualname__.split(".")[:-1]:
        cls = getattr(cls, name, None)
        if cls is None:
            return None
    if not isclass(cls):
        return None
    return cls


def getdoc(object):
    """Get the documentation string of an object, cleaned with cleandoc.
    A class, method or property without one inherits its base's."""
    try:
        doc = object.__doc__
    except AttributeError:
        return None
    if doc is None:
        try:
            doc = _finddoc(object)
        except (AttributeError, TypeError):
            return None
    if not isinstance(doc, str):
        return None
    return cleandoc(doc)


def getcomments(object):
    """Return the comment lines just above an object's source (or at the
    top of a module's), or None."""
    try:
        lines, lnum = findsource(object)
    except (OSError, TypeError):
        return None
    if ismodule(object):
        start = 0
        if lines and lines[0][:2] == "#!":
            start = 1
        while start < len(lines) and lines[start].strip() in ("", "#"):
            start += 1
        if start < len(lines) and lines[start][:1] == "#":
            comments = []
            end = start
            while end < len(lines) and lines[end][:1] == "#":
                comments.append(lines[end].expandtabs())
                end += 1
            return "".join(comments)
        return None
    if lnum > 0:
        indent = indentsize(lines[lnum])
        end = lnum - 1
        if end >= 0 and lines[end].lstrip()[:1] == "#" and indentsize(lines[end]) == indent:
            comments = [lines[end].expandtabs().lstrip()]
            if end > 0:
                end -= 1
                comment = lines[end].expandtabs().lstrip()
                while comment[:1] == "#" and indentsize(lines[end]) == indent:
                    comments[:0] = [comment]
                    end -= 1
                    if end < 0:
                        break
                    comment = lines[end].expandtabs().lstrip()
            while comments and comments[0].strip() == "#":
                comments[:1] = []
            while comments and comments[-1].strip() == "#":
                comments[-1:] = []
            return "".join(comments)
    return None


def indentsize(line):
    """Return the indent size, in spaces, at the start of a line of text."""
    expline = line.expandtabs()
    return len(expline) - len(expline.lstrip())


# ---------------------------------------------------------------------------
# Files and source

def getfile(object):
    """Work out which source or compiled file an object was defined in."""
    if ismodule(object):
        if getattr(object, "__file__", None):
            return object.__file__
        raise TypeError(f"{object!r} is a built-in module")
    if isclass(object):
        if hasattr(object, "__module__"):
            module = sys.modules.get(object.__module__)
            if getattr(module, "__file__", None):
                return module.__file__
            if object.__module__ == "__main__":
                raise OSError("source code not available")
        raise TypeError(f"{object!r} is a built-in class")
    if ismethod(object):
        object = object.__func__
    if isfunction(object):
        object = object.__code__
    if istraceback(object):
        object = object.tb_frame
    if isframe(object):
        object = object.f_code
    if iscode(object):
        return object.co_filename
    raise TypeError("module, class, method, function, traceback, frame, or "
                    f"code object was expected, got {type(object).__name__}")


_SOURCE_SUFFIXES = [".py"]
_BYTECODE_SUFFIXES = [".pyc"]


def getmodulename(path):
    """Return the module name for a file path, or None if it is not one."""
    fname = os.path.basename(path)
    for suffix in sorted(_SOURCE_SUFFIXES + _BYTECODE_SUFFIXES, key=len, reverse=True):
        if fname.endswith(suffix):
            return fname[:-len(suffix)]
    return None


def getsourcefile(object):
    """Return the file name of the Python source an object came from, or
    None when there is no way to get its source."""
    import linecache
    filename = getfile(object)
    if filename.endswith(tuple(_BYTECODE_SUFFIXES)):
        filename = filename[:filename.rindex(".")] + ".py"
    if os.path.exists(filename):
        return filename
    module = getmodule(object, filename)
    if getattr(module, "__loader__", None) is not None and hasattr(module.__loader__, "get_source"):
        return filename
    if filename in linecache.cache:
        return filename
    return None


def getabsfile(object, _filename=None):
    """Return an absolute, normalised path for an object's source file."""
    if _filename is None:
        _filename = getsourcefile(object) or getfile(object)
    return os.path.normcase(os.path.abspath(_filename))


def getmodule(object, _filename=None):
    """Return the module an object was defined in, or None."""
    if ismodule(object):
        return object
    if hasattr(object, "__module__"):
        return sys.modules.get(object.__module__)
    if _filename is None:
        try:
            _filename = getsourcefile(object)
        except TypeError:
            return None
    if _filename is None:
        return None
    wanted = os.path.normcase(os.path.abspath(_filename))
    for module in list(sys.modules.values()):
        f = getattr(module, "__file__", None)
        if isinstance(f, str) and os.path.normcase(os.path.abspath(f)) == wanted:
            return module
    main = sys.modules.get("__main__")
    if main is not None and hasattr(object, "__name__"):
        if getattr(main, object.__name__, None) is object:
            return main
    return None


def findsource(object):
    """Return the lines of the file an object was defined in and the index
    of its first line. OSError when the source cannot be found."""
    import linecache
    file = getsourcefile(object)
    if file is None:
        file = getfile(object)
        if not (file.startswith("<") and file.endswith(">")):
            raise OSError("source code not available")
    elif file.startswith("<") and file.endswith(">") and file not in linecache.cache:
        raise OSError("source code not available")
    module = getmodule(object, file)
    if module is not None:
        lines = linecache.getlines(file, module.__dict__)
    else:
        lines = linecache.getlines(file)
    if not lines:
        raise OSError("could not get source code")

    if ismodule(object):
        return lines, 0
    if isclass(object):
        lnum = _find_class_line(lines, object)
        if lnum is None:
            raise OSError("could not find class definition")
        return lines, lnum
    if ismethod(object):
        object = object.__func__
    if isfunction(object):
        object = object.__code__
    if istraceback(object):
        object = object.tb_frame
    if isframe(object):
        object = object.f_code
    if iscode(object):
        if not hasattr(object, "co_firstlineno"):
            raise OSError("could not find function definition")
        lnum = object.co_firstlineno - 1
        if lnum >= len(lines):
            raise OSError("lineno is out of bounds")
        return lines, lnum
    raise OSError("could not find code object")


def _parse_lines(lines):
    try:
        import ast
        return ast.parse("".join(lines))
    except Exception:
        return None


def _first_line(node):
    decorators = getattr(node, "decorator_list", None) or []
    return min([node.lineno] + [d.lineno for d in decorators])


def _find_class_line(lines, cls):
    import ast
    tree = _parse_lines(lines)
    qualname = cls.__qualname__
    if tree is not None:
        found = []

        def visit(node, stack):
            for child in ast.iter_child_nodes(node):
                if isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    visit(child, stack + [child.name, "<locals>"])
                elif isinstance(child, ast.ClassDef):
                    name = ".".join(stack + [child.name])
                    if name == qualname:
                        found.append(_first_line(child) - 1)
                    visit(child, stack + [child.name])
                else:
                    visit(child, stack)

        visit(tree, [])
        return found[0] if found else None
    # Without a tree, the first "class Name" line is the best guess.
    name = cls.__name__
    for i, line in enumerate(lines):
        stripped = line.lstrip()
        if stripped.startswith("class " + name) and stripped[6 + len(name):7 + len(name)] in ("(", ":", "["):
            while i > 0 and lines[i - 1].lstrip().startswith("@"):
                i -= 1
            return i
    return None


def _definition_end(lines, lnum):
    """The index after the last line of the definition starting at lnum."""
    import ast
    tree = _parse_lines(lines)
    if tree is not None:
        best = None
        for node in ast.walk(tree):
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.Lambda)):
                if _first_line(node) == lnum + 1:
                    if best is None or node.end_lineno > best:
                        best = node.end_lineno
        if best is not None:
            return best
    return lnum + len(getblock(lines[lnum:]))


def getblock(lines):
    """Return the lines of the first block in lines: a definition with its
    decorators and indented body, or a one-line statement."""
    if not lines:
        return []
    i = 0
    while i < len(lines) and lines[i].lstrip().startswith("@"):
        i += 1
    if i >= len(lines):
        return lines[:]
    head_indent = indentsize(lines[i])
    # The header may run over several lines until its closing colon.
    depth = 0
    j = i
    while j < len(lines):
        for c in lines[j]:
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
        if depth <= 0:
            break
        j += 1
    head_text = lines[j].split("#")[0].rstrip()
    if not head_text.endswith(":"):
        # A one-line body ("def f(): return 1") or a lambda.
        return lines[:j + 1]
    end = j + 1
    last = j + 1
    while end < len(lines):
        line = lines[end]
        if line.strip() == "" or line.lstrip().startswith("#") and indentsize(line) > head_indent:
            end += 1
            continue
        if indentsize(line) <= head_indent:
            break
        end += 1
        last = end
    return lines[:last]


def getsourcelines(object):
    """Return the source lines of an object and the line number (1-based)
    where they start. A module gives all its lines and 0."""
    object = unwrap(object)
    lines, lnum = findsource(object)
    if istraceback(object):
        object = object.tb_frame
    if ismodule(object) or (isframe(object) and object.f_code.co_name == "<module>"):
        return lines, 0
    return lines[lnum:_definition_end(lines, lnum)], lnum + 1


def getsource(object):
    """Return the text of the source code of an object. OSError when the
    source is not available."""
    lines, lnum = getsourcelines(object)
    return "".join(lines)


# ---------------------------------------------------------------------------
# Wrappers

def unwrap(func, *, stop=None):
    """Follow the chain of __wrapped__ attributes from func and return the
    last object. stop, when given, is called with each object and ends the
    walk early when it answers true. ValueError on a cycle."""
    f = func
    memo = {id(f): f}
    recursion_limit = sys.getrecursionlimit()
    while not isinstance(func, type) and hasattr(func, "__wrapped__"):
        if stop is not None and stop(func):
            break
        func = func.__wrapped__
        id_func = id(func)
        if id_func in memo or len(memo) >= recursion_limit:
            raise ValueError(f"wrapper loop when unwrapping {f!r}")
        memo[id_func] = func
    return func


# ---------------------------------------------------------------------------
# Frames and the stack

class _NamedTuple(tuple):
    _fields = ()

    def __new__(cls, *args, **kwargs):
        values = list(args)
        for name in cls._fields[len(args):]:
            values.append(kwargs.pop(name))
        extra = {}
        for name in getattr(cls, "_extra", ()):
            extra[name] = kwargs.pop(name, None)
        if kwargs:
            raise TypeError(f"unexpected keyword arguments: {', '.join(kwargs)}")
        self = tuple.__new__(cls, values)
        for name, value in extra.items():
            object.__setattr__(self, "_" + name, value)
        return self

    def __getattr__(self, name):
        fields = type(self)._fields
        if name in fields:
            return self[fields.index(name)]
        if name in getattr(type(self), "_extra", ()):
            return self.__dict__.get("_" + name)
        raise AttributeError(name)

    def _asdict(self):
        return dict(zip(self._fields, self))

    def __repr__(self):
        names = list(self._fields) + list(getattr(type(self), "_extra", ()))
        values = list(self) + [getattr(self, n) for n in getattr(type(self), "_extra", ())]
        inner = ", ".join(f"{n}={v!r}" for n, v in zip(names, values))
        return f"{type(self).__name__}({inner})"


class Traceback(_NamedTuple):
    """filename, lineno, function, code_context, index (positions as an
    attribute)."""
    _fields = ("filename", "lineno", "function", "code_context", "index")
    _extra = ("positions",)


class FrameInfo(_NamedTuple):
    """frame, filename, lineno, function, code_context, index (positions as
    an attribute)."""
    _fields = ("frame", "filename", "lineno", "function", "code_context", "index")
    _extra = ("positions",)


class ArgInfo(_NamedTuple):
    _fields = ("args", "varargs", "keywords", "locals")


class FullArgSpec(_NamedTuple):
    _fields = ("args", "varargs", "varkw", "defaults", "kwonlyargs", "kwonlydefaults",
               "annotations")


class ClosureVars(_NamedTuple):
    _fields = ("nonlocals", "globals", "builtins", "unbound")


def _frame_positions(frame, lasti):
    code = frame.f_code
    try:
        positions = list(code.co_positions())
        index = lasti // 2
        if 0 <= index < len(positions):
            return positions[index]
    except Exception:
        pass
    return (None, None, None, None)


def getframeinfo(frame, context=1):
    """Return a Traceback for a frame or traceback object: its file, line,
    function and `context` lines of source around the line."""
    if istraceback(frame):
        lineno = frame.tb_lineno
        lasti = frame.tb_lasti
        frame = frame.tb_frame
    else:
        lineno = frame.f_lineno
        lasti = frame.f_lasti
    if not isframe(frame):
        raise TypeError(f"{frame!r} is not a frame or traceback object")
    filename = getsourcefile(frame) or getfile(frame)
    if context > 0:
        start = lineno - 1 - context // 2
        try:
            lines, lnum = findsource(frame)
        except OSError:
            lines = index = None
        else:
            start = max(0, min(start, len(lines) - context))
            lines = lines[start:start + context]
            index = lineno - 1 - start
    else:
        lines = index = None
    return Traceback(filename, lineno, frame.f_code.co_name, lines, index,
                     positions=_frame_positions(frame, lasti))


def getlineno(frame):
    """Return the line number a frame is executing."""
    return frame.f_lineno


def getouterframes(frame, context=1):
    """FrameInfo for a frame and each frame that called it, innermost first."""
    result = []
    while frame:
        info = getframeinfo(frame, context)
        result.append(FrameInfo(frame, *info, positions=info.positions))
        frame = frame.f_back
    return result


def getinnerframes(tb, context=1):
    """FrameInfo for each frame of a traceback, outermost first."""
    result = []
    while tb:
        info = getframeinfo(tb, context)
        result.append(FrameInfo(tb.tb_frame, *info, positions=info.positions))
        tb = tb.tb_next
    return result


def currentframe():
    """Return the frame of the caller."""
    return sys._getframe(1) if hasattr(sys, "_getframe") else None


def stack(context=1):
    """FrameInfo for the caller's frame and every frame above it."""
    return getouterframes(sys._getframe(1), context)


def trace(context=1):
    """FrameInfo for the frames between the current one and where the
    exception being handled was raised."""
    exc = sys.exception()
    return getinnerframes(exc.__traceback__ if exc is not None else None, context)


def getargvalues(frame):
    """Return ArgInfo(args, varargs, keywords, locals) for a frame."""
    code = frame.f_code
    nargs = code.co_argcount + code.co_kwonlyargcount
    names = list(code.co_varnames[:nargs])
    varargs = varkw = None
    if code.co_flags & CO_VARARGS:
        varargs = code.co_varnames[nargs]
        nargs += 1
    if code.co_flags & CO_VARKEYWORDS:
        varkw = code.co_varnames[nargs]
    return ArgInfo(names, varargs, varkw, frame.f_locals)


def getclosurevars(func):
    """Map the names a function uses to their values: nonlocals (closure
    cells), globals, builtins, and the names it could not resolve."""
    if ismethod(func):
        func = func.__func__
    if not isfunction(func):
        raise TypeError(f"{func!r} is not a Python function")
    code = func.__code__
    if func.__closure__ is None:
        nonlocal_vars = {}
    else:
        nonlocal_vars = {}
        for var, cell in zip(code.co_freevars, func.__closure__):
            try:
                nonlocal_vars[var] = cell.cell_contents
            except ValueError:
                pass
    global_ns = func.__globals__
    builtin_ns = global_ns.get("__builtins__", builtins.__dict__)
    if ismodule(builtin_ns):
        builtin_ns = builtin_ns.__dict__
    global_vars = {}
    builtin_vars = {}
    unbound = set()
    names = set()
    stack_ = [code]
    while stack_:
        c = stack_.pop()
        names.update(c.co_names)
        for const in c.co_consts:
            if iscode(const):
                stack_.append(const)
    for name in names:
        if name in ("None", "True", "False"):
            continue
        try:
            global_vars[name] = global_ns[name]
        except KeyError:
            try:
                builtin_vars[name] = builtin_ns[name]
            except KeyError:
                unbound.add(name)
    return ClosureVars(nonlocal_vars, global_vars, builtin_vars, unbound)


# ---------------------------------------------------------------------------
# Generator and coroutine state

GEN_CREATED = "GEN_CREATED"
GEN_RUNNING = "GEN_RUNNING"
GEN_SUSPENDED = "GEN_SUSPENDED"
GEN_CLOSED = "GEN_CLOSED"

CORO_CREATED = "CORO_CREATED"
CORO_RUNNING = "CORO_RUNNING"
CORO_SUSPENDED = "CORO_SUSPENDED"
CORO_CLOSED = "CORO_CLOSED"

AGEN_CREATED = "AGEN_CREATED"
AGEN_RUNNING = "AGEN_RUNNING"
AGEN_SUSPENDED = "AGEN_SUSPENDED"
AGEN_CLOSED = "AGEN_CLOSED"


def getgeneratorstate(generator):
    """The current state of a generator: GEN_CREATED, GEN_RUNNING,
    GEN_SUSPENDED or GEN_CLOSED."""
    if generator.gi_running:
        return GEN_RUNNING
    if generator.gi_suspended:
        return GEN_SUSPENDED
    if generator.gi_frame is None:
        return GEN_CLOSED
    return GEN_CREATED


def getcoroutinestate(coroutine):
    """The current state of a coroutine: CORO_CREATED, CORO_RUNNING,
    CORO_SUSPENDED or CORO_CLOSED."""
    if coroutine.cr_running:
        return CORO_RUNNING
    if coroutine.cr_suspended:
        return CORO_SUSPENDED
    if coroutine.cr_frame is None:
        return CORO_CLOSED
    return CORO_CREATED


def getasyncgenstate(agen):
    """The current state of an asynchronous generator: AGEN_CREATED,
    AGEN_RUNNING, AGEN_SUSPENDED or AGEN_CLOSED."""
    if agen.ag_running:
        return AGEN_RUNNING
    if agen.ag_suspended:
        return AGEN_SUSPENDED
    if agen.ag_frame is None:
        return AGEN_CLOSED
    return AGEN_CREATED


def getgeneratorlocals(generator):
    """The local variables of a live generator (an empty dict once closed)."""
    if not isgenerator(generator):
        raise TypeError(f"{generator!r} is not a Python generator")
    frame = getattr(generator, "gi_frame", None)
    return frame.f_locals if frame is not None else {}


def getcoroutinelocals(coroutine):
    """The local variables of a live coroutine (an empty dict once closed)."""
    frame = getattr(coroutine, "cr_frame", None)
    return frame.f_locals if frame is not None else {}


def getasyncgenlocals(agen):
    """The local variables of a live asynchronous generator."""
    if not isasyncgen(agen):
        raise TypeError(f"{agen!r} is not a Python async generator")
    frame = getattr(agen, "ag_frame", None)
    return frame.f_locals if frame is not None else {}


# ---------------------------------------------------------------------------
# Signatures

def formatannotation(annotation, base_module=None, *, quote_annotation_strings=True):
    """The text of an annotation as a signature shows it."""
    if not quote_annotation_strings and isinstance(annotation, str):
        return annotation
    if getattr(annotation, "__module__", None) == "typing":
        return repr(annotation).replace("typing.", "")
    if isinstance(annotation, types.GenericAlias):
        return str(annotation)
    if isinstance(annotation, type):
        if annotation.__module__ in ("builtins", base_module):
            return annotation.__qualname__
        return annotation.__module__ + "." + annotation.__qualname__
    if isinstance(annotation, ForwardRef):
        return annotation.__forward_arg__
    return repr(annotation)


def formatannotationrelativeto(object):
    module = getattr(object, "__module__", None)

    def _formatannotation(annotation):
        return formatannotation(annotation, module)
    return _formatannotation


class _empty:
    """Marker object for Signature.empty and Parameter.empty."""


class _void:
    """A private marker - used in Parameter & Signature."""


class _ParameterKind(int):
    def __new__(cls, value, name, description):
        self = int.__new__(cls, value)
        self._name_ = name
        self.description = description
        return self

    name = property(lambda self: self._name_)
    value = property(lambda self: int(self))

    def __repr__(self):
        return f"<_ParameterKind.{self._name_}: {int(self)}>"

    def __str__(self):
        return self._name_


_POSITIONAL_ONLY = _ParameterKind(0, "POSITIONAL_ONLY", "positional-only")
_POSITIONAL_OR_KEYWORD = _ParameterKind(1, "POSITIONAL_OR_KEYWORD", "positional or keyword")
_VAR_POSITIONAL = _ParameterKind(2, "VAR_POSITIONAL", "variadic positional")
_KEYWORD_ONLY = _ParameterKind(3, "KEYWORD_ONLY", "keyword-only")
_VAR_KEYWORD = _ParameterKind(4, "VAR_KEYWORD", "variadic keyword")
_KINDS = (_POSITIONAL_ONLY, _POSITIONAL_OR_KEYWORD, _VAR_POSITIONAL, _KEYWORD_ONLY, _VAR_KEYWORD)
for _k in _KINDS:
    setattr(_ParameterKind, _k.name, _k)
del _k


class Parameter:
    """One parameter of a Signature: name, kind, default and annotation.
    Parameter objects are immutable; replace() makes a changed copy."""

    __slots__ = ("_name", "_kind", "_default", "_annotation")

    POSITIONAL_ONLY = _POSITIONAL_ONLY
    POSITIONAL_OR_KEYWORD = _POSITIONAL_OR_KEYWORD
    VAR_POSITIONAL = _VAR_POSITIONAL
    KEYWORD_ONLY = _KEYWORD_ONLY
    VAR_KEYWORD = _VAR_KEYWORD

    empty = _empty

    def __init__(self, name, kind, *, default=_empty, annotation=_empty):
        if kind not in _KINDS or isinstance(kind, bool):
            raise ValueError(f"value {kind!r} is not a valid Parameter.kind")
        self._kind = _KINDS[kind]
        if default is not _empty and self._kind in (_VAR_POSITIONAL, _VAR_KEYWORD):
            raise ValueError(f"{self._kind.description} parameters cannot have default values")
        self._default = default
        self._annotation = annotation
        if not isinstance(name, str):
            raise TypeError(f"name must be a str, not a {type(name).__name__}")
        if name[:1] == "." and name[1:].isdigit():
            # The implicit argument of a comprehension's code object.
            if self._kind != _POSITIONAL_OR_KEYWORD:
                raise ValueError(f"implicit arguments must be passed as positional or keyword"
                                 f" arguments, not {self._kind.description}")
            self._kind = _POSITIONAL_ONLY
            name = "implicit" + name[1:]
        import keyword
        if not name.isidentifier() or keyword.iskeyword(name):
            raise ValueError(f"{name!r} is not a valid parameter name")
        self._name = name

    name = property(lambda self: self._name)
    default = property(lambda self: self._default)
    annotation = property(lambda self: self._annotation)
    kind = property(lambda self: self._kind)

    def replace(self, *, name=_void, kind=_void, annotation=_void, default=_void):
        """A copy of the parameter with the given fields changed."""
        if name is _void:
            name = self._name
        if kind is _void:
            kind = self._kind
        if annotation is _void:
            annotation = self._annotation
        if default is _void:
            default = self._default
        return type(self)(name, kind, default=default, annotation=annotation)

    __replace__ = replace

    def _format(self, quote_annotation_strings=True):
        text = self._name
        if self._annotation is not _empty:
            text += ": " + formatannotation(self._annotation,
                                            quote_annotation_strings=quote_annotation_strings)
        if self._default is not _empty:
            if self._annotation is not _empty:
                text += " = " + repr(self._default)
            else:
                text += "=" + repr(self._default)
        if self._kind == _VAR_POSITIONAL:
            text = "*" + text
        elif self._kind == _VAR_KEYWORD:
            text = "**" + text
        return text

    def __str__(self):
        return self._format()

    def __repr__(self):
        return f'<{type(self).__name__} "{self}">'

    def __hash__(self):
        return hash((self._name, self._kind, self._annotation, self._default))

    def __eq__(self, other):
        if self is other:
            return True
        if not isinstance(other, Parameter):
            return NotImplemented
        return (self._name == other._name and self._kind == other._kind
                and self._default == other._default
                and self._annotation == other._annotation)

    def __reduce__(self):
        return (type(self), (self._name, self._kind),
                {"_default": self._default, "_annotation": self._annotation})

    def __setstate__(self, state):
        self._default = state["_default"]
        self._annotation = state["_annotation"]


class BoundArguments:
    """The result of Signature.bind: the arguments of a call mapped to
    parameter names."""

    __slots__ = ("arguments", "_signature", "__weakref__")

    def __init__(self, signature, arguments):
        self.arguments = arguments
        self._signature = signature

    signature = property(lambda self: self._signature)

    @property
    def args(self):
        """The positional arguments to call the function with."""
        args = []
        for name, param in self._signature.parameters.items():
            if param.kind in (_VAR_KEYWORD, _KEYWORD_ONLY):
                break
            try:
                arg = self.arguments[name]
            except KeyError:
                # A missing argument leaves the rest to keywords.
                break
            if param.kind == _VAR_POSITIONAL:
                args.extend(arg)
            else:
                args.append(arg)
        return tuple(args)

    @property
    def kwargs(self):
        """The keyword arguments to call the function with."""
        kwargs = {}
        kwargs_started = False
        for name, param in self._signature.parameters.items():
            if not kwargs_started:
                if param.kind in (_VAR_KEYWORD, _KEYWORD_ONLY):
                    kwargs_started = True
                elif name not in self.arguments:
                    kwargs_started = True
                    continue
            if not kwargs_started:
                continue
            try:
                arg = self.arguments[name]
            except KeyError:
                pass
            else:
                if param.kind == _VAR_KEYWORD:
                    kwargs.update(arg)
                else:
                    kwargs[name] = arg
        return kwargs

    def apply_defaults(self):
        """Set default values for missing arguments: the parameter's default,
        () for *args and {} for **kwargs."""
        arguments = self.arguments
        new_arguments = []
        for name, param in self._signature.parameters.items():
            try:
                new_arguments.append((name, arguments[name]))
            except KeyError:
                if param.default is not _empty:
                    val = param.default
                elif param.kind == _VAR_POSITIONAL:
                    val = ()
                elif param.kind == _VAR_KEYWORD:
                    val = {}
                else:
                    continue
                new_arguments.append((name, val))
        self.arguments = dict(new_arguments)

    def __eq__(self, other):
        if self is other:
            return True
        if not isinstance(other, BoundArguments):
            return NotImplemented
        return self.signature == other.signature and self.arguments == other.arguments

    def __getstate__(self):
        return {"_signature": self._signature, "arguments": self.arguments}

    def __setstate__(self, state):
        self._signature = state["_signature"]
        self.arguments = state["arguments"]

    def __repr__(self):
        args = [f"{name}={value!r}" for name, value in self.arguments.items()]
        return f"<{type(self).__name__} ({', '.join(args)})>"


class Signature:
    """The call signature of a callable: its parameters (an ordered mapping
    of name to Parameter) and its return annotation."""

    __slots__ = ("_return_annotation", "_parameters")

    _parameter_cls = Parameter
    _bound_arguments_cls = BoundArguments

    empty = _empty

    def __init__(self, parameters=None, *, return_annotation=_empty, __validate_parameters__=True):
        if parameters is None:
            params = {}
        elif __validate_parameters__:
            params = {}
            top_kind = _POSITIONAL_ONLY
            seen_default = False
            for param in parameters:
                kind = param.kind
                name = param.name
                if kind < top_kind:
                    raise ValueError(f"wrong parameter order: {top_kind.description} parameter"
                                     f" before {kind.description} parameter")
                if kind > top_kind:
                    top_kind = kind
                if kind in (_POSITIONAL_ONLY, _POSITIONAL_OR_KEYWORD):
                    if param.default is _empty:
                        if seen_default:
                            raise ValueError("non-default argument follows default argument")
                    else:
                        seen_default = True
                if name in params:
                    raise ValueError(f"duplicate parameter name: {name!r}")
                params[name] = param
        else:
            params = {param.name: param for param in parameters}
        self._parameters = types.MappingProxyType(params)
        self._return_annotation = return_annotation

    @classmethod
    def from_callable(cls, obj, *, follow_wrapped=True, globals=None, locals=None,
                      eval_str=False, annotation_format=Format.VALUE):
        """The Signature of a callable."""
        return _signature_from_callable(obj, sigcls=cls, follow_wrapper_chains=follow_wrapped,
                                        globals=globals, locals=locals, eval_str=eval_str,
                                        annotation_format=annotation_format)

    parameters = property(lambda self: self._parameters)
    return_annotation = property(lambda self: self._return_annotation)

    def replace(self, *, parameters=_void, return_annotation=_void):
        """A copy of the signature with the given fields changed."""
        if parameters is _void:
            parameters = self.parameters.values()
        if return_annotation is _void:
            return_annotation = self._return_annotation
        return type(self)(parameters, return_annotation=return_annotation)

    __replace__ = replace

    def _hash_basis(self):
        params = tuple(p for p in self.parameters.values() if p.kind != _KEYWORD_ONLY)
        kwo_params = {p.name: p for p in self.parameters.values() if p.kind == _KEYWORD_ONLY}
        return params, kwo_params, self.return_annotation

    def __hash__(self):
        params, kwo_params, return_annotation = self._hash_basis()
        kwo_params = frozenset(kwo_params.values())
        return hash((params, kwo_params, return_annotation))

    def __eq__(self, other):
        if self is other:
            return True
        if not isinstance(other, Signature):
            return NotImplemented
        return self._hash_basis() == other._hash_basis()

    def _bind(self, args, kwargs, *, partial=False):
        arguments = {}
        parameters = iter(self.parameters.values())
        parameters_ex = ()
        arg_vals = iter(args)
        pos_only_param_in_kwargs = []

        while True:
            try:
                arg_val = next(arg_vals)
            except StopIteration:
                # No more positional arguments.
                try:
                    param = next(parameters)
                except StopIteration:
                    break
                else:
                    if param.kind == _VAR_POSITIONAL:
                        break
                    elif param.name in kwargs:
                        if param.kind == _POSITIONAL_ONLY:
                            if param.default is _empty:
                                raise TypeError(f"missing a required positional-only argument:"
                                                f" {param.name!r}")
                            pos_only_param_in_kwargs.append(param)
                            continue
                        parameters_ex = (param,)
                        break
                    elif (param.kind == _VAR_KEYWORD or param.default is not _empty):
                        parameters_ex = (param,)
                        break
                    else:
                        if partial:
                            parameters_ex = (param,)
                            break
                        if param.kind == _KEYWORD_ONLY:
                            argtype = " keyword-only"
                        else:
                            argtype = ""
                        raise TypeError(f"missing a required{argtype} argument: {param.name!r}")
            else:
                try:
                    param = next(parameters)
                except StopIteration:
                    raise TypeError("too many positional arguments") from None
                else:
                    if param.kind in (_VAR_KEYWORD, _KEYWORD_ONLY):
                        raise TypeError("too many positional arguments") from None
                    if param.kind == _VAR_POSITIONAL:
                        values = [arg_val]
                        values.extend(arg_vals)
                        arguments[param.name] = tuple(values)
                        break
                    if param.name in kwargs and param.kind != _POSITIONAL_ONLY:
                        raise TypeError(f"multiple values for argument {param.name!r}") from None
                    arguments[param.name] = arg_val

        kwargs_param = None
        for param in [*parameters_ex, *parameters]:
            if param.kind == _VAR_KEYWORD:
                kwargs_param = param
                continue
            if param.kind == _VAR_POSITIONAL:
                continue
            param_name = param.name
            try:
                arg_val = kwargs.pop(param_name)
            except KeyError:
                if (not partial and param.kind != _VAR_POSITIONAL
                        and param.default is _empty):
                    if param.kind == _KEYWORD_ONLY:
                        raise TypeError(f"missing a required keyword-only argument:"
                                        f" {param_name!r}") from None
                    raise TypeError(f"missing a required argument: {param_name!r}") from None
            else:
                arguments[param_name] = arg_val

        if kwargs:
            if kwargs_param is not None:
                arguments[kwargs_param.name] = kwargs
            elif pos_only_param_in_kwargs:
                raise TypeError(f"got some positional-only arguments passed as keyword arguments:"
                                f" {', '.join(repr(p.name) for p in pos_only_param_in_kwargs)}")
            else:
                raise TypeError(f"got an unexpected keyword argument {next(iter(kwargs))!r}")
        return self._bound_arguments_cls(self, arguments)

    def bind(self, /, *args, **kwargs):
        """Map the arguments onto the parameters as a call would; TypeError
        when the call could not be made."""
        return self._bind(args, kwargs)

    def bind_partial(self, /, *args, **kwargs):
        """Like bind, but required arguments may be missing."""
        return self._bind(args, kwargs, partial=True)

    def __reduce__(self):
        return (type(self), (tuple(self._parameters.values()),),
                {"_return_annotation": self._return_annotation})

    def __setstate__(self, state):
        self._return_annotation = state["_return_annotation"]

    def __repr__(self):
        return f"<{type(self).__name__} {self}>"

    def __str__(self):
        return self.format()

    def format(self, *, max_width=None, quote_annotation_strings=True):
        """The signature's text; with max_width, one parameter a line when
        the one-line form would be wider."""
        result = []
        render_pos_only_separator = False
        render_kw_only_separator = True
        for param in self.parameters.values():
            formatted = param._format(quote_annotation_strings=quote_annotation_strings)
            kind = param.kind
            if kind == _POSITIONAL_ONLY:
                render_pos_only_separator = True
            elif render_pos_only_separator:
                result.append("/")
                render_pos_only_separator = False
            if kind == _VAR_POSITIONAL:
                render_kw_only_separator = False
            elif kind == _KEYWORD_ONLY and render_kw_only_separator:
                result.append("*")
                render_kw_only_separator = False
            result.append(formatted)
        if render_pos_only_separator:
            result.append("/")
        rendered = "({})".format(", ".join(result))
        if max_width is not None and len(rendered) > max_width:
            rendered = "(\n    {}\n)".format(",\n    ".join(result))
        if self.return_annotation is not _empty:
            anno = formatannotation(self.return_annotation,
                                    quote_annotation_strings=quote_annotation_strings)
            rendered += f" -> {anno}"
        return rendered


def signature(obj, *, follow_wrapped=True, globals=None, locals=None, eval_str=False,
              annotation_format=Format.VALUE):
    """Get a Signature object for the passed callable."""
    return Signature.from_callable(obj, follow_wrapped=follow_wrapped, globals=globals,
                                   locals=locals, eval_str=eval_str,
                                   annotation_format=annotation_format)


def _signature_is_functionlike(obj):
    """Whether obj looks like a Python function (a code object and the
    attributes that go with it) without being one."""
    if not callable(obj) or isclass(obj):
        return False
    name = getattr(obj, "__name__", None)
    code = getattr(obj, "__code__", None)
    defaults = getattr(obj, "__defaults__", _void)
    kwdefaults = getattr(obj, "__kwdefaults__", _void)
    return (isinstance(code, types.CodeType) and isinstance(name, str)
            and (defaults is None or isinstance(defaults, tuple))
            and (kwdefaults is None or isinstance(kwdefaults, dict)))


def _signature_from_function(cls, func, skip_bound_arg=True, globals=None, locals=None,
                             eval_str=False, annotation_format=Format.VALUE):
    is_duck_function = False
    if not isfunction(func):
        if _signature_is_functionlike(func):
            is_duck_function = True
        else:
            raise TypeError(f"{func!r} is not a Python function")
    code = func.__code__
    pos_count = code.co_argcount
    arg_names = code.co_varnames
    posonly_count = code.co_posonlyargcount
    positional = arg_names[:pos_count]
    keyword_only_count = code.co_kwonlyargcount
    keyword_only = arg_names[pos_count:pos_count + keyword_only_count]
    annotations = get_annotations(func, globals=globals, locals=locals, eval_str=eval_str,
                                  format=annotation_format)
    defaults = func.__defaults__
    kwdefaults = func.__kwdefaults__
    pos_default_count = len(defaults) if defaults else 0

    parameters = []
    non_default_count = pos_count - pos_default_count
    for i, name in enumerate(positional):
        kind = _POSITIONAL_ONLY if i < posonly_count else _POSITIONAL_OR_KEYWORD
        annotation = annotations.get(name, _empty)
        if i >= non_default_count:
            parameters.append(Parameter(name, kind, annotation=annotation,
                                        default=defaults[i - non_default_count]))
        else:
            parameters.append(Parameter(name, kind, annotation=annotation))
    index = pos_count + keyword_only_count
    if code.co_flags & CO_VARARGS:
        name = arg_names[index]
        parameters.append(Parameter(name, _VAR_POSITIONAL,
                                    annotation=annotations.get(name, _empty)))
        index += 1
    for name in keyword_only:
        default = _empty
        if kwdefaults is not None:
            default = kwdefaults.get(name, _empty)
        parameters.append(Parameter(name, _KEYWORD_ONLY, default=default,
                                    annotation=annotations.get(name, _empty)))
    if code.co_flags & CO_VARKEYWORDS:
        name = arg_names[index]
        parameters.append(Parameter(name, _VAR_KEYWORD,
                                    annotation=annotations.get(name, _empty)))
    return cls(parameters, return_annotation=annotations.get("return", _empty),
               __validate_parameters__=is_duck_function)


def _signature_bound_method(sig):
    """Drop the first parameter of sig, as binding a method does."""
    params = tuple(sig.parameters.values())
    if not params or params[0].kind in (_VAR_KEYWORD, _KEYWORD_ONLY):
        raise ValueError("invalid method signature")
    kind = params[0].kind
    if kind in (_POSITIONAL_OR_KEYWORD, _POSITIONAL_ONLY):
        params = params[1:]
    elif kind != _VAR_POSITIONAL:
        raise ValueError("invalid argument type")
    # *args stays: it still takes what the method would get after self.
    return sig.replace(parameters=params)


def _signature_get_partial(wrapped_sig, partial, extra_args=()):
    """The signature left after a functools.partial fixes some arguments."""
    old_params = wrapped_sig.parameters
    new_params = dict(old_params)
    partial_args = partial.args or ()
    partial_keywords = partial.keywords or {}
    if extra_args:
        partial_args = extra_args + partial_args
    try:
        ba = wrapped_sig.bind_partial(*partial_args, **partial_keywords)
    except TypeError as ex:
        raise ValueError(f"partial object {partial!r} has incorrect arguments") from ex

    transform_to_kwonly = False
    for param_name, param in old_params.items():
        try:
            arg_value = ba.arguments[param_name]
        except KeyError:
            pass
        else:
            if arg_value is functools.Placeholder:
                # A gap left open by Placeholder is still filled by the
                # first positional argument of a call, and only by it.
                new_params[param_name] = param.replace(kind=_POSITIONAL_ONLY)
                continue
            if param.kind == _POSITIONAL_ONLY:
                new_params.pop(param_name)
                continue
            if param.kind == _POSITIONAL_OR_KEYWORD:
                if param_name in partial_keywords:
                    transform_to_kwonly = True
                    new_params[param_name] = param.replace(default=arg_value)
                else:
                    new_params.pop(param.name)
                    continue
            if param.kind == _KEYWORD_ONLY:
                new_params[param_name] = param.replace(default=arg_value)
        if transform_to_kwonly:
            if param.kind == _POSITIONAL_OR_KEYWORD:
                new_params[param_name] = new_params[param_name].replace(kind=_KEYWORD_ONLY)
            elif param.kind == _VAR_POSITIONAL:
                new_params.pop(param.name)
    # Parameters made keyword-only move after the positional ones (a
    # stable sort by kind keeps the order within each kind).
    return wrapped_sig.replace(parameters=sorted(new_params.values(), key=lambda p: p.kind))


def _signature_fromstr(cls, obj, s, skip_bound_arg=True):
    """A Signature from a __text_signature__ like "($self, key, /)"."""
    import ast
    self_parameter = None
    text = s
    if "$" in text:
        # "$name" marks the bound first parameter.
        stripped = text.lstrip("(").lstrip()
        if stripped.startswith("$"):
            self_parameter = stripped[1:].split(",")[0].split(")")[0].strip()
        text = text.replace("$", "")
    program = f"def foo{text}: pass"
    try:
        module = ast.parse(program)
    except SyntaxError:
        module = None
    if not isinstance(module, ast.Module):
        raise ValueError(f"{s!r} builtin has invalid signature")
    f = module.body[0]
    module_name = getattr(obj, "__module__", None)
    if not module_name:
        objclass = getattr(obj, "__objclass__", None)
        module_name = getattr(objclass, "__module__", None)
    module_dict = getattr(sys.modules.get(module_name), "__dict__", {}) if module_name else {}

    def lookup(node):
        if isinstance(node, ast.Name):
            if node.id in module_dict:
                return module_dict[node.id]
            if node.id in sys.modules:
                return sys.modules[node.id]
            if hasattr(builtins, node.id):
                return getattr(builtins, node.id)
            raise ValueError(node.id)
        if isinstance(node, ast.Attribute):
            return getattr(lookup(node.value), node.attr)
        raise ValueError(node)

    def default_value(node):
        try:
            return ast.literal_eval(node)
        except ValueError:
            pass
        try:
            return lookup(node)
        except (ValueError, AttributeError):
            raise ValueError(f"{s!r} builtin has invalid signature") from None

    args = f.args
    parameters = []
    positional = list(args.posonlyargs) + list(args.args)
    defaults = [_empty] * (len(positional) - len(args.defaults)) + list(args.defaults)
    for i, (a, d) in enumerate(zip(positional, defaults)):
        kind = _POSITIONAL_ONLY if i < len(args.posonlyargs) else _POSITIONAL_OR_KEYWORD
        default = _empty if d is _empty else default_value(d)
        parameters.append(Parameter(a.arg, kind, default=default))
    if args.vararg is not None:
        parameters.append(Parameter(args.vararg.arg, _VAR_POSITIONAL))
    for a, d in zip(args.kwonlyargs, args.kw_defaults):
        default = _empty if d is None else default_value(d)
        parameters.append(Parameter(a.arg, _KEYWORD_ONLY, default=default))
    if args.kwarg is not None:
        parameters.append(Parameter(args.kwarg.arg, _VAR_KEYWORD))

    if self_parameter is not None and parameters:
        bound = getattr(obj, "__self__", None)
        is_bound = bound is not None and not ismodule(bound)
        if is_bound and skip_bound_arg:
            parameters.pop(0)
        elif parameters[0].kind == _POSITIONAL_OR_KEYWORD:
            parameters[0] = parameters[0].replace(kind=_POSITIONAL_ONLY)
    return cls(parameters, return_annotation=cls.empty)


def _signature_from_builtin(cls, func, skip_bound_arg=True):
    s = getattr(func, "__text_signature__", None)
    if not s:
        raise ValueError(f"no signature found for builtin {func!r}")
    return _signature_fromstr(cls, func, s, skip_bound_arg)


def _signature_get_user_defined_method(cls, method_name):
    """The method_name of cls when Python code defined it, else None."""
    for base in cls.__mro__:
        if method_name in base.__dict__:
            meth = base.__dict__[method_name]
            if isinstance(meth, (staticmethod, classmethod)):
                meth = meth.__func__
            if isinstance(meth, (types.WrapperDescriptorType, types.MethodWrapperType,
                                 types.BuiltinFunctionType, types.MethodDescriptorType)):
                return None
            return getattr(cls, method_name)
    return None


def _signature_from_callable(obj, *, follow_wrapper_chains=True, skip_bound_arg=True,
                             globals=None, locals=None, eval_str=False, sigcls,
                             annotation_format=Format.VALUE):
    def recurse(o):
        return _signature_from_callable(o, follow_wrapper_chains=follow_wrapper_chains,
                                        skip_bound_arg=skip_bound_arg, globals=globals,
                                        locals=locals, sigcls=sigcls, eval_str=eval_str,
                                        annotation_format=annotation_format)

    if not callable(obj):
        raise TypeError(f"{obj!r} is not a callable object")

    if isinstance(obj, types.MethodType):
        sig = recurse(obj.__func__)
        return _signature_bound_method(sig) if skip_bound_arg else sig

    if follow_wrapper_chains:
        obj = unwrap(obj, stop=lambda f: (hasattr(f, "__signature__")
                                          or isinstance(f, types.MethodType)))
        if isinstance(obj, types.MethodType):
            return recurse(obj)

    try:
        sig = obj.__signature__
    except AttributeError:
        pass
    else:
        if sig is not None:
            if not isinstance(sig, Signature):
                raise TypeError(f"unexpected object {sig!r} in __signature__ attribute")
            return sig

    if isinstance(obj, functools.partial):
        wrapped_sig = recurse(obj.func)
        return _signature_get_partial(wrapped_sig, obj)

    if isfunction(obj) or _signature_is_functionlike(obj):
        return _signature_from_function(sigcls, obj, skip_bound_arg=skip_bound_arg,
                                        globals=globals, locals=locals, eval_str=eval_str,
                                        annotation_format=annotation_format)

    if isinstance(obj, (types.BuiltinFunctionType, types.MethodDescriptorType,
                        types.WrapperDescriptorType, types.MethodWrapperType,
                        types.ClassMethodDescriptorType)):
        return _signature_from_builtin(sigcls, obj, skip_bound_arg=skip_bound_arg)

    if isinstance(obj, type):
        # A metaclass's own __call__ decides first.
        call = _signature_get_user_defined_method(type(obj), "__call__")
        if call is not None:
            return _signature_bound_method(recurse(call)) if not ismethod(call) else recurse(call)
        new = _signature_get_user_defined_method(obj, "__new__")
        init = _signature_get_user_defined_method(obj, "__init__")
        for base in obj.__mro__:
            if new is not None and "__new__" in base.__dict__:
                sig = recurse(new)
                return _signature_bound_method(sig) if skip_bound_arg else sig
            if init is not None and "__init__" in base.__dict__:
                sig = recurse(init)
                return _signature_bound_method(sig) if skip_bound_arg else sig
        # Only built-in __new__ and __init__: a builtin class tells its own.
        for base in obj.__mro__[:-1]:
            text = getattr(base, "__text_signature__", None)
            if text and base.__dict__.get("__text_signature__", text) == text:
                try:
                    return _signature_fromstr(sigcls, base, text, skip_bound_arg)
                except ValueError:
                    pass
                break
        if type not in obj.__mro__:
            if obj.__init__ is object.__init__ and obj.__new__ is object.__new__:
                return sigcls()
            raise ValueError(f"no signature found for builtin type {obj!r}")
        raise ValueError(f"no signature found for builtin type {obj!r}")

    # Any other object: the signature of its type's __call__.
    call = _signature_get_user_defined_method(type(obj), "__call__")
    if call is not None:
        sig = recurse(call)
        return _signature_bound_method(sig) if skip_bound_arg else sig
    call = getattr(type(obj), "__call__", None)
    if call is not None:
        try:
            sig = recurse(call)
        except ValueError:
            pass
        else:
            return _signature_bound_method(sig) if skip_bound_arg else sig
    raise ValueError(f"callable {obj!r} is not supported by signature")


def getfullargspec(func):
    """FullArgSpec(args, varargs, varkw, defaults, kwonlyargs, kwonlydefaults,
    annotations) of a callable; bound arguments such as self are kept."""
    try:
        sig = _signature_from_callable(func, follow_wrapper_chains=False, skip_bound_arg=False,
                                       sigcls=Signature, eval_str=False)
    except Exception as ex:
        raise TypeError("unsupported callable") from ex
    args = []
    varargs = None
    varkw = None
    posonlyargs = []
    kwonlyargs = []
    annotations = {}
    defaults = ()
    kwdefaults = {}
    if sig.return_annotation is not sig.empty:
        annotations["return"] = sig.return_annotation
    for param in sig.parameters.values():
        kind = param.kind
        name = param.name
        if kind == _POSITIONAL_ONLY:
            posonlyargs.append(name)
            if param.default is not param.empty:
                defaults += (param.default,)
        elif kind == _POSITIONAL_OR_KEYWORD:
            args.append(name)
            if param.default is not param.empty:
                defaults += (param.default,)
        elif kind == _VAR_POSITIONAL:
            varargs = name
        elif kind == _KEYWORD_ONLY:
            kwonlyargs.append(name)
            if param.default is not param.empty:
                kwdefaults[name] = param.default
        elif kind == _VAR_KEYWORD:
            varkw = name
        if param.annotation is not param.empty:
            annotations[name] = param.annotation
    if not kwdefaults:
        kwdefaults = None
    if not defaults:
        defaults = None
    return FullArgSpec(posonlyargs + args, varargs, varkw, defaults, kwonlyargs, kwdefaults,
                       annotations)


def getcallargs(func, /, *positional, **named):
    """Map the arguments of a call to func onto its parameter names, as the
    call would (defaults filled in); the same TypeError as the call when
    the arguments do not fit."""
    if ismethod(func):
        if func.__self__ is not None:
            positional = (func.__self__,) + positional
        func = func.__func__
    if not isfunction(func):
        raise TypeError(f"{func!r} is not a Python function")
    code = func.__code__
    nargs = code.co_argcount + code.co_kwonlyargcount
    names = list(code.co_varnames[:code.co_argcount])
    if code.co_posonlyargcount:
        names.insert(code.co_posonlyargcount, "/")
    if code.co_flags & CO_VARARGS:
        names.append("*" + code.co_varnames[nargs])
    elif code.co_kwonlyargcount:
        names.append("*")
    names.extend(code.co_varnames[code.co_argcount:nargs])
    if code.co_flags & CO_VARKEYWORDS:
        names.append("**" + code.co_varnames[nargs + bool(code.co_flags & CO_VARARGS)])
    # A stand-in with the same parameters reports exactly what the call
    # would: its messages name the function the same way.
    namespace = {}
    exec(f"def _stand_in({', '.join(names)}):\n return locals()", namespace)
    stub = namespace["_stand_in"]
    try:
        stub.__code__ = stub.__code__.replace(co_name=code.co_name, co_qualname=code.co_qualname)
    except (AttributeError, TypeError, ValueError):
        pass
    stub.__name__ = func.__name__
    stub.__defaults__ = func.__defaults__
    stub.__kwdefaults__ = func.__kwdefaults__
    stub.__qualname__ = func.__qualname__
    return stub(*positional, **named)


class BlockFinder:
    """Kept for programs that name it; getblock does the work here."""
