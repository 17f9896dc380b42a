// The 32-bit Mersenne Twister MT19937 (Matsumoto and Nishimura, 1998) with
// its reference initialisation (2002) and output tempering.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dz {

struct Mt19937State {
    static constexpr uint32_t kN = 624;
    // `index` 624: the vector is used up; 625: never seeded (the first draw
    // seeds with 5489).
    static constexpr uint32_t kNeverSeeded = 625;
    uint32_t mt[kN] = {};
    uint32_t index = kNeverSeeded;
};

// init_genrand: fills the state from one 32-bit seed.
void mt19937_seed(Mt19937State& s, uint32_t seed);
// init_by_array: fills the state from a key of 32-bit words (length >= 1).
void mt19937_seed_by_array(Mt19937State& s, const uint32_t* key, size_t length);
// genrand_int32: the next tempered output.
uint32_t mt19937_next_u32(Mt19937State& s);

}  // namespace dz
