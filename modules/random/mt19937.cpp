// The MT19937 generator.
#include "modules/random/mt19937.h"

#include <algorithm>

namespace dz {

namespace {
// Fills a 624-word state from one seed or from a key, then turns it into a stream of tempered
// 32-bit outputs. Seeding leaves the index at 624, so the next draw regenerates the whole vector
// before word 0 is handed out; the draws after it only read and temper stored words. Nothing here
// takes a lock, so callers must serialise the use of a shared state.
constexpr uint32_t kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
}  // namespace

void mt19937_seed(Mt19937State& s, uint32_t seed) {
    s.mt[0] = seed;
    for (uint32_t i = 1; i < Mt19937State::kN; ++i)
        s.mt[i] = 1812433253u * (s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) + i;
    s.index = Mt19937State::kN;
}

void mt19937_seed_by_array(Mt19937State& s, const uint32_t* key, size_t length) {
    constexpr uint32_t n = Mt19937State::kN;
    mt19937_seed(s, 19650218u);
    uint32_t i = 1;
    size_t j = 0;
    // Runs for the longer of state and key, so a short key repeats and a long one is read to its
    // end.
    for (size_t k = std::max<size_t>(n, length); k; --k) {
        s.mt[i] = (s.mt[i] ^ ((s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) * 1664525u)) + key[j] +
                  static_cast<uint32_t>(j);
        ++i;
        ++j;
        if (i >= n) {
            s.mt[0] = s.mt[n - 1];
            i = 1;
        }
        if (j >= length) j = 0;
    }
    for (uint32_t k = n - 1; k; --k) {
        s.mt[i] = (s.mt[i] ^ ((s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) * 1566083941u)) - i;
        ++i;
        if (i >= n) {
            s.mt[0] = s.mt[n - 1];
            i = 1;
        }
    }
    s.mt[0] = 0x80000000u;  // the most significant bit is 1: a non-zero initial state
    s.index = n;
}

uint32_t mt19937_next_u32(Mt19937State& s) {
    constexpr uint32_t n = Mt19937State::kN;
    uint32_t y;
    if (s.index < n) {
        y = s.mt[s.index++];
    } else {
        if (s.index == Mt19937State::kNeverSeeded) mt19937_seed(s, 5489u);
        // Regenerate in place: entries from n - kM on combine with words
        // already regenerated in this pass, as in the reference code.
        for (uint32_t i = 0; i < n; ++i) {
            // Joins the top bit of this word with the low 31 bits of the next; after word 623
            // comes word 0, already regenerated.
            uint32_t x = (s.mt[i] & kUpperMask) | (s.mt[(i + 1) % n] & kLowerMask);
            uint32_t v = s.mt[(i + kM) % n] ^ (x >> 1);
            if (x & 1) v ^= kMatrixA;
            s.mt[i] = v;
        }
        y = s.mt[0];
        s.index = 1;
    }
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

}  // namespace dz
