# try/except/else/finally, raising forms and the handled-exception state.
def attempt(f):
    try:
        f()
    except ValueError as e:
        print("value", e.args)
    except (KeyError, IndexError) as e:
        print("lookup", type(e).__name__, e)
    else:
        print("no error")
    finally:
        print("finally")

def raise_value():
    raise ValueError("bad", 1)

attempt(raise_value)
attempt(lambda: {}["k"])
attempt(lambda: [][1])
attempt(lambda: None)

def finally_return():
    try:
        return "try"
    finally:
        print("cleanup runs before the return")
print(finally_return())

def finally_overrides():
    try:
        raise ValueError
    finally:
        return "swallowed"
print(finally_overrides())

for i in range(4):
    try:
        if i == 1:
            continue
        if i == 3:
            break
        print("body", i)
    finally:
        print("finally", i)

# raising a class makes an instance without arguments
try:
    raise KeyError
except KeyError as e:
    print(type(e).__name__, e.args, repr(e))

# bare raise re-raises the handled exception, unchanged
try:
    try:
        raise TypeError("inner")
    except TypeError:
        raise
except TypeError as e:
    print("re-raised", e)

# raise without an active exception
try:
    raise
except RuntimeError as e:
    print(e)

# bad operands of raise
for value in (5, "text", object):
    try:
        raise value
    except TypeError as e:
        print(e)
try:
    raise ValueError from 5
except TypeError as e:
    print(e)

# an except clause naming a non-class
try:
    try:
        raise ValueError
    except (ValueError, 3):
        print("not reached")
except TypeError as e:
    print(e)
    print(type(e.__context__).__name__)

# the name of an except clause is unbound after it
try:
    raise ValueError
except ValueError as err:
    pass
try:
    err
except NameError as e:
    print(e)

# nested handlers restore the outer exception
try:
    raise ValueError("outer")
except ValueError:
    try:
        raise KeyError("inner")
    except KeyError:
        pass
    try:
        raise
    except ValueError as e:
        print("outer restored:", e)

# an exception raised in a loop's iterator
class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n
print(list(Countdown(3)))
for x in Countdown(2):
    print("item", x)
else:
    print("loop else")

class Broken:
    def __iter__(self):
        return self
    def __next__(self):
        raise OSError("next failed")
try:
    for x in Broken():
        pass
except OSError as e:
    print(e)

class NotIterator:
    def __iter__(self):
        return 5
for obj in (5, NotIterator()):
    try:
        for x in obj:
            pass
    except TypeError as e:
        print(e)

# iteration by __getitem__
class Squares:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * i
print([s for s in Squares()])
print(2 in Squares(), 4 in Squares())

# conditional jumps on objects with __bool__ and __len__
class Flag:
    def __init__(self, v):
        self.v = v
    def __bool__(self):
        return self.v
class Sized:
    def __len__(self):
        return 0
print("yes" if Flag(True) else "no", "yes" if Flag(False) else "no", "yes" if Sized() else "no")
class BadBool:
    def __bool__(self):
        raise ValueError("no truth")
try:
    if BadBool():
        pass
except ValueError as e:
    print(e)
x = None
if x is None:
    print("is None")
if x is not None:
    print("not reached")
