// The _operator module: every function binds exactly its positional
// arguments and forwards to one operation of the object protocol or the
// number dispatch. concat, iconcat, indexOf, countOf, length_hint and
// _compare_digest have logic of their own.
#include "modules/operator/operator_module.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/call/routines.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"
#include "types/numbers/number_ops.h"
#include "vm/eval/operators.h"

namespace dz {

// The builtin abs() (modules/builtins/numeric.cpp): operator.abs is the same code.
ObjResult builtin_abs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

namespace {

// Binds exactly n positional arguments after the module the call prepended.
VoidResult bind_fixed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, OwnedRef* out,
                      uint32_t n) {
    // Lower and upper limit are equal and include the bound arguments: for add with one bound
    // module, both are 3, one is skipped and two reach out.
    ArgBinder b(vm, args, d, n + d.bound, n + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    // out must have room for n references. A slot may stay empty when an argument is missing, so
    // callers read the slots only after finish() has reported success.
    for (uint32_t i = 0; i < n; ++i) out[i] = b.required();
    return b.finish();
}

// Defines op_<fname> for one operand. expr is pasted in after binding and may use vm and a; v owns
// the operand until the function returns, so a stays valid throughout expr.
#define DZ_OP1(fname, expr)                                                              \
    ObjResult op_##fname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) { \
        OwnedRef v[1];                                                                   \
        DZ_CHECK(bind_fixed(vm, args, d, v, 1));                                         \
        ObjectHeader* a = v[0].get();                                                    \
        return expr;                                                                     \
    }
// The two-operand form: expr also sees b. Operands keep the order of the call, which matters for
// subtraction, shifts and the like.
#define DZ_OP2(fname, expr)                                                              \
    ObjResult op_##fname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) { \
        OwnedRef v[2];                                                                   \
        DZ_CHECK(bind_fixed(vm, args, d, v, 2));                                         \
        ObjectHeader* a = v[0].get();                                                    \
        ObjectHeader* b = v[1].get();                                                    \
        return expr;                                                                     \
    }

// ---- comparisons and truth ------------------------------------------------------------

DZ_OP2(lt, object_rich_compare(vm, a, b, PyComparisonOp::Less))
DZ_OP2(le, object_rich_compare(vm, a, b, PyComparisonOp::LessOrEqual))
DZ_OP2(eq, object_rich_compare(vm, a, b, PyComparisonOp::Equal))
DZ_OP2(ne, object_rich_compare(vm, a, b, PyComparisonOp::NotEqual))
DZ_OP2(gt, object_rich_compare(vm, a, b, PyComparisonOp::Greater))
DZ_OP2(ge, object_rich_compare(vm, a, b, PyComparisonOp::GreaterOrEqual))
DZ_OP2(is_, bool_object(vm, a == b))
DZ_OP2(is_not, bool_object(vm, a != b))

// The truth value; True and False answer without a call.
CallResult<bool> truth_of(VirtualMachine& vm, ObjectHeader* a) {
    if (a == vm.ctx->true_value) return true;
    if (a == vm.ctx->false_value) return false;
    // Other objects may run their own code here, which can fail; that is why the result is a
    // CallResult and not a plain bool.
    return object_is_true(vm, a);
}

ObjResult op_truth(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef v[1];
    DZ_CHECK(bind_fixed(vm, args, d, v, 1));
    DZ_TRY(bool t, truth_of(vm, v[0].get()));
    return bool_object(vm, t);
}

ObjResult op_not_(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef v[1];
    DZ_CHECK(bind_fixed(vm, args, d, v, 1));
    // An error from the truth test leaves here, so the negation below applies only to a real
    // answer.
    DZ_TRY(bool t, truth_of(vm, v[0].get()));
    return bool_object(vm, !t);
}

// ---- arithmetic -----------------------------------------------------------------------

ObjResult op_abs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Passes args on unbound, since builtin_abs has the same signature and receives the same call
    // description.
    return builtin_abs(vm, args, d);
}
// In the list below, pow and ipow pass None as the third operand, meaning no modulus. The in-place
// operators name their operation as kOpInplaceAdd plus the plain code, so the in-place codes must
// follow the order of the plain ones, counted from add. iadd, imul and ipow go through entry
// points of their own.
DZ_OP2(add, number_add(vm, a, b))
DZ_OP2(and_, number_and(vm, a, b))
DZ_OP2(floordiv, number_floordiv(vm, a, b))
DZ_OP1(index, to_index_int(vm, a))
DZ_OP1(invert, unary_invert(vm, a))
DZ_OP2(lshift, number_lshift(vm, a, b))
DZ_OP2(mod, number_remainder(vm, a, b))
DZ_OP2(mul, number_multiply(vm, a, b))
DZ_OP2(matmul, number_matmul(vm, a, b))
DZ_OP1(neg, unary_negative(vm, a))
DZ_OP2(or_, number_or(vm, a, b))
DZ_OP1(pos, unary_positive(vm, a))
DZ_OP2(pow, number_power(vm, a, b, vm.ctx->none_value))
DZ_OP2(rshift, number_rshift(vm, a, b))
DZ_OP2(sub, number_subtract(vm, a, b))
DZ_OP2(truediv, number_truediv(vm, a, b))
DZ_OP2(xor_, number_xor(vm, a, b))

DZ_OP2(iadd, number_inplace_add(vm, a, b))
DZ_OP2(iand, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpAnd))
DZ_OP2(ifloordiv, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpFloorDivide))
DZ_OP2(ilshift, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpLshift))
DZ_OP2(imod, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpRemainder))
DZ_OP2(imul, number_inplace_multiply(vm, a, b))
DZ_OP2(imatmul, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpMatmul))
DZ_OP2(ior, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpOr))
DZ_OP2(ipow, number_inplace_power(vm, a, b, vm.ctx->none_value))
DZ_OP2(irshift, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpRshift))
DZ_OP2(isub, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpSubtract))
DZ_OP2(itruediv, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpTrueDivide))
DZ_OP2(ixor, number_inplace_op(vm, a, b, kOpInplaceAdd + kOpXor))

// ---- sequences ------------------------------------------------------------------------

// Whether `a` may be concatenated: its class has __getitem__ and it is no dict.
bool concatenable(VirtualMachine& vm, ObjectHeader* a) {
    // This test is needed because a dict has __getitem__ and would pass the lookup below.
    if (object_is_instance_of_type(a, vm.ctx->dict_type)) return false;
    // The lookup goes to the class, so a __getitem__ stored on the instance alone does not count.
    return bool(type_lookup(a->type_obj(), vm.ctx->names.__getitem__));
}

ObjResult op_concat(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef v[2];
    DZ_CHECK(bind_fixed(vm, args, d, v, 2));
    // Without this check concat(1, 2) would return 3; int has no __getitem__, so it raises a
    // TypeError. Only the left operand is tested, and a right operand that does not fit is left to
    // number_add.
    if (!concatenable(vm, v[0].get()))
        return new_type_error_owned(vm, fmt::format("{} object can't be concatenated",
                                                    type_short_name(v[0]->type_obj())));
    return number_add(vm, v[0].get(), v[1].get());
}

ObjResult op_iconcat(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef v[2];
    DZ_CHECK(bind_fixed(vm, args, d, v, 2));
    if (!concatenable(vm, v[0].get()))
        return new_type_error_owned(vm, fmt::format("'{}' object can't be concatenated",
                                                    type_short_name(v[0]->type_obj())));
    // The result has to be returned to the caller, because an immutable left operand such as a
    // tuple yields a new object instead of changing in place.
    return number_inplace_add(vm, v[0].get(), v[1].get());
}

ObjResult op_contains(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef v[2];
    DZ_CHECK(bind_fixed(vm, args, d, v, 2));
    // The container is the first operand: contains([1, 2], 2) asks whether 2 is in [1, 2].
    DZ_TRY(bool r, sequence_contains(vm, v[0].get(), v[1].get()));
    return bool_object(vm, r);
}

DZ_OP2(getitem, get_item_obj(vm, a, b))

ObjResult op_delitem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef v[2];
    DZ_CHECK(bind_fixed(vm, args, d, v, 2));
    // A failed deletion returns its error here; None is the answer only after success.
    DZ_CHECK(del_item(vm, v[0].get(), v[1].get()));
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult op_setitem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef v[3];
    DZ_CHECK(bind_fixed(vm, args, d, v, 3));
    // The operands are container, key and value, in the order of a[b] = c.
    DZ_CHECK(set_item(vm, v[0].get(), v[1].get(), v[2].get()));
    return OwnedRef::borrow(vm.ctx->none_value);
}

// Walks the iterator over `a` for items that are, or equal, `b`: the index
// of the first match (stop_at_first), else the number of matches; -1 when
// the first match was asked for and there is none.
CallResult<int64_t> scan_matches(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                 bool stop_at_first) {
    // The iterator is taken at binding: a non-iterable fails before the
    // count check of the other arguments.
    ArgBinder binder(vm, args, d, 2 + d.bound, 2 + d.bound);
    // Steps over the bound arguments by hand, as bind_fixed cannot be used here: it would take
    // both operands before the iterator is made.
    for (uint8_t k = 0; k < d.bound; ++k) binder.skip();
    OwnedRef seq = binder.required();
    OwnedRef it;
    // seq is empty when the argument is missing. That case is left for finish() to report.
    if (seq) {
        ObjResult r = get_iter(vm, seq.get());
        // The error is handed to the binder instead of being returned, so finish() remains the one
        // place where a binding failure leaves the function.
        if (r.is_err()) binder.raise(r.take_err());
        else it = r.take();
    }
    OwnedRef b = binder.required();
    // Past this check both operands were present and get_iter succeeded, so it and b are set.
    DZ_CHECK(binder.finish());
    // i is the position of the current item and count the matches so far. For the items 1, 2, 1
    // and b = 1 the first match is 0 and the count 2; for b = 3 the results are -1 and 0.
    int64_t i = 0, count = 0;
    for (;; ++i) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // An empty item marks the end of the iterator; a failure inside it has already left
        // through DZ_TRY.
        if (!item) break;
        // Identity is tried before equality, so a NaN object is found in a list that holds that
        // same object although it is unequal to itself. It also spares a comparison call.
        bool match = item.get() == b.get();
        if (!match) {
            DZ_TRY(bool eq, objects_equal(vm, b.get(), item.get()));
            match = eq;
        }
        if (!match) continue;
        // Stops without reading further, so a search for the first match can end on an endless
        // iterator. Counting has to exhaust it.
        if (stop_at_first) return i;
        ++count;
    }
    return stop_at_first ? int64_t(-1) : count;
}

ObjResult op_indexOf(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t i, scan_matches(vm, args, d, true));
    // A real index starts at 0, so the negative value can only be the mark for no match, and it
    // becomes a ValueError instead of reaching the caller.
    if (i < 0) return new_value_error(vm, "sequence.index(x): x not in sequence");
    return int_from_i64(i);
}

ObjResult op_countOf(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Zero matches is a normal answer here, so no value is singled out as in op_indexOf.
    DZ_TRY(int64_t n, scan_matches(vm, args, d, false));
    return int_from_i64(n);
}

// Builds the error and returns it as a value; the caller makes it the result of its own call.
PyErr not_integer_error(VirtualMachine& vm, ObjectHeader* o) {
    return new_type_error_owned(
        vm, fmt::format("'{}' object cannot be interpreted as an integer", type_short_name(o->type_obj())));
}

ObjResult op_length_hint(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // One operand is required and a second may follow, hence the limits 1 and 2, again raised by
    // the bound arguments.
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef obj = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    int64_t fallback = 0;
    // The default is checked before the object is asked, so a bad one raises even when the object
    // could give a hint. Without a default the fallback stays 0.
    if (dflt) {
        if (!is_int(dflt.get())) return not_integer_error(vm, dflt.get());
        // A signed machine size on the 32-bit target: any value in that
        // range, -1 (often "unknown") included, is returned as it is.
        int64_t v;
        // The conversion comes first because v has a value to compare only if it succeeded.
        // 2147483647 passes, 2147483648 raises an OverflowError.
        if (!int_to_i64(dflt.get(), v) || v < INT32_MIN || v > INT32_MAX)
            return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
        fallback = v;
    }
    DZ_TRY(int64_t hint, object_length_hint(vm, obj.get()));
    // A negative hint stands for no estimate and selects the fallback. A hint of 0 is a real
    // answer: with a default of 5 the result is still 0.
    return int_from_i64(hint < 0 ? fallback : hint);
}

// ---- _compare_digest ------------------------------------------------------------------

// True when the bytes are equal, in time that depends on the lengths only.
bool constant_time_eq(std::string_view a, std::string_view b) {
    // The only early exit. Past it both views have n bytes, so the loads below stay within both.
    if (a.size() != b.size()) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.data());
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b.data());
    size_t n = a.size(), i = 0;
    // Collects the differing bits of all positions. Nothing branches on it before the end, so the
    // place of a difference does not change the work done.
    uint32_t acc = 0;
    // Takes four bytes at a time. With n = 7 this loop covers bytes 0 to 3, the two-byte step 4
    // and 5, and the last line byte 6.
    for (; i + 4 <= n; i += 4) {
        uint32_t x, y;
        // memcpy reads the word whatever the alignment of the data, which a cast to uint32_t*
        // would not allow. Byte order is of no matter, since only equality counts.
        std::memcpy(&x, p + i, 4);
        std::memcpy(&y, q + i, 4);
        acc |= x ^ y;
    }
    // At most three bytes remain here, so one two-byte step and one single byte finish the tail.
    if (i + 2 <= n) {
        uint16_t x, y;
        std::memcpy(&x, p + i, 2);
        std::memcpy(&y, q + i, 2);
        acc |= uint32_t(x ^ y);
        i += 2;
    }
    // i is either n or n - 1 by now, so one comparison is enough.
    if (i < n) acc |= uint32_t(p[i] ^ q[i]);
    return acc == 0;
}

// One operand of _compare_digest: a str, or a contiguous bytes-like view.
struct DigestOperand {
    // Set for a str operand and empty for a buffer. op_compare_digest tells the two kinds apart by
    // this field alone.
    OwnedRef str;
    // Filled only when str is empty.
    PyBuffer view;
};

// Fills exactly one field of out on success. A str is tested first and kept as an object, so its
// text is read later, once both operands are known.
VoidResult take_digest_operand(VirtualMachine& vm, ObjectHeader* o, DigestOperand& out) {
    if (is_str(o)) {
        out.str = OwnedRef::borrow(o);
        return {};
    }
    VoidResult r = get_contiguous_buffer(vm, o, 0, out.view);
    if (r.ok()) return {};
    // The buffer error is taken out and released, because the caller is to see a TypeError naming
    // the type instead: an int operand gives "unexpected type int".
    OwnedRef dropped = r.take_err().take();
    return new_type_error_owned(vm, fmt::format("unexpected type {}", type_short_name(o->type_obj())));
}

ObjResult op_compare_digest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Each operand is converted as it is taken; surplus arguments are
    // rejected only after both conversions.
    for (uint8_t k = 0; k < d.bound; ++k) args.args.drop_front();
    DigestOperand a, b;
    // Counted after the bound arguments are dropped and before an operand is taken, so the error
    // messages name the number the caller passed.
    uint32_t given = args.npos();
    if (given < 2) {
        // A single operand is still converted, so _compare_digest(5) complains about the type and
        // _compare_digest(b'a') about the count.
        if (given >= 1) {
            OwnedRef first = args.args.take_front();
            DZ_CHECK(take_digest_operand(vm, first.get(), a));
        }
        args.clear();
        return new_type_error(vm, format_count_error(CallDescription("_compare_digest"), {2, 2}, true, given));
    }
    {
        // The second operand is taken only after the first was converted, so with two unsuitable
        // operands the error names the first.
        OwnedRef first = args.args.take_front();
        DZ_CHECK(take_digest_operand(vm, first.get(), a));
        OwnedRef second = args.args.take_front();
        DZ_CHECK(take_digest_operand(vm, second.get(), b));
    }
    if (!args.args.empty()) {
        args.clear();
        return new_type_error(vm, format_count_error(CallDescription("_compare_digest"), {2, 2}, false, given));
    }
    // Keywords are looked at last: a wrong type or a wrong count is reported before an unexpected
    // keyword.
    DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, CallDescription("_compare_digest")));
    bool equal;
    if (a.str && b.str) {
        std::string_view x = as_wtf8(a.str.get()), y = as_wtf8(b.str.get());
        // In this encoding a non-ASCII character consists of bytes from 0x80 up, so a byte scan
        // finds it. Both strings are scanned before the comparison, and strings of different
        // length raise the error as well.
        for (std::string_view s : {x, y})
            for (unsigned char c : s)
                if (c >= 0x80)
                    return new_type_error(vm, "comparing strings with non-ASCII characters is not supported");
        equal = constant_time_eq(x, y);
    } else if (a.str || b.str) {
        // Exactly one operand is a str here. Mixing the kinds is a TypeError, never a plain False.
        return new_type_error(vm, "unsupported operand types(s) or combination of types");
    } else {
        std::string_view x, y;
        // Both calls are made before either result is tested, so xb and yb tell exactly which
        // borrows have to be ended.
        bool xb = a.view.contiguous_bytes(x);
        bool yb = b.view.contiguous_bytes(y);
        // x and y are compared only if both views were obtained; otherwise the false value is
        // replaced by the error below.
        equal = xb && yb && constant_time_eq(x, y);
        // The borrows end before the error return that follows, so every path closes what it
        // opened. x and y must not be read after this.
        if (xb) a.view.end_borrow();
        if (yb) b.view.end_borrow();
        if (!xb || !yb) return new_buffer_error(vm, "non-contiguous buffer is not a bytes-like object");
    }
    return bool_object(vm, equal);
}

// Joins adjacent literals, so both parameters must be string literals. OP_DOC2("add", "Same as a +
// b.") starts with the signature line add(a, b, /), then "--" and an empty line, then the
// sentence.
#define OP_DOC2(name, sentence) name "(a, b, /)\n--\n\n" sentence
// The same layout for a single operand, for the entries flagged kOne.
#define OP_DOC1(name, sentence) name "(a, /)\n--\n\n" sentence
// For functions with exactly one operand.
constexpr uint32_t kOne = methflags::O;
// For the other functions, length_hint with its optional operand included. The number of arguments
// is checked inside the functions, by the binder or by hand.
constexpr uint32_t kFast = methflags::FASTCALL;

// The first field is the name Python code sees, and it can differ from the C++ one: op_xor_ is
// published as "xor". The text signature in the last field is written separately and has to be
// kept in line with what the function binds.
const PyMethodDef kOperatorMethods[] = {
    {"lt", &op_lt, kFast, OP_DOC2("lt", "Same as a < b.")},
    {"le", &op_le, kFast, OP_DOC2("le", "Same as a <= b.")},
    {"gt", &op_gt, kFast, OP_DOC2("gt", "Same as a > b.")},
    {"ge", &op_ge, kFast, OP_DOC2("ge", "Same as a >= b.")},
    {"eq", &op_eq, kFast, OP_DOC2("eq", "Same as a == b.")},
    {"ne", &op_ne, kFast, OP_DOC2("ne", "Same as a != b.")},
    {"not_", &op_not_, kOne, OP_DOC1("not_", "Same as not a.")},
    {"truth", &op_truth, kOne, OP_DOC1("truth", "Return True if a is true, False otherwise.")},
    {"is_", &op_is_, kFast, OP_DOC2("is_", "Same as a is b.")},
    {"is_not", &op_is_not, kFast, OP_DOC2("is_not", "Same as a is not b.")},
    {"abs", &op_abs, kOne, OP_DOC1("abs", "Same as abs(a).")},
    {"add", &op_add, kFast, OP_DOC2("add", "Same as a + b.")},
    {"and_", &op_and_, kFast, OP_DOC2("and_", "Same as a & b.")},
    {"floordiv", &op_floordiv, kFast, OP_DOC2("floordiv", "Same as a // b.")},
    {"index", &op_index, kOne, OP_DOC1("index", "Same as a.__index__()")},
    {"invert", &op_invert, kOne, OP_DOC1("invert", "Same as ~a.")},
    {"lshift", &op_lshift, kFast, OP_DOC2("lshift", "Same as a << b.")},
    {"mod", &op_mod, kFast, OP_DOC2("mod", "Same as a % b.")},
    {"mul", &op_mul, kFast, OP_DOC2("mul", "Same as a * b.")},
    {"matmul", &op_matmul, kFast, OP_DOC2("matmul", "Same as a @ b.")},
    {"neg", &op_neg, kOne, OP_DOC1("neg", "Same as -a.")},
    {"or_", &op_or_, kFast, OP_DOC2("or_", "Same as a | b.")},
    {"pos", &op_pos, kOne, OP_DOC1("pos", "Same as +a.")},
    {"pow", &op_pow, kFast, OP_DOC2("pow", "Same as a ** b.")},
    {"rshift", &op_rshift, kFast, OP_DOC2("rshift", "Same as a >> b.")},
    {"sub", &op_sub, kFast, OP_DOC2("sub", "Same as a - b.")},
    {"truediv", &op_truediv, kFast, OP_DOC2("truediv", "Same as a / b.")},
    {"xor", &op_xor_, kFast, OP_DOC2("xor", "Same as a ^ b.")},
    {"concat", &op_concat, kFast, OP_DOC2("concat", "Same as a + b, for a and b sequences.")},
    {"contains", &op_contains, kFast, OP_DOC2("contains", "Same as b in a (note reversed operands).")},
    {"countOf", &op_countOf, kFast,
     OP_DOC2("countOf", "Return the number of items in a which are, or which equal, b.")},
    {"delitem", &op_delitem, kFast, OP_DOC2("delitem", "Same as del a[b].")},
    {"getitem", &op_getitem, kFast, OP_DOC2("getitem", "Same as a[b].")},
    {"indexOf", &op_indexOf, kFast, OP_DOC2("indexOf", "Return the first index of b in a.")},
    {"setitem", &op_setitem, kFast, "setitem(a, b, c, /)\n--\n\nSame as a[b] = c."},
    {"length_hint", &op_length_hint, kFast,
     "length_hint(obj, default, /)\n--\n\n"
     "Return an estimate of the number of items in obj.\n\n"
     "This is useful for presizing containers when building from an iterable.\n\n"
     "If the object supports len(), the result will be exact.\n"
     "Otherwise, it may over- or under-estimate by an arbitrary amount.\n"
     "The result will be an integer >= 0."},
    {"iadd", &op_iadd, kFast, OP_DOC2("iadd", "Same as a += b.")},
    {"iand", &op_iand, kFast, OP_DOC2("iand", "Same as a &= b.")},
    {"iconcat", &op_iconcat, kFast, OP_DOC2("iconcat", "Same as a += b, for a and b sequences.")},
    {"ifloordiv", &op_ifloordiv, kFast, OP_DOC2("ifloordiv", "Same as a //= b.")},
    {"ilshift", &op_ilshift, kFast, OP_DOC2("ilshift", "Same as a <<= b.")},
    {"imod", &op_imod, kFast, OP_DOC2("imod", "Same as a %= b.")},
    {"imul", &op_imul, kFast, OP_DOC2("imul", "Same as a *= b.")},
    {"imatmul", &op_imatmul, kFast, OP_DOC2("imatmul", "Same as a @= b.")},
    {"ior", &op_ior, kFast, OP_DOC2("ior", "Same as a |= b.")},
    {"ipow", &op_ipow, kFast, OP_DOC2("ipow", "Same as a **= b.")},
    {"irshift", &op_irshift, kFast, OP_DOC2("irshift", "Same as a >>= b.")},
    {"isub", &op_isub, kFast, OP_DOC2("isub", "Same as a -= b.")},
    {"itruediv", &op_itruediv, kFast, OP_DOC2("itruediv", "Same as a /= b.")},
    {"ixor", &op_ixor, kFast, OP_DOC2("ixor", "Same as a ^= b.")},
    {"_compare_digest", &op_compare_digest, kFast,
     "_compare_digest(a, b, /)\n--\n\n"
     "Return 'a == b'.\n\n"
     "This function uses an approach designed to prevent\n"
     "timing analysis, making it appropriate for cryptography.\n\n"
     "a and b must both be of the same type: either str (ASCII only),\n"
     "or any bytes-like object.\n\n"
     "Note: If a and b are of different lengths, or if an error occurs,\n"
     "a timing attack could theoretically reveal information about the\n"
     "types and lengths of a and b--but not their values."},
};
// Catches an entry lost or added by accident. A deliberate change to the table has to change this
// number too.
static_assert(std::size(kOperatorMethods) == 51);

// Publishes a class under its short name, with __module__ "_operator" when
// the class has no str __module__ of its own.
VoidResult publish_class(VirtualMachine& vm, ObjectHeader* module, ObjectHeader* cls, const char* name) {
    ObjectHeader* key = intern_str("__module__");
    // Asks for the attribute of the class itself, so an inherited __module__ does not count as its
    // own.
    OwnedRef own = type_own_attr_get(cls, key);
    if (!own || !is_str(own.get())) type_set_attr(cls, key, new_str("_operator"));
    // The name on the module is the short one, "attrgetter", not the dotted name given when the
    // class was created.
    return set_attr(vm, module, intern_str(name), cls);
}

VoidResult operator_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    // Calling the three functions creates the classes if nothing has done so yet. Running this
    // again for another module object publishes the same class objects, as they are kept in
    // statics. A failure to publish ends in fatal_fault and is not returned as an error.
    for (auto [cls, name] : {std::pair{attrgetter_class(), "attrgetter"}, std::pair{itemgetter_class(), "itemgetter"},
                             std::pair{methodcaller_class(), "methodcaller"}})
        if (publish_class(vm, module, cls, name).is_err()) fatal_fault("_operator: the module could not be set up");
    return {};
}

}  // namespace

// The entry count is computed from the table, so it follows a change there by itself.
// operator_module_exec adds the classes, which are not part of the function table.
const PyModuleDef kOperatorModuleDef = {
    "_operator", kOperatorMethods, static_cast<uint32_t>(std::size(kOperatorMethods)),
    "Operator interface.\n\n"
    "This module exports a set of functions corresponding to the intrinsic\n"
    "operators of Python.  For example, operator.add(x, y)\n"
    "is equivalent to the expression x+y.  The function names are those\n"
    "used for special methods; variants without leading and trailing\n"
    "'__' are also provided for convenience.",
    nullptr, &operator_module_exec};

}  // namespace dz
