# A TokenizerIter in a cycle through its readline callable is collected,
# before and after it has been read.
import gc, weakref
from _tokenize import TokenizerIter

class Source:
    def __init__(self, text):
        self.lines = iter([text])
        self.it = TokenizerIter(self.readline, extra_tokens=True)
    def readline(self):
        return next(self.lines, "")

for consume in (False, True):
    s = Source("x = 1\n")
    if consume:
        print(len(list(s.it)))
    ref = weakref.ref(s)
    del s
    gc.collect()
    print(ref() is None)
