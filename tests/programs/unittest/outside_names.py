# Names of unittest.util that test code outside the library imports: Django's
# test cases call safe_repr(value) and safe_repr(value, True) in messages.
from unittest.util import safe_repr


class BrokenRepr:
    def __repr__(self):
        raise ValueError("no repr")


print(safe_repr('short'), safe_repr('short', True))
print(safe_repr('x' * 100, True))
print(safe_repr([1] * 40, short=True))
print(len(safe_repr('y' * 100)))
print(safe_repr(BrokenRepr()).startswith('<__main__.BrokenRepr object at 0x'))
