# opmap publishes base and instrumented instructions by name, then the
# compiler's pseudo instructions by number; opname also names the adapted
# forms and marks unused numbers; the published constants and class lists.
import opcode

names = list(opcode.opmap)
real, pseudo = names[:-11], names[-11:]
print(real == sorted(real), pseudo)
print([opcode.opmap[n] for n in pseudo] == list(range(256, 267)))
print("BINARY_OP_ADD_INT" in opcode.opmap, opcode.opname[130], opcode.opmap["BINARY_OP"])
print(opcode.opmap["INSTRUMENTED_CALL"], opcode.opname[250], opcode.opmap["CACHE"])
print(len(opcode.opname), opcode.opname[121], opcode.opname[233], opcode.opname[266])
print(all(opcode.opname[v] == k for k, v in opcode.opmap.items()))
print(len(opcode.opmap), opcode.HAVE_ARGUMENT, opcode.MIN_INSTRUMENTED_OPCODE,
      opcode.EXTENDED_ARG, opcode.hascompare)

# Each class list, shown by an instruction that belongs to it and one that
# does not; the lists run in ascending order without repeats.
for listed, inside, outside in (("hasarg", "LOAD_CONST", "POP_TOP"),
                                ("hasconst", "LOAD_CONST", "LOAD_NAME"),
                                ("hasname", "LOAD_ATTR", "LOAD_FAST"),
                                ("hasjump", "POP_JUMP_IF_TRUE", "RETURN_VALUE"),
                                ("hasfree", "STORE_DEREF", "LOAD_FAST"),
                                ("haslocal", "STORE_FAST", "STORE_NAME"),
                                ("hasexc", "SETUP_FINALLY", "JUMP")):
    members = getattr(opcode, listed)
    print(listed, opcode.opmap[inside] in members, opcode.opmap[outside] in members,
          members == sorted(set(members)))
# All jumps are relative: hasjrel lists the jumps, hasjabs nothing.
print(opcode.hasjrel == opcode.hasjump, opcode.hasjabs, opcode.cmp_op)
print(sorted(opcode.__all__) == sorted(n for n in dir(opcode) if n in opcode.__all__),
      len(opcode.__all__), opcode.stack_effect(opcode.opmap["POP_TOP"]))
