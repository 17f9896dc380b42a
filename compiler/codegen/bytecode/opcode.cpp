/*
 * Answers questions about opcodes from tables generated out of one definition list, which is
 * included several times with a different macro each time. Real opcodes use 256-entry tables
 * indexed by their byte; pseudo instructions, numbered above them, use small arrays indexed from
 * the first pseudo number. Most queries on a mixed instruction therefore test for a pseudo first
 * and then pick the table. Specialized and instrumented opcodes reach their plain form through the
 * base table.
 */
#include "compiler/codegen/bytecode/opcode.h"

#include "runtime/support/fault.h"

namespace dz {

namespace opcode_detail {

namespace {
constexpr Tables make_tables() {
    Tables t{};
    // Each number starts as its own base, so looking up the base of an unlisted byte returns that
    // byte. Its flags lack kValid and its name stays null.
    for (int i = 0; i < 256; ++i) t.base[i] = uint8_t(i);
#define DZ_OPCODE(name, num, kind, caches_, pops, pushes, base_, flags_) \
    t.flags[num] = uint8_t((flags_) | kValid);                          \
    t.caches[num] = caches_;                                             \
    t.base[num] = uint8_t(Opcode::base_);                                \
    t.kinds[num] = ArgKind::kind;                                        \
    t.names[num] = #name;
#include "compiler/codegen/bytecode/opcodes.def"
    return t;
}
}  // namespace

// Built at compile time, so code that runs during static initialization in other translation units
// can already read it.
constinit const Tables kTables = make_tables();

}  // namespace opcode_detail

using namespace opcode_detail;

namespace {
// These arrays are filled by position, not by number, so the pseudo entries in the list must stay
// in ascending order without gaps for the index i.number() - kFirstPseudo to hit the right one.
const uint8_t kPseudoFlags[11] = {
#define DZ_PSEUDO(name, num, pops, pushes, pushes_jump, flags_) uint8_t(flags_),
#include "compiler/codegen/bytecode/opcodes.def"
};
const char* const kPseudoNames[11] = {
#define DZ_PSEUDO(name, num, pops, pushes, pushes_jump, flags_) #name,
#include "compiler/codegen/bytecode/opcodes.def"
};
const uint8_t kPseudoPops[11] = {
#define DZ_PSEUDO(name, num, pops, pushes, pushes_jump, flags_) pops,
#include "compiler/codegen/bytecode/opcodes.def"
};
const uint8_t kPseudoPushes[11] = {
#define DZ_PSEUDO(name, num, pops, pushes, pushes_jump, flags_) pushes,
#include "compiler/codegen/bytecode/opcodes.def"
};
const uint8_t kPseudoPushesJump[11] = {
#define DZ_PSEUDO(name, num, pops, pushes, pushes_jump, flags_) pushes_jump,
#include "compiler/codegen/bytecode/opcodes.def"
};

uint8_t pseudo_flags(AnyInstruction i) { return kPseudoFlags[i.number() - kFirstPseudo]; }
}  // namespace

// Asking for the real opcode of a pseudo instruction is a caller error and ends in a fatal fault,
// not an empty result; test is_pseudo first where either may turn up.
Opcode AnyInstruction::real() const {
    if (is_pseudo()) fatal_fault("Expected AnyInstruction::Real, found AnyInstruction::Pseudo");
    return Opcode(v_);
}

std::optional<Opcode> instruction_from_byte(uint8_t b) {
    if (!is_valid_opcode(b)) return std::nullopt;
    return Opcode(b);
}

// Gaps among the real opcodes are refused through the valid flag, while the pseudo range is
// accepted whole.
std::optional<AnyInstruction> any_instruction_from_u16(uint16_t v) {
    if (v < kFirstPseudo) {
        if (!is_valid_opcode(uint8_t(v))) return std::nullopt;
        return AnyInstruction(Opcode(v));
    }
    if (v <= kLastPseudo) return AnyInstruction(PseudoOp(v));
    return std::nullopt;
}

// Follows AsBase for one step only, so the base opcode must have a concrete kind of its own.
ArgKind effective_arg_kind(Opcode op) {
    ArgKind k = kTables.kinds[uint8_t(op)];
    return k == ArgKind::AsBase ? kTables.kinds[kTables.base[uint8_t(op)]] : k;
}

const char* opcode_name(uint8_t op) { return kTables.names[op]; }

const char* any_instruction_name(AnyInstruction i) {
    if (i.is_pseudo()) return kPseudoNames[i.number() - kFirstPseudo];
    return kTables.names[i.number()];
}

// Drops underscores and keeps a capital only at the start and after each of them: LOAD_FAST
// becomes LoadFast. Digits pass through, and an unnamed opcode gives an empty string.
std::string opcode_variant_name(AnyInstruction i) {
    const char* name = any_instruction_name(i);
    std::string out;
    if (!name) return out;
    bool upper = true;
    for (const char* p = name; *p; ++p) {
        if (*p == '_') {
            upper = true;
            continue;
        }
        char ch = *p;
        if (!upper && ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        out.push_back(ch);
        upper = false;
    }
    return out;
}

// Gives a result only for numbers 234 to 253. INSTRUMENTED_INSTRUCTION lies outside the mapping
// because it has no single base opcode to return.
std::optional<Opcode> instrumented_base_opcode(Opcode op) {
    uint8_t n = uint8_t(op);
    if (n < 234 || n > 253 || op == Opcode::INSTRUMENTED_INSTRUCTION) return std::nullopt;
    return Opcode(kTables.base[n]);
}

bool has_arg(AnyInstruction i) {
    if (i.is_pseudo()) return pseudo_flags(i) & kHasArg;
    return kTables.flags[i.number()] & kHasArg;
}

// For real opcodes this equals is_jump. For pseudo instructions it reads the target flag, whereas
// is_jump accepts just 257 to 260, so the two can differ there.
bool has_target(AnyInstruction i) {
    if (i.is_pseudo()) return pseudo_flags(i) & kHasTarget;
    return kTables.flags[i.number()] & kHasJump;
}

bool is_jump(AnyInstruction i) {
    if (i.is_pseudo()) return i.number() >= 257 && i.number() <= 260;
    return kTables.flags[i.number()] & kHasJump;
}

// Counts from the first pseudo jump: 257 gives 0 and 260 gives 3. The bounds must match those in
// is_jump.
std::optional<uint8_t> pseudo_jump_index(AnyInstruction i) {
    if (i.number() >= 257 && i.number() <= 260) return uint8_t(i.number() - 257);
    return std::nullopt;
}

bool is_block_terminator(AnyInstruction i) {
    if (i.is_pseudo()) return pseudo_flags(i) & kTerminator;
    return kTables.flags[i.number()] & kTerminator;
}

bool is_unconditional_jump(AnyInstruction i) {
    if (i.is_pseudo()) return pseudo_flags(i) & kUncondJump;
    return i == Opcode::JUMP_BACKWARD || i == Opcode::JUMP_BACKWARD_NO_INTERRUPT || i == Opcode::JUMP_FORWARD;
}

bool is_scope_exit(AnyInstruction i) {
    return i == Opcode::RETURN_VALUE || i == Opcode::RAISE_VARARGS || i == Opcode::RERAISE;
}

bool is_setup(AnyInstruction i) {
    return i == PseudoOp::SETUP_CLEANUP || i == PseudoOp::SETUP_FINALLY || i == PseudoOp::SETUP_WITH;
}

bool has_const(Opcode op) { return effective_arg_kind(op) == ArgKind::ConstIdx; }

bool has_name(Opcode op) {
    switch (effective_arg_kind(op)) {
        case ArgKind::Name:
        case ArgKind::GlobalName:
        case ArgKind::LoadAttr:
        case ArgKind::LoadSuperAttr:
            return true;
        default:
            return false;
    }
}

// Tests the base opcode, so specialized or instrumented variants of these get the same answer.
bool has_free(Opcode op) {
    switch (deopt_opcode(op)) {
        case Opcode::LOAD_DEREF:
        case Opcode::STORE_DEREF:
        case Opcode::DELETE_DEREF:
        case Opcode::LOAD_FROM_DICT_OR_DEREF:
        case Opcode::MAKE_CELL:
            return true;
        default:
            return false;
    }
}

// Cell and free variable opcodes are refused by opcode, because an argument kind that is a slot
// number does not tell them apart from plain locals.
bool has_local(Opcode op) {
    ArgKind k = effective_arg_kind(op);
    return (k == ArgKind::VarNum || k == ArgKind::VarNums) && !has_free(op);
}

// Returns pushes first, then pops. The list's count expressions are pasted into this scope and can
// use `arg`, so renaming that parameter may break them. They are evaluated in 64 bits and narrowed
// at the end. There is no default case, so an unlisted opcode gives 0 and 0.
std::pair<int32_t, int32_t> stack_effect_counts(Opcode op, uint32_t arg) {
    if (arg >= 0x80000000u) fatal_fault("oparg does not fit in an `i32`");
    int64_t pops = 0, pushes = 0;
    switch (op) {
#define DZ_OPCODE(name, num, kind, caches, pops_, pushes_, base, flags) \
    case Opcode::name:                                                  \
        pops = int64_t(pops_);                                          \
        pushes = int64_t(pushes_);                                      \
        break;
#include "compiler/codegen/bytecode/opcodes.def"
    }
    return {int32_t(pushes), int32_t(pops)};
}

int32_t stack_effect(Opcode op, uint32_t arg) {
    auto [pushes, pops] = stack_effect_counts(op, arg);
    return pushes - pops;
}

std::pair<int32_t, int32_t> pseudo_stack_effect_counts(PseudoOp op) {
    size_t i = size_t(op) - kFirstPseudo;
    return {kPseudoPushes[i], kPseudoPops[i]};
}

std::pair<int32_t, int32_t> any_stack_effect_counts(AnyInstruction i, uint32_t arg) {
    if (i.is_pseudo()) return pseudo_stack_effect_counts(i.pseudo());
    return stack_effect_counts(Opcode(i.number()), arg);
}

// `jump` matters only for pseudo instructions, which have a separate push count for the taken
// branch. For real opcodes it is ignored and both paths get the same effect.
int32_t any_stack_effect(AnyInstruction i, uint32_t arg, bool jump) {
    if (!i.is_pseudo()) return stack_effect(Opcode(i.number()), arg);
    size_t k = i.number() - kFirstPseudo;
    return int32_t(jump ? kPseudoPushesJump[k] : kPseudoPushes[k]) - int32_t(kPseudoPops[k]);
}

// The operator's index sits in the bits from 5 up, where the listing reads it back: 72 >> 5 is 2,
// shown as "==". Bit 4, the bool request, is clear in all six values. `cmp_op` must be below 6.
uint32_t compare_oparg(uint8_t cmp_op) {
    static const uint8_t kTable[6] = {2, 42, 72, 103, 132, 172};
    DZ_ASSERT(cmp_op < 6);
    return kTable[cmp_op];
}

// The match is exact and case-sensitive; other text gives an empty result, which the caller has to
// handle.
std::optional<uint8_t> parse_compile_mode(std::string_view text) {
    if (text == "exec") return 0;
    if (text == "eval") return 1;
    if (text == "single") return 2;
    return std::nullopt;
}

}  // namespace dz
