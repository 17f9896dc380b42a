import dis, io
def guarded(xs):
    try:
        return xs[0]
    except IndexError:
        return None

def pos(a, /, b, *args, c, **kw):
    "doc"
    return a

def make():
    v = 1
    def inner():
        return v
    return inner

dis.dis(guarded)
print("==")
print(dis.code_info(pos))
print("==")
dis.show_code(pos)
info = dis.code_info(make()).splitlines()
print(info[0], info[7])
print("\n".join(info[info.index("Free variables:"):]))
print("==")
ins = list(dis.get_instructions(guarded))
first = ins[0]
print(first.opname, first.opcode, first.arg, first.argval, repr(first.argrepr), first.offset,
      first.start_offset, first.starts_line, first.line_number, first.label)
sub = ins[2]
print(sub.opname, sub.arg, sub.argrepr, sub.baseopname, sub.cache_offset, sub.end_offset,
      sub.is_jump_target, sub.jump_target, sub.positions.lineno)
jumps = [(i.opname, i.jump_target, i.argval) for i in ins if i.jump_target is not None]
print(jumps)
print(dis.findlabels(guarded.__code__.co_code))
print(list(dis.findlinestarts(guarded.__code__)))
bc = dis.Bytecode(guarded, first_line=100)
print([i.line_number for i in bc if i.starts_line])
print(bc.info() == dis.code_info(guarded), repr(dis.Bytecode(pos)).startswith("Bytecode(<function pos"))
out = io.StringIO()
dis.dis("x = y", file=out)
print(out.getvalue(), end="")
print("==")
for bad in (1, None.__class__):
    try:
        dis.get_instructions(bad)
    except TypeError as e:
        print("TypeError", e)
print(dis.opname[82], dis.opmap["RETURN_VALUE"], dis.HAVE_ARGUMENT, dis.cmp_op[2],
      dis.hasconst, dis.hasexc, dis.pretty_flags(3 | 0x80000000))
print(str(dis.Instruction.make("NOP", None, None, "", 0, 0, False, None)), end="")
