# exec, eval and compile: scopes, code objects, closures and errors.
from builtins import compile, eval, exec
def show(f, *args, **kwargs):
    try:
        print(repr(f(*args, **kwargs)))
    except (TypeError, ValueError, SyntaxError, NameError, UnicodeEncodeError) as e:
        print(type(e).__name__ + ":", e)

show(eval, "1 + 2")
show(eval, "  1")
show(eval, b"\t1")
show(eval, "x * 2", {"x": 21})
show(eval, "x + y", {"x": 1}, {"y": 2})
show(eval, "y", {}, {"y": "from locals"})
g = {}
show(exec, "z = 5", g)
print(g["z"], "__builtins__" in g)
g = {"__builtins__": {"len": lambda s: "fake"}}
show(exec, "r = len('abc')", g)
print(g["r"])
ns_g, ns_l = {}, {}
exec("a = 1\ndef f():\n    return a\nb = f", ns_g, ns_l)
print(sorted(ns_l), "a" in ns_g)

module_level = "module value"
show(eval, "module_level")
exec("created_by_exec = 7")
print(created_by_exec)

def function_scope():
    local_value = 3
    return eval("local_value + 1")
show(function_scope)

code = compile("1 + 1", "<expr>", "eval")
print(type(code).__name__, code.co_filename)
show(exec, code)
show(eval, code)
code = compile("q = 10", "<stmts>", "exec")
scope = {}
show(exec, code, scope)
print(scope["q"])
print(type(compile("x = 1", "f", "single")).__name__)
show(eval, compile(b"40 + 2", "<bytes>", "eval"))

show(eval, "1 +")
show(eval, "a\0b")
show(exec, b"a\0b")
show(compile, "a\0b", "f", "exec")
show(eval, "undefined_name")
show(eval, "1", 5)
show(eval, "1", {}, 5)
show(exec, "1", [])
class Mapping:
    def __getitem__(self, key):
        return key
show(eval, "1", Mapping())
show(eval, "key", {}, Mapping())
show(eval, 5)
show(exec, 5)
show(eval, "\ud800")

def outer():
    v = "cell value"
    def inner():
        return v
    return inner
free_code = outer().__code__
show(exec, free_code)
show(exec, free_code, {}, closure=outer().__closure__)
show(exec, free_code, {}, closure=())
show(exec, free_code, {}, closure=(1,))
show(exec, "1", {}, closure=outer().__closure__)
show(exec, code, {}, closure=outer().__closure__)
show(eval, free_code)

show(compile, "1", "f", "exec", 0x100)
print(compile("1", "f", "exec", 0x10).co_filename)
show(compile, "1", "f", "exec", optimize=3)
show(compile, "1", "f", "exec", optimize=-2)
show(compile, "1", "f", "bogus")
show(compile, "1", "f", "func_type")
show(compile, "1", 5, "exec")
show(compile, "1", "f", 5)
show(compile, 5, "f", "exec")
show(compile, "1", "f")
show(compile, "1 +", "myfile.py", "exec")

# exec() returns None even for a code object compiled in "eval" mode.
print(exec(compile("42", "<x>", "eval")), exec("6 * 7"))
