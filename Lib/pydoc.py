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
# Formatting is the job of a TextDoc: document(obj, name) picks a method by
# what obj is (module, class, routine, property, other data) and returns a
# block of text.  Every block is built from lines, and nesting is done by
# prefixing lines (`_shift`): four blanks under a module heading, " |  "
# down the left of a class.  A class's attributes are sorted into
# `_Shelf` groups (methods, class methods, static methods, properties,
# data descriptors, plain data) first for the class itself, then for each
# class of its method resolution order that it inherits from.  Bold text
# is the terminal's overstrike (char, backspace, char); the `plaintext`
# renderer leaves it out and plain() removes it.
#
# Finding things: `locate` imports the longest importable prefix of a
# dotted name and walks attributes for the rest; `resolve` turns a name or
# an object into (object, name).  The pager is chosen per call: plain
# output when standard output is not a terminal, else the command named by
# MANPAGER or PAGER, else "less".  Helper is the object behind help(): it
# documents what it is given, lists keywords and modules, and with no
# argument reads requests at a "help> " prompt.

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

def getdoc(object):
    """The documentation of object: its docstring (inherited ones too) or
    the comments above its source, cleaned of indentation; "" if none."""
    found = inspect.getdoc(object)
    if not found:
        try:
            found = inspect.getcomments(object)
        except Exception:
            found = None
        if found:
            found = inspect.cleandoc(found)
    if not found:
        return ""
    return re.sub(r"^ *\n", "", found.rstrip())


def splitdoc(doc):
    """Split a docstring into (synopsis line, rest)."""
    lines = doc.strip().split("\n")
    if len(lines) == 1:
        return lines[0], ""
    if len(lines) >= 2 and not lines[1].rstrip():
        return lines[0], "\n".join(lines[2:])
    return "", "\n".join(lines)


def plain(text):
    """Remove the overstrike (bold) from text."""
    return re.sub(".\b", "", text)


# --- naming things --------------------------------------------------------------------

def _class_label(object, modname):
    """The name of a class, qualified by its module when that differs from
    modname."""
    name = object.__qualname__
    if object.__module__ != modname:
        name = object.__module__ + "." + name
    return name


def describe(thing):
    """A short description of what thing is."""
    if inspect.ismodule(thing):
        if thing.__name__ in sys.builtin_module_names:
            return "built-in module " + thing.__name__
        if hasattr(thing, "__path__"):
            return "package " + thing.__name__
        return "module " + thing.__name__
    if inspect.isbuiltin(thing):
        return "built-in function " + thing.__name__
    if inspect.isgetsetdescriptor(thing):
        return "getset descriptor %s.%s.%s" % (
            thing.__objclass__.__module__, thing.__objclass__.__name__,
            thing.__name__)
    if inspect.ismemberdescriptor(thing):
        return "member descriptor %s.%s.%s" % (
            thing.__objclass__.__module__, thing.__objclass__.__name__,
            thing.__name__)
    if inspect.isclass(thing):
        return "class " + thing.__name__
    if inspect.isfunction(thing):
        return "function " + thing.__name__
    if inspect.ismethod(thing):
        return "method " + thing.__name__
    if inspect.ismethoddescriptor(thing):
        return "method descriptor " + getattr(thing, "__name__", "")
    if isinstance(thing, property):
        return "property"
    return type(thing).__name__


class ErrorDuringImport(Exception):
    """An import that failed while looking up documentation."""

    def __init__(self, filename, exc_info):
        if isinstance(exc_info, BaseException):
            self.exc, self.value, self.tb = type(exc_info), exc_info, exc_info.__traceback__
        else:
            self.exc, self.value, self.tb = exc_info
        self.filename = filename

    def __str__(self):
        return "problem in %s - %s: %s" % (self.filename, self.exc.__name__,
                                           self.value)


def locate(path, forceload=0):
    """The object a dotted path names (importing modules as needed), or
    None when there is none."""
    import importlib
    parts = [p for p in path.split(".") if p]
    found = None
    taken = 0
    while taken < len(parts):
        name = ".".join(parts[:taken + 1])
        try:
            if forceload and name in sys.modules:
                found = importlib.reload(sys.modules[name])
            else:
                found = importlib.import_module(name)
        except ModuleNotFoundError as err:
            if err.name is not None and not name.startswith(err.name) \
                    and err.name != name:
                raise ErrorDuringImport(name, err) from None
            break
        except Exception as err:
            raise ErrorDuringImport(name, err) from None
        taken += 1
    if found is None:
        found = builtins
    for part in parts[taken:]:
        try:
            found = getattr(found, part)
        except AttributeError:
            return None
    return found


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


# --- values -----------------------------------------------------------------------

def _short_repr(value, limit=100):
    import reprlib
    shortener = reprlib.Repr(maxstring=limit, maxother=limit)
    try:
        return shortener.repr(value)
    except Exception:
        return "<%s instance>" % type(value).__name__


def _signature_text(routine):
    try:
        return str(inspect.signature(routine))
    except (ValueError, TypeError):
        return None


# --- the text renderer ---------------------------------------------------------------------

def _shift(text, prefix="    "):
    """Prefix every line of text; blank lines keep no trailing blanks."""
    if not text:
        return ""
    return "\n".join((prefix + line).rstrip() for line in text.split("\n"))


class _Shelf:
    """Attributes of one kind, for one heading of a class's text."""

    def __init__(self, title):
        self.title = title
        self.items = []


_RULE = "-" * 70


class TextDoc:
    """Formats documentation as terminal text (headings in bold)."""

    def bold(self, text):
        return "".join(ch + "\b" + ch for ch in text)

    def indent(self, text, prefix="    "):
        return _shift(text, prefix)

    def section(self, title, contents):
        return self.bold(title) + "\n" + _shift(contents.rstrip()) + "\n\n"

    # --- dispatch -----------------------------------------------------------------

    def document(self, object, name=None, *args):
        """Text for object, by what it is."""
        if inspect.ismodule(object):
            return self.docmodule(object, name, *args)
        if inspect.isclass(object):
            return self.docclass(object, name, *args)
        if inspect.isroutine(object):
            return self.docroutine(object, name, *args)
        if isinstance(object, property):
            return self.docproperty(object, name, *args)
        if inspect.isdatadescriptor(object):
            return self.docdata(object, name, *args)
        return self.docother(object, name, *args)

    # --- routines -----------------------------------------------------------------

    def docroutine(self, object, name=None, mod=None, cl=None, homecls=None):
        """Text for a function or method: its call line, then its doc."""
        real = object.__func__ if inspect.ismethod(object) else object
        realname = getattr(real, "__name__", None) or name or "?"
        name = name or realname
        note = ""
        if inspect.ismethod(object):
            owner = object.__self__
            if inspect.isclass(owner):
                note = " class method of " + _class_label(owner, mod)
            else:
                note = " method of %s instance" % _class_label(type(owner), mod)
        title = self.bold(realname) if name == realname else \
            self.bold(name) + " = " + realname
        if inspect.iscoroutinefunction(real) or inspect.isasyncgenfunction(real):
            title = "async " + title
        signature = _signature_text(object)
        if signature is None:
            signature = "(...)"
        if realname == "<lambda>":
            title = self.bold(name) + " lambda "
            signature = signature[1:-1]
        head = title + signature + note
        body = getdoc(object)
        if not body:
            return head + "\n"
        return head + "\n" + _shift(body) + "\n"

    # --- other values -----------------------------------------------------------------

    def docproperty(self, object, name=None, mod=None, cl=None, *ignored):
        """Text for a property: its name, then its doc."""
        return self._doc_described(name, getdoc(object))

    def docdata(self, object, name=None, mod=None, cl=None, *ignored):
        """Text for a data descriptor."""
        own = getattr(object, "__doc__", None)
        return self._doc_described(name, getdoc(object) if isinstance(own, str) else "")

    def _doc_described(self, name, body):
        lines = self.bold(name) if name else ""
        if body:
            lines += "\n" + _shift(body)
        return lines + "\n"

    def docother(self, object, name=None, mod=None, parent=None, *ignored,
                 maxlen=None, doc=None):
        """Text for any other value: "name = repr"."""
        shown = _short_repr(object)
        if maxlen:
            room = max(0, maxlen - len(name or "") - 3)
            if len(shown) > room:
                shown = shown[:max(room - 3, 0)] + "..."
        line = (self.bold(name) + " = " if name else "") + shown
        if doc:
            line += "\n" + _shift(str(doc))
        return line + "\n"

    # --- classes -------------------------------------------------------------------

    def docclass(self, object, name=None, mod=None, *ignored):
        """Text for a class: heading, signature, doc, then its attributes
        by kind, own first and then inherited from each base."""
        realname = object.__name__
        name = name or realname
        bases = object.__bases__
        if name == realname:
            title = "class " + self.bold(realname)
        else:
            title = self.bold(name) + " = class " + realname
        if bases:
            title += "(%s)" % ", ".join(_class_label(b, object.__module__)
                                         for b in bases)
        blocks = []
        signature = None
        if object.__init__ is not object.__mro__[-1].__init__ or \
                object.__new__ is not object.__mro__[-1].__new__:
            signature = _signature_text(object)
        if signature and signature != "(...)":
            blocks.append(realname + signature + "\n")
        body = getdoc(object)
        if body:
            blocks.append(body + "\n")

        mro = inspect.getmro(object)
        if len(mro) > 2:
            blocks.append("Method resolution order:\n" + _shift(
                "\n".join(_class_label(c, object.__module__) for c in mro)) + "\n")

        subclasses = [c for c in _subclasses(object)
                      if not c.__name__.startswith("_")
                      and c.__module__ == "builtins"]
        if subclasses:
            listed = [_class_label(c, object.__module__) for c in subclasses[:4]]
            if len(subclasses) > 4:
                listed.append("... and %d other subclasses" % (len(subclasses) - 4))
            blocks.append("Built-in subclasses:\n" + _shift("\n".join(listed)) + "\n")

        attrs = [a for a in inspect.classify_class_attrs(object)
                 if _visible(a.name, object)]
        first = True
        for owner in mro:
            mine = [a for a in attrs if a.defining_class is owner]
            if not mine:
                continue
            if owner is builtins.object and object is not builtins.object:
                continue
            where = "defined here" if owner is object else \
                "inherited from " + _class_label(owner, object.__module__)
            for shelf in self._shelves(object, mine, where, mod):
                text = ("" if first else _RULE + "\n") + shelf.title + ":\n\n"
                first = False
                text += "\n".join(shelf.items)
                blocks.append(text)

        contents = "\n".join(b.rstrip("\n") + "\n" for b in blocks)
        return title + "\n" + _shift(contents.rstrip("\n"), " |  ") + "\n"

    def _shelves(self, cls, attrs, where, mod):
        methods = _Shelf("Methods " + where)
        classmethods = _Shelf("Class methods " + where)
        statics = _Shelf("Static methods " + where)
        readonly = _Shelf("Readonly properties " + where)
        descriptors = _Shelf("Data descriptors " + where)
        data = _Shelf("Data and other attributes " + where)
        for a in sorted(attrs, key=lambda a: a.name):
            name = a.name
            # The attribute as stored, not as reading it through the class
            # gives it (a descriptor, not its result).
            raw = vars(a.defining_class).get(name, a.object)
            if a.kind == "method":
                value = getattr(cls, name, raw)
                methods.items.append(self.docroutine(value, name, mod, cls))
            elif a.kind == "class method":
                bound = getattr(cls, name)
                func = bound.__func__ if inspect.ismethod(bound) else bound
                text = self.docroutine(func, name, mod, cls)
                head, _, rest = text.partition("\n")
                signature = _signature_text(bound) or "(...)"
                head = head[:head.index("(")] + signature
                text = (head + " from " + _class_label(type(cls), mod) + "\n"
                        + rest)
                classmethods.items.append(text)
            elif a.kind == "static method":
                func = raw.__func__ if isinstance(raw, staticmethod) else raw
                statics.items.append(self.docroutine(func, name, mod, cls))
            elif a.kind == "property" and isinstance(raw, property) \
                    and raw.fset is None and raw.fdel is None:
                readonly.items.append(self.docproperty(raw, name, mod, cls))
            elif a.kind in ("property", "data") and inspect.isdatadescriptor(raw):
                descriptors.items.append(self.docdata(raw, name, mod, cls))
            else:
                try:
                    value = getattr(cls, name)
                except AttributeError:
                    value = raw
                if inspect.isroutine(value):
                    methods.items.append(self.docroutine(value, name, mod, cls))
                else:
                    data.items.append(self.docother(value, name, mod,
                                                    maxlen=70))
        return [s for s in (methods, classmethods, statics, readonly,
                            descriptors, data) if s.items]

    # --- modules -------------------------------------------------------------------

    def docmodule(self, object, name=None, mod=None, *ignored):
        """Text for a module: NAME, DESCRIPTION, its classes, functions and
        data, and where it lives."""
        name = object.__name__
        synopsis, rest = splitdoc(getdoc(object))
        out = self.section("NAME", name + (" - " + synopsis if synopsis else ""))
        if rest:
            out += self.section("DESCRIPTION", rest)

        public = getattr(object, "__all__", None)

        def exported(key, value):
            if public is not None:
                return key in public
            if key.startswith("_"):
                return False
            home = inspect.getmodule(value)
            return home is None or home is object

        if hasattr(object, "__path__"):
            import pkgutil
            inner = sorted(info.name + (" (package)" if info.ispkg else "")
                           for info in pkgutil.iter_modules(object.__path__))
            if inner:
                out += self.section("PACKAGE CONTENTS", "\n".join(inner))

        classes, funcs, data = [], [], []
        for key, value in inspect.getmembers(object):
            if inspect.isclass(value):
                if (public is not None or inspect.getmodule(value) is object) \
                        and exported(key, value):
                    classes.append((key, value))
            elif inspect.isroutine(value):
                if exported(key, value) and (public is not None or
                                             inspect.isbuiltin(value) or
                                             inspect.getmodule(value) is object):
                    funcs.append((key, value))
            elif not inspect.ismodule(value) and exported(key, value) \
                    and key not in ("__builtins__", "__loader__", "__spec__"):
                if public is None and (key.startswith("_")):
                    continue
                data.append((key, value))

        if classes:
            tree = self._class_tree([c for _, c in classes], name)
            parts = [tree] + [self.document(c, k, name) for k, c in classes]
            out += self.section("CLASSES", "\n".join(p.rstrip("\n") + "\n"
                                                     for p in parts))
        if funcs:
            out += self.section("FUNCTIONS", "\n".join(
                self.document(f, k, name) for k, f in funcs))
        if data:
            out += self.section("DATA", "\n".join(
                self.docother(v, k, name, maxlen=70).rstrip("\n")
                for k, v in data))
        for field in ("__version__", "__date__", "__author__", "__credits__"):
            if hasattr(object, field):
                out += self.section(field.strip("_").upper(),
                                    str(getattr(object, field)))
        try:
            where = inspect.getabsfile(object)
        except TypeError:
            where = "(built-in)"
        out += self.section("FILE", where)
        return out

    def _class_tree(self, classes, modname, parent=None):
        """The inheritance tree of classes as indented names."""
        chosen = set(classes)
        roots = []
        children = {}
        for cls in classes:
            inside = [b for b in cls.__bases__ if b in chosen]
            if inside:
                for b in inside:
                    children.setdefault(b, []).append(cls)
            else:
                for b in cls.__bases__:
                    if b not in roots:
                        roots.append(b)
                    children.setdefault(b, []).append(cls)
        lines = []

        def walk(cls, depth, seen):
            bases = [_class_label(b, modname) for b in cls.__bases__]
            label = _class_label(cls, modname)
            if depth and len(bases) > 1:
                label += "(%s)" % ", ".join(bases)
            lines.append("    " * depth + label)
            if cls in seen:
                return
            for sub in children.get(cls, ()):
                walk(sub, depth + 1, seen | {cls})

        for root in roots:
            walk(root, 0, frozenset())
        return "\n".join(lines) + "\n"


class _PlainTextDoc(TextDoc):
    """TextDoc without bold."""

    def bold(self, text):
        return text


def _visible(name, cls):
    """Whether a class attribute is worth showing."""
    if name in ("__dict__", "__weakref__"):
        return True
    if name.startswith("__") and name.endswith("__"):
        hidden = {"__doc__", "__module__", "__qualname__", "__firstlineno__",
                  "__static_attributes__", "__annotations__",
                  "__annotate__", "__annotate_func__", "__annotations_cache__",
                  "__type_params__", "__slots__", "__class__"}
        return name not in hidden
    return True


def _subclasses(cls):
    try:
        return type.__subclasses__(cls) if isinstance(cls, type) else []
    except TypeError:
        return []


text = TextDoc()
plaintext = _PlainTextDoc()


# --- output -----------------------------------------------------------------------------

def render_doc(thing, title="Python Library Documentation: %s", forceload=0,
               renderer=None):
    """The documentation text of thing (an object or a dotted name)."""
    if renderer is None:
        renderer = text
    object, name = resolve(thing, forceload)
    desc = describe(object)
    module = inspect.getmodule(object)
    if name and "." in name:
        desc += " in " + name[:name.rfind(".")]
    elif module is not None and module is not object:
        desc += " in module " + module.__name__
    if not (inspect.ismodule(object) or inspect.isclass(object)
            or inspect.isroutine(object) or inspect.isdatadescriptor(object)
            or isinstance(object, property) or _has_own_doc(object)):
        # An ordinary value: document its type.
        object = type(object)
        desc += " object"
    if name:
        # A dotted name is shown by its last part.
        name = name.rpartition(".")[2]
    return title % desc + "\n\n" + renderer.document(object, name)


def _has_own_doc(object):
    doc = getattr(object, "__doc__", None)
    return isinstance(doc, str) and doc != getattr(type(object), "__doc__", None)


def doc(thing, title="Python Library Documentation: %s", forceload=0,
        output=None, is_cli=False):
    """Show the documentation of thing through the pager, or write it to
    output."""
    try:
        if output is None:
            pager(render_doc(thing, title, forceload))
        else:
            output.write(render_doc(thing, title, forceload, plaintext))
    except (ImportError, ErrorDuringImport) as err:
        if is_cli:
            raise
        print(err)


def pager(text, title=""):
    """Show text: straight to standard output when that is not a terminal,
    otherwise through MANPAGER, PAGER or less."""
    out = sys.stdout
    tty = False
    try:
        tty = sys.stdin.isatty() and out.isatty()
    except (AttributeError, ValueError):
        tty = False
    if not tty:
        _write_plain(plain(text))
        return
    command = os.environ.get("MANPAGER") or os.environ.get("PAGER")
    if not command:
        term = os.environ.get("TERM", "")
        if term in ("dumb", "emacs"):
            _write_plain(plain(text))
            return
        command = "less"
    _through_command(text, command, title)


def _write_plain(body):
    stream = sys.stdout
    try:
        stream.write(body)
    except UnicodeEncodeError:
        encoding = getattr(stream, "encoding", None) or "utf-8"
        stream.write(body.encode(encoding, "backslashreplace").decode(encoding))
    if not body.endswith("\n"):
        stream.write("\n")
    stream.flush()


def _through_command(text, command, title):
    import subprocess
    env = dict(os.environ)
    if title:
        env.setdefault("LESS", "-R")
    if command.split()[0] in ("less", "more"):
        body = text  # these show overstrike as bold
    else:
        body = plain(text)
    try:
        proc = subprocess.Popen(command, shell=True, stdin=subprocess.PIPE,
                                env=env, text=True, errors="backslashreplace")
    except OSError:
        _write_plain(plain(text))
        return
    try:
        proc.stdin.write(body)
        proc.stdin.close()
    except (BrokenPipeError, KeyboardInterrupt):
        pass
    while True:
        try:
            proc.wait()
            break
        except KeyboardInterrupt:
            pass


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


def apropos(key):
    """Print the modules whose name or synopsis contains key (any case)."""
    import pkgutil
    import warnings
    wanted = key.lower()
    for name in sorted(sys.builtin_module_names):
        if wanted in name.lower():
            print(name)
    seen = set()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for info in pkgutil.walk_packages(onerror=lambda name: None):
            if info.name in seen:
                continue
            seen.add(info.name)
            summary = ""
            finder = info.module_finder
            path = getattr(finder, "path", None)
            if isinstance(path, str):
                leaf = info.name.rpartition(".")[2]
                if info.ispkg:
                    candidate = os.path.join(path, leaf, "__init__.py")
                else:
                    candidate = os.path.join(path, leaf + ".py")
                if os.path.isfile(candidate):
                    summary = synopsis(candidate) or ""
            if wanted in info.name.lower() or wanted in summary.lower():
                print(info.name, "-", summary) if summary else print(info.name)


# --- the help system ------------------------------------------------------------------------

class Helper:
    """The interactive help: help(obj), help("name"), help("keywords"),
    help("modules"), and a "help> " prompt when called with nothing."""

    def __init__(self, input=None, output=None):
        self._input = input
        self._output = output

    @property
    def input(self):
        return self._input or sys.stdin

    @property
    def output(self):
        return self._output or sys.stdout

    def __repr__(self):
        return "Type help() for interactive help, or help(object) for help about object."

    _GIVEN_NOTHING = object()

    def __call__(self, request=_GIVEN_NOTHING):
        if request is not self._GIVEN_NOTHING:
            self.help(request)
            return
        self._welcome()
        self._prompt_loop()
        self.output.write(
            "\nYou are now leaving help and returning to the Python interpreter.\n"
            "If you want to ask for help on a particular object directly from the\n"
            "interpreter, you can type \"help(object)\".  Executing \"help('string')\"\n"
            "has the same effect as typing a particular string at the help> prompt.\n")

    def _welcome(self):
        version = "%d.%d" % sys.version_info[:2]
        self.output.write(
            "Welcome to Python %s's help utility!  Enter the name of any module,\n"
            "keyword, or topic to get help on writing Python programs and using\n"
            "Python modules.  To get a list of available modules, keywords, or\n"
            "topics, enter \"modules\", \"keywords\", or \"topics\".  To quit\n"
            "this help utility and return to the interpreter, enter \"q\", \"quit\"\n"
            "or \"exit\".\n\n" % version)

    def _read_request(self, prompt):
        """Read one request."""
        if self.input is sys.stdin:
            return input(prompt)
        self.output.write(prompt)
        self.output.flush()
        return self.input.readline()

    def _prompt_loop(self):
        self.output.write("\n")
        while True:
            try:
                request = self._read_request("help> ")
                if not request:
                    break
            except (KeyboardInterrupt, EOFError):
                break
            request = request.strip()
            if len(request) > 2 and request[0] == request[-1] in "'\"" \
                    and request[0] not in request[1:-1]:
                request = request[1:-1]
            if request.lower() in ("q", "quit", "exit"):
                break
            if request == "help":
                self._welcome()
            else:
                self.help(request)

    def help(self, request, is_cli=False):
        if isinstance(request, str):
            request = request.strip()
            if request == "keywords":
                self._list_keywords()
            elif request == "symbols":
                self.output.write("No symbol documentation is available here.\n")
            elif request == "topics":
                self._list_topics()
            elif request == "modules":
                self._list_modules()
            elif request.startswith("modules "):
                self._list_modules(request.split(None, 1)[1])
            elif request in keyword.kwlist or request in keyword.softkwlist:
                self.output.write("%r is a Python keyword; no further "
                                  "documentation of keywords is available.\n"
                                  % request)
            elif request:
                doc(request, "Help on %s:", output=self._output, is_cli=is_cli)
        elif isinstance(request, Helper):
            self()
        else:
            doc(request, "Help on %s:", output=self._output, is_cli=is_cli)
        self.output.write("\n")

    def _columns(self, words, width=4):
        words = sorted(words)
        rows = (len(words) + width - 1) // width
        for row in range(rows):
            cells = [words[row + col * rows] for col in range(width)
                     if row + col * rows < len(words)]
            line = "".join(cell.ljust(19) if i < len(cells) - 1 else cell
                           for i, cell in enumerate(cells))
            self.output.write(line + "\n")

    def _list_keywords(self):
        self.output.write("\nHere is a list of the Python keywords.  "
                          "Enter any keyword to get more help.\n\n")
        self._columns(keyword.kwlist)

    def _list_topics(self):
        self.output.write("\nNo topic documentation is available here.\n")

    def _list_modules(self, key=""):
        if key:
            self.output.write("\nHere is a list of modules whose name or "
                              "summary contains '%s'.\nIf there are any, enter "
                              "a module name to get more help.\n\n" % key)
            apropos(key)
            return
        import pkgutil
        names = set(sys.builtin_module_names)
        for info in pkgutil.iter_modules():
            names.add(info.name)
        self.output.write("\nPlease wait a moment while I gather a list of "
                          "all available modules...\n\n")
        self._columns([n for n in names if not n.startswith("_")] +
                      [n for n in names if n.startswith("_")])
        self.output.write("\nEnter any module name to get more help.  Or, "
                          "type \"modules spam\" to search\nfor modules whose "
                          "name or summary contain the string \"spam\".\n")


help = Helper()


def cli():
    """The command line: pydoc NAME ... shows documentation; -k KEY
    searches module synopses."""
    import getopt
    try:
        opts, args = getopt.getopt(sys.argv[1:], "k:")
    except getopt.error:
        opts, args = [], []
    for opt, value in opts:
        if opt == "-k":
            apropos(value)
            return
    if not args:
        name = os.path.basename(sys.argv[0])
        print("%s <name> ...\n    Show text documentation on something.  "
              "<name> may be the name of a\n    Python keyword, topic, "
              "function, module, or package, or a dotted\n    reference to a "
              "class or function within a module or module in a\n    package.\n\n"
              "%s -k <keyword>\n    Search for a keyword in the synopsis "
              "lines of all available modules." % (name, name))
        return
    for arg in args:
        try:
            help.help(arg, is_cli=True)
        except (ImportError, ErrorDuringImport) as err:
            print(err)
            sys.exit(1)


if __name__ == "__main__":
    cli()
