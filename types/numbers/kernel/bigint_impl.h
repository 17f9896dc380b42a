// Internal helpers of the kernel sources: access to a BigInt's GMP form and
// zero-allocation GMP views of inline values. Includes gmp.h; not for use
// outside types/numbers/kernel.
#pragma once
#include <gmp.h>

#include <cstdint>

#include "types/numbers/kernel/bigint.h"

namespace dz {

struct BigIntAccess {
    using MpzLayout = BigInt::Mpz;
    static mpz_ptr z(BigInt& b) { return reinterpret_cast<mpz_ptr>(&b.z_); }
    static mpz_srcptr z(const BigInt& b) { return reinterpret_cast<mpz_srcptr>(&b.z_); }
    // Moves the value of z into out (inline when it fits 64 bits); z is left
    // empty but initialised.
    static void take(BigInt& out, mpz_ptr z);
};

// A read-only GMP view of a 64-bit value, on the stack.
struct MpzView {
    mp_limb_t limbs[64 / GMP_NUMB_BITS];
    __mpz_struct tmp;
    mpz_srcptr ptr;
    void init(int64_t v);
    void init_mag(uint64_t mag, bool negative);
};

// Any BigInt as an mpz_srcptr, without allocating.
struct MpzArg : MpzView {
    explicit MpzArg(const BigInt& v) {
        if (v.is_small())
            init(v.small_value());
        else
            ptr = BigIntAccess::z(v);
    }
    MpzArg(const MpzArg&) = delete;
};

struct MpzTemp {
    mpz_t z;
    MpzTemp() { mpz_init(z); }
    ~MpzTemp() { mpz_clear(z); }
    MpzTemp(const MpzTemp&) = delete;
    MpzTemp& operator=(const MpzTemp&) = delete;
};

void mpz_set_u64(mpz_ptr z, uint64_t u);
uint64_t mpz_low_u64(mpz_srcptr z);          // low 64 bits of |z|
bool mpz_get_i64(mpz_srcptr z, int64_t& out);

// m * 2^exp2 rounded to a double, ties to even, subnormals included;
// `sticky` says nonzero bits lie below m. m is nonzero and below 2^62.
// *dir: -1 rounded down in magnitude, 0 exact, 1 up.
double round_scaled_to_double(uint64_t m, int64_t exp2, bool sticky, int* dir);

}  // namespace dz
