# A borrowed load keeps no reference of its own. In code from outside the
# compiler, a local stored while its borrowed entry is still on the stack
# would free the value under that entry: such loads run as owned loads, and
# co_code still shows them as they came.
import marshal

def f():
    x = None
    return x

# RESUME; BUILD_LIST 0; STORE_FAST x; LOAD_FAST_BORROW x; LOAD_CONST None;
# STORE_FAST x; RETURN_VALUE (the list, which only the borrowed entry holds).
units = bytes([128, 0, 46, 0, 112, 0, 86, 0, 82, 0, 112, 0, 35, 0])
c = f.__code__.replace(co_code=units, co_consts=(None,), co_stacksize=2)
g = type(f)(c, {})
print(g(), g())
print(c.co_code == units)
# The live units: the load became LOAD_FAST (84).
print(c._co_code_adaptive[6])
back = marshal.loads(marshal.dumps(c))
print(back.co_code == units, type(f)(back, {})())

# Without the store the borrowed load is kept: the code runs the same.
units2 = bytes([128, 0, 46, 0, 112, 0, 86, 0, 35, 0])
c2 = f.__code__.replace(co_code=units2, co_consts=(None,), co_stacksize=2)
print(type(f)(c2, {})(), c2.co_code == units2, c2._co_code_adaptive[6])
