// The token iterator on any bytes, in a full interpreter (the library beside
// the build directory). The input, split into lines at every line feed, goes
// through tokenize.tokenize (bytes, encoding detection) and, when it decodes
// as UTF-8, through _tokenize.TokenizerIter with and without extra tokens:
// each gives tuples or one of the tokenizer's exceptions, never anything
// else. Tuples have the documented shape and each token ends no earlier than it
// starts (ENDMARKER aside); a stream that ends ends with ENDMARKER; the same text fed
// again gives the same tokens.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

const char* const kTokenizeChecks = R"PY(
import io
import tokenize
import _tokenize

ALLOWED = (SyntaxError, tokenize.TokenError, UnicodeDecodeError, LookupError)

def _run(make):
    out = []
    try:
        for t in make():
            if len(t) != 5 or type(t[0]) is not int or type(t[1]) is not str:
                raise AssertionError("bad token shape %r" % (t,))
            (sl, sc), (el, ec) = t[2], t[3]
            if type(t[4]) is not str or (el, ec) < (sl, sc) and t[0] != 0:
                raise AssertionError("bad token %r" % (t,))
            out.append(tuple(t))
    except ALLOWED as e:
        return out, type(e)
    if not out or out[-1][0] != 0:
        raise AssertionError("no ENDMARKER at the end")
    return out, None

def check(raw):
    lines = [l + b"\n" for l in raw.split(b"\n")]
    lines[-1] = lines[-1][:-1]
    def from_bytes():
        return tokenize.tokenize(iter(lines).__next__)
    first = _run(from_bytes)
    if first != _run(from_bytes):
        raise AssertionError("tokenize is not repeatable")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        return
    for extra in (True, False):
        def make():
            return _tokenize.TokenizerIter(io.StringIO(text).readline, extra_tokens=extra)
        a = _run(make)
        if a != _run(make):
            raise AssertionError("TokenizerIter is not repeatable")
)PY";

}  // namespace

DZ_FUZZ_PYTHON_CHECKS(kTokenizeChecks, "tokenize", 8192)
