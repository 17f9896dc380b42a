// The _opcode module: what the opcode and dis library modules need to know
// about the bytecode, answered from the instruction tables.
#include <optional>

#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

#include "modules/devtools/opcode_module.h"

namespace dz {

namespace {

// Real opcode, pseudo instruction, or nothing for a number that names no
// instruction.
std::optional<AnyInstruction> decode_opcode_arg(int32_t v) {
    // The range test must come before the cast, which would otherwise wrap: 65536 would turn into
    // 0 and -1 into 65535, and both could then name an instruction.
    if (v < 0 || v > 65535) return std::nullopt;
    return any_instruction_from_u16(uint16_t(v));
}

// A linear scan, which is enough for the short literal sets passed by the predicates below.
bool in(uint16_t n, std::initializer_list<uint16_t> set) {
    for (uint16_t s : set)
        if (s == n) return true;
    return false;
}

// A number that names no instruction is already stopped in predicate, so whatever arrives here is
// valid.
bool pred_valid(AnyInstruction) { return true; }
bool pred_arg(AnyInstruction i) { return has_arg(i); }
// The is_real test guards the call to real(); a pseudo instruction answers false.
bool pred_const(AnyInstruction i) { return i.is_real() && has_const(i.real()); }
// The name, free and local classes follow the published instruction set:
// the specialised forms count only where their own argument is a name index,
// and LOAD_DEREF counts as a local access.
bool pred_name(AnyInstruction i) {
    // These are raw instruction numbers, so renumbering the instruction table means changing this
    // set and those in the predicates below as well.
    return in(i.number(), {61, 64, 65, 72, 73, 80, 91, 92, 93, 96, 110, 115, 116, 179, 189, 194, 195, 200, 249});
}
bool pred_jump(AnyInstruction i) {
    if (i.is_real()) return has_jump(i.real());
    // Only pseudo instructions get this far, and they are matched by number, because has_jump is
    // asked about real opcodes only.
    return in(i.number(), {257, 258, 259, 260});
}
bool pred_free(AnyInstruction i) { return in(i.number(), {62, 90, 97, 111}); }
bool pred_local(AnyInstruction i) {
    // The set mixes numbers that fit a byte with 261 and 266, which do not, so it is matched on
    // the full 16-bit number.
    return in(i.number(), {3, 63, 83, 84, 85, 86, 87, 88, 89, 112, 113, 114, 261, 266});
}
bool pred_exc(AnyInstruction i) { return i.is_pseudo() && is_setup(i); }

// The test is a template argument, so each predicate yields a separate function with the plain
// method signature, whose address can go straight into kOpcodeMethods.
template <bool (*P)(AnyInstruction)>
ObjResult predicate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound + 1, d.bound + 1);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    int32_t v = b.i32();
    DZ_CHECK(b.finish());
    std::optional<AnyInstruction> i = decode_opcode_arg(v);
    // An unknown number gives False and no exception: for 70000 decoding returns nothing, and the
    // && then keeps P from being called on an empty optional.
    return OwnedRef::borrow(i && P(*i) ? vm.ctx->true_value : vm.ctx->false_value);
}

// Binds a call that takes no arguments besides the bound module.
VoidResult no_arguments(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The minimum and maximum are both d.bound, so one extra argument is enough to make finish
    // report an error.
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    return b.finish();
}

constexpr const char* kBadOpcode = "invalid opcode or oparg";

// Checks run in a fixed order: argument types, then oparg, then jump, then the opcode's value. A
// call with several bad arguments therefore reports the first of these, and the effect is computed
// only once all have passed.
ObjResult stack_effect_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound + 1, d.bound + 2);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef opcode = b.required();
    OwnedRef oparg = b.optional();
    OwnedRef jump = b.keyword_only("jump");
    // The type error goes through the binder so that finish returns it like its own errors. The
    // failed() test comes first because opcode may hold nothing after a failed bind.
    if (!b.failed() && !is_int(opcode.get()))
        b.raise(new_downcast_type_error(vm, vm.ctx->int_type, opcode.get()));
    DZ_CHECK(b.finish());
    // A missing oparg and an explicit None both count as 0.
    uint32_t arg = 0;
    if (oparg && oparg.get() != vm.ctx->none_value) {
        if (!is_int(oparg.get())) {
            return new_type_error(vm, "'" + type_short_name(oparg.get()->type_obj()) +
                                          "' object cannot be interpreted as an integer");
        }
        // A conversion error is returned to the caller as it is. Values that fit 32 bits but
        // exceed the signed range pass here and are turned down further below.
        DZ_TRY(uint32_t v, int_to_unsigned_narrow(vm, int_value(oparg.get())));
        arg = v;
    }
    int which = -1;  // -1 both, 0 not taken, 1 taken
    if (jump && jump.get() != vm.ctx->none_value) {
        // True and False are recognised by identity, without a truth test. Other objects are asked
        // for their truth value, so jump=1 acts like True; if that call fails, its error is
        // replaced by a ValueError.
        if (jump.get() == vm.ctx->true_value) which = 1;
        else if (jump.get() == vm.ctx->false_value) which = 0;
        else {
            CallResult<bool> t = object_is_true(vm, jump.get());
            if (t.is_err()) return new_value_error(vm, "stack_effect: jump must be False, True or None");
            which = t.value() ? 1 : 0;
        }
    }
    int64_t op = -1;
    // The bounds are tested on the 64-bit value, which makes the narrowing cast on the next line
    // lossless.
    if (!int_to_i64(opcode.get(), op) || op < 0 || op > 65535) return new_value_error(vm, kBadOpcode);
    std::optional<AnyInstruction> i = decode_opcode_arg(int32_t(op));
    if (!i) return new_value_error(vm, kBadOpcode);
    // A specialised form is one whose deopt_opcode differs from itself; below 234 these are
    // refused. The is_real test has to come first, since real() is used in the same condition.
    if (i->is_real() && i->number() < 234 && deopt_opcode(i->real()) != i->real()) return new_value_error(vm, kBadOpcode);
    // The largest accepted oparg is 2147483647; 2147483648 is refused.
    if (arg > 0x7FFFFFFFu) return new_value_error(vm, kBadOpcode);
    int32_t plain = any_stack_effect(*i, arg, false);
    int32_t jumped = any_stack_effect(*i, arg, true);
    // With no choice of jump the larger effect wins: for plain -1 and jumped 0 the answer is 0,
    // while jump=False would give -1.
    int32_t r = which == 0 ? plain : which == 1 ? jumped : (plain > jumped ? plain : jumped);
    return new_int_i32(r);
}

ObjResult no_args_list(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                       std::initializer_list<const char*> names) {
    // Arguments are checked before any string is created, so a bad call builds nothing.
    DZ_CHECK(no_arguments(vm, args, d));
    std::vector<OwnedRef> items;
    items.reserve(names.size());
    for (const char* n : names) items.push_back(new_str(n));
    return new_list_object(std::move(items));
}

// The position in the list is the intrinsic's number, as dis looks names up by oparg:
// INTRINSIC_PRINT has to stay at index 1. The same holds for the binary list below.
ObjResult get_intrinsic1_descs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return no_args_list(vm, args, d,
                        {"INTRINSIC_1_INVALID", "INTRINSIC_PRINT", "INTRINSIC_IMPORT_STAR",
                         "INTRINSIC_STOPITERATION_ERROR", "INTRINSIC_ASYNC_GEN_WRAP",
                         "INTRINSIC_UNARY_POSITIVE", "INTRINSIC_LIST_TO_TUPLE", "INTRINSIC_TYPEVAR",
                         "INTRINSIC_PARAMSPEC", "INTRINSIC_TYPEVARTUPLE",
                         "INTRINSIC_SUBSCRIPT_GENERIC", "INTRINSIC_TYPEALIAS"});
}

ObjResult get_intrinsic2_descs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return no_args_list(vm, args, d,
                        {"INTRINSIC_2_INVALID", "INTRINSIC_PREP_RERAISE_STAR",
                         "INTRINSIC_TYPEVAR_WITH_BOUND", "INTRINSIC_TYPEVAR_WITH_CONSTRAINTS",
                         "INTRINSIC_SET_FUNCTION_TYPE_PARAMS", "INTRINSIC_SET_TYPEPARAM_DEFAULT"});
}

// Order matters here too, since dis picks the name by position: 0 is __enter__, 1 is __exit__.
ObjResult get_special_method_names(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return no_args_list(vm, args, d, {"__enter__", "__exit__", "__aenter__", "__aexit__"});
}

ObjResult get_nb_ops(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The row number is the BINARY_OP oparg, so rows must not be reordered. Each in-place form
    // sits 13 after its plain one: NB_ADD is 0 and NB_INPLACE_ADD is 13. A row missing from the 27
    // would leave null pointers for new_str below.
    static const char* const kOps[27][2] = {
        {"NB_ADD", "+"}, {"NB_AND", "&"}, {"NB_FLOOR_DIVIDE", "//"}, {"NB_LSHIFT", "<<"},
        {"NB_MATRIX_MULTIPLY", "@"}, {"NB_MULTIPLY", "*"}, {"NB_REMAINDER", "%"}, {"NB_OR", "|"},
        {"NB_POWER", "**"}, {"NB_RSHIFT", ">>"}, {"NB_SUBTRACT", "-"}, {"NB_TRUE_DIVIDE", "/"},
        {"NB_XOR", "^"}, {"NB_INPLACE_ADD", "+="}, {"NB_INPLACE_AND", "&="},
        {"NB_INPLACE_FLOOR_DIVIDE", "//="}, {"NB_INPLACE_LSHIFT", "<<="},
        {"NB_INPLACE_MATRIX_MULTIPLY", "@="}, {"NB_INPLACE_MULTIPLY", "*="},
        {"NB_INPLACE_REMAINDER", "%="}, {"NB_INPLACE_OR", "|="}, {"NB_INPLACE_POWER", "**="},
        {"NB_INPLACE_RSHIFT", ">>="}, {"NB_INPLACE_SUBTRACT", "-="},
        {"NB_INPLACE_TRUE_DIVIDE", "/="}, {"NB_INPLACE_XOR", "^="}, {"NB_SUBSCR", "[]"},
    };
    DZ_CHECK(no_arguments(vm, args, d));
    std::vector<OwnedRef> items;
    items.reserve(27);
    for (const auto& op : kOps) items.push_back(new_tuple_pair(new_str(op[0]), new_str(op[1])));
    return new_list_object(std::move(items));
}

// The arguments are bound only so that a wrong call still raises; a correct one gets None for
// every code object and offset.
ObjResult get_executor(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_object_and_i32(vm, args, d));
    (void)bound;
    return OwnedRef::borrow(vm.ctx->none_value);
}

// Takes no arguments and has no figures to give, so a correct call returns None.
ObjResult get_specialization_stats(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(no_arguments(vm, args, d));
    return OwnedRef::borrow(vm.ctx->none_value);
}

constexpr uint32_t kFast = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kOpcodeMethods[] = {
    {"stack_effect", &stack_effect_fn, kFast,
     "stack_effect(args, /)\n--\n\n"
     "Compute the stack effect of the opcode."},
    {"is_valid", &predicate<pred_valid>, kFast,
     "is_valid($module, opcode, /)\n--\n\nReturn True if opcode is valid, False otherwise."},
    {"has_arg", &predicate<pred_arg>, kFast,
     "has_arg($module, opcode, /)\n--\n\nReturn True if the opcode uses its oparg, False otherwise."},
    {"has_const", &predicate<pred_const>, kFast,
     "has_const($module, opcode, /)\n--\n\nReturn True if the opcode accesses a constant, False "
     "otherwise."},
    {"has_name", &predicate<pred_name>, kFast,
     "has_name($module, opcode, /)\n--\n\nReturn True if the opcode accesses an attribute by name, "
     "False otherwise."},
    {"has_jump", &predicate<pred_jump>, kFast,
     "has_jump($module, opcode, /)\n--\n\nReturn True if the opcode has a jump target, False "
     "otherwise."},
    {"has_free", &predicate<pred_free>, kFast,
     "has_free($module, opcode, /)\n--\n\nReturn True if the opcode accesses a free variable, False "
     "otherwise.\n\nNote that 'free' in this context refers to names in the current scope\nthat are "
     "referenced by inner scopes or names in outer scopes that are\nreferenced from this scope. It "
     "does not include references to global\nor builtin scopes."},
    {"has_local", &predicate<pred_local>, kFast,
     "has_local($module, opcode, /)\n--\n\nReturn True if the opcode accesses a local variable, "
     "False otherwise."},
    {"has_exc", &predicate<pred_exc>, kFast,
     "has_exc($module, opcode, /)\n--\n\nReturn True if the opcode sets an exception handler, False "
     "otherwise."},
    {"get_intrinsic1_descs", &get_intrinsic1_descs, kFast,
     "get_intrinsic1_descs($module, /)\n--\n\nReturn a list of names of the unary intrinsics."},
    {"get_intrinsic2_descs", &get_intrinsic2_descs, kFast,
     "get_intrinsic2_descs($module, /)\n--\n\nReturn a list of names of the binary intrinsics."},
    {"get_nb_ops", &get_nb_ops, kFast,
     "get_nb_ops($module, /)\n--\n\nReturn array of symbols of binary ops.\n\nIndexed by the "
     "BINARY_OP oparg value."},
    {"get_special_method_names", &get_special_method_names, kFast,
     "get_special_method_names($module, /)\n--\n\nReturn a list of special method names."},
    {"get_executor", &get_executor, kFast,
     "get_executor($module, code, offset, /)\n--\n\nReturn the executor object at offset in code if "
     "exists, None otherwise."},
    {"get_specialization_stats", &get_specialization_stats, kFast,
     "get_specialization_stats($module, /)\n--\n\nReturn the specialization stats"},
};

VoidResult opcode_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    // The temporary integer lives until the end of the full expression, so the pointer from get()
    // is valid throughout the call. If this assignment fails, the second attribute is not set.
    DZ_CHECK(set_attr(vm, module, intern_str("ENABLE_SPECIALIZATION"), int_from_i64(1).get()));
    return set_attr(vm, module, intern_str("ENABLE_SPECIALIZATION_FT"), int_from_i64(1).get());
}

}  // namespace

// Stands outside the unnamed namespace so that other source files can link to it; get_executor
// above uses it as well. It takes exactly two arguments after the bound ones, an object and a
// 32-bit integer, and hands the object back as an owned reference.
CallResult<std::pair<OwnedRef, int32_t>> bind_object_and_i32(VirtualMachine& vm, FuncArgs& args,
                                                             const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound + 2, d.bound + 2);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef obj = b.required();
    int32_t v = b.i32();
    // v and obj are meaningful only after this check.
    DZ_CHECK(b.finish());
    return std::pair<OwnedRef, int32_t>(std::move(obj), v);
}

// The method count is computed from the table, so a new entry in kOpcodeMethods needs no change
// here.
const PyModuleDef kOpcodeModuleDef = {"_opcode", kOpcodeMethods,
                                      sizeof kOpcodeMethods / sizeof kOpcodeMethods[0],
                                      "Opcode support module.", nullptr, &opcode_module_exec};

}  // namespace dz
