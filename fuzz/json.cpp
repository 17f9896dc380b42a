// JSON through the json package and _json, in a full interpreter (the
// library beside the build directory). The input is the document as bytes:
// json.loads takes it (UTF-8/16/32 detection included) and either raises
// one of its own errors or gives a value; a decoded value dumps and loads
// back equal (NaN equal to NaN, adjacent lone surrogates equal to the
// character they pair into), and dumps, loads back and dumps to the
// same text again, with ensure_ascii on and off and with indentation.
// Decoding the text as str with strict=False and through raw_decode must
// not raise anything else either.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kJsonChecks = R"PY(
import json, sys
sys.setrecursionlimit(300)

def _equal(a, b):
    if type(a) is not type(b):
        return False
    if type(a) is float:
        return a == b or (a != a and b != b)
    if type(a) is list:
        return len(a) == len(b) and all(map(_equal, a, b))
    if type(a) is dict:
        return (len(a) == len(b) and all(map(_equal, a, b))
                and all(_equal(a[k], b[j]) for k, j in zip(a, b)))
    if type(a) is str and a != b:
        # Two lone surrogates that form a pair in the input come back as one
        # character: the escapes of both are the same.
        return json.dumps(a) == json.dumps(b)
    return a == b

def _round(v):
    if not _equal(json.loads(json.dumps(v)), v):
        raise AssertionError("dump and load changed %r" % (v,))
    for kw in ({}, {'ensure_ascii': False}, {'indent': 1, 'sort_keys': False}):
        text = json.dumps(v, **kw)
        again = json.dumps(json.loads(text), **kw)
        if again != text:
            raise AssertionError('dump/load/dump changed %r into %r' % (text, again))

def check(data):
    try:
        v = json.loads(data)
    except (json.JSONDecodeError, UnicodeDecodeError, RecursionError, MemoryError):
        pass
    except ValueError as e:
        if 'digits' not in str(e):
            raise
    else:
        try:
            _round(v)
        except (RecursionError, MemoryError):
            pass
        except ValueError as e:
            if 'digits' not in str(e):
                raise
    text = data.decode('utf-8', 'replace')
    for f in (lambda: json.loads(text, strict=False),
              lambda: json.JSONDecoder().raw_decode(text)):
        try:
            f()
        except (json.JSONDecodeError, RecursionError, MemoryError):
            pass
        except ValueError as e:
            if 'digits' not in str(e):
                raise
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kJsonChecks, "json", 0)
