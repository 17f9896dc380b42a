# Binding the methods of native classes through their descriptors: None as
# the instance is an instance like any other; an owner that is not a class
# is refused; class methods bind to a class.


def attempt(label, f):
    try:
        print(label, f())
    except TypeError as e:
        print(label, "TypeError", e)


# Methods of object reached through None are bound to None.
fmt = None.__format__
print(type(fmt).__name__, fmt.__self__, repr(fmt("")))
red = None.__reduce_ex__
print(type(red).__name__, red.__self__ is None)

append = list.__dict__["append"]
items = []
attempt("owner int", lambda: append.__get__(items, 5))
attempt("owner str", lambda: append.__get__(items, "list"))
bound = append.__get__(items, list)
bound(1)
append.__get__(items)(2)
append.__get__(items, None)(3)
print(items, append.__get__(None, list) is append)

fromkeys = dict.__dict__["fromkeys"]


class D(dict):
    pass


print(fromkeys.__get__(None, D).__self__.__name__, fromkeys.__get__({}).__self__.__name__,
      fromkeys.__get__(D()).__self__.__name__)
# With an instance, a class method binds to the instance's class even when
# another owner is passed beside it.
print(fromkeys.__get__({}, D).__self__.__name__, fromkeys.__get__(D(), dict).__self__.__name__)
