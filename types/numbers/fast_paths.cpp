// Operator fast paths for the evaluation loop.
#include "types/numbers/fast_paths.h"

#include <atomic>
#include <cmath>

#include "runtime/bootstrap/context.h"
#include "runtime/call/function.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Pairs guards with actions for binary operators on exact floats and exact ints, in one table that
// find_binary_op_extension scans for a matching operator number. A guard proves the exact types
// and the ranges that its action relies on, so an action reads its operands unchecked and may run
// only on operands its guard has just accepted. An empty reference from an action, or from
// int_floor_fast_path, means no result rather than an error, and the general path then answers.
// Apart from this, cache_getitem_for_specialisation stores a __getitem__ function along with a
// nonzero function version.
constexpr int64_t kCompactLimit = (int64_t(1) << 30) - 1;

inline bool exact_float(VirtualMachine& vm, ObjectHeader* o) {
    return o->type_obj() == vm.ctx->float_type;
}

// Valid only after compact_int_value has accepted the object: the cast to 32 bits is unchecked and
// would cut off the high bits of a larger int.
inline int32_t compact_unchecked(ObjectHeader* o) { return int32_t(int_value(o).small_value()); }

// ---- guards --------------------------------------------------------------------------

bool float_compact_int_guard(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // The optional is tested for presence, not for its value, so an int of 0 passes. A NaN float
    // fails the guard.
    return exact_float(vm, a) && !std::isnan(float_value(a)) && compact_int_value(vm, b);
}
bool float_nonzero_compact_int_guard(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    if (!float_compact_int_guard(vm, a, b)) return false;
    // b may be read unchecked only because the guard above has passed. Zero is refused here
    // because the division action does not test its divisor.
    return compact_unchecked(b) != 0;
}
bool compact_int_float_guard(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return compact_int_value(vm, a) && exact_float(vm, b) && !std::isnan(float_value(b));
}
bool compact_int_nonzero_float_guard(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // This refuses -0.0 as well, since it compares equal to 0.0.
    return compact_int_float_guard(vm, a, b) && float_value(b) != 0.0;
}
// Two exact floats: `/` with a nonzero divisor, and `**` with a positive base
// (no complex result, no zero to a negative power; an overflow still makes
// the action decline).
bool floats_nonzero_divisor_guard(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // Unlike the mixed guards, this one admits NaN: NaN != 0.0 is true, and the quotient is then
    // simply NaN.
    return exact_float(vm, a) && exact_float(vm, b) && float_value(b) != 0.0;
}
bool floats_positive_base_guard(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // A NaN base fails, because NaN > 0.0 is false. The exponent's value is not looked at.
    return exact_float(vm, a) && exact_float(vm, b) && float_value(a) > 0.0;
}
// Two exact ints that fit machine words: the bitwise operators, `//`, `%`
// and the shifts, whose machine-word path may still decline (a zero divisor,
// a negative count, a shifted value past 64 bits).
bool word_ints_guard(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // The exact type tests come first, so int_value is read only on real ints. A bool or another
    // subclass of int fails here.
    return a->type_obj() == vm.ctx->int_type && b->type_obj() == vm.ctx->int_type &&
           int_value(a).is_small() && int_value(b).is_small();
}

// ---- actions (the operands passed their guard) ---------------------------------------

OwnedRef float_compact_int_add(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    // A compact int has at most 30 bits and converts to double exactly, so the addition is the
    // only step that rounds. The same holds for the other mixed actions.
    return new_float(float_value(a) + double(compact_unchecked(b)));
}
OwnedRef float_compact_int_subtract(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    return new_float(float_value(a) - double(compact_unchecked(b)));
}
OwnedRef float_compact_int_true_divide(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    return new_float(float_value(a) / double(compact_unchecked(b)));
}
OwnedRef float_compact_int_multiply(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    return new_float(float_value(a) * double(compact_unchecked(b)));
}
OwnedRef compact_int_float_add(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    return new_float(double(compact_unchecked(a)) + float_value(b));
}
OwnedRef compact_int_float_subtract(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    return new_float(double(compact_unchecked(a)) - float_value(b));
}
OwnedRef compact_int_float_true_divide(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    return new_float(double(compact_unchecked(a)) / float_value(b));
}
OwnedRef compact_int_float_multiply(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    return new_float(float_value(b) * double(compact_unchecked(a)));
}

OwnedRef floats_true_divide(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    return new_float(float_value(a) / float_value(b));
}
OwnedRef floats_power(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    double z;
    // The guard rules out a zero or negative base but not a result too large for a double, as in
    // 10.0 ** 400.0. The empty result leaves the error to the general path.
    if (!float_power_fast(float_value(a), float_value(b), z)) return {};
    return new_float(z);
}

// The operator number is a template argument, so int_word_op, which is always inlined, can shrink
// to its one matching case.
template <uint32_t Op>
OwnedRef word_ints_action(VirtualMachine&, ObjectHeader* a, ObjectHeader* b) {
    int64_t z;
    // The guard checks only that both values fit a word, so cases such as 7 // 0, 1 << -1 and 1 <<
    // 63 are declined here.
    if (!int_word_op(Op, int_value(a).small_value(), int_value(b).small_value(), z)) return {};
    return new_int_i64(z);
}

// The last number of a row must agree with what its action computes, and for the word rows with
// the template argument too. Rows that share a number have guards that exclude each other by exact
// type, so at most one accepts a given pair and their order does not change the answer. The word
// operators appear twice, the augmented form numbered 13 above the plain one: 2 and 15 for `//`, 6
// and 19 for `%`.
const BinaryOpExtension kBinaryOpExtensions[] = {
    {&float_compact_int_guard, &float_compact_int_add, 0},
    {&float_compact_int_guard, &float_compact_int_subtract, 10},
    {&float_nonzero_compact_int_guard, &float_compact_int_true_divide, 11},
    {&float_compact_int_guard, &float_compact_int_multiply, 5},
    {&compact_int_float_guard, &compact_int_float_add, 0},
    {&compact_int_float_guard, &compact_int_float_subtract, 10},
    {&compact_int_nonzero_float_guard, &compact_int_float_true_divide, 11},
    {&compact_int_float_guard, &compact_int_float_multiply, 5},
    {&floats_nonzero_divisor_guard, &floats_true_divide, 11},
    {&floats_positive_base_guard, &floats_power, 8},
    {&word_ints_guard, &word_ints_action<2>, 2},
    {&word_ints_guard, &word_ints_action<15>, 15},
    {&word_ints_guard, &word_ints_action<6>, 6},
    {&word_ints_guard, &word_ints_action<19>, 19},
    {&word_ints_guard, &word_ints_action<3>, 3},
    {&word_ints_guard, &word_ints_action<16>, 16},
    {&word_ints_guard, &word_ints_action<9>, 9},
    {&word_ints_guard, &word_ints_action<22>, 22},
    {&word_ints_guard, &word_ints_action<1>, 1},
    {&word_ints_guard, &word_ints_action<14>, 14},
    {&word_ints_guard, &word_ints_action<7>, 7},
    {&word_ints_guard, &word_ints_action<20>, 20},
    {&word_ints_guard, &word_ints_action<12>, 12},
    {&word_ints_guard, &word_ints_action<25>, 25},
};

}  // namespace

std::optional<int32_t> compact_int_value(VirtualMachine& vm, ObjectHeader* o) {
    if (o->type_obj() != vm.ctx->int_type) return std::nullopt;
    const BigInt& v = int_value(o);
    if (!v.is_small()) return std::nullopt;
    int64_t x = v.small_value();
    // The range is symmetric: 1073741823 and -1073741823 pass, while 1073741824 and -1073741824 do
    // not. Every accepted value therefore fits the 32-bit result.
    if (x < -kCompactLimit || x > kCompactLimit) return std::nullopt;
    return int32_t(x);
}

OwnedRef int_floor_fast_path(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                             bool remainder) {
    // No guard is needed before this call: it checks both types itself and returns null for other
    // operands.
    if (a->type_obj() != vm.ctx->int_type || b->type_obj() != vm.ctx->int_type) return {};
    const BigInt& x = int_value(a);
    const BigInt& y = int_value(b);
    if (!x.is_small() || !y.is_small()) return {};
    int64_t r;
    // C++ division truncates, so the helper corrects towards the floor: for -7 and 2 it gets
    // quotient -3 and remainder -1, and since the signs differ it returns -4 or 1.
    if (!floor_div_mod_i64(x.small_value(), y.small_value(), remainder, r)) return {};
    return new_int_i64(r);
}

const BinaryOpExtension* find_binary_op_extension(VirtualMachine& vm, uint32_t oparg,
                                                  ObjectHeader* left, ObjectHeader* right) {
    // The number is compared first, so a guard runs only for rows of the wanted operator. The
    // returned pointer refers to the constant table and is not owned by the caller.
    for (const BinaryOpExtension& e : kBinaryOpExtensions)
        if (e.oparg == oparg && e.guard(vm, left, right)) return &e;
    return nullptr;
}


bool cache_getitem_for_specialisation(ObjectHeader* cls, OwnedRef fn, uint32_t tag_seen) {
    // f points into the object that fn keeps alive, so fn must not be moved away until f is no
    // longer needed.
    auto* f = payload_of<PyFunction>(fn.get());
    if (!f) return false;
    uint32_t version = function_version(f);
    // Zero stands for "no version". A cache entry must carry a real one, so a number is requested,
    // and the store is given up if none is left to give.
    if (version == 0) {
        uint32_t fresh = next_func_version();
        if (fresh == 0) return false;
        // Another thread may have given it one meanwhile: that one stands.
        std::atomic_ref<uint32_t> slot(f->func_version);
        uint32_t expected = 0;
        // On failure the exchange writes the slot's current value into expected, so version
        // becomes the number the other thread stored and the fresh one goes unused.
        version = slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)
                      ? fresh
                      : expected;
        if (version == 0) return false;
    }
    return spec_cache_store_getitem(cls, tag_seen, std::move(fn), version);
}

}  // namespace dz
