// BigInt arithmetic: inline 64-bit fast paths with GMP behind them.
#include "types/numbers/kernel/bigint.h"

#include <gmp.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "runtime/support/fault.h"
#include "types/numbers/kernel/bigint_impl.h"
#include "types/numbers/kernel/float_ops.h"
#include "runtime/support/memory_reserve.h"

namespace dz {

// Keeps an integer either inline as an int64_t or as a GMP number in the same 16 bytes, and does
// arithmetic, conversion and hashing on both forms. Most operations try native words first; on
// overflow or with a big operand they view the operands as GMP numbers, compute into a temporary
// and pass it to BigIntAccess::take. take returns to the inline form whenever the result fits, so
// a big value lies outside the int64_t range, and compare and the narrowing getters depend on
// that. Operations that can fail report a NumStatus.
static_assert(sizeof(BigIntAccess::MpzLayout) == sizeof(__mpz_struct));
// take and the move operations copy the number's header as raw bytes, so the mirrored layout has
// to agree with GMP's field by field.
static_assert(offsetof(BigIntAccess::MpzLayout, size) == offsetof(__mpz_struct, _mp_size));
static_assert(offsetof(BigIntAccess::MpzLayout, d) == offsetof(__mpz_struct, _mp_d));
// The limb pointer lies past a small value: its being null marks the value small.
static_assert(offsetof(BigIntAccess::MpzLayout, d) >= sizeof(int64_t));
static_assert(sizeof(BigInt) == 16);

// ---- GMP allocation ----------------------------------------------------------
// GMP cannot report an allocation failure; results are size-checked before
// they are computed, so a failure here is an internal fault.
namespace {
void* gmp_alloc(size_t n) {
    void* p = reserve_malloc(n);
    if (!p) fatal_fault("gmp allocation failed");
    return p;
}
void* gmp_realloc(void* p, size_t, size_t n) {
    void* q = reserve_realloc(p, n);
    if (!q) fatal_fault("gmp allocation failed");
    return q;
}
void gmp_free(void* p, size_t) { std::free(p); }

// The constructor of the static object below installs the allocators during static initialization.
// GMP must not have allocated anything by then, since a block from its default functions would
// later be resized or freed by these.
struct GmpAllocInstaller {
    GmpAllocInstaller() { mp_set_memory_functions(gmp_alloc, gmp_realloc, gmp_free); }
} gmp_alloc_installer;
}  // namespace

std::string NumStatus::message() const {
    // A status without text gives an empty message.
    if (!text) return std::string();
    // The string argument always fills the first placeholder and arg0 the second, so a text that
    // uses both must name them in that order.
    if (str_arg) {
        if (nargs == 0) return fmt::format(fmt::runtime(text), str_arg);
        return fmt::format(fmt::runtime(text), str_arg, arg0);
    }
    // The text is known only at run time, so fmt cannot check it when compiling. Its placeholders
    // must match nargs, because fmt throws when an argument is missing.
    if (nargs == 1) return fmt::format(fmt::runtime(text), arg0);
    if (nargs == 2) return fmt::format(fmt::runtime(text), arg0, arg1);
    // Without arguments the text is returned as it stands, so braces in it are not treated as
    // placeholders.
    return std::string(text);
}

// ---- Helpers shared with the text and float sources ------------------------

void MpzView::init(int64_t v) {
    // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude 2^63 has no int64_t
    // form.
    uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    init_mag(mag, v < 0);
}

void MpzView::init_mag(uint64_t mag, bool negative) {
    mp_size_t n;
#if GMP_NUMB_BITS == 64
    limbs[0] = mag;
    n = mag ? 1 : 0;
#else
    limbs[0] = mp_limb_t(mag);
    limbs[1] = mp_limb_t(mag >> 32);
    n = limbs[1] ? 2 : (limbs[0] ? 1 : 0);
#endif
    // Makes a read-only number that points at limbs without copying them. The view has to outlive
    // each use of ptr, and GMP must not be asked to write to it. A negative count is how GMP marks
    // a negative number.
    ptr = mpz_roinit_n(&tmp, limbs, negative ? -n : n);
}

void mpz_set_u64(mpz_ptr z, uint64_t u) {
#if GMP_NUMB_BITS == 64
    mpz_set_ui(z, u);
#else
    // Builds the value from two 32-bit halves, the high one first so that the shift makes room for
    // the low one.
    mpz_set_ui(z, static_cast<unsigned long>(u >> 32));
    mpz_mul_2exp(z, z, 32);
    mpz_add_ui(z, z, static_cast<unsigned long>(u & 0xffffffffu));
#endif
}

uint64_t mpz_low_u64(mpz_srcptr z) {
#if GMP_NUMB_BITS == 64
    return mpz_getlimbn(z, 0);
#else
    // Reads the magnitude and ignores the sign. mpz_getlimbn gives 0 past the last limb, so a
    // one-limb number needs no special case.
    return uint64_t(mpz_getlimbn(z, 0)) | (uint64_t(mpz_getlimbn(z, 1)) << 32);
#endif
}

bool mpz_get_i64(mpz_srcptr z, int64_t& out) {
    // Beyond 64 bits the low word alone would misstate the value, so the size is tested before it
    // is read.
    if (mpz_sizeinbase(z, 2) > 64) return false;
    uint64_t mag = mpz_low_u64(z);
    if (mpz_sgn(z) >= 0) {
        if (mag > uint64_t(INT64_MAX)) return false;
        out = int64_t(mag);
    } else {
        // The negative side reaches one further: magnitude 2^63 is accepted and becomes INT64_MIN,
        // while +2^63 is refused above.
        if (mag > uint64_t(INT64_MAX) + 1) return false;
        out = int64_t(uint64_t(0) - mag);
    }
    return true;
}

void BigIntAccess::take(BigInt& out, mpz_ptr z) {
    int64_t v;
    // A result that fits goes inline even if its operands were big, as in 2^63 - 1 computed from a
    // big 2^63. Here z keeps its limbs, and its owner still clears them.
    if (mpz_get_i64(z, v)) {
        out = BigInt(v);
        return;
    }
    // The old limbs of out must be freed before the header copy overwrites the only pointer to
    // them. From then on out owns the limbs of z.
    if (out.big()) out.release();
    std::memcpy(&out.z_, z, sizeof(__mpz_struct));
    mpz_init(z);   // leaves z empty for its owner's mpz_clear (no allocation)
}

// ---- Construction, copy, release ------------------------------------------

BigInt BigInt::from_u64(uint64_t mag, bool negative) {
    if (mag <= uint64_t(INT64_MAX)) return BigInt(negative ? -int64_t(mag) : int64_t(mag));
    // The magnitude 2^63 is inline only when negative. Making it a GMP number would break the rule
    // that big values lie outside int64_t.
    if (negative && mag == uint64_t(INT64_MAX) + 1) return BigInt(INT64_MIN);
    BigInt r;
    mpz_ptr z = BigIntAccess::z(r);
    // r still holds an inline zero, so the storage must be initialised as a GMP number before it
    // can be assigned to.
    mpz_init(z);
    mpz_set_u64(z, mag);
    if (negative) mpz_neg(z, z);
    return r;
}

BigInt::BigInt(const BigInt& o) {
    if (o.big())
        mpz_init_set(BigIntAccess::z(*this), BigIntAccess::z(o));
    else
        set_small(o.small_);
}

BigInt::BigInt(BigInt&& o) noexcept {
    // Copies the larger of the two forms, so the bytes are right whichever one o holds.
    std::memcpy(&z_, &o.z_, sizeof(z_) > sizeof(small_) ? sizeof(z_) : sizeof(small_));
    // Without this both objects would own the same limbs and free them twice.
    o.set_small(0);
}

BigInt& BigInt::operator=(const BigInt& o) {
    // Self-assignment has to leave early, as the small branch may release this object before
    // reading the source.
    if (this == &o) return *this;
    if (!o.big()) {
        if (big()) release();
        set_small(o.small_);
    } else if (big()) {
        // Both sides are GMP numbers, so mpz_set can reuse the limbs already held.
        mpz_set(BigIntAccess::z(*this), BigIntAccess::z(o));
    } else {
        // The target is inline and holds no GMP number yet, so it needs the initialising copy;
        // mpz_set would read the small value as a header.
        mpz_init_set(BigIntAccess::z(*this), BigIntAccess::z(o));
    }
    return *this;
}

BigInt& BigInt::operator=(BigInt&& o) noexcept {
    if (this == &o) return *this;
    // Frees the limbs held so far, which the copy below would otherwise leak.
    if (big()) release();
    std::memcpy(&z_, &o.z_, sizeof(z_) > sizeof(small_) ? sizeof(z_) : sizeof(small_));
    o.set_small(0);
    return *this;
}

void BigInt::release() noexcept {
    // Valid only for a big value, since mpz_clear reads the storage as a GMP header. Callers test
    // big() first, and the object is left as an inline zero.
    mpz_clear(BigIntAccess::z(*this));
    set_small(0);
}

void BigInt::swap(BigInt& o) noexcept {
    BigInt t(std::move(o));
    o = std::move(*this);
    *this = std::move(t);
}

// ---- Queries ---------------------------------------------------------------

int BigInt::sign() const {
    if (!big()) return (small_ > 0) - (small_ < 0);
    return mpz_sgn(BigIntAccess::z(*this));
}

bool BigInt::is_odd() const {
    if (!big()) return small_ & 1;
    return mpz_odd_p(BigIntAccess::z(*this));
}

static inline uint64_t mag_of(int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); }

uint64_t BigInt::bit_length() const {
    if (!big()) {
        uint64_t m = mag_of(small_);
        // Counts the bits of the magnitude: 5 has 61 leading zeros and gives 3, as does -5. Zero
        // gives 0, and INT64_MIN gives 64.
        return m ? 64 - uint64_t(std::countl_zero(m)) : 0;
    }
    return mpz_sizeinbase(BigIntAccess::z(*this), 2);
}

uint64_t BigInt::bit_count() const {
    if (!big()) return uint64_t(std::popcount(mag_of(small_)));
    mpz_srcptr z = BigIntAccess::z(*this);
    size_t n = mpz_size(z);
    const mp_limb_t* d = mpz_limbs_read(z);
    uint64_t c = 0;
    // Works on the limbs of the magnitude, so a negative number has the same count as its absolute
    // value.
    for (size_t i = 0; i < n; ++i) c += uint64_t(std::popcount(d[i]));
    return c;
}

// ---- Native conversions ------------------------------------------------------

bool BigInt::get_i64(int64_t& out) const {
    if (big()) return false;
    out = small_;
    return true;
}

bool BigInt::get_i32(int32_t& out) const {
    // A big value is out of range by definition, so only the inline form needs a range test.
    if (big() || small_ < INT32_MIN || small_ > INT32_MAX) return false;
    out = int32_t(small_);
    return true;
}

bool BigInt::get_u64(uint64_t& out) const {
    if (!big()) {
        if (small_ < 0) return false;
        out = uint64_t(small_);
        return true;
    }
    mpz_srcptr z = BigIntAccess::z(*this);
    // Big values from 2^63 to 2^64 - 1 still fit an unsigned word, so being big does not rule this
    // conversion out.
    if (mpz_sgn(z) < 0 || mpz_sizeinbase(z, 2) > 64) return false;
    out = mpz_low_u64(z);
    return true;
}

bool BigInt::get_u32(uint32_t& out) const {
    if (big() || small_ < 0 || small_ > int64_t(UINT32_MAX)) return false;
    out = uint32_t(small_);
    return true;
}

static NumStatus too_large_for(const char* target) {
    NumStatus s{NumError::Overflow, 0, msg::kIntTooLargeForType};
    s.str_arg = target;
    return s;
}

NumStatus BigInt::to_i64(int64_t& out, const char* target) const {
    if (!get_i64(out)) return too_large_for(target);
    return kNumOk;
}

NumStatus BigInt::to_i32(int32_t& out, const char* target) const {
    if (!get_i32(out)) return too_large_for(target);
    return kNumOk;
}

NumStatus BigInt::to_u64(uint64_t& out, const char* target) const {
    // Tested first so that a negative number gets the Value error about its sign and not the
    // Overflow error that a failed get_u64 would lead to.
    if (is_negative()) return NumStatus::error(NumError::Value, msg::kNegativeToUnsigned);
    if (!get_u64(out)) return too_large_for(target);
    return kNumOk;
}

NumStatus BigInt::to_u32(uint32_t& out, const char* target) const {
    if (is_negative()) return NumStatus::error(NumError::Value, msg::kNegativeToUnsigned);
    if (!get_u32(out)) return too_large_for(target);
    return kNumOk;
}

// Extracts `count` (<= 64) bits of |z| starting at bit `pos`.
static uint64_t mpz_bits_at(mpz_srcptr z, uint64_t pos, unsigned count) {
    uint64_t r = 0;
    unsigned got = 0;
    uint64_t limb_index = pos / GMP_NUMB_BITS;
    unsigned offset = unsigned(pos % GMP_NUMB_BITS);
    while (got < count) {
        // The first limb drops the bits below pos, and later limbs are taken whole. With 64-bit
        // limbs, pos 40 and count 60 take 24 bits from the first limb and the rest from the next.
        uint64_t limb = uint64_t(mpz_getlimbn(z, mp_size_t(limb_index))) >> offset;
        unsigned avail = GMP_NUMB_BITS - offset;
        r |= limb << got;
        got += avail;
        offset = 0;
        ++limb_index;
    }
    // Removes surplus bits of the last limb. The test for 64 avoids a shift by the full word
    // width, which is undefined.
    if (count < 64) r &= (uint64_t(1) << count) - 1;
    return r;
}

// Rounds the magnitude m * 2^exp2 (with `sticky` set when nonzero bits lie
// below m) to a double, ties to even, subnormals included. Sets *dir.
// m must be nonzero and below 2^62.
double round_scaled_to_double(uint64_t m, int64_t exp2, bool sticky, int* dir) {
    int bl = 64 - std::countl_zero(m);
    int64_t top = bl - 1 + exp2;               // value in [2^top, 2^(top+1))
    int keep = 53;
    if (top < -1022) {
        // Subnormals lose one bit of precision for each power of two below -1022. At top = -1074
        // one bit is left, and at -1075 none, so only rounding up can give a nonzero result;
        // anything lower is marked -1.
        int64_t k = 53 - (-1022 - top);
        keep = k < 0 ? -1 : int(k);
    }
    int drop = bl - keep;
    if (keep < 0) {                             // below half the smallest subnormal
        if (dir) *dir = -1;
        return 0.0;
    }
    // All bits of m fit, so nothing is rounded here, and only the sticky bits below m can make the
    // result too low.
    if (drop <= 0) {
        if (dir) *dir = sticky ? -1 : 0;
        return std::ldexp(double(m), int(exp2));
    }
    uint64_t q = m >> drop;
    uint64_t rest = m & ((uint64_t(1) << drop) - 1);
    uint64_t half = uint64_t(1) << (drop - 1);
    // Above half rounds up, and an exact half goes to the even neighbour unless sticky bits push
    // it over. For m = 2^53 + 1 one bit is dropped, rest equals half and q = 2^52 is even, so the
    // result is 2^53 with *dir = -1.
    bool up = rest > half || (rest == half && (sticky || (q & 1)));
    if (up) ++q;
    if (dir) *dir = up ? 1 : ((rest || sticky) ? -1 : 0);
    int64_t e = exp2 + drop;
    // Far beyond the range of a double, and the early return keeps the narrowing of e to int
    // harmless.
    if (e > 2000) return HUGE_VAL;
    return std::ldexp(double(q), int(e));
}

// |z| as a double with rounding direction; z nonzero.
static double mpz_mag_to_double(mpz_srcptr z, int* dir) {
    uint64_t bits = mpz_sizeinbase(z, 2);
    // A double ends below 2^1024, so such a number is infinite without looking at its digits.
    if (bits > 1100) {
        if (dir) *dir = 1;
        return HUGE_VAL;
    }
    if (bits <= 60) return round_scaled_to_double(mpz_bits_at(z, 0, unsigned(bits)), 0, false, dir);
    // Only the top 60 bits are kept, which respects the 2^62 limit of the rounding function and
    // leaves spare bits below the 53 significant ones.
    uint64_t shift = bits - 60;
    uint64_t m = mpz_bits_at(z, shift, 60);
    // The lowest set bit tells whether something nonzero was cut off. mpz_scan1 sees negatives in
    // two's complement, where that bit has the same position as in the magnitude.
    bool sticky = mpz_scan1(z, 0) < shift;
    return round_scaled_to_double(m, int64_t(shift), sticky, dir);
}

double BigInt::to_double_rounded(int* dir) const {
    if (!big()) {
        uint64_t m = mag_of(small_);
        // Up to 2^53 each integer has an exact double, so no rounding is needed.
        if (m <= (uint64_t(1) << 53)) {
            if (dir) *dir = 0;
            return double(small_);
        }
        int d;
        double r;
        // Magnitudes of 2^60 and more, up to 2^63, are shortened by four bits to stay below the
        // limit of the rounding function, and the lost bits survive as sticky.
        if (m >> 60) {
            bool sticky = m & 15;
            r = round_scaled_to_double(m >> 4, 4, sticky, &d);
        } else {
            r = round_scaled_to_double(m, 0, false, &d);
        }
        if (dir) *dir = d;
        // Rounding was done on the magnitude, so the direction in *dir also refers to the
        // magnitude, not to the signed value.
        return small_ < 0 ? -r : r;
    }
    mpz_srcptr z = BigIntAccess::z(*this);
    double r = mpz_mag_to_double(z, dir);
    return mpz_sgn(z) < 0 ? -r : r;
}

NumStatus BigInt::to_double(double& out) const {
    int dir;
    double r = to_double_rounded(&dir);
    if (std::isinf(r) || (std::fabs(r) == std::numeric_limits<double>::max() && dir < 0))
        return NumStatus::error(NumError::Overflow, msg::kIntTooLargeForFloat);
    out = r;
    return kNumOk;
}

NumStatus BigInt::from_double(double d, BigInt& out) {
    if (std::isnan(d)) return NumStatus::error(NumError::Value, msg::kFloatNanToInt);
    if (std::isinf(d)) return NumStatus::error(NumError::Overflow, msg::kFloatInfToInt);
    double t = std::trunc(d);
    // The bound is 2^63, and below it the cast to int64_t is defined. Exactly -2^63 takes the GMP
    // route, and take brings it back to the inline form.
    if (std::fabs(t) < 9223372036854775808.0) {
        out = BigInt(int64_t(t));
        return kNumOk;
    }
    MpzTemp z;
    mpz_set_d(z.z, t);
    BigIntAccess::take(out, z.z);
    return kNumOk;
}

// ---- Hash --------------------------------------------------------------------

static constexpr uint64_t kHashModulus = (uint64_t(1) << 61) - 1;

static inline uint64_t reduce61(uint64_t x) {   // x mod P for any 64-bit x
    // Since 2^61 is 1 modulo P, the top three bits can simply be added to the low 61. The sum is
    // at most P + 7, so one subtraction is enough.
    x = (x & kHashModulus) + (x >> 61);
    if (x >= kHashModulus) x -= kHashModulus;
    return x;
}

int64_t BigInt::hash() const {
    int64_t h;
    if (!big()) {
        // The remainder in C++ takes the sign of the dividend, which matches the big branch, where
        // the magnitude is reduced and the sign put on afterwards.
        h = small_ % int64_t(kHashModulus);
    } else {
        mpz_srcptr z = BigIntAccess::z(*this);
        size_t n = mpz_size(z);
        const mp_limb_t* d = mpz_limbs_read(z);
        uint64_t acc = 0;
        constexpr unsigned rot = GMP_NUMB_BITS % 61;   // 2^limb_bits mod P = 2^rot
        for (size_t i = n; i-- > 0;) {
            // Multiplies by 2^limb_bits modulo P as a rotation within 61 bits. For 2^64 with
            // 64-bit limbs, the top limb makes acc 1, the rotation by 3 makes it 8, and the low
            // limb adds 0, so the hash is 8.
            acc = ((acc << rot) & kHashModulus) | (acc >> (61 - rot));
            acc += reduce61(uint64_t(d[i]));
            if (acc >= kHashModulus) acc -= kHashModulus;
        }
        h = mpz_sgn(z) < 0 ? -int64_t(acc) : int64_t(acc);
    }
    // Python uses -1 as the error return of hash functions, so that value is replaced.
    return h == -1 ? -2 : h;
}

// ---- Comparison and arithmetic -------------------------------------------------

int compare(const BigInt& a, const BigInt& b) {
    if (a.is_small() && b.is_small())
        return (a.small_value() > b.small_value()) - (a.small_value() < b.small_value());
    if (!a.is_small() && !b.is_small()) {
        int c = mpz_cmp(BigIntAccess::z(a), BigIntAccess::z(b));
        return (c > 0) - (c < 0);
    }
    // A big value lies beyond every small one.
    if (!a.is_small()) return a.sign();
    // Here a is small and b big, so the sign of b decides: a positive b is larger than a.
    return -b.sign();
}

BigInt add(const BigInt& a, const BigInt& b) {
    int64_t r;
    // The builtin reports overflow without undefined behaviour. INT64_MAX + 1 fails the test and
    // is computed again by GMP as a big value.
    if (a.is_small() && b.is_small() && !__builtin_add_overflow(a.small_value(), b.small_value(), &r))
        return BigInt(r);
    MpzArg x(a), y(b);
    MpzTemp t;
    mpz_add(t.z, x.ptr, y.ptr);
    BigInt out;
    BigIntAccess::take(out, t.z);
    return out;
}

BigInt sub(const BigInt& a, const BigInt& b) {
    int64_t r;
    if (a.is_small() && b.is_small() && !__builtin_sub_overflow(a.small_value(), b.small_value(), &r))
        return BigInt(r);
    MpzArg x(a), y(b);
    MpzTemp t;
    mpz_sub(t.z, x.ptr, y.ptr);
    BigInt out;
    BigIntAccess::take(out, t.z);
    return out;
}

BigInt neg(const BigInt& a) {
    // INT64_MIN is left to GMP, because its negation 2^63 does not fit; abs gets the same
    // protection by calling neg.
    if (a.is_small() && a.small_value() != INT64_MIN) return BigInt(-a.small_value());
    MpzArg x(a);
    MpzTemp t;
    mpz_neg(t.z, x.ptr);
    BigInt out;
    BigIntAccess::take(out, t.z);
    return out;
}

BigInt abs(const BigInt& a) { return a.sign() < 0 ? neg(a) : a; }

BigInt invert(const BigInt& a) {
    // Flipping the bits of an int64_t cannot overflow, so a small operand always has a small
    // result.
    if (a.is_small()) return BigInt(~a.small_value());
    MpzTemp t;
    mpz_com(t.z, BigIntAccess::z(a));
    BigInt out;
    BigIntAccess::take(out, t.z);
    return out;
}

static inline NumStatus memory_error() { return NumStatus::error(NumError::Memory, msg::kOutOfMemory); }

NumStatus mul(const BigInt& a, const BigInt& b, BigInt& out) {
    int64_t r;
    if (a.is_small() && b.is_small() && !__builtin_mul_overflow(a.small_value(), b.small_value(), &r)) {
        out = BigInt(r);
        return kNumOk;
    }
    // A product of nonzero factors has as many bits as both together, or one fewer. The extra 1
    // thus refuses only products that are certain to exceed the limit.
    if (a.bit_length() + b.bit_length() > kMaxBigIntBits + 1) return memory_error();
    MpzArg x(a), y(b);
    MpzTemp t;
    mpz_mul(t.z, x.ptr, y.ptr);
    BigIntAccess::take(out, t.z);
    return kNumOk;
}

static inline NumStatus zero_division() {
    return NumStatus::error(NumError::ZeroDivision, msg::kDivisionByZero);
}

NumStatus floor_divmod(const BigInt& a, const BigInt& b, BigInt* q, BigInt* r) {
    if (b.is_zero()) return zero_division();
    // INT64_MIN / -1 is 2^63, which a native division cannot represent, so that pair goes to GMP.
    if (a.is_small() && b.is_small() && !(a.small_value() == INT64_MIN && b.small_value() == -1)) {
        int64_t x = a.small_value(), y = b.small_value();
        int64_t qq = x / y, rr = x % y;
        // C++ division truncates towards zero, whereas the result must be floored. For -7 and 2 it
        // gives -3 and -1; the signs of remainder and divisor differ, so they become -4 and 1.
        if (rr != 0 && ((rr < 0) != (y < 0))) {
            qq -= 1;
            rr += y;
        }
        if (q) *q = BigInt(qq);
        if (r) *r = BigInt(rr);
        return kNumOk;
    }
    MpzArg x(a), y(b);
    MpzTemp tq, tr;
    if (q && r)
        mpz_fdiv_qr(tq.z, tr.z, x.ptr, y.ptr);
    else if (q)
        mpz_fdiv_q(tq.z, x.ptr, y.ptr);
    else
        mpz_fdiv_r(tr.z, x.ptr, y.ptr);
    if (q) BigIntAccess::take(*q, tq.z);
    if (r) BigIntAccess::take(*r, tr.z);
    return kNumOk;
}

NumStatus true_divide(const BigInt& a, const BigInt& b, double& out) {
    if (b.is_zero()) return zero_division();
    bool negative = (a.sign() < 0) != (b.sign() < 0);
    // A zero dividend gives a positive zero whatever the divisor's sign.
    if (a.is_zero()) {
        out = 0.0;
        return kNumOk;
    }
    constexpr uint64_t kExact = uint64_t(1) << 53;
    if (a.is_small() && b.is_small() && mag_of(a.small_value()) <= kExact &&
        mag_of(b.small_value()) <= kExact) {
        // Both operands are exact doubles here, so the single IEEE division gives the correctly
        // rounded quotient.
        out = double(a.small_value()) / double(b.small_value());
        return kNumOk;
    }
    // The quotient lies between 2^(na-nb-1) and 2^(na-nb+1), so the bit lengths alone settle the
    // extreme cases: a gap above 1025 must overflow, and one below -1080 is under half the
    // smallest subnormal.
    const int64_t na = int64_t(a.bit_length()), nb = int64_t(b.bit_length());
    auto overflow = [] { return NumStatus::error(NumError::Overflow, msg::kDivResultTooLarge); };
    if (na - nb > 1025) return overflow();
    if (nb - na > 1080) {
        out = negative ? -0.0 : 0.0;
        return kNumOk;
    }
    // q = floor(|a| * 2^k / |b|) has 55 or 56 bits; the remainder is sticky.
    int64_t k = 55 + nb - na;
    MpzArg x(a), y(b);
    MpzTemp num, den, q, r;
    mpz_abs(num.z, x.ptr);
    mpz_abs(den.z, y.ptr);
    // Scales one side so that the integer quotient gets its 55 or 56 bits. For 2^60 / 3 the
    // lengths are 61 and 2, so k is -4, the divisor becomes 48, and the quotient is later scaled
    // back by 2^4.
    if (k > 0)
        mpz_mul_2exp(num.z, num.z, mp_bitcnt_t(k));
    else if (k < 0)
        mpz_mul_2exp(den.z, den.z, mp_bitcnt_t(-k));
    mpz_tdiv_qr(q.z, r.z, num.z, den.z);
    uint64_t qm = mpz_low_u64(q.z);
    bool sticky = mpz_sgn(r.z) != 0;
    // Keep room for the sticky bit below the significant bits.
    int dir;
    double v = round_scaled_to_double(qm, -k, sticky, &dir);
    if (std::isinf(v) || (v == std::numeric_limits<double>::max() && dir < 0)) return overflow();
    out = negative ? -v : v;
    return kNumOk;
}

// Exact power of small values on native words; false on overflow.
static bool pow_i64(int64_t base, uint64_t exp, int64_t& out) {
    int64_t result = 1;
    int64_t b = base;
    while (true) {
        if (exp & 1) {
            if (__builtin_mul_overflow(result, b, &result)) return false;
        }
        exp >>= 1;
        // Leaving before the next squaring matters: for 2^32 the base has reached 2^32 when the
        // exponent runs out, and squaring it again would report an overflow the result does not
        // have.
        if (!exp) break;
        if (__builtin_mul_overflow(b, b, &b)) return false;
    }
    out = result;
    return true;
}

NumStatus pow(const BigInt& a, const BigInt& b, BigInt& out, double& fout, bool& is_float) {
    is_float = false;
    // A negative exponent leaves the integers: both operands become doubles, and either conversion
    // may fail with its own error. The result goes to fout, and out stays untouched.
    if (b.sign() < 0) {
        double fa, fb;
        NumStatus s = a.to_double(fa);
        if (!s) return s;
        s = b.to_double(fb);
        if (!s) return s;
        FloatPowResult pr = float_pow(fa, fb);
        if (!pr.status) return pr.status;
        fout = pr.value;
        is_float = true;
        return kNumOk;
    }
    uint64_t e;
    bool trivial_base = a.is_small() && a.small_value() >= -1 && a.small_value() <= 1;
    if (!b.get_u64(e)) {
        // 2^64 or more: only bases whose powers stay bounded are answered.
        if (!trivial_base) return NumStatus::error(NumError::Declined, "");
        int64_t v = a.small_value();
        out = BigInt(v == -1 ? (b.is_odd() ? -1 : 1) : v);
        return kNumOk;
    }
    // Comes before the base is looked at, so 0 to the power 0 is 1.
    if (e == 0) {
        out = BigInt(1);
        return kNumOk;
    }
    if (trivial_base) {
        int64_t v = a.small_value();
        out = BigInt(v == -1 ? ((e & 1) ? -1 : 1) : v);
        return kNumOk;
    }
    int64_t r;
    // From exponent 64 on, a base of magnitude 2 or more gives at least 2^64, so trying native
    // words would be wasted.
    if (a.is_small() && e < 64 && pow_i64(a.small_value(), e, r)) {
        out = BigInt(r);
        return kNumOk;
    }
    // |a| >= 2: the result has about e * log2|a| bits.
    uint64_t bl = a.bit_length();
    double log2a = bl > 1000 ? double(bl) : std::log2(std::fabs(a.to_double_rounded()));
    // Estimates the size before any work is done. 10 to the power 1000 counts as about 3322 bits,
    // and an estimate over the limit ends as a memory error without calling GMP.
    if (double(e) * log2a > double(kMaxBigIntBits)) return memory_error();
    MpzArg x(a);
    MpzTemp t;
    mpz_pow_ui(t.z, x.ptr, static_cast<unsigned long>(e));
    BigIntAccess::take(out, t.z);
    return kNumOk;
}

NumStatus pow_mod(const BigInt& a, const BigInt& b, const BigInt& m, BigInt& out) {
    if (m.is_zero()) return NumStatus::error(NumError::Value, msg::kPowModZero);
    BigInt am = abs(m);
    bool m_negative = m.sign() < 0;
    // Everything is 0 modulo 1, and settling it here means the code below can count on a modulus
    // of at least 2.
    if (am == 1) {
        out = BigInt(0);
        return kNumOk;
    }
    MpzArg x(a), y(b), mod(am);
    MpzTemp base, r;
    if (b.sign() < 0) {
        // A negative exponent is the inverse of the base raised to the positive exponent. The
        // inverse exists only if base and modulus share no factor, otherwise this fails.
        if (!mpz_invert(base.z, x.ptr, mod.ptr))
            return NumStatus::error(NumError::Value, msg::kNotInvertible);
        MpzTemp e;
        mpz_neg(e.z, y.ptr);
        mpz_powm(r.z, base.z, e.z, mod.ptr);
    } else if (a.is_small() && b.is_small() && am.is_small() && am.small_value() < (int64_t(1) << 32)) {
        // Native square-and-multiply; operands below 2^32 keep products in 64 bits.
        uint64_t md = uint64_t(am.small_value());
        int64_t av = a.small_value() % int64_t(md);
        // Brings a negative remainder into 0 to md - 1, since the loop works on unsigned words.
        uint64_t bs = uint64_t(av < 0 ? av + int64_t(md) : av);
        uint64_t e = uint64_t(b.small_value()), acc = 1 % md;
        while (e) {
            if (e & 1) acc = acc * bs % md;
            bs = bs * bs % md;
            e >>= 1;
        }
        int64_t rv = int64_t(acc);
        // For pow(3, 4, -5) the loop gives 1, and subtracting 5 gives -4, which has the sign of
        // the modulus. A zero must stay zero, or it would become the modulus itself.
        if (m_negative && rv != 0) rv -= int64_t(md);
        out = BigInt(rv);
        return kNumOk;
    } else {
        mpz_powm(r.z, x.ptr, y.ptr, mod.ptr);
    }
    // r lies in 0 .. |m|-1; the result takes the sign of m.
    if (m_negative && mpz_sgn(r.z) != 0) mpz_sub(r.z, r.z, mod.ptr);
    BigIntAccess::take(out, r.z);
    return kNumOk;
}

NumStatus lshift(const BigInt& a, const BigInt& b, BigInt& out) {
    if (b.sign() < 0) return NumStatus::error(NumError::Value, msg::kNegativeShift);
    // Zero is answered before the count is examined, so shifting it by a huge count is not an
    // error.
    if (a.is_zero()) {
        out = BigInt(0);
        return kNumOk;
    }
    uint32_t n;
    if (!b.get_u32(n)) return NumStatus::error(NumError::Overflow, msg::kShiftTooLarge);
    uint64_t bl = a.bit_length();
    // The result stays below 2^62 in magnitude, so it fits. Multiplying handles negative values
    // the same way as positive ones.
    if (a.is_small() && bl + n < 63) {
        out = BigInt(a.small_value() * (int64_t(1) << n));
        return kNumOk;
    }
    if (bl + n > kMaxBigIntBits) return memory_error();
    MpzArg x(a);
    MpzTemp t;
    mpz_mul_2exp(t.z, x.ptr, n);
    BigIntAccess::take(out, t.z);
    return kNumOk;
}

NumStatus rshift(const BigInt& a, const BigInt& b, BigInt& out) {
    if (b.sign() < 0) return NumStatus::error(NumError::Value, msg::kNegativeShift);
    uint32_t n;
    if (!b.get_u32(n)) n = UINT32_MAX;
    if (a.is_small()) {
        int64_t v = a.small_value();
        // A native shift by 64 or more is undefined, so the limit value is given directly: -1 for
        // negatives, 0 otherwise. Smaller counts round down, so -5 >> 1 is -3.
        out = BigInt(n >= 64 ? (v < 0 ? -1 : 0) : (v >> n));
        return kNumOk;
    }
    MpzTemp t;
    // The floor variant rounds towards negative infinity, in line with the native shift above.
    mpz_fdiv_q_2exp(t.z, BigIntAccess::z(a), n);
    BigIntAccess::take(out, t.z);
    return kNumOk;
}

template <class Native, class Gmp>
static BigInt bitwise(const BigInt& a, const BigInt& b, Native native, Gmp gmp) {
    // Two small operands always have a small result, so no overflow test is needed. With a big
    // operand GMP computes as if in two's complement, so negatives behave the same in both paths.
    if (a.is_small() && b.is_small()) return BigInt(native(a.small_value(), b.small_value()));
    MpzArg x(a), y(b);
    MpzTemp t;
    gmp(t.z, x.ptr, y.ptr);
    BigInt out;
    BigIntAccess::take(out, t.z);
    return out;
}

BigInt bit_and(const BigInt& a, const BigInt& b) {
    return bitwise(a, b, [](int64_t x, int64_t y) { return x & y; },
                   [](mpz_ptr r, mpz_srcptr x, mpz_srcptr y) { mpz_and(r, x, y); });
}
BigInt bit_or(const BigInt& a, const BigInt& b) {
    return bitwise(a, b, [](int64_t x, int64_t y) { return x | y; },
                   [](mpz_ptr r, mpz_srcptr x, mpz_srcptr y) { mpz_ior(r, x, y); });
}
BigInt bit_xor(const BigInt& a, const BigInt& b) {
    return bitwise(a, b, [](int64_t x, int64_t y) { return x ^ y; },
                   [](mpz_ptr r, mpz_srcptr x, mpz_srcptr y) { mpz_xor(r, x, y); });
}

NumStatus round_to_power_of_ten(const BigInt& a, uint64_t k, BigInt& out) {
    if (k == 0 || a.is_zero()) {
        out = a;
        return kNumOk;
    }
    // 10^k > 2|a| makes the answer 0 without computing the power.
    if (double(k) * 3.321928094887362 > double(a.bit_length()) + 2.0) {
        // The estimate uses log2(10) per decimal digit and two spare bits, so a value near the
        // border still goes through the exact computation below.
        out = BigInt(0);
        return kNumOk;
    }
    MpzArg x(a);
    MpzTemp p, q, r, half;
    mpz_ui_pow_ui(p.z, 10, static_cast<unsigned long>(k));
    mpz_abs(q.z, x.ptr);
    // Divides the magnitude, which makes rounding symmetric around zero; the sign returns at the
    // end.
    mpz_tdiv_qr(q.z, r.z, q.z, p.z);
    mpz_mul_2exp(half.z, r.z, 1);   // compare 2r with p
    int c = mpz_cmp(half.z, p.z);
    // Rounds to nearest with ties to even. For k = 2, 250 has quotient 2 and remainder 50, an
    // exact tie with an even quotient, and gives 200, while 350 has quotient 3 and goes up to 400.
    if (c > 0 || (c == 0 && mpz_odd_p(q.z))) mpz_add_ui(q.z, q.z, 1);
    mpz_mul(q.z, q.z, p.z);
    if (a.sign() < 0) mpz_neg(q.z, q.z);
    BigIntAccess::take(out, q.z);
    return kNumOk;
}

}  // namespace dz
