"""Evaluation of the small XPath subset that Element.find() and its
relatives accept."""

# How it works
# ------------
# A path is compiled into a _Path: a list of step objects and whether the
# path needs to know parents ("..", or a position predicate).  Compiling
# has two stages:
#
#   _lex      cuts the path into tokens.  A token is a plain string: an
#             operator ("/", "//", ".", "..", "*", "[", "]", "@", "=", "!=",
#             "(", ")", "()"), a quoted literal (kept with its quotes so it
#             cannot be confused with a name) or a name.
#   _Compiler walks the tokens and makes one step object per step of the
#             path.
#
# A step object maps ONE element to the elements it leads to (its
# expand() method).  _evaluate runs the steps depth first: it keeps a stack
# of iterators, one per step reached, pulls the next element from the
# deepest, and either hands it on to the following step or, after the
# last step, to the caller.  Elements come out in the order the steps meet
# them, and only as the caller asks, so iterfind() is lazy.
#
# Parents are never looked up in the tree: a run of a path that needs them
# has the steps write down, for every element they go down to, the element
# they came from.  ".." and positions read that record, so the element the
# run started at has no parent.
#
# Compiled paths are kept in a two-generation cache (see _remember).

import re

__all__ = ["find", "findall", "findtext", "iterfind"]

_LEXEME = re.compile(r"""
      '[^']*' | "[^"]*"                         # quoted literal
    | // | \.\. | \(\) | !=                     # two-character operators
    | [/.*\[\]()@=]                              # one-character operators
    | \{[^}]*\} (?: \* | [^/\[\]()@=!'"]* )      # {uri}local {uri}* {*}local {}local
    | [^/.*\[\]()@=!'"{] [^/\[\]()@=!'"]*        # local, or prefix:local
""", re.VERBOSE)

_OPERATORS = frozenset(["/", "//", ".", "..", "*", "[", "]", "@", "=", "!=",
                        "(", ")", "()"])


def _lex(path):
    tokens = []
    at = 0
    while at < len(path):
        m = _LEXEME.match(path, at)
        if m is None:
            raise SyntaxError("invalid path")
        tokens.append(m.group())
        at = m.end()
    return tokens


def _is_name(token):
    return token not in _OPERATORS and token[:1] not in ("'", '"')


def _is_literal(token):
    return token[:1] in ("'", '"')


# ---- matching tags ------------------------------------------------------------


def _tag_matcher(name):
    """A test on elements for one name of the path, after prefixes are
    resolved: exact names, or the wildcard forms {*}name, {}name, {uri}*,
    {*}* and {}*."""
    if not name.startswith("{"):
        return lambda e: e.tag == name
    uri, _, local = name[1:].partition("}")
    if uri == "*" and local == "*":
        return lambda e: isinstance(e.tag, str)
    if uri == "*":
        ending = "}" + local
        return lambda e: isinstance(e.tag, str) and (e.tag == local or e.tag.endswith(ending))
    if uri == "" and local == "*":
        return lambda e: isinstance(e.tag, str) and not e.tag.startswith("{")
    if uri == "":
        return lambda e: e.tag == local
    if local == "*":
        head = "{" + uri + "}"
        return lambda e: isinstance(e.tag, str) and e.tag.startswith(head)
    return lambda e: e.tag == name


# ---- one run of a path ----------------------------------------------------------


class _Run:
    """What the steps share while one path runs: the parent record (None
    when the path does not need it) and, per "..", the parents it has
    already given."""

    __slots__ = ("parents", "given")

    def __init__(self, needs_parents):
        self.parents = {} if needs_parents else None
        self.given = {}

    def parent_of(self, elem):
        return self.parents.get(elem)


def _under(elem, parents):
    # Every element below `elem`, in document order. With a parent record,
    # the walk notes each element's parent as it passes it.
    if parents is None:
        walk = elem.iter()
        next(walk)          # iter() opens with elem itself
        yield from walk
        return
    trail = [(elem, iter(elem))]
    while trail:
        holder, rest = trail[-1]
        for child in rest:
            parents[child] = holder
            yield child
            trail.append((child, iter(child)))
            break
        else:
            trail.pop()


# ---- the steps -----------------------------------------------------------------


class _Children:
    """name, {uri}name, * and the like: the children the test accepts (any
    child when the test is None)."""

    __slots__ = ("test",)

    def __init__(self, test):
        self.test = test

    def expand(self, elem, run):
        test, parents = self.test, run.parents
        for child in elem:
            if test is None or test(child):
                if parents is not None:
                    parents[child] = elem
                yield child


class _Descendants:
    """//name: the elements at any depth below that the test accepts."""

    __slots__ = ("test",)

    def __init__(self, test):
        self.test = test

    def expand(self, elem, run):
        test = self.test
        for found in _under(elem, run.parents):
            if test is None or test(found):
                yield found


class _Itself:
    """'.': the element itself."""

    __slots__ = ()

    def expand(self, elem, run):
        return (elem,)


class _Parent:
    """'..': the element's parent, each parent given once per run."""

    __slots__ = ()

    def expand(self, elem, run):
        up = run.parent_of(elem)
        if up is None:
            return ()
        given = run.given.setdefault(id(self), set())
        if up in given:
            return ()
        given.add(up)
        return (up,)


class _Where:
    """[...]: the element itself when the predicate holds."""

    __slots__ = ("holds",)

    def __init__(self, holds):
        self.holds = holds

    def expand(self, elem, run):
        return (elem,) if self.holds(elem, run) else ()


class _Path:
    __slots__ = ("steps", "needs_parents")

    def __init__(self, steps, needs_parents):
        self.steps = steps
        self.needs_parents = needs_parents


def _evaluate(path, start):
    steps = path.steps
    run = _Run(path.needs_parents)
    # levels[k] yields the elements that have gone through k steps.
    levels = [iter((start,))]
    while levels:
        done = len(levels) - 1
        for elem in levels[-1]:
            if done == len(steps):
                yield elem
            else:
                levels.append(iter(steps[done].expand(elem, run)))
                break
        else:
            levels.pop()


def _all_text(elem):
    return "".join(elem.itertext())


# ---- compiling -------------------------------------------------------------------


class _Compiler:
    def __init__(self, tokens, namespaces):
        self.tokens = tokens
        self.at = 0
        self.namespaces = namespaces
        self.default_uri = namespaces.get("") if namespaces else None
        # Set by the first step that reads parents.
        self.needs_parents = False

    def qualify(self, name, attribute=False):
        """Resolve prefix:local through the mapping; unprefixed tag names
        (never attribute names) go into the default namespace if any."""
        if name.startswith("{") or self.namespaces is None:
            return name
        prefix, colon, local = name.partition(":")
        if colon:
            try:
                uri = self.namespaces[prefix]
            except KeyError:
                raise SyntaxError("prefix %r not found in prefix map" % prefix) from None
            return "{%s}%s" % (uri, local)
        if self.default_uri and not attribute:
            return "{%s}%s" % (self.default_uri, name)
        return name

    def position_test(self, place):
        # Positions are counted among the children of the parent.
        self.needs_parents = True
        return _position_test(place)

    def take(self):
        token = self.tokens[self.at]
        self.at += 1
        return token

    def run(self):
        steps = []
        while True:
            steps.append(self.step())
            if self.at == len(self.tokens):
                return _Path(steps, self.needs_parents)
            if self.tokens[self.at] == "/":
                self.at += 1
                if self.at == len(self.tokens):
                    # A path ending in a separator selects all that the
                    # separator reaches: here, every child.
                    steps.append(_Children(None))
                    return _Path(steps, self.needs_parents)

    def step(self):
        token = self.take()
        if token == "*":
            return _Children(None)
        if token == ".":
            return _Itself()
        if token == "..":
            self.needs_parents = True
            return _Parent()
        if token == "//":
            if self.at == len(self.tokens):
                # Ending the path, "//" reaches every descendant.
                return _Descendants(None)
            target = self.take()
            if target != "*" and not _is_name(target):
                raise SyntaxError("invalid descendant")
            return _Descendants(None if target == "*" else _tag_matcher(self.qualify(target)))
        if token == "[":
            return _Where(_PredicateReader(self).read())
        if _is_name(token):
            return _Children(_tag_matcher(self.qualify(token)))
        raise SyntaxError("invalid path")


class _PredicateReader:
    """Reads the tokens of one [...] predicate, after its opening bracket,
    by this grammar:

        predicate  :=  '@' name [compare]        attribute present / equal
                    |  '.' compare               the element's own text
                    |  name '()' [signed]        last(), last()-n
                    |  integer                   position among same tags
                    |  name [compare]            child present / child text
        compare    :=  ('=' | '!=') literal

    Every form must end at ']' before its meaning is checked, so a broken
    predicate is reported as invalid before anything more specific."""

    def __init__(self, compiler):
        self.compiler = compiler
        self.tokens = compiler.tokens

    def peek(self):
        at = self.compiler.at
        return self.tokens[at] if at < len(self.tokens) else None

    def advance(self):
        token = self.peek()
        if token is None:
            raise SyntaxError("invalid predicate")
        self.compiler.at += 1
        return token

    def finish(self):
        if self.advance() != "]":
            raise SyntaxError("invalid predicate")

    def comparison(self):
        """(negated, literal text) for '= literal' or '!= literal', or None
        when the predicate closes instead."""
        if self.peek() not in ("=", "!="):
            self.finish()
            return None
        negated = self.advance() == "!="
        literal = self.advance()
        if not _is_literal(literal):
            raise SyntaxError("invalid predicate")
        self.finish()
        return negated, literal[1:-1]

    def read(self):
        first = self.advance()
        if first == "@":
            name = self.advance()
            if not _is_name(name):
                raise SyntaxError("invalid predicate")
            comparison = self.comparison()
            return _attribute_test(self.compiler.qualify(name, attribute=True), comparison)
        if first == ".":
            if self.peek() not in ("=", "!="):
                raise SyntaxError("invalid predicate")
            negated, wanted = self.comparison()
            return _own_text_test(negated, wanted)
        if not _is_name(first):
            raise SyntaxError("invalid predicate")
        if self.peek() == "()":
            return self.function_call(first)
        # A position is written with digits and, to be refused below, a
        # minus sign; "+1" is no position and is read as a tag name.
        number = _integer_literal(first, "-")
        if number is not None and self.peek() == "]":
            self.finish()
            if number < 1:
                raise SyntaxError("XPath position >= 1 expected")
            return self.compiler.position_test(lambda count: number - 1)
        comparison = self.comparison()
        return _child_test(self.compiler.qualify(first), comparison)

    def function_call(self, function):
        self.advance()  # the "()"
        offset_token = None
        if self.peek() != "]":
            offset_token = self.advance()
            if not _is_name(offset_token):
                raise SyntaxError("invalid predicate")
        self.finish()
        if function != "last":
            raise SyntaxError("unsupported function")
        if offset_token is None:
            return self.compiler.position_test(lambda count: count - 1)
        back = _integer_literal(offset_token, "+-")
        if back is None:
            raise SyntaxError("unsupported expression")
        if back >= 0:
            raise SyntaxError("XPath offset from last() must be negative")
        return self.compiler.position_test(lambda count: count - 1 + back)


def _integer_literal(token, signs):
    # Decimal digits after at most one sign taken from `signs`, as an int;
    # None for anything else.
    digits = token[1:] if token[:1] and token[0] in signs else token
    if not digits.isdecimal():
        return None
    return int(token)


def _attribute_test(key, comparison):
    if comparison is None:
        return lambda elem, run: elem.get(key) is not None
    negated, wanted = comparison
    if negated:
        # An element without the attribute is never selected.
        return lambda elem, run: elem.get(key, wanted) != wanted
    return lambda elem, run: elem.get(key) == wanted


def _own_text_test(negated, wanted):
    return lambda elem, run: (_all_text(elem) == wanted) != negated


def _child_test(tag, comparison):
    if comparison is None:
        return lambda elem, run: elem.find(tag) is not None
    negated, wanted = comparison
    return lambda elem, run: any((_all_text(found) == wanted) != negated
                                   for found in elem.iterfind(tag))


def _position_test(place):
    """Keep an element when it stands at place(n) (0 for the first) among
    the n children of its parent that share its tag."""
    def keep(elem, run):
        up = run.parent_of(elem)
        if up is None:
            return False
        peers = [child for child in up if child.tag == elem.tag]
        wanted = place(len(peers))
        return 0 <= wanted < len(peers) and peers[wanted] is elem
    return keep


# ---- compiled paths, kept ------------------------------------------------------

# Compiled paths by (path, namespace items), in two generations: new entries
# go into `_fresh`; once it holds _GENERATION_SIZE of them it becomes
# `_aged` (the previous aged one is dropped) and a new empty dict takes its
# place.  A path found only among the aged is copied back into the fresh
# generation, so paths in steady use survive every turnover.  Each step
# replaces or reads whole dicts, so threads sharing the cache never see one
# mid-eviction; at worst a path is compiled twice.
_GENERATION_SIZE = 64
_fresh = {}
_aged = {}


def _cache_key(path, namespaces):
    # None when the mapping cannot be part of a key (an unhashable value);
    # such a path is compiled for each call.
    try:
        mapped = None if namespaces is None else frozenset(namespaces.items())
        key = (path, mapped)
        hash(key)
    except TypeError:
        return None
    return key


def _remember(key, compiled):
    global _fresh, _aged
    fresh = _fresh
    if len(fresh) >= _GENERATION_SIZE:
        _aged = fresh
        _fresh = fresh = {}
    fresh[key] = compiled


def _compiled(path, namespaces):
    if path[:1] == "/":
        raise SyntaxError("cannot use absolute path on element")
    key = _cache_key(path, namespaces)
    if key is not None:
        found = _fresh.get(key)
        if found is not None:
            return found
        found = _aged.get(key)
        if found is not None:
            _remember(key, found)
            return found
    compiled = _Compiler(_lex(path), namespaces).run() if path else None
    if key is not None and compiled is not None:
        _remember(key, compiled)
    return compiled


def iterfind(elem, path, namespaces=None):
    """Iterate over the elements that `path` selects, starting at `elem`."""
    compiled = _compiled(path, namespaces)
    if compiled is None:
        return iter(())
    return _evaluate(compiled, elem)


def find(elem, path, namespaces=None):
    """The first element that `path` selects, or None."""
    return next(iterfind(elem, path, namespaces), None)


def findall(elem, path, namespaces=None):
    """Every element that `path` selects, in a list."""
    return list(iterfind(elem, path, namespaces))


def findtext(elem, path, default=None, namespaces=None):
    """The text of the first selected element ("" when it has none), or
    `default` when nothing is selected."""
    found = find(elem, path, namespaces)
    if found is None:
        return default
    return found.text or ""
