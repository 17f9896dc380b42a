"""Evaluation of the small XPath subset that Element.find() and its
relatives accept."""

# How it works
# ------------
# A path is compiled once per (path, namespace mapping) into a tuple of
# steps and kept in a small memo.  Compiling has two stages:
#
#   _lex      cuts the path into tokens.  A token is a plain string: an
#             operator ("/", "//", ".", "..", "*", "[", "]", "@", "=", "!=",
#             "(", ")", "()"), a quoted literal (kept with its quotes so it
#             cannot be confused with a name) or a name.
#   _Compiler walks the tokens and turns each step of the path into a
#             function step(elements, scope) -> iterable of elements.
#
# Running a path feeds [start element] through the steps; every step is a
# generator, so iterfind() is lazy.  A _Scope carries what steps share during
# one run: the start element and, built only when ".." or a position
# predicate needs it, the map from each element below the start to its
# parent.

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


# ---- the steps -----------------------------------------------------------------


class _Scope:
    __slots__ = ("start", "_parents")

    def __init__(self, start):
        self.start = start
        self._parents = None

    def parent(self, elem):
        if self._parents is None:
            self._parents = {child: up for up in self.start.iter() for child in up}
        return self._parents.get(elem)


def _children_step(test):
    def step(elems, scope):
        for elem in elems:
            for child in elem:
                if test is None or test(child):
                    yield child
    return step


def _is_wildcard(name):
    return name.startswith(("{*}", "{}")) or (name.startswith("{") and name.endswith("}*"))


def _descendants_step(name):
    if name != "*" and not _is_wildcard(name):
        # A plain name lets Element.iter() do the filtering.
        def step(elems, scope):
            for elem in elems:
                for found in elem.iter(name):
                    if found is not elem:
                        yield found
        return step

    test = None if name == "*" else _tag_matcher(name)

    def step(elems, scope):
        for elem in elems:
            for found in elem.iter():
                if found is not elem and (test is None or test(found)):
                    yield found
    return step


def _self_step(elems, scope):
    return elems


def _parent_step(elems, scope):
    given = set()
    for elem in elems:
        up = scope.parent(elem)
        if up is not None and up not in given:
            given.add(up)
            yield up


def _filter_step(keep):
    def step(elems, scope):
        for elem in elems:
            if keep(elem, scope):
                yield elem
    return step


def _all_text(elem):
    return "".join(elem.itertext())


# ---- compiling -------------------------------------------------------------------


class _Compiler:
    def __init__(self, tokens, namespaces):
        self.tokens = tokens
        self.at = 0
        self.namespaces = namespaces
        self.default_uri = namespaces.get("") if namespaces else None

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

    def take(self):
        token = self.tokens[self.at]
        self.at += 1
        return token

    def run(self):
        steps = []
        while True:
            steps.append(self.step())
            if self.at == len(self.tokens):
                return tuple(steps)
            if self.tokens[self.at] == "/":
                self.at += 1
                if self.at == len(self.tokens):
                    raise SyntaxError("invalid path")

    def step(self):
        token = self.take()
        if token == "*":
            return _children_step(None)
        if token == ".":
            return _self_step
        if token == "..":
            return _parent_step
        if token == "//":
            if self.at == len(self.tokens):
                raise SyntaxError("invalid descendant")
            target = self.take()
            if target != "*" and not _is_name(target):
                raise SyntaxError("invalid descendant")
            return _descendants_step(target if target == "*" else self.qualify(target))
        if token == "[":
            return _filter_step(_PredicateReader(self).read())
        if _is_name(token):
            name = self.qualify(token)
            if _is_wildcard(name):
                return _children_step(_tag_matcher(name))
            return _children_step(lambda e: e.tag == name)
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
        number = _signed_integer(first)
        if number is not None and first[:1] != "+" and self.peek() == "]":
            self.finish()
            if number < 1:
                raise SyntaxError("XPath position >= 1 expected")
            return _position_test(lambda count: number - 1)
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
            return _position_test(lambda count: count - 1)
        back = _signed_integer(offset_token)
        if back is None:
            raise SyntaxError("unsupported expression")
        if back >= 0:
            raise SyntaxError("XPath offset from last() must be negative")
        return _position_test(lambda count: count - 1 + back)


def _signed_integer(token):
    # An optional sign and decimal digits, else None.
    digits = token[1:] if token[:1] in ("+", "-") else token
    if not digits.isdecimal():
        return None
    return int(token)


def _attribute_test(key, comparison):
    if comparison is None:
        return lambda elem, scope: elem.get(key) is not None
    negated, wanted = comparison
    if negated:
        # An element without the attribute is never selected.
        return lambda elem, scope: elem.get(key, wanted) != wanted
    return lambda elem, scope: elem.get(key) == wanted


def _own_text_test(negated, wanted):
    return lambda elem, scope: (_all_text(elem) == wanted) != negated


def _child_test(tag, comparison):
    if comparison is None:
        return lambda elem, scope: elem.find(tag) is not None
    negated, wanted = comparison
    return lambda elem, scope: any((_all_text(found) == wanted) != negated
                                   for found in elem.iterfind(tag))


def _position_test(place):
    """Keep an element when it stands at place(n) (0 for the first) among
    the n children of its parent that share its tag."""
    def keep(elem, scope):
        up = scope.parent(elem)
        if up is None:
            return False
        peers = [child for child in up if child.tag == elem.tag]
        wanted = place(len(peers))
        return 0 <= wanted < len(peers) and peers[wanted] is elem
    return keep


_memo = {}
_MEMO_LIMIT = 128


def _compiled(path, namespaces):
    if path[:1] == "/":
        raise SyntaxError("cannot use absolute path on element")
    if path[-1:] == "/":
        # A trailing slash stands for every child.
        path += "*"
    try:
        key = (path, None if namespaces is None else tuple(sorted(namespaces.items())))
        hash(key)
    except TypeError:
        key = None
    if key is not None:
        steps = _memo.get(key)
        if steps is not None:
            return steps
    steps = _Compiler(_lex(path), namespaces).run() if path else ()
    if key is not None:
        if len(_memo) >= _MEMO_LIMIT:
            _memo.clear()
        _memo[key] = steps
    return steps


def iterfind(elem, path, namespaces=None):
    """Iterate over the elements that `path` selects, starting at `elem`."""
    steps = _compiled(path, namespaces)
    if not steps:
        return iter(())
    scope = _Scope(elem)
    found = [elem]
    for step in steps:
        found = step(found, scope)
    return iter(found)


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
