// The input cursor of the compression modules: the bytes a codec has yet to
// consume, as the unconsumed rest of an earlier call (`current`) followed by
// the new data (`pending`). The bytes belong to the caller for its call.
#pragma once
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

}  // namespace dz
