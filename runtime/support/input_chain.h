// The input cursor of the compression modules: the bytes a codec has yet to
// consume, as the unconsumed rest of an earlier call (`current`) followed by
// the new data (`pending`). The bytes belong to the caller for its call.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/support/fault.h"

namespace dz {

struct InputChain {
    std::string_view current;
    std::string_view pending;
};

// Drops the n bytes a codec step consumed (n never exceeds `current`);
// when `current` runs out, `pending` takes its place. Returns `current`.
inline std::string_view advance_input_chain(InputChain& chain, size_t n) {
    DZ_ASSERT(n <= chain.current.size());
    chain.current.remove_prefix(n);
    if (chain.current.empty()) {
        chain.current = chain.pending;
        chain.pending = {};
    }
    return chain.current;
}

// The dictionary size an LZMA2 dictionary-size property byte stands for:
// (2 | (p & 1)) << (p / 2 + 11), and 0xFFFFFFFF from 40 up.
inline uint32_t lzma2_dict_size_from_property(uint8_t p) {
    if (p >= 40) return 0xFFFFFFFFu;
    return (2u | (p & 1u)) << (p / 2 + 11);
}

}  // namespace dz
