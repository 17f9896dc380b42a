"""Text documentation of Python objects, and the interactive help system
behind the help() builtin.

    help(obj)          show the documentation of obj through a pager
    render_doc(obj)    the same text, as a string
    doc(name)          document the object a dotted name leads to

This module writes plain text only.  HTML pages and the documentation web
server are not provided.
"""

# Design
# ------
# Documenting is two steps.  `_gather` looks at an object and returns a
# small record of what is to be said about it: a `_Call` for a routine
# (name, parameters, note, doc), a `_Named` for a property or other data
# descriptor, a `_Value` for "name = repr", a `_ClassPage` (heading,
# introductory paragraphs, attribute groups) or a `_ModulePage` (titled
# sections).  Pages hold the records of their members, so a whole module
# is one tree of records.  A TextDoc then lays records out as lists of
# lines; nesting prefixes lines: four blanks under a module heading,
# " |  " down the left of a class.  Bold text is the terminal's overstrike
# (char, backspace, char); the `plaintext` renderer leaves it out and
# plain() removes it.
#
# A class's attributes are found by walking its method resolution order
# and reading each class's own namespace, so a name is reported where it
# is defined and only once; the root `object` is walked only when it is
# the class being documented.
#
# Finding things: `locate` imports the longest leading part of a dotted
# name that is a module and reads attributes for the rest; `resolve`
# turns a name or an object into (object, name).  render_doc documents
# modules, classes, routines and descriptors themselves, objects that
# carry a docstring of their own too, and any other value through its
# type.  The pager is chosen per call: plain output when standard output
# is not a terminal, else the shell command in MANPAGER or PAGER, else
# "less" when it is installed.  Documentation goes out through `_deliver`:
# bold text to the pager, or plain text to a given output.  Helper is the
# object behind help(): each request is answered by `_respond`, which
# lets lookup errors through; `_failed_lookup` catches them for doc(),
# help() and the command line, which print them (the command line then
# exits with status 1).  The command line reads its options itself: -k
# KEY (or -kKEY) searches, "--" ends the options, anything else unknown
# shows the usage.

import builtins
import inspect
import keyword
import os
import re
import sys

__all__ = ["help", "doc", "render_doc", "describe", "locate", "getdoc",
           "plain", "pager", "TextDoc", "plaintext", "apropos", "Helper",
           "ErrorDuringImport", "resolve", "splitdoc", "text"]


# --- documentation strings ---------------------------------------------------------

def _source_comments(object):
    """The comment lines just above object's definition, dedented, or
    None."""
    try:
        found = inspect.getcomments(object)
    except Exception:
        return None
    return inspect.cleandoc(found) if found else None


def getdoc(object):
    """The documentation of object: its docstring (inherited ones too) or
    the comments above its source, cleaned of indentation; "" if none."""
    found = inspect.getdoc(object) or _source_comments(object) or ""
    lines = found.rstrip().split("\n")
    while len(lines) > 1 and not lines[0].strip():
        lines.pop(0)
    return "\n".join(lines)


def splitdoc(doc):
    """Split a docstring into (synopsis line, rest).  A synopsis is a first
    line followed by a blank one (or standing alone)."""
    whole = doc.strip()
    first, newline, after = whole.partition("\n")
    if not newline:
        return first, ""
    gap, _, rest = after.partition("\n")
    if gap.strip():
        return "", whole
    return first, rest


def plain(text):
    """Remove the overstrike (bold) from text."""
    return re.sub(".\b", "", text)


# --- naming things --------------------------------------------------------------------

def _class_name(cls, here):
    """The name of a class as seen from module `here`: qualified by its own
    module when that is another one."""
    home = cls.__module__
    return cls.__qualname__ if home == here else home + "." + cls.__qualname__


def _descriptor_name(kind, thing):
    owner = thing.__objclass__
    return "%s descriptor %s" % (kind, ".".join(
        (owner.__module__, owner.__name__, thing.__name__)))


def describe(thing):
    """A short description of what thing is."""
    if inspect.isclass(thing):
        return "class " + thing.__name__
    if inspect.isfunction(thing):
        return "function " + thing.__name__
    if inspect.ismethod(thing):
        return "method " + thing.__name__
    if isinstance(thing, property):
        return "property"
    if inspect.ismodule(thing):
        name = thing.__name__
        if name in sys.builtin_module_names:
            return "built-in module " + name
        return ("package " if hasattr(thing, "__path__") else "module ") + name
    if inspect.isbuiltin(thing):
        return "built-in function " + thing.__name__
    if inspect.isgetsetdescriptor(thing):
        return _descriptor_name("getset", thing)
    if inspect.ismemberdescriptor(thing):
        return _descriptor_name("member", thing)
    if inspect.ismethoddescriptor(thing):
        return "method descriptor " + getattr(thing, "__name__", "")
    return type(thing).__name__


class ErrorDuringImport(Exception):
    """An import that failed while looking up documentation: `filename` is
    what was being imported, `value` the exception it raised."""

    def __init__(self, filename, error):
        super().__init__(filename, error)
        self.filename = filename
        self.value = error

    @property
    def exc(self):
        return type(self.value)

    @property
    def tb(self):
        return self.value.__traceback__

    def __str__(self):
        return "problem in %s - %s: %s" % (self.filename,
                                           type(self.value).__name__,
                                           self.value)


def _import_named(dotted, forceload):
    """The module called dotted, or None when no such module exists (an
    error inside an existing module is raised as ErrorDuringImport)."""
    import importlib
    try:
        if forceload and dotted in sys.modules:
            return importlib.reload(sys.modules[dotted])
        return importlib.import_module(dotted)
    except ModuleNotFoundError as err:
        missing = err.name
        if missing is None or missing == dotted or \
                dotted.startswith(missing + "."):
            return None
        raise ErrorDuringImport(dotted, err) from None
    except Exception as err:
        raise ErrorDuringImport(dotted, err) from None


def locate(path, forceload=0):
    """The object a dotted path names (importing modules as needed), or
    None when there is none.  Names that are not under a module are looked
    up in builtins."""
    names = list(filter(None, path.split(".")))
    where = builtins
    rest = names
    for count in range(1, len(names) + 1):
        module = _import_named(".".join(names[:count]), forceload)
        if module is None:
            break
        where, rest = module, names[count:]
    missing = object()
    for name in rest:
        where = getattr(where, name, missing)
        if where is missing:
            return None
    return where


def resolve(thing, forceload=0):
    """(object, name) for a name or an object."""
    if isinstance(thing, str):
        found = locate(thing, forceload)
        if found is None:
            raise ImportError("No Python documentation found for %r.\n"
                              "Use help() to get the interactive help utility.\n"
                              "Use help(str) for help on the str class." % thing)
        return found, thing
    return thing, getattr(thing, "__name__", None)


# --- what there is to say about an object -----------------------------------------

class _Call:
    """A routine: the name it is shown under, its own name, its parameter
    list, a note after it, whether it is async, and its doc."""
    __slots__ = ("label", "own", "params", "note", "is_async", "doc")

    def __init__(self, label, own, params, note, is_async, doc):
        self.label, self.own, self.params = label, own, params
        self.note, self.is_async, self.doc = note, is_async, doc


class _Named:
    """A property or other data descriptor: a name and a doc."""
    __slots__ = ("label", "doc")

    def __init__(self, label, doc):
        self.label, self.doc = label, doc


class _Value:
    """Any other value: "label = repr" (the repr shortened to fit), and the
    docstring the object carries itself, if any."""
    __slots__ = ("label", "shown", "doc")

    def __init__(self, label, shown, doc=""):
        self.label, self.shown, self.doc = label, shown, doc


class _ClassPage:
    """A class: its name and bases, introductory paragraphs (each a list
    of lines), and its attributes as (heading, records) groups."""
    __slots__ = ("label", "own", "bases", "paragraphs", "groups")

    def __init__(self, label, own, bases, paragraphs, groups):
        self.label, self.own, self.bases = label, own, bases
        self.paragraphs, self.groups = paragraphs, groups


class _ModulePage:
    """A module: (title, entries) sections.  An entry is a line of text or
    a record; records are set apart by blank lines unless the section is
    `tight`."""
    __slots__ = ("sections",)

    def __init__(self):
        self.sections = []

    def add(self, title, entries, tight=False):
        if entries:
            self.sections.append((title, entries, tight))


def _short_repr(value, limit=100):
    import reprlib
    shortener = reprlib.Repr(maxstring=limit, maxother=limit)
    try:
        return shortener.repr(value)
    except Exception:
        return "<%s instance>" % type(value).__name__


def _params(routine):
    """The parameter list of routine, as inspect shows it, or "(...)"."""
    try:
        return str(inspect.signature(routine))
    except (ValueError, TypeError):
        return "(...)"


def _value(value, label, width=None):
    shown = _short_repr(value)
    if width:
        room = max(0, width - len(label or "") - 3)
        if len(shown) > room:
            shown = shown[:max(room - 3, 0)] + "..."
    return _Value(label, shown)


def _call(routine, label, here):
    """The _Call of a function, method or built-in; bound methods say what
    they are bound to."""
    bare = routine.__func__ if inspect.ismethod(routine) else routine
    own = getattr(bare, "__name__", None) or label or "?"
    note = ""
    if inspect.ismethod(routine):
        target = routine.__self__
        if inspect.isclass(target):
            note = " class method of " + _class_name(target, here)
        else:
            note = " method of %s instance" % _class_name(type(target), here)
    is_async = (inspect.iscoroutinefunction(bare)
                or inspect.isasyncgenfunction(bare))
    return _Call(label or own, own, _params(routine), note, is_async,
                 getdoc(routine))


def _descriptor(raw, label):
    # A descriptor's doc is shown only when it carries one itself.
    if isinstance(raw, property) or \
            isinstance(getattr(raw, "__doc__", None), str):
        return _Named(label, getdoc(raw))
    return _Named(label, "")


def _own_doc(thing):
    """Whether thing has a docstring in its own namespace."""
    try:
        return isinstance(vars(thing).get("__doc__"), str)
    except TypeError:
        return False


def _gather(thing, label=None, here=None):
    """The record of what to say about thing, shown as label, from inside
    module `here` (a name, or None)."""
    if inspect.ismodule(thing):
        return _module_page(thing)
    if inspect.isclass(thing):
        return _class_page(thing, label, here)
    if inspect.isroutine(thing):
        return _call(thing, label, here)
    if inspect.isdatadescriptor(thing) or isinstance(thing, property):
        return _descriptor(thing, label)
    found = _value(thing, label)
    if _own_doc(thing):
        found.doc = inspect.cleandoc(thing.__doc__)
    return found


# Names every class namespace has, or that say nothing a reader needs.
_UNSHOWN = frozenset([
    "__doc__", "__module__", "__qualname__", "__slots__", "__class__",
    "__annotations__", "__annotate__", "__annotate_func__",
    "__annotations_cache__", "__type_params__", "__firstlineno__",
    "__static_attributes__"])

# The attribute groups of a class page, in the order they are shown.
_GROUPS = ("Methods", "Class methods", "Static methods",
           "Readonly properties", "Data descriptors",
           "Data and other attributes")


def _sort_attribute(cls, name, raw, here):
    """(group index, record) for attribute name of cls, stored as raw in
    the namespace of the class that defines it."""
    if isinstance(raw, staticmethod):
        return 2, _call(raw.__func__, name, here)
    if isinstance(raw, classmethod):
        made = _call(raw.__func__, name, here)
        made.params = _params(getattr(cls, name))
        made.note = " from " + _class_name(type(cls), here)
        return 1, made
    if isinstance(raw, property):
        fixed = raw.fset is None and raw.fdel is None
        return (3 if fixed else 4), _descriptor(raw, name)
    if inspect.isroutine(raw):
        return 0, _call(raw, name, here)
    if inspect.isdatadescriptor(raw):
        return 4, _descriptor(raw, name)
    try:
        seen = getattr(cls, name)
    except AttributeError:
        seen = raw
    if inspect.isroutine(seen):
        return 0, _call(seen, name, here)
    return 5, _value(seen, name, 70)


def _builtin_subclasses(cls):
    try:
        found = cls.__subclasses__()
    except TypeError:       # an unbound method when cls is a metaclass
        return []
    return [c for c in found
            if c.__module__ == "builtins" and not c.__name__.startswith("_")]


def _class_page(cls, label, here):
    own = cls.__name__
    where = cls.__module__
    lineage = inspect.getmro(cls)
    paragraphs = []

    if any("__init__" in vars(c) or "__new__" in vars(c)
           for c in lineage[:-1]):
        params = _params(cls)
        if params != "(...)":
            paragraphs.append([own + params])
    intro = getdoc(cls)
    if intro:
        paragraphs.append(intro.split("\n"))
    if len(lineage) > 2:
        paragraphs.append(["Method resolution order:"] +
                          ["    " + _class_name(c, where) for c in lineage])
    subclasses = _builtin_subclasses(cls)
    if subclasses:
        shown = ["    " + _class_name(c, where) for c in subclasses[:4]]
        if len(subclasses) > 4:
            shown.append("    ... and %d other subclasses"
                         % (len(subclasses) - 4))
        paragraphs.append(["Built-in subclasses:"] + shown)

    groups = []
    taken = set()
    walked = lineage if len(lineage) == 1 else lineage[:-1]
    for owner in walked:
        space = vars(owner)
        fresh = sorted(n for n in space if n not in taken
                       and n not in _UNSHOWN)
        taken.update(space)
        sorted_out = [[] for _ in _GROUPS]
        for name in fresh:
            index, record = _sort_attribute(cls, name, space[name], here)
            sorted_out[index].append(record)
        origin = "defined here" if owner is cls else \
            "inherited from " + _class_name(owner, where)
        for title, records in zip(_GROUPS, sorted_out):
            if records:
                groups.append((title + " " + origin, records))

    bases = [_class_name(b, where) for b in cls.__bases__]
    return _ClassPage(label or own, own, bases, paragraphs, groups)


def _belongs(module, listed):
    """A test of (name, value): whether the member is shown in the page of
    module.  With __all__ (listed) it decides; otherwise public names are
    shown unless their value says it comes from another module."""
    def test(name, value):
        if listed is not None:
            return name in listed
        if name.startswith("_"):
            return False
        home = getattr(value, "__module__", None)
        if inspect.isclass(value) or inspect.isroutine(value):
            return home == module.__name__
        return not isinstance(home, str) or home == module.__name__
    return test


def _class_tree(classes, here):
    """The inheritance of classes as lines, one level deeper per
    generation, rooted at the bases from outside the list."""
    inside = set(classes)
    roots, below = [], {}
    for cls in classes:
        parents = [b for b in cls.__bases__ if b in inside]
        for parent in parents or cls.__bases__:
            if not parents and parent not in roots:
                roots.append(parent)
            below.setdefault(parent, []).append(cls)
    lines = []
    pending = [(root, 0, ()) for root in reversed(roots)]
    while pending:
        cls, depth, above = pending.pop()
        line = "    " * depth + _class_name(cls, here)
        if depth and len(cls.__bases__) > 1:
            line += "(%s)" % ", ".join(_class_name(b, here)
                                       for b in cls.__bases__)
        lines.append(line)
        if cls not in above:
            pending.extend((sub, depth + 1, above + (cls,))
                           for sub in reversed(below.get(cls, ())))
    return lines


# Module attributes shown in sections of their own, after DATA.
_MODULE_FACTS = (("VERSION", "__version__"), ("DATE", "__date__"),
                 ("AUTHOR", "__author__"), ("CREDITS", "__credits__"))


def _module_page(module):
    name = module.__name__
    page = _ModulePage()
    synopsis, rest = splitdoc(getdoc(module))
    page.add("NAME", [name + (" - " + synopsis if synopsis else "")])
    page.add("DESCRIPTION", rest.split("\n") if rest else [])

    if hasattr(module, "__path__"):
        import pkgutil
        page.add("PACKAGE CONTENTS", sorted(
            info.name + (" (package)" if info.ispkg else "")
            for info in pkgutil.iter_modules(module.__path__)))

    shown = _belongs(module, getattr(module, "__all__", None))
    classes, routines, values = [], [], []
    for key, value in sorted(vars(module).items()):
        if inspect.ismodule(value) or not shown(key, value):
            continue
        if inspect.isclass(value):
            classes.append((key, value))
        elif inspect.isroutine(value):
            routines.append(_call(value, key, name))
        elif key not in ("__builtins__", "__loader__", "__spec__"):
            values.append(_value(value, key, 70))

    if classes:
        page.add("CLASSES", _class_tree([c for _, c in classes], name) +
                 [_class_page(c, key, name) for key, c in classes])
    page.add("FUNCTIONS", routines)
    page.add("DATA", values, tight=True)
    for title, attribute in _MODULE_FACTS:
        if hasattr(module, attribute):
            page.add(title, str(getattr(module, attribute)).split("\n"))
    try:
        where = inspect.getabsfile(module)
    except TypeError:
        where = "(built-in)"
    page.add("FILE", [where])
    return page


# --- laying records out -------------------------------------------------------------

def _prefixed(lines, prefix="    "):
    """lines with prefix in front; blank lines get no trailing blanks."""
    bare = prefix.rstrip()
    return [prefix + line if line.strip() else bare for line in lines]


def _doc_lines(doc):
    """A doc string as lines indented under the name they describe."""
    return _prefixed(doc.split("\n")) if doc else []


def _spaced(blocks):
    """Blocks of lines, one blank line between each two."""
    lines = []
    for block in blocks:
        if lines:
            lines.append("")
        lines.extend(block)
    return lines


_RULE = "-" * 70


class TextDoc:
    """Formats documentation as terminal text (headings in bold)."""

    def bold(self, text):
        return "".join(ch + "\b" + ch for ch in text)

    def document(self, object, name=None):
        """The text for object, shown under name."""
        return "\n".join(self._lines(_gather(object, name))) + "\n"

    def _lines(self, record):
        if isinstance(record, _Call):
            return self._call_lines(record)
        if isinstance(record, _Value):
            head = record.shown
            if record.label:
                head = self.bold(record.label) + " = " + head
            return [head] + _doc_lines(record.doc)
        if isinstance(record, _Named):
            head = [self.bold(record.label)] if record.label else []
            return head + _doc_lines(record.doc)
        if isinstance(record, _ClassPage):
            return self._class_lines(record)
        return self._module_lines(record)

    def _call_lines(self, call):
        if call.own == "<lambda>":
            head = self.bold(call.label) + " lambda " + call.params[1:-1]
        else:
            head = self.bold(call.own)
            if call.label != call.own:
                head = self.bold(call.label) + " = " + call.own
            if call.is_async:
                head = "async " + head
            head += call.params
        return [head + call.note] + _doc_lines(call.doc)

    def _class_lines(self, page):
        if page.label == page.own:
            head = "class " + self.bold(page.own)
        else:
            head = self.bold(page.label) + " = class " + page.own
        if page.bases:
            head += "(%s)" % ", ".join(page.bases)
        blocks = list(page.paragraphs)
        for number, (title, records) in enumerate(page.groups):
            opening = [_RULE] if number else []
            opening += [title + ":", ""]
            blocks.append(opening + _spaced(self._lines(r) for r in records))
        return [head] + _prefixed(_spaced(blocks), " |  ")

    def _module_lines(self, page):
        lines = []
        for title, entries, tight in page.sections:
            body = []
            for entry in entries:
                if isinstance(entry, str):
                    body.append(entry)
                    continue
                if body and not tight:
                    body.append("")
                body.extend(self._lines(entry))
            lines += [self.bold(title)] + _prefixed(body) + [""]
        return lines


class _Unstyled(TextDoc):
    """TextDoc without bold."""

    def bold(self, text):
        return text


text = TextDoc()
plaintext = _Unstyled()


# --- output -----------------------------------------------------------------------------

def _documents_itself(thing):
    """Whether render_doc shows thing itself rather than its type: modules,
    classes, routines and descriptors, and objects given a docstring of
    their own."""
    if inspect.ismodule(thing) or inspect.isclass(thing) or \
            inspect.isroutine(thing) or inspect.isdatadescriptor(thing) or \
            isinstance(thing, property):
        return True
    return _own_doc(thing)


def _whereabouts(thing, name):
    """Where thing lives, for the title: the parent of a dotted name, else
    the module it comes from."""
    parent, dot, _ = (name or "").rpartition(".")
    if dot:
        return " in " + parent
    module = inspect.getmodule(thing)
    if module is None or module is thing:
        return ""
    return " in module " + module.__name__


def render_doc(thing, title="Python Library Documentation: %s", forceload=0,
               renderer=None):
    """The documentation text of thing (an object or a dotted name)."""
    found, name = resolve(thing, forceload)
    heading = describe(found) + _whereabouts(found, name)
    if not _documents_itself(found):
        found = type(found)
        heading += " object"
    shown = name.rpartition(".")[2] if name else None
    return title % heading + "\n\n" + (renderer or text).document(found, shown)


def doc(thing, title="Python Library Documentation: %s", forceload=0,
        output=None):
    """Show the documentation of thing through the pager, or write it to
    output."""
    failure = _failed_lookup(_deliver, thing, title, forceload, output)
    if failure is not None:
        print(failure)


def _deliver(thing, title, forceload, sink):
    # The pager gets the bold text (less shows it, plain pagers get it
    # stripped); any other sink gets text without overstrike.
    if sink is None:
        show, renderer = pager, text
    else:
        show, renderer = sink.write, plaintext
    show(render_doc(thing, title, forceload, renderer))


def _failed_lookup(action, *args):
    """Run action(*args); the import or lookup error it raised, if any."""
    try:
        action(*args)
    except (ImportError, ErrorDuringImport) as failure:
        return failure
    return None


def pager(text, title=""):
    """Show text: straight to standard output when that is not a terminal,
    otherwise through the shell command in MANPAGER or PAGER, or less."""
    try:
        on_terminal = sys.stdin.isatty() and sys.stdout.isatty()
    except (AttributeError, ValueError):
        on_terminal = False
    if on_terminal:
        command = os.environ.get("MANPAGER") or os.environ.get("PAGER")
        if command:
            if _page_through(command, plain(text)):
                return
        else:
            import shutil
            # less shows the overstrike as bold.
            if shutil.which("less") and _page_through("less", text):
                return
    _write_plain(plain(text))


def _write_plain(body):
    """Write body to standard output; a line the stream cannot encode is
    written with escapes in place of the characters it lacks."""
    stream = sys.stdout
    if not body.endswith("\n"):
        body += "\n"
    for line in body.splitlines(keepends=True):
        try:
            stream.write(line)
        except UnicodeEncodeError:
            escaped = line.encode("ascii", "backslashreplace")
            stream.write(escaped.decode("ascii"))
    stream.flush()


def _page_through(command, body):
    """Feed body to a shell running command and wait for it to finish;
    False when the shell cannot be started."""
    import subprocess
    encoding = getattr(sys.stdout, "encoding", None) or "utf-8"
    data = body.encode(encoding, "replace")
    try:
        sys.stdout.flush()
        pages = subprocess.Popen(["/bin/sh", "-c", command],
                                 stdin=subprocess.PIPE)
    except OSError:
        return False
    with _CtrlCForPager():
        try:
            pages.stdin.write(data)
            pages.stdin.close()
        except BrokenPipeError:
            pass            # the pager was quit before reading everything
        pages.wait()
    return True


class _CtrlCForPager:
    """While active, Ctrl-C does not stop this program: it is meant for
    the pager, which is running in the foreground.  The handler is a
    Python function, so the pager (a new program) still gets the default
    reaction or its own."""

    def __enter__(self):
        import signal
        self._signal = signal
        self._before = None
        before = signal.getsignal(signal.SIGINT)
        if before is None:
            return self     # set outside Python: it could not be put back
        try:
            signal.signal(signal.SIGINT, lambda number, frame: None)
        except (ValueError, OSError):
            return self     # not the main thread: leave things as they are
        self._before = before
        return self

    def __exit__(self, *exc_info):
        if self._before is not None:
            self._signal.signal(self._signal.SIGINT, self._before)


# --- searching ------------------------------------------------------------------------------

def synopsis(filename):
    """The first line of the docstring of the module in filename, or None."""
    import ast
    try:
        with open(filename, "rb") as f:
            tree = ast.parse(f.read())
    except (OSError, SyntaxError, ValueError):
        return None
    body = ast.get_docstring(tree)
    return body.strip().split("\n")[0] if body else None


def _source_modules(entries, prefix="", visited=None):
    """(dotted name, source file or None) for the modules found in the
    directories entries and, without importing anything, in the packages
    among them."""
    import pkgutil
    visited = set() if visited is None else visited
    for info in pkgutil.iter_modules(entries, prefix):
        folder = getattr(info.module_finder, "path", None)
        leaf = info.name.rpartition(".")[2]
        source = None
        if isinstance(folder, str):
            if info.ispkg:
                source = os.path.join(folder, leaf, "__init__.py")
            else:
                source = os.path.join(folder, leaf + ".py")
            if not os.path.isfile(source):
                source = None
        yield info.name, source
        if info.ispkg and isinstance(folder, str):
            inner = os.path.realpath(os.path.join(folder, leaf))
            if inner not in visited:
                visited.add(inner)
                yield from _source_modules([inner], info.name + ".", visited)


def apropos(key):
    """Print the modules whose name or synopsis contains key (any case)."""
    wanted = key.lower()
    found = {name: None for name in sys.builtin_module_names}
    for name, source in _source_modules(None):
        found.setdefault(name, source)
    for name in sorted(found):
        summary = synopsis(found[name]) if found[name] else None
        if wanted in name.lower() or (summary and wanted in summary.lower()):
            print(name + (" - " + summary if summary else ""))


# --- the help system ------------------------------------------------------------------------

def _in_columns(words, count=4, width=19):
    """The words, in the order given, in count columns filled top to bottom."""
    if not words:
        return ""
    height = -(-len(words) // count)
    columns = [words[at:at + height] for at in range(0, len(words), height)]
    lines = []
    for row in range(height):
        cells = [column[row] for column in columns if row < len(column)]
        lines.append("".join(c.ljust(width) for c in cells[:-1]) + cells[-1])
    return "\n".join(lines) + "\n"


_WELCOME = """\
This is the help utility of Python %s.

Type the name of a module, function, class, keyword or topic to read its
documentation.  "modules", "keywords" and "topics" list what there is to
read about.  "q", "quit" or "exit" takes you back to the interpreter.

"""

_FAREWELL = "\nYou are back at the Python prompt; help() opens this utility again.\n"


class Helper:
    """The interactive help: help(obj), help("name"), help("keywords"),
    help("modules"), and a "help> " prompt when called with nothing."""

    def __init__(self, input=None, output=None):
        self._source = input
        self._sink = output

    def __repr__(self):
        return "Type help() for interactive help, or help(object) for help about object."

    def __call__(self, *request):
        if len(request) > 1:
            raise TypeError("help() takes at most 1 argument (%d given)"
                            % len(request))
        if request:
            self.help(request[0])
        else:
            self._session()

    def _write(self, text):
        (self._sink or sys.stdout).write(text)

    def help(self, request):
        """Answer one request; lookup errors are reported, not raised."""
        failure = _failed_lookup(self._respond, request)
        self._write("\n" if failure is None else "%s\n\n" % failure)

    def _respond(self, request):
        if not isinstance(request, str):
            self._show(request)
            return
        request = request.strip()
        word, _, rest = request.partition(" ")
        listing = self._LISTINGS.get(request)
        if listing is not None:
            listing(self)
        elif word == "modules" and rest.strip():
            self._modules_matching(rest.strip())
        elif keyword.iskeyword(request) or keyword.issoftkeyword(request):
            self._write("%r is a keyword of Python; this help has no pages "
                        "about keywords.\n" % request)
        elif request:
            self._show(request)

    def _show(self, thing):
        _deliver(thing, "Help on %s:", 0, self._sink)

    def _keywords(self):
        self._write("\nThe keywords of Python:\n\n")
        self._write(_in_columns(sorted(keyword.kwlist)))

    def _symbols(self):
        self._write("This help has no pages about symbols.\n")

    def _topics(self):
        self._write("\nThis help has no pages about topics.\n")

    def _modules(self):
        # The scan below is slow, so the heading (which also says how to
        # narrow the list) is written before it starts.
        import pkgutil
        self._write("\nEvery module on the module path; \"modules WORD\" keeps only those\n"
                    "whose name or one-line summary contains WORD.  Scanning...\n\n")
        names = set(sys.builtin_module_names)
        names.update(info.name for info in pkgutil.iter_modules())
        public = sorted(n for n in names if not n.startswith("_"))
        private = sorted(n for n in names if n.startswith("_"))
        self._write(_in_columns(public + private))

    def _modules_matching(self, key):
        self._write("\nSearching module names and one-line summaries for %s:\n\n" % key)
        apropos(key)

    _LISTINGS = {"keywords": _keywords, "symbols": _symbols,
                 "topics": _topics, "modules": _modules}

    # --- the help> prompt ------------------------------------------------------

    def _session(self):
        self._write(_WELCOME % ("%d.%d" % sys.version_info[:2]))
        self._write("\n")
        while True:
            request = self._ask()
            if request is None or request.lower() in ("q", "quit", "exit"):
                break
            if request == "help":
                self._write(_WELCOME % ("%d.%d" % sys.version_info[:2]))
            else:
                self.help(request)
        self._write(_FAREWELL)

    def _ask(self):
        """The next request, without blanks around it or quotes of a
        string literal; None at the end of input or on Ctrl-C."""
        try:
            if self._source is None:
                line = input("help> ")
            else:
                self._write("help> ")
                (self._sink or sys.stdout).flush()
                line = self._source.readline()
                if not line:
                    return None
        except (EOFError, KeyboardInterrupt):
            return None
        line = line.strip()
        if line[:1] in ("'", '"'):
            import ast
            try:
                quoted = ast.literal_eval(line)
            except (ValueError, SyntaxError):
                quoted = None
            if isinstance(quoted, str):
                line = quoted
        return line


help = Helper()


_USAGE = """\
usage: {0} NAME ...
       {0} -k WORD

  NAME ...  print the documentation of each NAME: a keyword, a topic, a
            module or package, or a dotted path to a class, function or
            module inside one
  -k WORD   list the modules whose one-line summary mentions WORD"""


def _read_arguments(words):
    """Split command-line words into (search key or None, names).  Options
    come first; "--" or the first word not starting with "-" ends them.
    Returns None when an option is unknown or -k has no value."""
    key = None
    at = 0
    while at < len(words) and words[at].startswith("-") and words[at] != "-":
        word = words[at]
        at += 1
        if word == "--":
            break
        if word[1] != "k":
            return None
        value = word[2:]
        if not value:
            if at == len(words):
                return None
            value = words[at]
            at += 1
        if key is None:
            key = value
    return key, words[at:]


def cli():
    """The command line: pydoc NAME ... shows documentation; -k KEY
    searches module synopses."""
    key, names = _read_arguments(sys.argv[1:]) or (None, [])
    if key is not None:
        apropos(key)
    elif not names:
        print(_USAGE.format(os.path.split(sys.argv[0])[1]))
    else:
        for name in names:
            failure = _failed_lookup(help._respond, name)
            if failure is not None:
                print(failure)
                raise SystemExit(1)
            print()


if __name__ == "__main__":
    cli()
