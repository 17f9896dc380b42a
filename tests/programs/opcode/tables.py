# opmap publishes base and instrumented instructions by name, then the
# compiler's pseudo instructions by number; opname also names the adapted
# forms and marks unused numbers; the published constants.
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
