/*
 * Evaluates operators on compile-time constants and returns the resulting constant, or an empty
 * optional when the operation has to stay in the generated code. The binary entry point picks a
 * path from the operator number and the kinds of both operands: subscripts, integers, floats,
 * complex numbers or sequences. Results that could grow large, such as products, shifts, powers
 * and repeats, are checked against size limits before they are built. Operands are only read and
 * no state survives a call, so calls may come in any order.
 */
#include "compiler/codegen/fold/fold.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "types/numbers/kernel/bigint.h"
#include "types/numbers/kernel/complex_ops.h"
#include "types/numbers/kernel/float_ops.h"

namespace dz {

namespace {

using K = CompileConstant::Kind;
using Folded = std::optional<CompileConstant>;

// These numbers are compared directly with the op argument of fold_binary_op. Operators without a
// case in the helper that receives them, such as kMatMul, end in a default branch and are not
// folded.
enum : unsigned {
    kAdd = 0, kAnd = 1, kFloorDiv = 2, kLShift = 3, kMatMul = 4, kMul = 5, kRem = 6, kOr = 7,
    kPow = 8, kRShift = 9, kSub = 10, kTrueDiv = 11, kXor = 12, kSubscript = 26
};

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
// Lengths of folded sequences stay within what the 32-bit target can index.
constexpr uint64_t kMaxSequenceLength = uint64_t(std::numeric_limits<int32_t>::max());

Folded of_int(BigInt v) { return CompileConstant::of_int(std::move(v)); }

// Used where an infinite or NaN result must not become a constant. Sums, products and quotients in
// fold_float bypass it and may fold to infinity.
Folded of_finite_float(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    return CompileConstant::of_float(d);
}

Folded of_finite_complex(ComplexValue c) {
    if (!std::isfinite(c.re) || !std::isfinite(c.im)) return std::nullopt;
    return CompileConstant::of_complex(c.re, c.im);
}

// The value clamped to the signed 64-bit range.
int64_t saturate_i64(const BigInt& v) {
    int64_t out;
    // A value too large for 64 bits keeps only its sign: 2^70 becomes kI64Max and -2^70 becomes
    // kI64Min. Slice bounds and indexes can take this, since both lie far beyond either end of a
    // sequence.
    if (v.get_i64(out)) return out;
    return v.is_negative() ? kI64Min : kI64Max;
}

// ---- Integers ---------------------------------------------------------------

Folded fold_int(const BigInt& a, const BigInt& b, unsigned op) {
    BigInt out;
    switch (op) {
        case kAdd: return of_int(add(a, b));
        case kSub: return of_int(sub(a, b));
        case kAnd: return of_int(bit_and(a, b));
        case kOr: return of_int(bit_or(a, b));
        case kXor: return of_int(bit_xor(a, b));
        case kMul:
            // Zero is settled before the size check, so 0 times an integer of any length still
            // folds.
            if (a.is_zero() || b.is_zero()) return of_int(BigInt(0));
            // A product never has more bits than its factors together, so this bounds the result
            // before the work is done. The bound can be one bit too high: 2 * 2 counts as 2 + 2 =
            // 4 bits, while 4 needs 3.
            if (a.bit_length() + b.bit_length() > kFoldMaxIntBits) return std::nullopt;
            if (!mul(a, b, out)) return std::nullopt;
            return of_int(std::move(out));
        case kFloorDiv:
        case kRem:
            if (b.is_zero()) return std::nullopt;
            // Only the requested half is asked for; the other output pointer is null.
            if (!floor_divmod(a, b, op == kFloorDiv ? &out : nullptr, op == kRem ? &out : nullptr))
                return std::nullopt;
            return of_int(std::move(out));
        case kTrueDiv: {
            double d;
            if (b.is_zero() || !true_divide(a, b, d)) return std::nullopt;
            return of_finite_float(d);
        }
        case kLShift: {
            uint32_t count;
            // The count is limited even when a is zero, so 0 << 5 folds to 0 but 0 shifted by a
            // huge count does not.
            if (!b.get_u32(count) || count > kFoldMaxIntBits) return std::nullopt;
            if (a.is_zero()) return of_int(BigInt(0));
            // For a non-zero a this sum is the exact length of the result: 1 << 3 gives 1 + 3 = 4
            // bits, and 8 has 4 bits.
            if (a.bit_length() + count > kFoldMaxIntBits) return std::nullopt;
            if (!lshift(a, b, out)) return std::nullopt;
            return of_int(std::move(out));
        }
        case kRShift: {
            uint32_t count;
            // Here count serves only as a range check, as rshift takes b itself. No size limit is
            // needed because a right shift cannot lengthen the value.
            if (!b.get_u32(count) || !rshift(a, b, out)) return std::nullopt;
            return of_int(std::move(out));
        }
        case kPow: {
            double f = 0.0;
            bool is_float = false;
            if (!b.is_negative()) {
                uint32_t e;
                if (!b.get_u32(e)) return std::nullopt;
                // This test must come before the division by e below. It also precedes the
                // zero-base test, so 0 ** 0 gives 1.
                if (e == 0) return of_int(BigInt(1));
                if (a.is_zero()) return of_int(BigInt(0));
                // The result has at most bit_length * e bits; dividing the limit instead of
                // multiplying avoids overflow. For 3 ** 4 the bound is 2 * 4 = 8 bits, and 81
                // needs 7. Once e exceeds the limit the quotient is 0, so even 1 ** e is left
                // unfolded.
                if (a.bit_length() > kFoldMaxIntBits / e) return std::nullopt;
            } else if (a.is_zero()) {
                // Zero to a negative power is a division by zero, so it is not folded.
                return std::nullopt;
            }
            // The answer arrives either in out or, when is_float is set, in f; only the float form
            // needs the finiteness check.
            if (!pow(a, b, out, f, is_float)) return std::nullopt;
            if (is_float) return of_finite_float(f);
            return of_int(std::move(out));
        }
        default: return std::nullopt;
    }
}

// ---- Floats -----------------------------------------------------------------

Folded fold_float(double a, double b, unsigned op) {
    // Addition, subtraction and multiplication keep whatever IEEE arithmetic gives, so 1e308 *
    // 10.0 folds to infinity. Powers are stricter and fold only when finite.
    switch (op) {
        case kAdd: return CompileConstant::of_float(a + b);
        case kSub: return CompileConstant::of_float(a - b);
        case kMul: return CompileConstant::of_float(a * b);
        case kTrueDiv:
            // Matches -0.0 as well, since the two zeros compare equal.
            if (b == 0.0) return std::nullopt;
            return CompileConstant::of_float(a / b);
        case kFloorDiv:
        case kRem: {
            double q, m;
            if (!float_divmod(a, b, &q, &m)) return std::nullopt;
            return CompileConstant::of_float(op == kFloorDiv ? q : m);
        }
        case kPow: {
            FloatPowResult r = float_pow(a, b);
            if (!r.status) return std::nullopt;
            // When the power is complex, value holds its real part and imag the imaginary part.
            if (r.is_complex) return of_finite_complex({r.value, r.imag});
            return of_finite_float(r.value);
        }
        default: return std::nullopt;
    }
}

// ---- Complex numbers ----------------------------------------------------------

// An operand of a complex operation: a complex number, or a real number that
// takes part as a real (mixed-mode arithmetic: a real operand acts on the real
// part only, so the imaginary part keeps its sign).
struct ComplexOperand {
    ComplexValue v;
    // Set for int and float operands, whose v.im is 0.0. The mixed arithmetic receives this flag,
    // while complex_pow sees only v and so reads that zero.
    bool real;
};

Folded fold_complex(ComplexOperand a, ComplexOperand b, unsigned op) {
    ComplexValue r;
    // Translates the operator into the numbering passed to complex_mixed_arith: 0 add, 1 subtract,
    // 2 multiply, 3 divide. The value 4 marks everything else, of which only kPow is folded; floor
    // division, remainder and the bitwise operators are not.
    unsigned arith = op == kAdd ? 0 : op == kSub ? 1 : op == kMul ? 2 : op == kTrueDiv ? 3 : 4;
    if (arith < 4) {
        if (!complex_mixed_arith(arith, a.v, a.real, b.v, b.real, r)) return std::nullopt;
        return of_finite_complex(r);
    }
    switch (op) {
        case kPow:
            if (!complex_pow(a.v, b.v, r)) return std::nullopt;
            return of_finite_complex(r);
        default: return std::nullopt;
    }
}

// Int, float or complex operands; at least one of them is not an int.
Folded fold_mixed_number(const CompileConstant& a, const CompileConstant& b, unsigned op) {
    // Returns false when an integer cannot be converted to a double, which leaves the whole
    // operation unfolded.
    auto to_operand = [](const CompileConstant& c, ComplexOperand& out) {
        if (c.kind == K::Complex) {
            out = {{c.real, c.imag}, false};
            return true;
        }
        out.real = true;
        out.v.im = 0.0;
        if (c.kind == K::Float) {
            out.v.re = c.real;
            return true;
        }
        return const_int_to_double(c.integer, out.v.re);
    };
    ComplexOperand x, y;
    if (!to_operand(a, x) || !to_operand(b, y)) return std::nullopt;
    // With no complex operand the values are plain doubles, so 1 + 2.5 is computed as 1.0 + 2.5.
    // Pairs of integers never get here; fold_binary_op sends them to fold_int to keep them exact.
    if (x.real && y.real) return fold_float(x.v.re, y.v.re, op);
    return fold_complex(x, y, op);
}

bool is_number(K k) { return k == K::Integer || k == K::Float || k == K::Complex; }

// ---- Sequences ----------------------------------------------------------------

size_t str_char_count(const std::string& s) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
    // once through its lead byte. The bytes C3 A9 count as one character.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Items of a tuple counted through every nested tuple: its length plus the
// totals of its tuple elements. Stops counting once `limit` is passed.
uint64_t total_items(const CompileConstant& tuple, uint64_t limit) {
    uint64_t total = 0;
    // An explicit work list replaces recursion, so deep nesting does not use up the call stack.
    // For ((1, 2), 3) the outer tuple adds 2 and the inner one 2, giving 4. A result above limit
    // means only that the limit was passed, not the full total.
    std::vector<const CompileConstant*> work{&tuple};
    while (!work.empty() && total <= limit) {
        const CompileConstant* t = work.back();
        work.pop_back();
        total += t->elements.size();
        for (const CompileConstant& e : t->elements)
            if (e.kind == K::Tuple) work.push_back(&e);
    }
    return total;
}

// Takes the sequence first, whichever side of the operator it stood on. A negative count folds
// only for an empty sequence; for others it is left to run time.
Folded repeat(const CompileConstant& seq, const BigInt& count) {
    if (seq.kind == K::Tuple) {
        size_t len = seq.elements.size();
        if (len == 0) {
            // The run-time repeat still converts the count to an index.
            int32_t n;
            if (!count.get_i32(n)) return std::nullopt;
            return CompileConstant::of_tuple({});
        }
        uint32_t n;
        // Same test as n * len > kFoldMaxCollectionSize, written as a division so that it cannot
        // overflow. The len == 0 case has already returned, so the divisor is not zero.
        if (!count.get_u32(n) || n > kFoldMaxCollectionSize / len) return std::nullopt;
        // Nested items are copied n times too, so the total for one copy must fit in the limit
        // divided by n. The n != 0 test guards that division; a count of 0 goes on to build an
        // empty tuple.
        if (n != 0 && total_items(seq, kFoldMaxTotalItems / n) > kFoldMaxTotalItems / n)
            return std::nullopt;
        std::vector<CompileConstant> items;
        items.reserve(len * n);
        for (uint32_t i = 0; i < n; ++i)
            for (const CompileConstant& e : seq.elements) items.push_back(e);
        return CompileConstant::of_tuple(std::move(items));
    }
    int32_t n;
    if (!count.get_i32(n)) return std::nullopt;
    // The size limit counts characters for a string and bytes for a bytes value, while the buffer
    // below is reserved in bytes for both.
    size_t len = seq.kind == K::Str ? str_char_count(seq.data) : seq.data.size();
    std::string out;
    if (len != 0) {
        if (n < 0 || uint64_t(n) > kFoldMaxStrSize / len) return std::nullopt;
        out.reserve(seq.data.size() * size_t(n));
        for (int32_t i = 0; i < n; ++i) out += seq.data;
    }
    CompileConstant r;
    r.kind = seq.kind;
    r.data = std::move(out);
    return r;
}

// Both operands must be of the same kind, Tuple, Str or Bytes, which fold_binary_op checks first.
Folded concat(const CompileConstant& a, const CompileConstant& b) {
    if (a.kind == K::Tuple) {
        if (uint64_t(a.elements.size()) + b.elements.size() > kMaxSequenceLength) return std::nullopt;
        std::vector<CompileConstant> items;
        items.reserve(a.elements.size() + b.elements.size());
        for (const CompileConstant& e : a.elements) items.push_back(e);
        for (const CompileConstant& e : b.elements) items.push_back(e);
        return CompileConstant::of_tuple(std::move(items));
    }
    // For strings this compares bytes, which are never fewer than the characters, so the character
    // length stays within the limit too.
    if (uint64_t(a.data.size()) + b.data.size() > kMaxSequenceLength) return std::nullopt;
    CompileConstant r;
    r.kind = a.kind;
    r.data.reserve(a.data.size() + b.data.size());
    r.data = a.data;
    r.data += b.data;
    return r;
}

// ---- Subscripts -----------------------------------------------------------------

// Positions selected by a slice over a sequence of `len` items.
struct SliceRange {
    // The positions are start, start + step and so on, count of them. With count 0, start may lie
    // outside the sequence and must not be used.
    int64_t start, step, count;
};

// None reports an absent bound and leaves out untouched. A kind other than None, Bool or Integer
// returns false, and the slice is not folded.
bool slice_bound(const CompileConstant& c, bool& present, int64_t& out) {
    present = true;
    switch (c.kind) {
        case K::None: present = false; return true;
        case K::Bool: out = c.boolean; return true;
        case K::Integer: out = saturate_i64(c.integer); return true;
        default: return false;
    }
}

bool adjust_slice(const CompileConstant& slice, int64_t len, SliceRange& r) {
    bool has_start, has_stop, has_step;
    int64_t start = 0, stop = 0, step = 1;
    if (slice.elements.size() != 3 || !slice_bound(slice.elements[0], has_start, start) ||
        !slice_bound(slice.elements[1], has_stop, stop) ||
        !slice_bound(slice.elements[2], has_step, step))
        return false;
    if (!has_step) step = 1;
    if (step == 0) return false;
    // The count below negates step, and -kI64Min does not fit in 64 bits.
    if (step < -kI64Max) step = -kI64Max;
    // Negative bounds count from the end, then everything is clamped to the edge that suits the
    // direction. With len 5, -2 becomes 3; -9 becomes 0 going forward or -1 going backward; 9
    // becomes 5 or 4.
    auto adjust = [&](bool present, int64_t v, int64_t absent_value) {
        if (!present) return absent_value;
        if (v < 0) {
            v += len;
            if (v < 0) v = step < 0 ? -1 : 0;
        } else if (v >= len) {
            v = step < 0 ? len - 1 : len;
        }
        return v;
    };
    start = adjust(has_start, start, step < 0 ? len - 1 : 0);
    // An absent stop going backward is -1, meaning just before the first item. The lambda returns
    // it as is; an explicit -1 would have len added and mean the last item.
    stop = adjust(has_stop, stop, step < 0 ? -1 : len);
    r.start = start;
    r.step = step;
    // Rounds the distance up to whole steps. With len 5 and step 2, 0 to 5 gives (5 - 0 - 1) / 2 +
    // 1 = 3 items: 0, 2, 4. With step -2, 4 to -1 gives (4 + 1 - 1) / 2 + 1 = 3 items: 4, 2, 0.
    if (step < 0)
        r.count = stop < start ? (start - stop - 1) / (-step) + 1 : 0;
    else
        r.count = start < stop ? (stop - start - 1) / step + 1 : 0;
    return true;
}

bool index_in(const CompileConstant& index, int64_t len, int64_t& out) {
    if (index.kind == K::Bool)
        out = index.boolean;
    else
        out = saturate_i64(index.integer);
    // One wrap from the end is allowed: with len 5, -1 becomes 4, while -6 becomes -1 and is
    // rejected. Out-of-range indexes are left to run time, not clamped as slice bounds are.
    if (out < 0) out += len;
    return out >= 0 && out < len;
}

// True when the text holds a lone surrogate or U+FFFD: such strings are left
// to run time.
bool has_replacement_char(const std::string& s) {
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        auto b0 = static_cast<unsigned char>(s[i]);
        auto b1 = static_cast<unsigned char>(s[i + 1]);
        auto b2 = static_cast<unsigned char>(s[i + 2]);
        // Surrogates U+D800 to U+DFFF would encode as ED followed by a byte of A0 or more; EF BF
        // BD is U+FFFD.
        if (b0 == 0xED && b1 >= 0xA0) return true;
        if (b0 == 0xEF && b1 == 0xBF && b2 == 0xBD) return true;
    }
    return false;
}

Folded fold_subscript(const CompileConstant& container, const CompileConstant& index) {
    bool by_index = index.kind == K::Integer || index.kind == K::Bool;
    if (!by_index && index.kind != K::Slice) return std::nullopt;
    switch (container.kind) {
        case K::Tuple: {
            auto len = int64_t(container.elements.size());
            int64_t i;
            if (by_index) {
                if (!index_in(index, len, i)) return std::nullopt;
                return container.elements[size_t(i)];
            }
            SliceRange r;
            if (!adjust_slice(index, len, r)) return std::nullopt;
            std::vector<CompileConstant> items;
            items.reserve(size_t(r.count));
            for (int64_t k = 0, p = r.start; k < r.count; ++k, p += r.step)
                items.push_back(container.elements[size_t(p)]);
            return CompileConstant::of_tuple(std::move(items));
        }
        case K::Bytes: {
            auto len = int64_t(container.data.size());
            int64_t i;
            if (by_index) {
                if (!index_in(index, len, i)) return std::nullopt;
                // Indexing bytes yields an integer, whereas slicing yields bytes. The unsigned
                // cast keeps byte FF at 255 where plain char is signed.
                return of_int(BigInt(int64_t(static_cast<unsigned char>(container.data[size_t(i)]))));
            }
            SliceRange r;
            if (!adjust_slice(index, len, r)) return std::nullopt;
            std::string out;
            out.reserve(size_t(r.count));
            for (int64_t k = 0, p = r.start; k < r.count; ++k, p += r.step)
                out += container.data[size_t(p)];
            return CompileConstant::of_bytes(std::move(out));
        }
        case K::Str: {
            const std::string& s = container.data;
            if (has_replacement_char(s)) return std::nullopt;
            // Byte offset of every character, and the end.
            std::vector<size_t> starts;
            starts.reserve(s.size() + 1);
            for (size_t b = 0; b < s.size(); ++b)
                if ((static_cast<unsigned char>(s[b]) & 0xC0) != 0x80) starts.push_back(b);
            auto len = int64_t(starts.size());
            // The end offset is added after len is taken, so it is not counted as a character but
            // gives the last one its end. For the bytes 61 C3 A9, starts is 0, 1, 3 and character
            // 1 spans two bytes from offset 1.
            starts.push_back(s.size());
            auto char_at = [&](int64_t p) {
                return std::string_view(s).substr(starts[size_t(p)],
                                                  starts[size_t(p) + 1] - starts[size_t(p)]);
            };
            int64_t i;
            if (by_index) {
                if (!index_in(index, len, i)) return std::nullopt;
                return CompileConstant::of_str(std::string(char_at(i)));
            }
            SliceRange r;
            if (!adjust_slice(index, len, r)) return std::nullopt;
            std::string out;
            for (int64_t k = 0, p = r.start; k < r.count; ++k, p += r.step) out += char_at(p);
            return CompileConstant::of_str(std::move(out));
        }
        default: return std::nullopt;
    }
}

}  // namespace

bool const_int_to_double(const ConstInt& v, double& out) { return bool(v.to_double(out)); }

bool constant_truth(const CompileConstant& c) {
    switch (c.kind) {
        case K::None: return false;
        case K::Bool: return c.boolean;
        case K::Integer: return !c.integer.is_zero();
        // Negative zero is false, and NaN is true because it compares unequal to 0.0.
        case K::Float: return c.real != 0.0;
        case K::Complex: return c.real != 0.0 || c.imag != 0.0;
        case K::Str:
        case K::Bytes: return !c.data.empty();
        case K::Tuple:
        case K::Frozenset: return !c.elements.empty();
        case K::Code:
        case K::Slice:
        case K::Ellipsis: return true;
    }
    return true;
}

std::optional<CompileConstant> fold_binary_op(const CompileConstant& left,
                                              const CompileConstant& right, unsigned op) {
    // Has to precede the range check, as kSubscript is larger than kXor.
    if (op == kSubscript) return fold_subscript(left, right);
    if (op > kXor) return std::nullopt;

    // Booleans take part as the integers 0 and 1, except in the logical
    // operators between two booleans, whose result stays a boolean.
    bool lb = left.kind == K::Bool, rb = right.kind == K::Bool;
    if (lb || rb) {
        if (lb && rb) {
            if (op == kAnd) return CompileConstant::of_bool(left.boolean && right.boolean);
            if (op == kOr) return CompileConstant::of_bool(left.boolean || right.boolean);
            if (op == kXor) return CompileConstant::of_bool(left.boolean != right.boolean);
        } else if ((lb ? right : left).kind != K::Integer) {
            // A boolean folds only with another boolean or an integer, so True + 1.5 and True *
            // "a" stay unfolded.
            return std::nullopt;
        }
        // Results from here on are integers: True + True is 2, and True & 3 is 1.
        BigInt a = lb ? BigInt(int64_t(left.boolean)) : left.integer;
        BigInt b = rb ? BigInt(int64_t(right.boolean)) : right.integer;
        return fold_int(a, b, op);
    }

    if (is_number(left.kind) && is_number(right.kind)) {
        if (left.kind == K::Integer && right.kind == K::Integer)
            return fold_int(left.integer, right.integer, op);
        return fold_mixed_number(left, right, op);
    }

    if (op == kAdd && left.kind == right.kind &&
        (left.kind == K::Str || left.kind == K::Bytes || left.kind == K::Tuple))
        return concat(left, right);

    if (op == kMul) {
        auto is_seq = [](K k) { return k == K::Str || k == K::Bytes || k == K::Tuple; };
        // Sequence and count may stand in either order; repeat gets the sequence first both times.
        if (is_seq(left.kind) && right.kind == K::Integer) return repeat(left, right.integer);
        if (left.kind == K::Integer && is_seq(right.kind)) return repeat(right, left.integer);
    }
    return std::nullopt;
}

std::optional<CompileConstant> fold_unary_op(UnaryFold op, const CompileConstant& c) {
    switch (op) {
        case UnaryFold::Negative:
            switch (c.kind) {
                case K::Integer: return of_int(neg(c.integer));
                case K::Bool: return of_int(BigInt(c.boolean ? -1 : 0));
                case K::Float: return CompileConstant::of_float(-c.real);
                case K::Complex: return CompileConstant::of_complex(-c.real, -c.imag);
                default: return std::nullopt;
            }
        case UnaryFold::Positive:
            switch (c.kind) {
                case K::Integer:
                case K::Float:
                case K::Complex: return c;
                case K::Bool: return of_int(BigInt(int64_t(c.boolean)));
                default: return std::nullopt;
            }
        case UnaryFold::Invert:
            // Inverting a boolean is not folded, although negating one is.
            if (c.kind == K::Integer) return of_int(invert(c.integer));
            return std::nullopt;
        // Accepts constants of every kind and gives a boolean, using the same truth rules as
        // constant_truth.
        case UnaryFold::Not: return CompileConstant::of_bool(!constant_truth(c));
    }
    return std::nullopt;
}

}  // namespace dz
