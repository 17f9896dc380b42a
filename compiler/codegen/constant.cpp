#include "compiler/codegen/constant.h"

#include <algorithm>
#include <cstring>

#include "runtime/support/fault.h"

namespace dz {

ConstInt ConstInt::from_i64(int64_t v) {
    ConstInt r;
    if (v < 0) {
        r.negative = true;
        r.small = uint64_t(0) - uint64_t(v);
    } else {
        r.small = uint64_t(v);
    }
    return r;
}

void ConstInt::normalize() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    if (limbs.size() <= 1) {
        small = limbs.empty() ? 0 : limbs[0];
        limbs.clear();
    } else {
        small = 0;
    }
    if (limbs.empty() && small == 0) negative = false;
}

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// mag = mag * mul + add, on little-endian limbs.
void mul_add(std::vector<uint64_t>& mag, uint64_t mul, uint64_t add) {
    unsigned __int128 carry = add;
    for (uint64_t& limb : mag) {
        unsigned __int128 t = (unsigned __int128)limb * mul + carry;
        limb = uint64_t(t);
        carry = t >> 64;
    }
    if (carry) mag.push_back(uint64_t(carry));
}

// mag = mag / div, returning the remainder.
uint64_t div_small(std::vector<uint64_t>& mag, uint64_t div) {
    unsigned __int128 rem = 0;
    for (size_t i = mag.size(); i-- > 0;) {
        unsigned __int128 cur = (rem << 64) | mag[i];
        mag[i] = uint64_t(cur / div);
        rem = cur % div;
    }
    while (!mag.empty() && mag.back() == 0) mag.pop_back();
    return uint64_t(rem);
}

}  // namespace

bool ConstInt::parse(std::string_view text, unsigned radix, ConstInt& out) {
    if (radix < 2 || radix > 36) return false;
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    // Gather several digits per multiply: radix**chunk stays below 2**64.
    unsigned chunk = 1;
    uint64_t chunk_mul = radix;
    while (chunk_mul <= UINT64_MAX / radix / radix) {
        chunk_mul *= radix;
        ++chunk;
    }
    std::vector<uint64_t> mag;
    uint64_t acc = 0, mul = 1;
    unsigned n = 0;
    for (char c : text) {
        int d = digit_value(c);
        if (d >= int(radix)) return false;
        acc = acc * radix + unsigned(d);
        mul *= radix;
        if (++n == chunk) {
            mul_add(mag, mul, acc);
            acc = 0;
            mul = 1;
            n = 0;
        }
    }
    if (n) mul_add(mag, mul, acc);
    out = ConstInt{};
    out.limbs = std::move(mag);
    out.normalize();
    return true;
}

std::string ConstInt::to_decimal() const {
    std::string digits;
    if (is_small()) {
        uint64_t v = small;
        do {
            digits.push_back(char('0' + v % 10));
            v /= 10;
        } while (v);
    } else {
        std::vector<uint64_t> mag = limbs;
        const uint64_t base = 10000000000000000000ull;  // 10**19
        while (!mag.empty()) {
            uint64_t rem = div_small(mag, base);
            for (int i = 0; i < 19; ++i) {
                digits.push_back(char('0' + rem % 10));
                rem /= 10;
                if (mag.empty() && rem == 0) break;
            }
        }
    }
    if (negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

CompileConstant CompileConstant::of_slice(CompileConstant start, CompileConstant stop,
                                          CompileConstant step) {
    CompileConstant c;
    c.kind = Kind::Slice;
    c.elements.reserve(3);
    c.elements.push_back(std::move(start));
    c.elements.push_back(std::move(stop));
    c.elements.push_back(std::move(step));
    return c;
}

static bool same_bits(double a, double b) {
    uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

bool constant_eq(const CompileConstant& a, const CompileConstant& b) {
    using K = CompileConstant::Kind;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case K::Integer: return a.integer == b.integer;
        case K::Float: return same_bits(a.real, b.real);
        case K::Complex: return same_bits(a.real, b.real) && same_bits(a.imag, b.imag);
        case K::Bool: return a.boolean == b.boolean;
        case K::Str:
        case K::Bytes: return a.data == b.data;
        case K::Code: return a.code == b.code;
        case K::None:
        case K::Ellipsis: return true;
        case K::Tuple:
        case K::Slice:
        case K::Frozenset:
            // Compared element by element by the constant keys; as a plain
            // identity test only the same elements count.
            if (a.elements.size() != b.elements.size()) return false;
            bool same = true;
            maybe_grow_stack(64 * 1024, 1024 * 1024, [&] {
                for (size_t i = 0; same && i < a.elements.size(); ++i)
                    same = constant_eq(a.elements[i], b.elements[i]);
            });
            return same;
    }
    return false;
}

}  // namespace dz

#include "runtime/support/fault.h"

namespace dz {

namespace {
constexpr size_t kRedZone = 64 * 1024;
constexpr size_t kSegment = 1024 * 1024;
}  // namespace

CompileConstant::CompileConstant(const CompileConstant& o)
    : kind(o.kind), boolean(o.boolean), real(o.real), imag(o.imag), integer(o.integer), data(o.data),
      code(o.code) {
    if (o.elements.empty()) return;
    maybe_grow_stack(kRedZone, kSegment, [&] { elements = o.elements; });
}

CompileConstant& CompileConstant::operator=(const CompileConstant& o) {
    if (this != &o) {
        CompileConstant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

CompileConstant& CompileConstant::operator=(CompileConstant&& o) noexcept {
    if (this != &o) {
        CompileConstant old(std::move(*this));
        kind = o.kind;
        boolean = o.boolean;
        real = o.real;
        imag = o.imag;
        integer = std::move(o.integer);
        data = std::move(o.data);
        elements = std::move(o.elements);
        o.elements.clear();
        code = std::move(o.code);
    }
    return *this;
}

CompileConstant::~CompileConstant() {
    if (elements.empty()) return;
    // Flatten: every nested element list moves to one work list before its
    // owner goes, so no destructor below this one recurses.
    std::vector<CompileConstant> work = std::move(elements);
    while (!work.empty()) {
        CompileConstant last = std::move(work.back());
        work.pop_back();
        for (CompileConstant& e : last.elements) work.push_back(std::move(e));
        last.elements.clear();
    }
}

}  // namespace dz
