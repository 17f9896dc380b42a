# The library module operator: the native functions re-exported, the
# functions written in Python, and the special-method spellings.
import operator
import _operator

print(operator.add is _operator.add, operator.attrgetter is _operator.attrgetter)
print(operator.__add__ is operator.add, operator.__inv__ is operator.invert,
      operator.inv is operator.invert, operator.__iconcat__ is operator.iconcat)
print(operator.call(divmod, 7, 2), operator.__call__(dict, a=1))
print(operator.is_none(None), operator.is_none(0), operator.is_not_none(0))
print(sorted(n for n in operator.__all__ if not hasattr(operator, n)))
print(len(operator.__all__), type(operator.__doc__).__name__)
# The special-method spellings, each the same object as its plain name.
spellings = sorted(n for n in dir(operator) if n[:2] == '__' and
                   any(getattr(operator, n) is getattr(operator, p) for p in operator.__all__))
print(len(spellings), spellings)
print(operator.__not__ is operator.not_, operator.__and__ is operator.and_,
      operator.__or__ is operator.or_, operator.__ixor__ is operator.ixor)
try:
    operator.call()
except TypeError:
    print('TypeError')
print(sorted([(2, 'b'), (1, 'z'), (2, 'a')], key=operator.itemgetter(0)))
