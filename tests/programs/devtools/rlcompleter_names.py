# rlcompleter: names, keywords and attribute chains, without readline.
import rlcompleter


class Box:
    size = 3
    _hidden = 1

    def open(self):
        return "opened"

    @property
    def loud(self):
        print("the property ran")
        return 1


ns = {"box": Box(), "boxes": [1], "count": 5, "Box": Box}
c = rlcompleter.Completer(ns)


def all_of(comp, text):
    out = []
    state = 0
    while True:
        word = comp.complete(text, state)
        if word is None:
            return out
        out.append(word)
        state += 1


for text in ["bo", "cou", "Bo", "le", "whi", "Tr", "fin", "pas", "zzz",
             "box.", "box.s", "box._", "box.__cl", "box.lo", "Box.op",
             "boxes.ap", "nosuch.x", "box.size.re", ""]:
    print(repr(text), all_of(c, text))

# State past the end gives None, and the list is worked out at state 0.
print(c.complete("cou", 1), c.complete("bo", 1))
try:
    rlcompleter.Completer([])
except TypeError as e:
    print("TypeError:", e)

# Without a namespace, __main__'s names are read at each completion.
import __main__
main_c = rlcompleter.Completer()
__main__.zebra_value = 1
print(main_c.complete("zebra", 0))

# Attributes found through a base class, a property that is not run, a
# descriptor that raises, and a module's __builtins__ left out.
class Broken:
    def __get__(self, obj, owner=None):
        raise RuntimeError("unreadable")


class Holder(Box):
    odd = Broken()


more = rlcompleter.Completer({"holder": Holder(), "rl": rlcompleter})
for text in ["holder.lo", "holder.od", "holder.op", "rl.__bu", "rl.Comp"]:
    print(repr(text), all_of(more, text))
