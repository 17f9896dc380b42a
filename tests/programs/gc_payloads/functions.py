# Functions, closures, bound methods and the descriptor wrappers take part
# in collections.
import gc
from _weakref import ref

gc.disable()
gc.collect()


class Marker:
    pass


def check(name, make):
    w = make()
    gc.collect()
    print(name, w() is None)


# A function whose default is the function itself.
def default_is_itself():
    def f(x=None):
        return x
    f.__defaults__ = (f,)
    f.marker = Marker()
    return ref(f.marker)


# A keyword-only default holding the function.
def kwdefault_is_itself():
    def f(*, x=None):
        return x
    f.__kwdefaults__ = {"x": f}
    f.marker = Marker()
    return ref(f.marker)


# A closure that refers to itself through its cell.
def closure_cycle():
    def outer():
        m = Marker()
        def inner():
            return inner, m
        return inner
    fn = outer()
    return ref(fn()[1])


# An instance that keeps a bound method of itself.
def bound_method_cycle():
    class C:
        def method(self):
            return self
    o = C()
    o.keep = o.method
    o.marker = Marker()
    return ref(o.marker)


# A method-wrapper (a slot method bound to its instance) stored on it.
def method_wrapper_cycle():
    class C:
        pass
    o = C()
    o.keep = o.__eq__
    o.marker = Marker()
    return ref(o.marker)


# staticmethod, classmethod and property around functions that reach them.
def descriptor_cycles():
    holder = []
    def f():
        return holder
    holder.extend([staticmethod(f), classmethod(f), property(f), Marker()])
    return ref(holder[3])


# A function's __dict__ holding the function.
def function_dict_cycle():
    def f():
        pass
    f.me = f
    f.marker = Marker()
    return ref(f.marker)


check("default is the function:", default_is_itself)
check("keyword default is the function:", kwdefault_is_itself)
check("closure through its cell:", closure_cycle)
check("bound method on its instance:", bound_method_cycle)
check("method-wrapper on its instance:", method_wrapper_cycle)
check("staticmethod, classmethod, property:", descriptor_cycles)
check("function dict:", function_dict_cycle)

# The collected function is gone too.
def f():
    pass
f.__defaults__ = (f,)
wf = ref(f)
del f
gc.collect()
print("function itself:", wf() is None)
