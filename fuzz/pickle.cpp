// The unpickler, in a full interpreter (the library beside the build
// directory). The input is a pickle stream: an Unpickler whose find_class
// hands out only a few harmless builtins loads it under three encodings of
// old 8-bit strings, with out-of-band buffers and a persistent_load hook.
// Any Python exception is an ordinary outcome except SystemError (an
// internal inconsistency); a loaded value must survive repr and a memo copy.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kPickleChecks = R"PY(
import io, sys, _pickle
sys.setrecursionlimit(300)

# Callables that cannot allocate without bound or reach outside the process.
SAFE = {'builtins': frozenset({'int', 'float', 'complex', 'str', 'bool', 'slice',
                               'range', 'object', 'dict', 'abs', 'divmod'})}

class Safe(_pickle.Unpickler):
    def find_class(self, module, name):
        if name in SAFE.get(module, ()):
            return super().find_class(module, name)
        raise _pickle.UnpicklingError('forbidden global')

    def persistent_load(self, pid):
        return pid

def check(data):
    for kw in ({}, {'encoding': 'bytes'}, {'encoding': 'latin1', 'errors': 'replace'}):
        u = Safe(io.BytesIO(data), buffers=[b'x', bytearray(b'y')], **kw)
        try:
            v = u.load()
        except SystemError:
            raise
        except Exception:
            continue
        try:
            repr(v)
        except (RecursionError, MemoryError, ValueError):
            pass
        u.memo.copy()
        u.memo.__reduce__()
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kPickleChecks, "pickle", 0)
