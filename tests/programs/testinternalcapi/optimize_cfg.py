# optimize_cfg: the optimiser over a hand-built sequence rewrites the
# constant list in place and returns a new sequence; its errors leave the
# list as it was.
import _testinternalcapi as t

LOAD_CONST, BINARY_OP, RETURN_VALUE, POP_JUMP_IF_FALSE, POP_TOP = 82, 44, 35, 100, 31

def seq(*ops):
    s = t.new_instruction_sequence()
    for op, arg in ops:
        if op == "label":
            s.use_label(arg)
        else:
            s.addop(op, arg, 1, 0, 1, 1)
    return s

# 2 + 3 folds to the small int 5; the first constant is always kept.
s = seq((LOAD_CONST, 0), (LOAD_CONST, 1), (BINARY_OP, 0), (RETURN_VALUE, 0))
consts = [2, 3]
out = t.optimize_cfg(s, consts, 0)
print(type(out).__name__, out is s, out.get_instructions(), consts)
print(len(s.get_instructions()))

# A jump on a constant condition goes away with the branch it skips.
s = seq((LOAD_CONST, 0), (POP_JUMP_IF_FALSE, 1), (LOAD_CONST, 1), (RETURN_VALUE, 0),
        ("label", 1), (LOAD_CONST, 2), (RETURN_VALUE, 0))
consts = [True, "a", "b"]
print(t.optimize_cfg(s, consts, -5).get_instructions(), consts)

cases = [
    (seq((LOAD_CONST, 0), (RETURN_VALUE, 0)), []),
    (5, []),
    (seq((LOAD_CONST, 0), (RETURN_VALUE, 0)), ()),
    (seq((LOAD_CONST, 0), (RETURN_VALUE, 0)), [{}]),
    (seq((LOAD_CONST, 0), (POP_TOP, 0), (POP_TOP, 0), (RETURN_VALUE, 0)), [1]),
]
for ins, c in cases:
    try:
        t.optimize_cfg(ins, c, 0)
    except (ValueError, TypeError, SystemError) as e:
        print(type(e).__name__, e, c)
