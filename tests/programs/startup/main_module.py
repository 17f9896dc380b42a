# __main__ while the program runs: its name and dict, __file__ and
# __cached__ (gone again once the program has ended), and a builtins
# namespace without exec, eval and compile (the builtins module keeps them).
import atexit
import builtins
import sys

main = sys.modules["__main__"]
print(__name__, main.__name__, main.__dict__ is globals())
print(__file__, __cached__)
try:
    exec
except NameError as e:
    print("NameError:", e)
try:
    eval("1")
except NameError as e:
    print("NameError:", e)
try:
    compile
except NameError as e:
    print("NameError:", e)
print(type(__builtins__) is dict, __builtins__ is builtins.__dict__)
print(sorted(n for n in ("exec", "eval", "compile", "len") if n in __builtins__))
print(builtins.eval("6 * 7"), callable(builtins.exec), callable(builtins.compile))


def after():
    d = sys.modules["__main__"].__dict__
    print("at exit:", "__file__" in d, "__cached__" in d, d["__name__"])


atexit.register(after)
