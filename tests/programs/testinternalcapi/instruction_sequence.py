# Instruction sequences built by hand: labels, locations as given, nested
# sequences, and the errors of addop, use_label and add_nested.
import _testinternalcapi as t

LOAD_CONST, RETURN_VALUE, NOP, POP_JUMP_IF_FALSE, JUMP = 82, 35, 27, 100, 257

s = t.new_instruction_sequence()
print(type(s).__name__, type(s).__module__, s.get_instructions(), s.get_nested())
print(s.new_label(), s.new_label(), hasattr(t, "InstructionSequence"))

# Locations come back exactly as addop received them, in its own order.
s.addop(LOAD_CONST, 0, 3, 4, 5, 6)
s.addop(RETURN_VALUE, 0, -1, 2, 3, 4)
s.addop(NOP, 0, 0, -5, 0, -7)
print(s.get_instructions())

# A jump without any use_label keeps its argument: there is no map to apply.
j = t.new_instruction_sequence()
j.addop(JUMP, 0, 1, 0, 1, 1)
print(j.get_instructions())

# With labels: a jump becomes the index of the labelled instruction; a label
# inside the map that no use_label set gives -111.
j = t.new_instruction_sequence()
l1, l2 = j.new_label(), j.new_label()
j.addop(LOAD_CONST, 0, 1, 0, 1, 1)
j.addop(POP_JUMP_IF_FALSE, l1, 1, 0, 1, 1)
j.addop(JUMP, 0, 1, 0, 1, 1)
j.use_label(l1)
j.addop(NOP, 0, 1, 0, 1, 1)
print([(op, arg) for op, arg, *_ in j.get_instructions()])
# A label beyond the map is refused and changes nothing.
k = t.new_instruction_sequence()
k.use_label(0)
k.addop(JUMP, 50, 1, 0, 1, 1)
try:
    k.get_instructions()
except SystemError as e:
    print("SystemError", e)
k.use_label(50)
print(k.get_instructions())

# Each bad addop raises and appends nothing.
bad = [(512, 0), (-1, 0), (LOAD_CONST, 2**30), (LOAD_CONST, -1), (NOP, 1), (228, 0)]
e = t.new_instruction_sequence()
for op, arg in bad:
    try:
        e.addop(op, arg, 1, 0, 1, 1)
    except SystemError as exc:
        print(op, arg, "SystemError", exc)
print(e.get_instructions())
for args in [(LOAD_CONST, 0, 1, 0, 1), (LOAD_CONST, "0", 1, 0, 1, 1), (LOAD_CONST, 2**31, 1, 0, 1, 1)]:
    try:
        e.addop(*args)
    except (TypeError, OverflowError) as exc:
        print(type(exc).__name__)
try:
    e.use_label(-1)
except SystemError as exc:
    print("use_label", exc)

# Nested sequences: kept in order, copies of the list are independent.
n1, n2 = t.new_instruction_sequence(), t.new_instruction_sequence()
e.add_nested(n1)
e.add_nested(n2)
got = e.get_nested()
got.append(5)
print(e.get_nested() == [n1, n2], e.get_nested()[0] is n1, len(got))
try:
    e.add_nested(5)
except TypeError as exc:
    print(exc)
try:
    type(e).addop(5, 82, 0, 1, 0, 1, 1)
except TypeError:
    print("self must be a sequence")
try:
    type(e)()
except TypeError:
    print("no direct construction")
