# assemble_code_object: metadata defaults and conversions, running what it
# makes, and the refusal of indexes outside the constant and name tables.
import _testinternalcapi as t

LOAD_CONST, RETURN_VALUE, LOAD_NAME, LOAD_GLOBAL, LOAD_ATTR = 82, 35, 93, 92, 80
LOAD_FAST, POP_JUMP_IF_FALSE = 84, 100

def seq(*ops):
    s = t.new_instruction_sequence()
    for op, arg in ops:
        if op == "label":
            s.use_label(arg)
        else:
            s.addop(op, arg, 1, 0, 1, 1)
    return s

def run(code, globs=None):
    return type(run)(code, globs if globs is not None else {})()

ret0 = lambda: seq((LOAD_CONST, 0), (RETURN_VALUE, 0))

c = t.assemble_code_object("f", ret0(), {"consts": [None]})
print(c.co_name, c.co_qualname, c.co_firstlineno, c.co_filename, c.co_consts,
      c.co_names, c.co_varnames, c.co_argcount, c.co_flags, run(c))

md = {"name": "g", "qualname": "C.g", "firstlineno": 0, "argcount": -3, "consts": ["v"]}
c = t.assemble_code_object(3, ret0(), md)
print(c.co_name, c.co_qualname, c.co_firstlineno, c.co_filename, c.co_argcount, run(c))
print(t.assemble_code_object("f", ret0(), {"firstlineno": -7, "consts": [1]}).co_firstlineno)
print(md == {"name": "g", "qualname": "C.g", "firstlineno": 0, "argcount": -3, "consts": ["v"]})

# Constants: a dict orders by index, stably; a list converts item by item.
print(t.assemble_code_object("f", ret0(), {"consts": {"b": 1, "a": 0}}).co_consts)
print(t.assemble_code_object("f", ret0(), {"consts": {"x": 5, "y": 5}}).co_consts)
c = t.assemble_code_object("f", ret0(), {"consts": [(1, 2.5, b"x", ...), 2j, True]})
print(c.co_consts, run(c))

# A conditional jump over a label, a global and an attribute load by name.
s = seq((LOAD_GLOBAL, 0), (POP_JUMP_IF_FALSE, 1), (LOAD_CONST, 0), (RETURN_VALUE, 0),
        ("label", 1), (LOAD_NAME, 1), (LOAD_ATTR, 2 << 1), (RETURN_VALUE, 0))
c = t.assemble_code_object("f", s, {"consts": ["yes"], "names": ["x", "x", "s", "real"]})
print(c.co_names, run(c, {"x": 1}), run(c, {"x": 0, "s": 5}))

# A parameter read through LOAD_FAST.
c = t.assemble_code_object("f", seq((LOAD_FAST, 0), (RETURN_VALUE, 0)),
                           {"varnames": {"b": 1, "a": 0}, "argcount": 2})
print(c.co_varnames, c.co_argcount, type(run)(c, {})(7, 8))

# Errors, in the order they are checked.
cases = [
    (5, 6),
    (ret0(), 6),
    (ret0(), {"consts": [[]]}),
    (ret0(), {"consts": 5}),
    (ret0(), {"consts": [1], "argcount": None}),
    (ret0(), {"consts": [1], "name": 1}),
    (ret0(), {"consts": {1: "0"}}),
    (ret0(), {"consts": [1], "argcount": 2**31}),
    (ret0(), {"consts": [1], "names": [1]}),
    (seq((LOAD_CONST, 3), (RETURN_VALUE, 0)), {"consts": [1, 2]}),
    (seq((LOAD_NAME, 1), (RETURN_VALUE, 0)), {"names": ["a"]}),
    (seq((LOAD_GLOBAL, 1 << 1), (RETURN_VALUE, 0)), {"names": ["a"]}),
    (seq((LOAD_ATTR, 5 << 1), (RETURN_VALUE, 0)), {"names": []}),
    (seq((LOAD_FAST, 2), (RETURN_VALUE, 0)), {"varnames": ["a"]}),
    (seq((POP_JUMP_IF_FALSE, 7), (RETURN_VALUE, 0)), {}),
]
for ins, meta in cases:
    try:
        t.assemble_code_object("f", ins, meta)
        print("assembled")
    except (TypeError, ValueError, OverflowError, SystemError) as e:
        print(type(e).__name__, e)

# Sequences the compiler never makes are refused, never assembled into code
# that would misbehave when run.
SETUP_FINALLY, BINARY_OP, COPY, POP_TOP = 264, 44, 59, 31
deep = [(SETUP_FINALLY, 1)] * 23 + [(LOAD_CONST, 0), (RETURN_VALUE, 0), ("label", 1), (RETURN_VALUE, 0)]
odd = [
    [],                                                      # no instructions
    [(LOAD_CONST, 0)],                                       # runs off the end
    [(LOAD_CONST, 0), (BINARY_OP, 0), (RETURN_VALUE, 0)],    # takes two, one there
    [(LOAD_CONST, 0), (LOAD_CONST, 0), (BINARY_OP, 99), (RETURN_VALUE, 0)],
    [(LOAD_CONST, 0), (COPY, 0), (RETURN_VALUE, 0)],
    [(POP_TOP, 0), (LOAD_CONST, 0), (RETURN_VALUE, 0)],
    deep,
    [(257, 2), (256, 0), ("label", 2), (LOAD_CONST, 0), (RETURN_VALUE, 0)],  # jumps over a placeholder
    [(257, 2), ("label", 2), (256, 0), (LOAD_CONST, 0), (RETURN_VALUE, 0)],  # lands on one
]
for ops in odd:
    try:
        t.assemble_code_object("f", seq(*ops), {"consts": [1]})
        print("assembled")
    except SystemError as e:
        print(e)
ok = seq((LOAD_CONST, 0), (LOAD_CONST, 0), (BINARY_OP, 0), (RETURN_VALUE, 0))
print(run(t.assemble_code_object("f", ok, {"consts": [20]})))
