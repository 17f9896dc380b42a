# The rules the check of outside code applies, one damaged unit sequence
# each, through code.replace(): the call gives ValueError "invalid bytecode:
# <rule> at unit <n>". The last ones are sound and run.
def f(a):
    return a

F = type(f)
RESUME, NOP, POP_TOP, PUSH_NULL, RETURN_VALUE = 128, 27, 31, 33, 35
LOAD_CONST, LOAD_FAST, LOAD_SMALL_INT, STORE_FAST = 82, 84, 94, 112
JUMP_FORWARD, JUMP_BACKWARD, POP_JUMP_IF_TRUE = 77, 75, 103
EXTENDED_ARG, YIELD_VALUE = 69, 120
COPY, SWAP, BINARY_OP, CALL, LIST_APPEND = 59, 117, 44, 52, 78

cases = [
    ("opcode", [RESUME, 0, 240, 0, RETURN_VALUE, 0], 2, b""),
    ("constant", [RESUME, 0, LOAD_CONST, 5, RETURN_VALUE, 0], 2, b""),
    ("slot", [RESUME, 0, LOAD_FAST, 1, RETURN_VALUE, 0], 2, b""),
    ("copy 0", [RESUME, 0, LOAD_FAST, 0, COPY, 0, RETURN_VALUE, 0], 2, b""),
    ("binary operator", [RESUME, 0, LOAD_FAST, 0, LOAD_FAST, 0, BINARY_OP, 27] + [0, 0] * 5 + [RETURN_VALUE, 0], 2, b""),
    ("jump past the end", [RESUME, 0, JUMP_FORWARD, 9, RETURN_VALUE, 0], 2, b""),
    ("jump into caches", [RESUME, 0, NOP, 0, JUMP_BACKWARD, 1, 0, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 2, b""),
    ("jump into a prefix", [RESUME, 0, JUMP_FORWARD, 1, EXTENDED_ARG, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 2, b""),
    ("prefix at the end", [RESUME, 0, EXTENDED_ARG, 0], 2, b""),
    ("falls off the end", [RESUME, 0, LOAD_FAST, 0, POP_TOP, 0], 2, b""),
    ("underflow", [RESUME, 0, POP_TOP, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 2, b""),
    ("overflow", [RESUME, 0, LOAD_FAST, 0, LOAD_FAST, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 2, b""),
    ("depths differ", [RESUME, 0, LOAD_FAST, 0, LOAD_FAST, 0, POP_JUMP_IF_TRUE, 1, 0, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 3, b""),
    ("empty entry", [RESUME, 0, PUSH_NULL, 0, RETURN_VALUE, 0], 2, b""),
    ("empty entry swapped", [RESUME, 0, LOAD_FAST, 0, PUSH_NULL, 0, SWAP, 2, SWAP, 2, RETURN_VALUE, 0], 2, b""),
    ("append at position 0", [RESUME, 0, LOAD_FAST, 0, LIST_APPEND, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 2, b""),
    ("yield", [RESUME, 0, LOAD_FAST, 0, YIELD_VALUE, 0, RETURN_VALUE, 0], 2, b""),
    ("handler target", [RESUME, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 2, bytes([0x80, 3, 9, 0])),
    ("handler order", [RESUME, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 2, bytes([0x81, 1, 0, 0, 0x80, 1, 0, 0])),
    ("handler depth", [RESUME, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 2, bytes([0x81, 1, 0, 4])),
    ("handler below the stack", [RESUME, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 4, bytes([0x81, 1, 0, 2])),
    ("sound: a jump over a NOP", [RESUME, 0, JUMP_FORWARD, 1, NOP, 0, LOAD_FAST, 0, RETURN_VALUE, 0], 1, b""),
    ("sound: a handler", [RESUME, 0, LOAD_FAST, 0, LOAD_SMALL_INT, 0, BINARY_OP, 11] + [0, 0] * 5
     + [RETURN_VALUE, 0, POP_TOP, 0, LOAD_SMALL_INT, 7, RETURN_VALUE, 0], 2, bytes([0x81, 9, 10, 0])),
]
for label, units, stacksize, table in cases:
    c = f.__code__.replace(co_code=bytes(units), co_stacksize=stacksize, co_exceptiontable=table)
    try:
        print(label, "->", F(c, {})(5))
    except ValueError as e:
        print(label, "->", e)
