# An unbound native method pickles as getattr(<class>, <name>).
r = str.upper.__reduce__()
print(r[0] is getattr, r[1][0] is str, r[1][1])
print(list.append.__reduce__() == (getattr, (list, 'append')))
print(dict.get.__reduce__()[1])

# The recipe rebuilds the same method.
fn, args = bytes.hex.__reduce__()
print(fn(*args) is bytes.hex or fn(*args) == bytes.hex)

# No argument besides the receiver.
try:
    str.upper.__reduce__(1)
except TypeError as e:
    print("TypeError", e)

# The class's own method, called with a receiver of another class.
reduce = type(str.upper).__reduce__
try:
    reduce(1)
except TypeError as e:
    print("TypeError", e)
print(type(reduce).__name__, reduce.__name__)
