import sys
j = sys._jit
print(type(j).__name__, j.__name__)
print(j.is_available(), j.is_enabled(), j.is_active())
try:
    j.is_enabled(1)
except TypeError:
    print("TypeError")
