// SHA-256 block compression for the digest engine and the start-up check.
//
// On x86-64 processors with the SHA extensions the blocks are compressed
// by our own code over those instructions (chosen once, at run time, from
// cpuid); everywhere else by libcrypto's block function, given all whole
// blocks in one call (libcrypto picks its own accelerated path, ARMv8
// crypto included, from what the processor reports).
#pragma once
#include <cstddef>
#include <cstdint>

namespace dz {

// Compresses `blocks` 64-byte blocks at `p` into the chaining words `h`.
void sha256_compress(uint32_t h[8], const uint8_t* p, size_t blocks);

// Two independent streams of `blocks` blocks each. With the SHA extensions
// the two are interleaved: one stream's rounds wait on the latency of the
// round instruction, two fill the gaps, so a pair costs about 1.5 times one.
void sha256_compress_pair(uint32_t ha[8], const uint8_t* pa, uint32_t hb[8], const uint8_t* pb, size_t blocks);

// Whether the interleaved form is the fast one here (the check pairs files
// only then).
bool sha256_pairs_pay();

}  // namespace dz
