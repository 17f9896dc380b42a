# Compiled patterns, scanners, matches and replacement templates take part
# in collections: a cycle through any of them is reclaimed.
import gc
import _sre
from _weakref import ref

gc.disable()
gc.collect()


class Marker:
    pass


class Text(str):
    pass


# SUCCESS alone: matches the empty string anywhere.
EMPTY = [1]


def check(name, build):
    def make():
        m = Marker()
        build(m)
        return ref(m)
    w = make()
    gc.collect()
    print(name, w() is None)


def pattern_through_groupindex(m):
    index = {"m": m}
    p = _sre.compile(None, 0, EMPTY, 0, index, [None])
    index["p"] = p


def pattern_through_source(m):
    # The source object is any object: here a list holding the pattern.
    box = [m]
    box.append(_sre.compile(box, 0, EMPTY, 0, {}, []))


def scanner_through_subject(m):
    p = _sre.compile(None, 0, EMPTY, 0, {}, [])
    s = Text("abc")
    s.m = m
    s.scanner = p.scanner(s)


def match_through_subject(m):
    p = _sre.compile(None, 0, EMPTY, 0, {}, [])
    s = Text("abc")
    s.m = m
    s.match = p.match(s)


def template_through_literal(m):
    box = [m]
    box.append(_sre.template(None, [box, 0, box]))


def finditer_through_subject(m):
    p = _sre.compile(None, 0, EMPTY, 0, {}, [])
    s = Text("abc")
    s.m = m
    s.it = p.finditer(s)


check("pattern through its groupindex", pattern_through_groupindex)
check("pattern through its source object", pattern_through_source)
check("scanner through its subject", scanner_through_subject)
check("match through its subject", match_through_subject)
check("template through a literal", template_through_literal)
check("finditer through its subject", finditer_through_subject)
