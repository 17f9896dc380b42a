"""The path language of Element.find, findall, findtext and iterfind.

Supported: tag names (with {uri}tag, {*}tag, {uri}* and prefix:tag through
a namespaces mapping, where the '' key names the default namespace), '*',
'.', '..', '//', and the predicates [@attr], [@attr='v'], [@attr!='v'],
[tag], [tag='text'], [tag!='text'], [.='text'], [.!='text'], [n],
[last()] and [last()-n].
"""

import re

_token = re.compile(
    r"('[^']*'|\"[^\"]*\"|"
    r"::|//?|\.\.|\(\)|!=|[/.*:\[\]\(\)@=])|"
    r"((?:\{[^}]+\})?[^/\[\]\(\)@!=\s]+)|"
    r"\s+"
)


_number = re.compile(r"-?\d+$")


def xpath_tokenizer(pattern, namespaces=None):
    default_namespace = namespaces.get('') if namespaces else None
    parsing_attribute = False
    for m in _token.finditer(pattern):
        op, tag = m.groups()
        if not op and not tag:
            continue
        if tag and tag[0] != "{":
            if ":" in tag:
                prefix, uri = tag.split(":", 1)
                try:
                    if not namespaces:
                        raise KeyError
                    yield "", "{%s}%s" % (namespaces[prefix], uri)
                except KeyError:
                    raise SyntaxError("prefix %r not found in prefix map" % prefix) from None
            elif default_namespace and not parsing_attribute and not _number.match(tag):
                yield op, "{%s}%s" % (default_namespace, tag)
            else:
                yield "", tag
            parsing_attribute = False
        else:
            yield op or "", tag or ""
            parsing_attribute = op == "@"


def _tag_matcher(tag):
    """A test of an element's tag against one step's name."""
    if tag == "*":
        return lambda e: isinstance(e.tag, str)
    if tag == "{*}*":
        return lambda e: isinstance(e.tag, str)
    if tag.startswith("{*}"):
        local = tag[3:]
        def match(e, local=local):
            t = e.tag
            if not isinstance(t, str):
                return False
            return t == local or (t[:1] == "{" and t.split("}", 1)[1] == local)
        return match
    if tag == "{}*":
        return lambda e: isinstance(e.tag, str) and e.tag[:1] != "{"
    if tag.endswith("}*"):
        ns = tag[:-1]
        return lambda e: isinstance(e.tag, str) and e.tag.startswith(ns)
    return lambda e: e.tag == tag


class _Context:
    __slots__ = ("root", "parents")

    def __init__(self, root):
        self.root = root
        self.parents = None

    def parent_map(self):
        if self.parents is None:
            self.parents = {}
            for p in self.root.iter():
                for c in p:
                    self.parents[c] = p
        return self.parents


def _unquote(s):
    if s[:1] in "'\"":
        return s[1:-1]
    return None


def _predicate(tokens, ctx):
    """Parses one [...] predicate from the token list (opening bracket
    consumed) and returns a filter over a list of elements."""
    sig = []
    parts = []
    while True:
        if not tokens:
            raise SyntaxError("invalid path")
        op, tag = tokens.pop(0)
        if op == "]":
            break
        if op == "" and tag == "":
            continue
        if op and op[0] in "'\"":
            sig.append("'")
            parts.append(op[1:-1])
        elif tag and tag[:1] == "-":
            sig.append("-")
            parts.append(tag or op)
        elif tag:
            sig.append("tag")
            parts.append(tag)
        else:
            sig.append(op)
            parts.append(op)
    s = " ".join(sig)

    def keep(pred):
        return lambda elems: [e for e in elems if pred(e)]

    if s == "@ tag":
        key = parts[1]
        return keep(lambda e: e.get(key) is not None)
    if s in ("@ tag = '", "@ tag != '"):
        key, value = parts[1], parts[3]
        if s.endswith("!= '"):
            return keep(lambda e: e.get(key) is not None and e.get(key) != value)
        return keep(lambda e: e.get(key) == value)
    if s == "tag" and not parts[0].isdigit() and not re.match(r"^-?\d+$", parts[0]):
        m = _tag_matcher(parts[0])
        return keep(lambda e: any(m(c) for c in e))
    if s in ("tag = '", "tag != '", ". = '", ". != '"):
        value = parts[-1]
        negate = "!=" in s
        if s.startswith("."):
            def test(e):
                return ("".join(e.itertext()) == value) != negate
        else:
            m = _tag_matcher(parts[0])
            def test(e):
                for c in e:
                    if m(c) and "".join(c.itertext()) == value:
                        return not negate
                return negate
            if negate:
                def test(e):
                    return any(m(c) and "".join(c.itertext()) != value for c in e)
        return keep(test)
    if s == "tag" or s in ("tag ()", "tag () -"):
        if s == "tag":
            if not re.match(r"^-?\d+$", parts[0]):
                raise SyntaxError("invalid predicate")
            index = int(parts[0]) - 1
            if index < 0:
                raise SyntaxError("XPath position >= 1 expected")
        else:
            if parts[0] != "last" and not parts[0].endswith("}last"):
                raise SyntaxError("unsupported function")
            index = -1
            if len(parts) > 2:
                try:
                    index = int(parts[-1]) - 1
                except ValueError:
                    raise SyntaxError("unsupported expression")
                if index > -2:
                    raise SyntaxError("XPath offset from last() must be negative")

        def pick(elems):
            parents = ctx.parent_map()
            out = []
            for e in elems:
                p = parents.get(e)
                if p is None:
                    continue
                siblings = [c for c in p if c.tag == e.tag]
                try:
                    if siblings[index] is e:
                        out.append(e)
                except IndexError:
                    pass
            return out
        return pick
    raise SyntaxError("invalid predicate")


def _select(elem, path, namespaces):
    ctx = _Context(elem)
    tokens = list(xpath_tokenizer(path, namespaces))
    if path[:1] == "/":
        raise SyntaxError("cannot use absolute path on element")
    current = [elem]
    while tokens:
        op, tag = tokens.pop(0)
        if op == "/":
            if not tokens:
                raise SyntaxError("invalid path")
            continue
        if op == "//":
            if not tokens:
                raise SyntaxError("invalid path")
            nop, ntag = tokens.pop(0)
            name = ntag or nop
            if name not in ("*",) and not ntag:
                raise SyntaxError("invalid descendant")
            m = _tag_matcher(name)
            seen = set()
            out = []
            for e in current:
                for d in e.iter():
                    if d is not e and m(d) and id(d) not in seen:
                        seen.add(id(d))
                        out.append(d)
            current = out
        elif op == "*" or tag:
            m = _tag_matcher(tag or op)
            current = [c for e in current for c in e if m(c)]
        elif op == ".":
            pass
        elif op == "..":
            parents = ctx.parent_map()
            out = []
            seen = set()
            for e in current:
                p = parents.get(e)
                if p is not None and id(p) not in seen:
                    seen.add(id(p))
                    out.append(p)
            current = out
        elif op == "[":
            current = _predicate(tokens, ctx)(current)
        else:
            raise SyntaxError("invalid path")
    return current


def iterfind(elem, path, namespaces=None):
    if path[-1:] == "/":
        path = path + "*"
    return iter(_select(elem, path, namespaces))


def find(elem, path, namespaces=None):
    return next(iterfind(elem, path, namespaces), None)


def findall(elem, path, namespaces=None):
    return list(iterfind(elem, path, namespaces))


def findtext(elem, path, default=None, namespaces=None):
    try:
        elem = next(iterfind(elem, path, namespaces))
    except StopIteration:
        return default
    return elem.text or ""
