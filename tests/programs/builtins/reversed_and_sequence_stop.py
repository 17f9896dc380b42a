# reversed() calls whatever __reversed__ holds (None fails as a call), and
# advertises the signature (obj, /); a StopIteration raised by __getitem__
# ends a sequence iterator and next() raises it with its value.
class NotReversible:
    __reversed__ = None
    def __getitem__(self, i):
        return i
    def __len__(self):
        return 2

try:
    reversed(NotReversible())
except TypeError as e:
    print("TypeError:", e)
print(reversed.__text_signature__)


class Stops:
    def __getitem__(self, i):
        if i == 1:
            raise StopIteration(5)
        return i

it = iter(Stops())
print(next(it))
try:
    next(it)
except StopIteration as e:
    print("StopIteration", e.value)
print(list(it), list(Stops()))
try:
    next(it)
except StopIteration as e:
    print("StopIteration", e.value)
