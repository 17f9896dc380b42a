from builtins import exec
# A class body with postponed annotations asks its prepared namespace
# whether "__annotations__" is already there through the `in` operator,
# so a mapping's own __contains__ decides, and its error propagates.

class Recording(dict):
    def __contains__(self, key):
        print("contains", key)
        return dict.__contains__(self, key)

class Failing(dict):
    def __contains__(self, key):
        raise ValueError("no membership test")

def meta_for(ns_class):
    class Meta(type):
        @classmethod
        def __prepare__(mcls, name, bases):
            return ns_class()
    return Meta

src = """from __future__ import annotations
class C(metaclass=M):
    x: int = 1
"""

g = {"M": meta_for(Recording)}
exec(src, g)
print(g["C"].__annotations__)

try:
    exec(src, {"M": meta_for(Failing)})
except ValueError as e:
    print("ValueError", e)
