// Opcodes of the bytecode: numbers, names, argument kinds, inline cache
// counts, stack effects and the classification predicates of the flow-graph
// passes. Everything is generated from opcodes.def; every query is a table
// lookup or a switch on the opcode.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dz {

// How an instruction's argument is read.
enum class ArgKind : uint8_t {
    None,                // the argument byte is ignored
    Untyped,             // used without a kind (EXTENDED_ARG, END_ASYNC_FOR, ENTER_EXECUTOR)
    AsBase,              // read as the base form reads it
    U32,                 // a count, stack position or other plain number
    Name,                // index into co_names
    GlobalName,          // LOAD_GLOBAL: name index << 1 | push-null flag
    LoadAttr,            // name index << 1 | method flag
    LoadSuperAttr,       // name index << 2 | flags
    ConstIdx,            // index into co_consts
    VarNum,              // index into the locals-plus array
    VarNums,             // two locals below 16: first in bits 4-7, second in bits 0-3
    Label,               // jump distance in code units (a label in the code generator)
    BinaryOperator,      // NB_ADD 0 .. NB_SUBSCR 26
    ComparisonOperator,  // operator << 5 | mask, bit 4 asks for a bool
    Invert,              // 0 plain, 1 negated
    ConvertValueOparg,   // 0 none, 1 str, 2 repr, 3 ascii
    BuildSliceArgCount,  // 2 or 3
    IntrinsicFunction1,
    IntrinsicFunction2,
    CommonConstant,
    SpecialMethod,
    RaiseKind,
    MakeFunctionFlag,
    UnpackExArgs,
    ResumeContext,
};

enum class Opcode : uint8_t {
#define DZ_OPCODE(name, num, kind, caches, pops, pushes, base, flags) name = num,
#include "compiler/codegen/bytecode/opcodes.def"
};

enum class PseudoOp : uint16_t {
#define DZ_PSEUDO(name, num, pops, pushes, pushes_jump, flags) name = num,
#include "compiler/codegen/bytecode/opcodes.def"
};

inline constexpr uint16_t kFirstPseudo = 256;
inline constexpr uint16_t kLastPseudo = 266;

// What an instruction record of the code generator holds: a real opcode
// (below 256) or a pseudo instruction (256-266), as one 16-bit number.
class AnyInstruction {
public:
    constexpr AnyInstruction() : v_(0) {}
    constexpr AnyInstruction(Opcode op) : v_(uint16_t(op)) {}
    constexpr AnyInstruction(PseudoOp op) : v_(uint16_t(op)) {}

    constexpr bool is_pseudo() const { return v_ >= kFirstPseudo; }
    constexpr bool is_real() const { return v_ < kFirstPseudo; }
    constexpr uint16_t number() const { return v_; }
    // The real opcode; asking a pseudo instruction for it is an internal fault.
    Opcode real() const;
    PseudoOp pseudo() const { return PseudoOp(v_); }

    constexpr bool is(Opcode op) const { return v_ == uint16_t(op); }
    constexpr bool is(PseudoOp op) const { return v_ == uint16_t(op); }
    friend constexpr bool operator==(AnyInstruction a, AnyInstruction b) { return a.v_ == b.v_; }
    friend constexpr bool operator==(AnyInstruction a, Opcode b) { return a.v_ == uint16_t(b); }
    friend constexpr bool operator==(AnyInstruction a, PseudoOp b) { return a.v_ == uint16_t(b); }

private:
    uint16_t v_;
};

// ---- Tables (opcode.cpp) ---------------------------------------------------

namespace opcode_detail {
enum : uint8_t { kHasArg = 1, kHasJump = 2, kTerminator = 4, kHasTarget = 8, kUncondJump = 16, kValid = 32 };
struct Tables {
    uint8_t flags[256];
    uint8_t caches[256];
    uint8_t base[256];
    ArgKind kinds[256];
    const char* names[256];
};
extern const Tables kTables;
}  // namespace opcode_detail

// Whether a byte is an assigned opcode (0-120, 128-211, 234-255).
inline bool is_valid_opcode(uint8_t b) { return opcode_detail::kTables.flags[b] & opcode_detail::kValid; }
std::optional<Opcode> instruction_from_byte(uint8_t b);
std::optional<AnyInstruction> any_instruction_from_u16(uint16_t v);
inline Opcode real_opcode(AnyInstruction i) { return i.real(); }

inline uint8_t cache_entries(Opcode op) { return opcode_detail::kTables.caches[uint8_t(op)]; }
inline uint8_t cache_entries(uint8_t op) { return opcode_detail::kTables.caches[op]; }
// The argument kind as written in the table (AsBase for specialised forms).
inline ArgKind arg_kind(Opcode op) { return opcode_detail::kTables.kinds[uint8_t(op)]; }
// The argument kind with AsBase resolved through the base form.
ArgKind effective_arg_kind(Opcode op);

// Upper-case name ("LOAD_CONST"); null for an unassigned number.
const char* opcode_name(uint8_t op);
inline const char* opcode_name(Opcode op) { return opcode_name(uint8_t(op)); }
// Name of a real or pseudo instruction.
const char* any_instruction_name(AnyInstruction i);
// The CamelCase variant name that internal diagnostics print ("LoadFastBorrow"
// for LOAD_FAST_BORROW); empty for an unassigned number.
std::string opcode_variant_name(AnyInstruction i);

// The base form of a specialised or instrumented opcode; the opcode itself
// when it has none.
std::optional<Opcode> instrumented_base_opcode(Opcode op);
inline Opcode deopt_opcode(Opcode op) { return Opcode(opcode_detail::kTables.base[uint8_t(op)]); }

inline bool has_arg(Opcode op) { return opcode_detail::kTables.flags[uint8_t(op)] & opcode_detail::kHasArg; }
inline bool has_jump(Opcode op) { return opcode_detail::kTables.flags[uint8_t(op)] & opcode_detail::kHasJump; }
bool has_arg(AnyInstruction i);
// A real jump, or a pseudo jump / SETUP_ instruction: the argument is a label.
bool has_target(AnyInstruction i);
// A real jump or one of the four pseudo jumps JUMP .. JUMP_NO_INTERRUPT.
bool is_jump(AnyInstruction i);
// For a pseudo jump, its position among JUMP, JUMP_IF_FALSE, JUMP_IF_TRUE,
// JUMP_NO_INTERRUPT.
std::optional<uint8_t> pseudo_jump_index(AnyInstruction i);
bool is_block_terminator(AnyInstruction i);
bool is_unconditional_jump(AnyInstruction i);
// RETURN_VALUE, RAISE_VARARGS or RERAISE.
bool is_scope_exit(AnyInstruction i);
// SETUP_CLEANUP, SETUP_FINALLY or SETUP_WITH.
bool is_setup(AnyInstruction i);

// Argument classes for listings and introspection.
bool has_const(Opcode op);
bool has_name(Opcode op);
bool has_local(Opcode op);
bool has_free(Opcode op);

// Stack effects. The counts are (pushes, pops). An argument of 2^31 or more
// is an internal fault ("oparg does not fit in an `i32`").
std::pair<int32_t, int32_t> stack_effect_counts(Opcode op, uint32_t arg);
int32_t stack_effect(Opcode op, uint32_t arg);
std::pair<int32_t, int32_t> pseudo_stack_effect_counts(PseudoOp op);
std::pair<int32_t, int32_t> any_stack_effect_counts(AnyInstruction i, uint32_t arg);
// With `jump` set, the effect on the path to the jump target (it differs
// from the fall-through effect only for pseudo instructions).
int32_t any_stack_effect(AnyInstruction i, uint32_t arg, bool jump);

// The COMPARE_OP argument of a comparison operator (0 `<` .. 5 `>=`).
uint32_t compare_oparg(uint8_t cmp_op);

// Binary operator numbers (BINARY_OP argument).
enum BinaryOperatorNumber : uint8_t {
    NB_ADD = 0, NB_AND, NB_FLOOR_DIVIDE, NB_LSHIFT, NB_MATRIX_MULTIPLY, NB_MULTIPLY, NB_REMAINDER, NB_OR,
    NB_POWER, NB_RSHIFT, NB_SUBTRACT, NB_TRUE_DIVIDE, NB_XOR,
    NB_INPLACE_ADD, NB_INPLACE_AND, NB_INPLACE_FLOOR_DIVIDE, NB_INPLACE_LSHIFT, NB_INPLACE_MATRIX_MULTIPLY,
    NB_INPLACE_MULTIPLY, NB_INPLACE_REMAINDER, NB_INPLACE_OR, NB_INPLACE_POWER, NB_INPLACE_RSHIFT,
    NB_INPLACE_SUBTRACT, NB_INPLACE_TRUE_DIVIDE, NB_INPLACE_XOR,
    NB_SUBSCR,
};

enum Intrinsic1Number : uint8_t {
    INTRINSIC_1_INVALID = 0, INTRINSIC_PRINT, INTRINSIC_IMPORT_STAR, INTRINSIC_STOPITERATION_ERROR,
    INTRINSIC_ASYNC_GEN_WRAP, INTRINSIC_UNARY_POSITIVE, INTRINSIC_LIST_TO_TUPLE, INTRINSIC_TYPEVAR,
    INTRINSIC_PARAMSPEC, INTRINSIC_TYPEVARTUPLE, INTRINSIC_SUBSCRIPT_GENERIC, INTRINSIC_TYPEALIAS,
};

enum Intrinsic2Number : uint8_t {
    INTRINSIC_2_INVALID = 0, INTRINSIC_PREP_RERAISE_STAR, INTRINSIC_TYPEVAR_WITH_BOUND,
    INTRINSIC_TYPEVAR_WITH_CONSTRAINTS, INTRINSIC_SET_FUNCTION_TYPE_PARAMS, INTRINSIC_SET_TYPEPARAM_DEFAULT,
};

// Compile modes by name: "exec" 0, "eval" 1, "single" 2; anything else none.
std::optional<uint8_t> parse_compile_mode(std::string_view text);

}  // namespace dz
