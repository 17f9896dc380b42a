# importlib.util.LazyLoader: a module's code runs at the first use of one
# of its attributes, once, and the module is a plain module afterwards.
import importlib.util as util
import sys
from builtins import exec
from importlib.machinery import ModuleSpec

runs = []


class CountingLoader:
    def __init__(self, source):
        self.source = source

    def create_module(self, spec):
        return None

    def exec_module(self, module):
        runs.append(module.__name__)
        exec(self.source, module.__dict__)


def lazy(name, source):
    spec = ModuleSpec(name, util.LazyLoader(CountingLoader(source)))
    module = util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


m = lazy("lazy_one", "VALUE = 42\nSEEN_SELF = __name__\n")
print(runs, type(m) is type(sys))
print(m.VALUE, runs, type(m) is type(sys), type(m.__loader__).__name__, type(m.__spec__.loader).__name__)
print(m.SEEN_SELF, runs)

w = lazy("lazy_two", "VALUE = 'from code'\n")
w.extra = "set before use"
print(runs[-1], w.VALUE, w.extra)

try:
    util.LazyLoader(object())
except TypeError:
    print("TypeError for a loader without exec_module")
make = util.LazyLoader.factory(CountingLoader)
print(type(make("X = 1")).__name__, make("X = 1").loader.source)
