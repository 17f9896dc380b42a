// The marshal reader on arbitrary bytes, in both modes, and the LZ4 block
// decoder of the frozen payloads: every input ends in a value or an
// exception (object mode) or a failure kind (constant mode, decoder), never
// in a crash, an out-of-bounds access or an allocation the data cannot fill.
// A value read back is written again and must read back once more.
// A code object that loads has passed the check of outside code: it runs
// (in a scope without builtins) to a result or an exception, never to a
// fault. Code with a backward jump anywhere in it is not run, since a loop
// may rightly never end.
#include "compiler/codegen/bytecode/opcode.h"
#include "fuzz/fuzz_util.h"
#include "runtime/frozen/frozen.h"
#include "runtime/marshal/marshal.h"
#include "types/containers/dict.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"

namespace {

// No unit of the code or of a nested code constant jumps backward.
bool ends_by_itself(dz::ObjectHeader* code, int depth = 0) {
    using namespace dz;
    if (depth > 50) return false;
    const CodeObject* c = code_payload(code);
    for (uint32_t i = 0; i < c->units.size; ++i) {
        uint8_t op = unit_opcode(c->units.units[i].load(std::memory_order_relaxed));
        Opcode base = is_valid_opcode(op) ? deopt_opcode(Opcode(op)) : Opcode::NOP;
        if (base == Opcode::JUMP_BACKWARD || base == Opcode::JUMP_BACKWARD_NO_INTERRUPT) return false;
    }
    for (const OwnedRef& k : c->co_consts)
        if (is_code(k.get()) && !ends_by_itself(k.get(), depth + 1)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dz;
    std::string_view in = fuzz::input(data, size);
    size_t consumed = 0;
    // Code is allowed for odd sizes, and always when the outermost value is
    // a code record (so that loaded code runs as often as it can).
    bool allow_code = (size & 1) != 0 || (size > 0 && (data[0] & 0x7F) == 'c');
    ObjResult r = unmarshal_value(fuzz::vm(), in, allow_code, &consumed);
    if (r.ok()) {
        if (consumed == 0 || consumed > size) fuzz::invariant_failed("consumed count out of range");
        if (is_code(r.value()) && ends_by_itself(r.value())) {
            OwnedRef globals = new_empty_dict();
            ObjResult run = run_code_object(fuzz::vm(), r.value(), globals.get(), globals.get());
            (void)run;
        }
        // Values that contain themselves through a frozenset or tuple cannot
        // be written again; any other failure of the writer is an exception.
        CallResult<std::string> again = marshal_value(fuzz::vm(), r.value());
        if (again.ok()) {
            ObjResult back = unmarshal_value(fuzz::vm(), again.value());
            if (back.is_err()) fuzz::invariant_failed("written value does not read back");
        }
    }
    DecodeError err;
    OwnedRef code = read_frozen_code(fuzz::vm(), in, err);
    (void)code;
    if (size >= 4) {
        uint32_t declared = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2] & 0x0F) << 16;
        std::string out;
        bool ok = lz4_decode_block(in.substr(4), declared, out);
        if (out.size() > declared) fuzz::invariant_failed("decoder wrote past the declared size");
        (void)ok;
    }
    return 0;
}
