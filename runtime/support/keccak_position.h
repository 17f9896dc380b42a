// The position of a Keccak sponge buffer: the bytes of the current block
// already absorbed or squeezed, always below the rate of the digest
// (FIPS 202: 72 SHA3-512, 104 SHA3-384, 136 SHA3-256/SHAKE256, 144 SHA3-224,
// 168 SHAKE128). A position at or beyond the rate is a caller fault.
#pragma once
#include <cstdint>

#include "runtime/support/fault.h"

namespace dz {

template <unsigned Rate>
inline void keccak_set_position(uint8_t& position, unsigned new_position) {
    static_assert(Rate == 72 || Rate == 104 || Rate == 136 || Rate == 144 || Rate == 168);
    DZ_ASSERT(new_position < Rate);
    position = uint8_t(new_position);
}

}  // namespace dz
