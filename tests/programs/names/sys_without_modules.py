# A missing attribute of a module while sys.modules itself is gone: the
# error names the attribute (the search for a submodule being imported
# reads sys.modules without going through sys's own attribute errors).
import sys
saved = sys.modules
del sys.modules
try:
    sys.foo
except AttributeError as e:
    print(e)
try:
    sys.modules
except AttributeError as e:
    print(e)
sys.modules = saved
import math
try:
    math.nope
except AttributeError as e:
    print(e)
